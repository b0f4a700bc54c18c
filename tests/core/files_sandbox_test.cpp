/*
 * Checks which paths the resolvers hand out and which they refuse. Each test gives names to the
 * read and save resolvers and compares the results with paths built from the fixture's folders; an
 * empty string stands for a refusal. The debug console's memory log is the second witness, since a
 * refused save path leaves a message there and an accepted one normally leaves none. Taking the
 * log also empties it, so a test has to take it after a noisy step before it can judge the next
 * one.
 */
#include "core/debug_console.h"
#include "core/load_save.h"
#include "files_test_env.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Compared with the log byte for byte, so the quotes, the full stop and the line end all matter.
const char* const kRefusal = "Error! not allowing file operation with filename '%s'.\n";

std::string Refusal(const std::string& path)
{
    char line[4096];
    std::snprintf(line, sizeof line, kRefusal, path.c_str());
    return line;
}

// Adds the memory log to the file area, so that tests can check what the resolvers report as well
// as what they return.
class SandboxTest : public FileAreaTest {
protected:
    void SetUp() override
    {
        // The folders are set up first and the log is emptied last, so anything logged during the
        // setup is not counted in the test.
        FileAreaTest::SetUp();
        DebugConsole_SetMemoryLog(true);
        DebugConsole_TakeMemoryLog();
    }
    void TearDown() override
    {
        DebugConsole_TakeMemoryLog();
        DebugConsole_SetMemoryLog(false);
        FileAreaTest::TearDown();
    }
};

// Expected paths are written with the placeholders G (game folder, with its
// '/'), S (save folder, with its '/'), R (the test root) and C (the current
// directory); an empty expectation means refused.
std::string Expand(const std::string& pattern, const std::string& g, const std::string& s,
                   const std::string& r, const std::string& c)
{
    // Must come before the switch, and keeps "refused" empty. Any pattern that starts with one of
    // the four capitals is expanded, so a plain relative name in the table cannot begin with them.
    if (pattern.empty()) return {};
    switch (pattern[0]) {
    case 'G': return g + pattern.substr(1);
    case 'S': return s + pattern.substr(1);
    case 'R': return r + pattern.substr(1);
    case 'C': return c + pattern.substr(1);
    default: return pattern;
    }
}

TEST_F(SandboxTest, ResolvesNamesInsideAndRefusesEscapes)
{
    struct Case {
        std::string name;   // with the same placeholders
        std::string read;
        std::string write;
    };
    // Dots are folded before the check: "sub/../x.txt" becomes "x.txt" and is accepted, while
    // "sub/../../outside.txt" climbs one level above the start and is refused. A full path into
    // the game folder is moved to the same place in the save folder for writing. A full path into
    // the save folder is accepted for writing but not for reading.
    const std::vector<Case> cases = {
        {"levels/1.txt", "Glevels/1.txt", "Slevels/1.txt"},
        {"levels\\1.txt", "Glevels/1.txt", "Slevels/1.txt"},
        {"./a/./b//c.txt", "Ga/b/c.txt", "Sa/b/c.txt"},
        {"sub/../x.txt", "Gx.txt", "Sx.txt"},
        {"Gcfg.ini", "Gcfg.ini", "Scfg.ini"},
        {"Ssaves/game1.sav", "", "Ssaves/game1.sav"},
        {"/etc/passwd", "", ""},
        {"../outside.txt", "", ""},
        {"sub/../../outside.txt", "", ""},
        {"levels/../../../../etc/passwd", "", ""},
        {"R/cwdX/f.txt", "", ""},          // a sibling that shares the prefix "cwd"
        {"G../gameX/f.txt", "", ""},       // leaves the game folder by ".."
        {"S../Other/f.txt", "", ""},       // leaves the save folder by ".."
        {"Ssaves/../../Demo2/f.txt", "", ""},
    };
    for (const Case& c : cases) {
        const std::string name = Expand(c.name, game, save, root, cwd);
        SCOPED_TRACE(name);
        EXPECT_EQ(LoadSave_ReadPath(name.c_str()), Expand(c.read, game, save, root, cwd));
        const std::string written = Expand(c.write, game, save, root, cwd);
        EXPECT_EQ(LoadSave_SavePath(name.c_str()), written);
        // The log covers both calls above. A refused name leaves exactly one message, and the
        // save-folder row, refused for reading alone, leaves none, so it is the save resolver that
        // reports.
        const std::string log = DebugConsole_TakeMemoryLog();
        // The message shows the full path that was worked out, not the name as the caller wrote
        // it.
        if (written.empty()) EXPECT_EQ(log, Refusal(LoadSave_FullPath(name))) << log;
        else EXPECT_EQ(log, "");
    }
}

TEST_F(SandboxTest, BufferFormsReportNullAndEmptyNames)
{
    char path[LOADSAVE_PATH_MAX];
    // -1 is kept for a null or empty name. A refused path returns 0 with an empty buffer, so a
    // caller has to look at the buffer as well as the result.
    EXPECT_EQ(LoadSave_ResolveReadPath(path, nullptr), -1);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(LoadSave_ResolveSavePath(path, nullptr), -1);
    EXPECT_EQ(LoadSave_ResolveSavePath(path, ""), -1);
    EXPECT_EQ(LoadSave_ResolveSavePath(path, "a.txt"), 0);
    EXPECT_EQ(std::string(path), save + "a.txt");
    EXPECT_EQ(LoadSave_ResolveReadPath(path, "/etc/passwd"), 0);
    EXPECT_STREQ(path, "");
}

TEST_F(SandboxTest, OverlongResultsAreRefused)
{
    // The name alone is longer than the buffer, before any folder is put in front of it. It must
    // be refused whole, not cut to fit.
    const std::string longName = std::string(LOADSAVE_PATH_MAX, 'x') + ".txt";
    char path[LOADSAVE_PATH_MAX];
    EXPECT_EQ(LoadSave_ResolveReadPath(path, longName.c_str()), 0);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(LoadSave_ResolveSavePath(path, longName.c_str()), 0);
    EXPECT_STREQ(path, "");
    EXPECT_NE(DebugConsole_TakeMemoryLog().find("Error! not allowing file operation"), std::string::npos);
}

TEST_F(SandboxTest, CurrentDirectoryInsideTheGameFolder)
{
    // With the game folder as current directory, a relative name already lies inside it, and the
    // two resolvers must still send it to different folders.
    fs::current_path(game);
    EXPECT_EQ(LoadSave_ReadPath("x.txt"), game + "x.txt");
    EXPECT_EQ(LoadSave_SavePath("x.txt"), save + "x.txt");
}

TEST_F(SandboxTest, SaveFolderBelowTheCurrentDirectoryIsNotNested)
{
    fs::current_path(root);
    // The save folder now lies below the current directory. A full path into it has to come back
    // unchanged, not be taken as a relative "data/Demo/x.sav" and put under the save folder a
    // second time.
    EXPECT_EQ(LoadSave_SavePath((save + "x.sav").c_str()), save + "x.sav");
    EXPECT_EQ(LoadSave_ReadPath((save + "x.sav").c_str()), "");
    EXPECT_EQ(LoadSave_SavePath("y.sav"), save + "y.sav");
}

TEST_F(SandboxTest, SymbolicLinksMayNotLeaveTheSaveFolder)
{
    fs::create_directories(save + "inside");
    fs::create_directories(root + "/elsewhere");
    fs::create_directory_symlink(root + "/elsewhere", save + "out");
    fs::create_directory_symlink(save + "inside", save + "in");
    // The target of this link does not exist, so a check that simply followed existing files would
    // miss that writing through it creates a file outside.
    fs::create_symlink(root + "/elsewhere/target.txt", save + "dangling.txt");
    fs::create_symlink(root + "/elsewhere/x.txt", save + "inside/file.txt");
    // Leaves in two hops: "chain" points to "out", which is inside the save folder but itself
    // points elsewhere.
    fs::create_directory_symlink(save + "out", save + "chain");

    // A link that stays inside is accepted, and the path comes back with the link's name in it,
    // not its target's.
    EXPECT_EQ(LoadSave_SavePath("in/f.txt"), save + "in/f.txt");
    EXPECT_EQ(LoadSave_SavePath("inside/new.txt"), save + "inside/new.txt");
    DebugConsole_TakeMemoryLog();
    for (const char* name : {"out/f.txt", "out", "dangling.txt", "inside/file.txt", "chain/f.txt", "in/../out/x"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LoadSave_SavePath(name), "");
        EXPECT_NE(DebugConsole_TakeMemoryLog().find("Error! not allowing file operation"), std::string::npos);
    }
}

TEST_F(SandboxTest, AllowedLocationsWidenBothResolvers)
{
    const std::string ext = root + "/ext";
    // The same path is refused here and accepted after the location is added, which shows that the
    // record makes the difference. The folder need not exist on disk.
    EXPECT_EQ(LoadSave_SavePath((ext + "/x.txt").c_str()), "");
    DebugConsole_TakeMemoryLog();

    LoadSave_AddWritableLocation(ext.c_str(), true);
    EXPECT_EQ(LoadSave_SavePath((ext + "/x.txt").c_str()), ext + "/x.txt");
    EXPECT_EQ(LoadSave_SavePath((ext + "/deep/y.txt").c_str()), ext + "/deep/y.txt");
    EXPECT_EQ(DebugConsole_TakeMemoryLog(), "");
    // A directory record matches only at a separator.
    EXPECT_EQ(LoadSave_SavePath((ext + "ra/x.txt").c_str()), "");
    DebugConsole_TakeMemoryLog();
    // The writable record does not open the folder for reading.
    EXPECT_EQ(LoadSave_ReadPath((ext + "/x.txt").c_str()), "");

    const std::string file = root + "/one/F.txt";
    // A record for a single file matches that file alone: another case or another name in the same
    // folder is refused. Dots are folded before the comparison, so "one/x/../F.txt" still matches.
    LoadSave_AddReadableLocation(file.c_str(), false);
    EXPECT_EQ(LoadSave_ReadPath(file.c_str()), file);
    EXPECT_EQ(LoadSave_ReadPath((root + "/one/f.txt").c_str()), "");
    EXPECT_EQ(LoadSave_ReadPath((root + "/one/G.txt").c_str()), "");
    EXPECT_EQ(LoadSave_ReadPath((root + "/one/x/../F.txt").c_str()), file);
}

TEST_F(SandboxTest, AllowedNameUnderTheCurrentDirectoryIsStillRedirected)
{
    // The current directory is itself allowed, yet a relative name goes to the save folder, this
    // time with a warning that tells where.
    LoadSave_AddWritableLocation(cwd.c_str(), true);
    EXPECT_EQ(LoadSave_SavePath("n.txt"), save + "n.txt");
    EXPECT_EQ(DebugConsole_TakeMemoryLog(), "Warning! Save location - redirected to: '" + save + "n.txt'\n");
}

TEST_F(SandboxTest, SandboxOffAcceptsAnyPath)
{
    // Without the sandbox, full paths pass as they are and "../x.txt" is worked out from the
    // current directory, giving a file in the root. A plain relative name is still sent to the
    // save folder.
    LoadSave_SetSandboxDisabled(true);
    EXPECT_EQ(LoadSave_ReadPath("/etc/passwd"), "/etc/passwd");
    EXPECT_EQ(LoadSave_SavePath((root + "/free/x.txt").c_str()), root + "/free/x.txt");
    EXPECT_EQ(LoadSave_SavePath("../x.txt"), root + "/x.txt");
    EXPECT_EQ(LoadSave_SavePath("n.txt"), save + "n.txt");
    EXPECT_EQ(DebugConsole_TakeMemoryLog(), "");
}

TEST_F(SandboxTest, SaveFolderFollowsTheGameSettings)
{
    EXPECT_EQ(SavePrePend(), data + "/Demo/");
    EXPECT_EQ(GetGameDirectory(), game);
    EXPECT_EQ(GetWorkingDirectory(), game);

    // The second argument selects the config folder in place of the data folder.
    LoadSave_SetGameName("Demo", true);
    EXPECT_EQ(SavePrePend(), config + "/Demo/");

    unsetenv("XDG_DATA_HOME");
    LoadSave_SetGameName("Other", false);
    EXPECT_EQ(SavePrePend(), root + "/home/.local/share/Other/");

    // A relative value is ignored as if the variable were unset, so the folder under HOME is used
    // again.
    setenv("XDG_DATA_HOME", "relative/path", 1);
    LoadSave_SetGameName("Other", false);
    EXPECT_EQ(SavePrePend(), root + "/home/.local/share/Other/");
}

TEST_F(SandboxTest, WithoutSaveFolderWritesAreRefused)
{
    // None of these names can serve as a single folder name, so there is no save folder at all and
    // even a plain relative name is refused for writing.
    for (const char* gameName : {"", ".", "..", "a/b", "../Escape"}) {
        SCOPED_TRACE(gameName);
        LoadSave_SetGameName(gameName, false);
        EXPECT_EQ(SavePrePend(), "");
        EXPECT_EQ(LoadSave_SavePath("x.txt"), "");
        EXPECT_EQ(DebugConsole_TakeMemoryLog(), Refusal(cwd + "/x.txt"));
    }
    // With neither variable set there is nothing to build the folder from, so a valid game name
    // does not help.
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    LoadSave_SetGameName("Demo", false);
    EXPECT_EQ(SavePrePend(), "");
    EXPECT_EQ(LoadSave_SavePath("x.txt"), "");
}

} // namespace
