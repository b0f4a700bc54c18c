/*
 * Resolves file names by comparing text: a name becomes a normalised absolute path, and prefix
 * tests against the current, game and save directories and the two location lists decide where it
 * leads. Symbolic links are examined only for results in the save directory. The string settings
 * change under one mutex, while the sandbox flag and the list heads are atomics. The save
 * directory is derived from the game name on first use, so the name must be set before a save can
 * be redirected. An empty string means "unset" for a setting and "refused" for a result.
 */
#include "core/load_save.h"

#include "core/debug_console.h"
#include "platform/files/file_replace.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace {

// Not recursive: code that holds it must not call SavePrePend or the setters, which lock it
// themselves. LoadSave_FullPath takes no lock and may be called under it.
std::mutex g_settingsLock;
std::string g_gameDirectory;
std::string g_workingDirectory;
std::string g_gameName;
bool g_roaming = false;
// Empty means not computed yet, so SavePrePend tries again on each call until it succeeds.
std::string g_saveDirectory;
std::atomic<bool> g_sandboxDisabled{false};

// Nodes are complete before they are linked in and do not change afterwards, so a list can be
// walked without a lock. LoadSave_Reset frees the nodes, so no walk may be under way then.
std::atomic<AllowedLocation*> g_readable{nullptr};
std::atomic<AllowedLocation*> g_writable{nullptr};

namespace fs = std::filesystem;

// Longest name of one folder that a game name may give.
constexpr size_t kMaxFolderName = 255;

std::string CurrentDirectory()
{
    std::error_code error;
    const fs::path dir = fs::current_path(error);
    return error ? std::string() : dir.string();
}

// Whether `path` is `dir` itself or lies below it. `dir` may end in '/'.
bool IsUnder(const std::string& path, const std::string& dir, size_t* restStart)
{
    // An unset directory must match nothing; as an empty prefix it would match every absolute
    // path.
    if (dir.empty()) return false;
    std::string_view base(dir);
    if (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    if (path.compare(0, base.size(), base) != 0) return false;
    if (path.size() == base.size()) {
        *restStart = path.size();
        return true;
    }
    // The root is the one base that keeps its '/', so the separator test below would look one
    // character too far.
    if (base == "/") {
        *restStart = 1;
        return true;
    }
    // With `dir` "/srv/game/", "/srv/game2/a" has '2' at index 9 and fails, while "/srv/game/a"
    // passes with the rest starting at 10.
    if (path[base.size()] != '/') return false;
    *restStart = base.size() + 1;
    return true;
}

// `dir` (with or without its trailing '/') joined with `rest` by one '/'.
std::string Join(const std::string& dir, std::string_view rest)
{
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out += rest;
    // An empty rest means the directory itself, which in normalised form has no trailing '/':
    // "/srv/game/" gives "/srv/game". The size test keeps the root intact.
    if (rest.empty() && out.size() > 1) out.pop_back();
    return out;
}

void AddLocation(std::atomic<AllowedLocation*>& list, const char* path, bool isDirectory)
{
    if (path == nullptr || *path == '\0') return;
    // Stored normalised because LoadSave_ListCovers compares plain text with paths that went
    // through the same function.
    auto* loc = new AllowedLocation{nullptr, LoadSave_FullPath(path), isDirectory};
    AllowedLocation* head = list.load();
    do {
        // A failed exchange loads the current head into `head`, so the link has to be set again on
        // every turn.
        loc->next = head;
    } while (!list.compare_exchange_weak(head, loc));
}

// The user folder named by an XDG variable, or its default below $HOME.
std::string UserFolder(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    // A relative value is ignored like a missing one, and the default below $HOME is used.
    if (value && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    return Join(home, fallback);
}

// A game name can only name one folder: no separators, not "." or "..".
bool IsUsableFolderName(const std::string& name)
{
    return !name.empty() && name.size() <= kMaxFolderName && name != "." && name != ".." &&
           name.find('/') == std::string::npos;
}

// The strict comparison leaves room for the NUL. The two functions that copy into a caller's
// buffer have no other bounds check. An empty path passes.
bool FitsDestination(const std::string& path) { return path.size() < size_t(LOADSAVE_PATH_MAX); }

// Resolves all links. The result is empty when the path does not exist, which is how a dangling
// link shows up.
std::string RealPath(const std::string& path)
{
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    return error ? std::string() : resolved.string();
}

// True when no existing part of `path` below `saveDir` is a symbolic link
// that leads out of the save directory (or leads nowhere).
bool StaysInSaveDirectory(const std::string& path, const std::string& saveDir)
{
    size_t pos = 0;
    if (!IsUnder(path, saveDir, &pos)) return false;
    std::string realSave;
    // Tests one longer prefix per turn: for "/s/g/a/b.txt" in "/s/g/", first "/s/g/a", then the
    // whole path.
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        const std::string prefix = path.substr(0, end);
        std::error_code error;
        const fs::file_status status = fs::symlink_status(prefix, error);
        // Nothing can exist below a missing part, so the walk ends at the first one.
        if (error || !fs::exists(status)) return true;
        if (fs::is_symlink(status)) {
            // The save directory may itself be reached through a link, so its resolved form is
            // needed to compare with a resolved target. It is computed at the first link met.
            if (realSave.empty()) realSave = RealPath(saveDir);
            const std::string target = RealPath(prefix);
            size_t unused = 0;
            if (realSave.empty() || target.empty() || !IsUnder(target, realSave, &unused)) return false;
        }
        pos = end + 1;
    }
    return true;
}

void Refuse(const std::string& path)
{
    MainConsole->Output("Error! not allowing file operation with filename '%s'.\n", path.c_str());
}

} // namespace

std::string LoadSave_FullPath(const std::string& path)
{
    if (path.empty()) return {};
    std::string text = path;
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    // Tested after the backslashes are replaced, so a name starting with '\' counts as absolute
    // too.
    if (text[0] != '/') text = CurrentDirectory() + "/" + text;

    std::string out;
    size_t pos = 0;
    // `out` grows by "/part" and ".." cuts it back to before its last '/': "/a/./b//../c" goes
    // through "/a", "/a/b" and "/a" to "/a/c". At the root there is nothing to cut, so ".." has no
    // effect.
    while (pos < text.size()) {
        size_t end = text.find('/', pos);
        if (end == std::string::npos) end = text.size();
        const std::string_view part(text.data() + pos, end - pos);
        if (part == "..") {
            const size_t cut = out.rfind('/');
            out.resize(cut == std::string::npos ? 0 : cut);
        } else if (!part.empty() && part != ".") {
            out += '/';
            out += part;
        }
        pos = end + 1;
    }
    return out.empty() ? std::string("/") : out;
}

void LoadSave_SetGameFile(const char* gameFilePath)
{
    std::lock_guard<std::mutex> hold(g_settingsLock);
    g_gameDirectory.clear();
    g_workingDirectory.clear();
    if (gameFilePath == nullptr || *gameFilePath == '\0') return;
    const std::string full = LoadSave_FullPath(gameFilePath);
    const size_t sep = full.rfind('/');
    // The full path is absolute, so a separator is always found; "/srv/game/data.bin" gives
    // "/srv/game/".
    g_gameDirectory = full.substr(0, sep + 1);
    g_workingDirectory = g_gameDirectory;
}

void LoadSave_SetGameName(const char* gameName, bool roaming)
{
    std::lock_guard<std::mutex> hold(g_settingsLock);
    g_gameName = gameName ? gameName : "";
    g_roaming = roaming;
    // The cached directory depends on both values set here.
    g_saveDirectory.clear();
}

void LoadSave_SetSandboxDisabled(bool disabled) { g_sandboxDisabled = disabled; }

const std::string& GetGameDirectory() { return g_gameDirectory; }

const std::string& GetWorkingDirectory() { return g_workingDirectory; }

const std::string& SavePrePend()
{
    std::lock_guard<std::mutex> hold(g_settingsLock);
    // An unusable name leaves the cache empty. The name is appended without normalising, so a ".."
    // in it would defeat the later prefix tests.
    if (!g_saveDirectory.empty() || !IsUsableFolderName(g_gameName)) return g_saveDirectory;
    const std::string folder = g_roaming ? UserFolder("XDG_CONFIG_HOME", ".config")
                                         : UserFolder("XDG_DATA_HOME", ".local/share");
    if (folder.empty()) return g_saveDirectory;
    g_saveDirectory = LoadSave_FullPath(folder) + "/" + g_gameName + "/";
    NullConsole->Output("SavePrePend = %s\n", g_saveDirectory.c_str());
    // Saves interrupted in an earlier run left their temporaries here.
    PlatformFile_RemoveStaleTemporaries(g_saveDirectory.c_str());
    return g_saveDirectory;
}

void LoadSave_AddReadableLocation(const char* path, bool isDirectory)
{
    AddLocation(g_readable, path, isDirectory);
}

void LoadSave_AddWritableLocation(const char* path, bool isDirectory)
{
    AddLocation(g_writable, path, isDirectory);
}

const AllowedLocation* LoadSave_ReadableLocations() { return g_readable.load(); }

const AllowedLocation* LoadSave_WritableLocations() { return g_writable.load(); }

bool LoadSave_ListCovers(const AllowedLocation* head, const std::string& path, bool directoriesOnly)
{
    for (const AllowedLocation* loc = head; loc; loc = loc->next) {
        if (directoriesOnly && !loc->isDirectory) continue;
        size_t rest = 0;
        if (loc->isDirectory ? IsUnder(path, loc->path, &rest) : path == loc->path) return true;
    }
    return false;
}

std::string LoadSave_ReadPath(const char* name)
{
    if (name == nullptr || *name == '\0') return {};
    const std::string p = LoadSave_FullPath(name);
    const std::string c = CurrentDirectory();
    const std::string& g = GetGameDirectory();
    const std::string& w = GetWorkingDirectory();
    const std::string& s = SavePrePend();
    size_t rest = 0;
    std::string result;
    // The save directory is never re-rooted into the game directory, even
    // when it lies below the current directory.
    const bool inSave = IsUnder(p, s, &rest);
    // A path below the current directory moves to the same place below the game directory, unless
    // it is there already. With current directory "/run" and game directory "/srv/game/",
    // "a/b.txt" becomes "/srv/game/a/b.txt". Paths in the save directory skip this and the next
    // branch, so they need the flag or a readable location.
    if (!inSave && IsUnder(p, c, &rest)) {
        size_t unused = 0;
        result = (g.empty() || IsUnder(p, g, &unused)) ? p : Join(g, std::string_view(p).substr(rest));
    } else if (!inSave && IsUnder(p, w, &rest)) {
        result = Join(g, std::string_view(p).substr(rest));
    } else if (g_sandboxDisabled || LoadSave_ListCovers(g_readable.load(), p, false)) {
        result = p;
    }
    // A path that is too long comes out like a refused one.
    return FitsDestination(result) ? result : std::string();
}

std::string LoadSave_SavePath(const char* name)
{
    if (name == nullptr || *name == '\0') return {};
    const std::string p = LoadSave_FullPath(name);
    const std::string c = CurrentDirectory();
    const std::string& w = GetWorkingDirectory();
    const std::string& s = SavePrePend();
    const bool allowed = LoadSave_ListCovers(g_writable.load(), p, false);
    size_t rest = 0;
    std::string result;
    bool redirected = true;
    if (s.empty()) {
        // Without a save directory nothing is redirected anywhere.
        redirected = false;
    } else if (IsUnder(p, s, &rest)) {
        result = p;
    } else if (IsUnder(p, c, &rest) || IsUnder(p, w, &rest)) {
        // Keeps the part below the current or working directory: "a.txt" becomes "/s/g/a.txt" when
        // the save directory is "/s/g/".
        result = Join(s, std::string_view(p).substr(rest));
    } else {
        redirected = false;
    }

    // Reached without a save directory or for a path outside all three directories; the path is
    // then used unchanged or refused, never moved.
    if (!redirected) {
        if (g_sandboxDisabled || allowed) {
            if (FitsDestination(p)) return p;
        }
        Refuse(p);
        return {};
    }
    if (!FitsDestination(result) || !StaysInSaveDirectory(result, s)) {
        Refuse(result);
        return {};
    }
    // A writable location does not prevent the redirection, so the log tells where the file really
    // goes.
    if (allowed) MainConsole->Output("Warning! Save location - redirected to: '%s'\n", result.c_str());
    return result;
}

int32_t LoadSave_ResolveReadPath(char* destination, const char* name)
{
    // Terminated before any return, so the caller can read the buffer even after -1. A refused
    // name returns 0 with an empty string.
    destination[0] = '\0';
    if (name == nullptr) return -1;
    const std::string path = LoadSave_ReadPath(name);
    std::memcpy(destination, path.c_str(), path.size() + 1);
    return 0;
}

int32_t LoadSave_ResolveSavePath(char* destination, const char* name)
{
    destination[0] = '\0';
    if (name == nullptr || *name == '\0') return -1;
    const std::string path = LoadSave_SavePath(name);
    std::memcpy(destination, path.c_str(), path.size() + 1);
    return 0;
}

void LoadSave_Reset()
{
    {
        std::lock_guard<std::mutex> hold(g_settingsLock);
        g_gameDirectory.clear();
        g_workingDirectory.clear();
        g_gameName.clear();
        g_roaming = false;
        g_saveDirectory.clear();
    }
    g_sandboxDisabled = false;
    for (auto* list : {&g_readable, &g_writable}) {
        // Detaches the whole list in one step before its nodes are freed.
        AllowedLocation* loc = list->exchange(nullptr);
        while (loc) {
            AllowedLocation* next = loc->next;
            delete loc;
            loc = next;
        }
    }
}
