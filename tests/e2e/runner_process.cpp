/*
 * Builds a game into a fresh temporary folder, runs the runner on it through a shell and gathers
 * the exit code, the printed text and the files left behind. The folder is both the working
 * directory and the home of the runner's save data, so the walk after the run finds saves as well.
 * File contents are read into the result before the folder is removed. The text helpers then cut
 * the captured output down to the lines a test compares.
 */
#include "runner_process.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

RunnerResult RunGame(GameBuilder& builder, const std::string& extraArguments, const std::string& environment)
{
    return RunGameWithFiles(builder, extraArguments, {}, environment);
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

RunnerResult RunGameWithFiles(GameBuilder& builder, const std::string& extraArguments,
                              const std::vector<SideFile>& files, const std::string& environment, int limitSeconds)
{
    namespace fs = std::filesystem;
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array; dir
    // points into it.
    char pattern[] = "/tmp/zk_e2e_XXXXXX";
    const char* dir = mkdtemp(pattern);
    RunnerResult result;
    // The result still has its default exit code of -1 and empty output here.
    if (!dir)
        return result;
    const fs::path game = fs::path(dir) / "game.win";
    {
        // The inner scope closes the stream, so the file is fully written before the runner opens
        // it.
        const std::vector<uint8_t> bytes = builder.Build();
        std::ofstream out(game, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    for (const SideFile& file : files) {
        const fs::path path = fs::path(dir) / file.path;
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
    }
    // A game that never ends is stopped after the time limit (exit code 124).
    const std::string cmd = "cd '" + std::string(dir) + "' && XDG_DATA_HOME='" + std::string(dir) + "' XDG_CONFIG_HOME='" +
                            std::string(dir) + "' SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + environment +
                            " timeout -k 5 " + std::to_string(limitSeconds) + " " +
                            std::string(ZK_RUNNER_PATH) + " -game '" + game.string() + "' " + extraArguments +
                            " 2>&1";
    // The caller's environment words follow the default ones in the command, so a later assignment
    // wins. They may also end in a command, as kLimitedMemory does with prlimit, which then starts
    // timeout.
    if (FILE* p = popen(cmd.c_str(), "r")) {
        std::array<char, 4096> buffer;
        for (;;) {
            const size_t n = fread(buffer.data(), 1, buffer.size(), p);
            result.output.append(buffer.data(), n);
            if (n > 0)
                continue;
            // A signal of the calling program (a fuzzer's timer) interrupts the
            // read; the runner is still writing.
            if (ferror(p) && errno == EINTR) {
                // A successful read does not reset errno, so with the error flag left set the end
                // of the output would look like another interruption and the loop would not stop.
                clearerr(p);
                continue;
            }
            break;
        }
        const int status = pclose(p);
        // pclose gives a wait status that has to be unpacked; a shell ended by a signal gives -1.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ignored)) {
        if (!entry.is_regular_file() || entry.path() == game) continue;
        if (entry.path().extension() == ".png") {
            std::ifstream in(entry.path(), std::ios::binary);
            result.images[entry.path().filename().string()].assign(std::istreambuf_iterator<char>(in), {});
        } else {
            result.files[entry.path().lexically_relative(dir).string()] = FileBytes(entry.path().string());
        }
    }
    fs::remove_all(dir, ignored);
    return result;
}

std::string Between(const std::string& output)
{
    const size_t open = output.find("<<\n");
    if (open == std::string::npos)
        return "<no start marker>";
    const size_t begin = open + 3;
    // Searching from the line end of the opening marker lets an empty section match: for
    // "<<\n>>\n", begin is 3, close is 2 and the result is empty.
    const size_t close = output.find("\n>>\n", begin - 1);
    if (close == std::string::npos)
        return "<no end marker>";
    return output.substr(begin, close + 1 - begin);
}

std::string WithoutLoopBanner(const std::string& lines)
{
    std::string out;
    size_t start = 0;
    while (start < lines.size()) {
        const size_t end = lines.find('\n', start);
        const std::string line = lines.substr(start, end - start + 1);
        if (line.rfind("****", 0) != 0 && line != "Entering main loop.\n")
            out += line;
        start = end + 1;
    }
    return out;
}

namespace {

// The lines of the output that `keep` accepts, in order (each with its line end).
template <typename Keep>
std::string KeepLines(const std::string& output, Keep keep)
{
    std::string out;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        // A last line without a line end still counts: "a\nb" is seen as "a" and "b".
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(at, end - at);
        if (keep(line))
            out += line + "\n";
        at = end + 1;
    }
    return out;
}

} // namespace

std::string LinesStartingWith(const std::string& output, const std::string& prefix)
{
    // A line shorter than the prefix compares unequal and is dropped.
    return KeepLines(output, [&](const std::string& line) { return line.compare(0, prefix.size(), prefix) == 0; });
}

std::string LinesAmong(const std::string& output, const std::set<std::string>& wanted)
{
    // Lines arrive here without their line end, so the wanted texts must not contain one.
    return KeepLines(output, [&](const std::string& line) { return wanted.count(line) != 0; });
}
