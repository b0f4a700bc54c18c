// The directory search of file_find_first / file_find_next / file_find_close:
// one list of bare names for the whole runner, filled from the save area and
// then the game's directory, each name once.
//
// A mask is a path whose last part may hold the wildcards '*' (any run of
// characters) and '?' (one character); "*.*" matches every name. Letters
// match without regard to ASCII case, as on the systems the games were made
// on. Each directory's names are taken in byte order.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

struct FileFindList {
    int32_t index = 0;
    int32_t count = 0;
    std::vector<std::string> names;
    bool active = false;
    std::unordered_set<std::string> listed;

    // Adds a bare name unless it is "." or ".." or already listed (exact bytes).
    void AddUnique(const std::string& name);
    void Clear();
};

// Whether a name matches the last part of a mask.
bool FileFind_MatchesMask(const char* name, const char* pattern);

// Lists the entries of both resolved masks (save area first) that the
// attribute filter admits: a directory only when the filter has 0x10;
// another entry when the filter has no other bit, else only when its
// attributes share a bit with the filter within 0x37.
void FileFindCollect(FileFindList& list, const std::string& savePath, const std::string& readPath, int32_t filter);

// Starts a new search; the first name, or "" when nothing matches.
std::string FileFind_First(const char* mask, int32_t attributes);
// The next name of the active search, or "" once it is exhausted.
std::string FileFind_Next();
// Ends the search and frees its list.
void FileFind_Close();
