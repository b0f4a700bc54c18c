/*
 * Reads the language table into vectors of text pointers and keeps one language as the current
 * one. Loading replaces the old tables and picks language 0; Language_Select then moves the choice
 * by name and region. With no tables loaded the index is -1, and Language_GetCurrent answers with
 * nulls.
 */
#include "game/language.h"

#include <cstring>
#include <vector>

#include "core/memory_manager.h"

namespace {

struct Language {
    const char* name;
    const char* region;
    std::vector<const char*> texts;
};

std::vector<const char*> g_EntryNames;
std::vector<Language> g_Languages;
int32_t g_CurrentLanguage = -1;

bool Equal(const char* a, const char* b)
{
    // A null text equals nothing, not even another null.
    return a && b && std::strcmp(a, b) == 0;
}

} // namespace

void LoadLanguages(const GameChunk& chunk)
{
    const ChunkReader r{chunk};
    const int32_t languages = r.I32(4);
    const int32_t entries = r.I32(8);
    // The old tables go before the counts are checked, so an empty chunk leaves no language at
    // all.
    Language_Free();
    if (languages <= 0 || entries <= 0)
        return;
    // Each language holds a name, a region and its texts, hence the 2. The sum is done in 64 bits
    // so large counts cannot wrap before Need checks them.
    const uint64_t perLanguage = static_cast<uint64_t>(entries) + 2;
    r.Need(12, (static_cast<uint64_t>(entries) + perLanguage * static_cast<uint64_t>(languages)) * 4,
           "the language table");
    g_EntryNames.resize(static_cast<size_t>(entries));
    for (int32_t e = 0; e < entries; ++e)
        g_EntryNames[static_cast<size_t>(e)] = r.Name(12 + 4ull * static_cast<uint64_t>(e), "language entry name");
    g_Languages.resize(static_cast<size_t>(languages));
    for (int32_t i = 0; i < languages; ++i) {
        // With 5 entries, language 1 starts at 4 * (3 + 5 + 7) = 60: 12 header bytes, 20 of entry
        // names and 28 of language 0.
        const uint64_t at = 4 * (3 + static_cast<uint64_t>(entries) + static_cast<uint64_t>(i) * perLanguage);
        Language& l = g_Languages[static_cast<size_t>(i)];
        l.name = r.Name(at, "language name");
        l.region = r.Name(at + 4, "language region");
        l.texts.resize(static_cast<size_t>(entries));
        for (int32_t e = 0; e < entries; ++e)
            l.texts[static_cast<size_t>(e)] = r.Name(at + 8 + 4ull * static_cast<uint64_t>(e), "language text");
    }
    g_CurrentLanguage = 0;
}

void Language_Free()
{
    g_EntryNames.clear();
    g_Languages.clear();
    g_CurrentLanguage = -1;
}

void Language_Select(const char* name, const char* region)
{
    if (!name || !region || g_Languages.empty())
        return;
    int32_t fallback = -1;
    for (size_t i = 0; i < g_Languages.size(); ++i) {
        const Language& l = g_Languages[i];
        if (!Equal(l.name, name))
            continue;
        if (Equal(l.region, region)) {
            g_CurrentLanguage = static_cast<int32_t>(i);
            return;
        }
        // A language with a blank region replaces an earlier fallback; one with another region is
        // kept only if it is the first.
        if (!l.region || l.region[0] == '\0')
            fallback = static_cast<int32_t>(i);
        else if (fallback < 0)
            fallback = static_cast<int32_t>(i);
    }
    // If no language has the name, the first one is taken.
    g_CurrentLanguage = fallback >= 0 ? fallback : 0;
}

void Language_GetCurrent(char** name, char** region)
{
    if (g_CurrentLanguage < 0 || g_CurrentLanguage >= static_cast<int32_t>(g_Languages.size())) {
        *name = nullptr;
        *region = nullptr;
        return;
    }
    const Language& l = g_Languages[static_cast<size_t>(g_CurrentLanguage)];
    *name = StrDup(l.name);
    *region = StrDup(l.region);
}
