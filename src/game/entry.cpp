#include "game/entry.h"

#include "game/command_line.h"
#include "game/startup.h"
#include "platform/process/process.h"

int32_t g_ExitCode = 0;
bool g_GameStarted = false;
bool g_QuitReceived = false;

bool MoveAtSignFile(const std::string& name)
{
    if (name.find('@') == std::string::npos) return false;
    std::string target;
    for (char c : name) {
        if (c == '@') {
            Process_MakeDirectory(target);
            target += '/';
        } else {
            target += c;
        }
    }
    return Process_RenameNoReplace(name, target);
}

void MoveAtSignFiles()
{
    for (const std::string& name : Process_ListMovableFiles())
        MoveAtSignFile(name);
}

int Runner_Main(int argc, const char* const* argv)
{
    g_ExitCode = 0;
    g_CommandLine = CommandLine_FromArgv(argc, argv);
    MoveAtSignFiles();

    bool restart = false;
    do {
        const std::string defaultGame = Process_ExecutableDirectory() + "data.win";
        g_RunnerOptions.gameFile = Process_FileReadable(defaultGame) ? defaultGame : std::string();
        ParseCommandLine(g_CommandLine.c_str());
        if (!g_RunnerOptions.gameFile.empty())
            g_RunnerOptions.gameFile = Process_AbsolutePath(g_RunnerOptions.gameFile);

        if (!RunnerEarlyInit()) return 0;
        RunnerInit();
        if (!g_RunnerOptions.headless) {
            while (g_GameStarted) RunMainLoopPass();
        }
        if (!g_GameStarted) EndGame();
        ShutdownRunner();
        restart = BuildRestartCommandLine();
    } while (restart);
    return g_ExitCode;
}
