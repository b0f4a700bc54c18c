/*
 * Runs the one directory search of the runner. A mask is resolved to a save path and a read path,
 * each is split into a folder and a pattern, and the entries that pass both the pattern and the
 * attribute filter go into a shared list. The list is filled completely by the first call, so
 * files created or deleted later don't change what the following steps return. Stepping only moves
 * an index, and it gives names only after a first call that found something.
 */
#include "lib/file_find.h"

#include <algorithm>
#include <string_view>

#include "core/load_save.h"
#include "lib/file_system.h"
#include "platform/directory/os_directory.h"

namespace {

constexpr int32_t kAttrDirectory = 0x10;
constexpr int32_t kAttrMask = 0x37;

FileFindList g_search;

// Folds only A to Z; bytes of multi-byte characters pass through unchanged, so accented letters
// must match exactly.
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Bytes of the UTF-8 character starting at p (at least 1).
size_t CharLength(const char* p)
{
    size_t n = 1;
    while ((static_cast<unsigned char>(p[n]) & 0xC0) == 0x80) ++n;
    return n;
}

// For "ab.txt" against "*.txt" the star first takes nothing, '.' fails against 'a' and then 'b',
// and each failure lets the star take one more character until ".txt" lines up. Only the latest
// star needs retrying, so no recursion is used.
bool Match(const char* name, const char* pattern)
{
    // Iterative wildcard match: remember the last '*' and retry from there.
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?') {
            ++pattern;
            name += CharLength(name);
        } else if (*pattern && FoldCase(*pattern) == FoldCase(*name)) {
            ++pattern;
            ++name;
        } else if (starPattern) {
            pattern = starPattern;
            starName += CharLength(starName);
            name = starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

void CollectOne(FileFindList& list, const std::string& maskPath, int32_t filter)
{
    const size_t slash = maskPath.rfind('/');
    // A path without a slash has no folder to list; a refused name arrives here as an empty path.
    if (maskPath.empty() || slash == std::string::npos) return;
    const std::string directory = slash == 0 ? "/" : maskPath.substr(0, slash);
    const std::string pattern = maskPath.substr(slash + 1);
    if (pattern.empty()) return;
    std::vector<std::string> names;
    OsDirectory_List(directory.c_str(), names);
    std::sort(names.begin(), names.end());
    const std::string prefix = slash == 0 ? "/" : directory + "/";
    for (const std::string& name : names) {
        if (!FileFind_MatchesMask(name.c_str(), pattern.c_str())) continue;
        const int32_t bits = File_AttributesOfPath((prefix + name).c_str());
        // An entry can be gone between the listing and this query, which then gives -1.
        if (bits < 0) continue;
        // With filter 0x01 a plain file (0x20) is left out and a read-only one (0x21) is admitted;
        // with filter 0x10 both are admitted, along with directories.
        const bool admitted = (bits & kAttrDirectory)     ? (filter & kAttrDirectory) != 0
                              : (filter & ~kAttrDirectory) == 0 ? true
                                                               : (bits & filter & kAttrMask) != 0;
        if (admitted) list.AddUnique(name);
    }
}

} // namespace

void FileFindList::AddUnique(const std::string& name)
{
    if (name == "." || name == "..") return;
    // The set answers the duplicate test, while the vector keeps the order in which names were
    // found.
    if (!listed.insert(name).second) return;
    names.push_back(name);
    count = int32_t(names.size());
}

void FileFindList::Clear()
{
    names.clear();
    listed.clear();
    count = 0;
    index = 0;
}

bool FileFind_MatchesMask(const char* name, const char* pattern)
{
    if (std::string_view(pattern) == "*.*") return true;
    return Match(name, pattern);
}

void FileFindCollect(FileFindList& list, const std::string& savePath, const std::string& readPath, int32_t filter)
{
    CollectOne(list, savePath, filter);
    CollectOne(list, readPath, filter);
}

std::string FileFind_First(const char* mask, int32_t attributes)
{
    g_search.active = false;
    g_search.Clear();
    FileFindCollect(g_search, LoadSave_SavePath(mask), LoadSave_ReadPath(mask), attributes);
    if (g_search.count == 0) return {};
    g_search.active = true;
    g_search.index = 0;
    return g_search.names[0];
}

std::string FileFind_Next()
{
    if (!g_search.active) return {};
    // The index stops at count, so further calls after the last name keep returning "".
    if (g_search.index < g_search.count) ++g_search.index;
    return g_search.index < g_search.count ? g_search.names[size_t(g_search.index)] : std::string();
}

void FileFind_Close()
{
    if (g_search.active) g_search.Clear();
    g_search.active = false;
}
