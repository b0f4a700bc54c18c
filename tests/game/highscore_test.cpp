/*
 * Checks the highscore table of ten places: where a new score goes, the byte layout, how damaged
 * data is read, and the way through a real file. Adding a score that earns a place marks the table
 * as changed; a save writes only a marked table and then clears the mark, as parsing does. Most
 * tests stay in memory with local tables, while the last one saves and loads in a temporary
 * directory of its own.
 */
#include <gtest/gtest.h>

#include "game/highscore.h"

namespace {

HighscoreTable Cleared()
{
    HighscoreTable t;
    Highscore_Clear(t);
    return t;
}

TEST(Highscore, InsertionOrder)
{
    HighscoreTable t = Cleared();
    // The empty places already hold 0, and an equal score goes after them, so this one falls off
    // the end and the table stays unchanged.
    Highscore_Add(t, "zero", 0);
    EXPECT_FALSE(t.changed);
    EXPECT_EQ(t.entries[0].name, "<nobody>");

    Highscore_Add(t, "a", 5);
    Highscore_Add(t, "b", 9);
    Highscore_Add(t, "c", 5); // equal scores go after existing ones
    EXPECT_TRUE(t.changed);
    EXPECT_EQ(t.entries[0].name, "b");
    EXPECT_EQ(t.entries[1].name, "a");
    EXPECT_EQ(t.entries[2].name, "c");
    EXPECT_EQ(t.entries[3].name, "<nobody>");

    // Ten higher scores push out the earlier names; the last one added, 109, ends on top.
    for (int i = 0; i < 10; ++i) Highscore_Add(t, "x", 100 + i);
    EXPECT_EQ(t.entries[0].score, 109);
    EXPECT_EQ(t.entries[9].score, 100);
}

TEST(Highscore, RecordLayout)
{
    HighscoreTable t = Cleared();
    t.entries[0].name = "abcde";
    t.entries[0].score = 7;
    t.entries[1].name = "";
    // A record is a 4-byte length, the text padded to a multiple of four, and a 4-byte score.
    // "abcde" takes 4 + 5 + 3 + 4 = 16 bytes.
    std::vector<uint8_t> bytes = Highscore_Serialize(t);
    // header + "abcde" record (16) + empty record (8) + 8 "<nobody>" records (16 each)
    ASSERT_EQ(bytes.size(), 8u + 16u + 8u + 8u * 16u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "HISC");
    // The total is 160 and fits in the low byte of the stored size, so comparing one byte is
    // enough.
    EXPECT_EQ(bytes[4], bytes.size());
    EXPECT_EQ(bytes[8], 5);
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 17), "abcde");
    // Bytes 17 to 19 are padding, which puts the score at 20.
    EXPECT_EQ(bytes[17], 0xF0);
    EXPECT_EQ(bytes[19], 0xF0);
    EXPECT_EQ(bytes[20], 7);
}

TEST(Highscore, RoundTripAndClearsChangedFlag)
{
    HighscoreTable t = Cleared();
    Highscore_Add(t, "Ann", 300);
    Highscore_Add(t, "Bob the Builder", -2);
    std::vector<uint8_t> bytes = Highscore_Serialize(t);
    HighscoreTable back = Cleared();
    // Set by hand so that the clearing done by the parser can be seen.
    back.changed = true;
    Highscore_Parse(back, bytes.data(), bytes.size());
    EXPECT_FALSE(back.changed);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(back.entries[i].name, t.entries[i].name);
        EXPECT_EQ(back.entries[i].score, t.entries[i].score);
    }
}

TEST(Highscore, BadFilesAreIgnoredOrStopTheRead)
{
    HighscoreTable src = Cleared();
    Highscore_Add(src, "Ann", 300);
    Highscore_Add(src, "Bob", 200);
    const std::vector<uint8_t> good = Highscore_Serialize(src);

    struct Case {
        const char* name;
        void (*corrupt)(std::vector<uint8_t>&);
        int entriesRead;
    };
    // The record of "Ann" takes 4 + 3 + 1 + 4 = 12 bytes, so "Bob" starts at 8 + 12. Setting its
    // second length byte to 0x02 makes the length 3 + 512 = 515, and 0x80 in the fourth makes it
    // negative.
    const Case cases[] = {
        {"wrong magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, 0},
        {"stored length beyond the file", [](std::vector<uint8_t>& b) { b[4] += 1; }, 0},
        {"negative name length", [](std::vector<uint8_t>& b) { b[8 + 12 + 3] = 0x80; }, 1},
        {"name length above 256", [](std::vector<uint8_t>& b) { b[8 + 12 + 1] = 0x02; }, 1},
        {"truncated after the first record", [](std::vector<uint8_t>& b) {
             // Six bytes of the second record remain. The stored size is corrected too, or the
             // whole file would be refused before the first record.
             b.resize(8 + 12 + 6);
             b[4] = static_cast<uint8_t>(b.size());
         }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.corrupt(bytes);
        HighscoreTable t = Cleared();
        Highscore_Parse(t, bytes.data(), bytes.size());
        EXPECT_EQ(t.entries[0].name, c.entriesRead >= 1 ? "Ann" : "<nobody>");
        EXPECT_EQ(t.entries[1].name, "<nobody>");
        EXPECT_FALSE(t.changed);
    }
}

} // namespace

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "core/debug_console.h"
#include "core/load_save.h"

namespace {

// Keeps the main log's text.
class TextConsole final : public IDebugConsole {
public:
    std::string text;
    // The format is argument 2 for the attribute because the hidden this pointer is argument 1.
    // Text beyond 255 characters is cut.
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        char line[256];
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        text += line;
        return n;
    }
};

TEST(Highscore, SavedTableIsReadBackAtTheNextStartAndUnchangedTablesAreNotWritten)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's files.
    const fs::path home = fs::temp_directory_path() / ("zk_hisc_" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    LoadSave_Reset();
    LoadSave_SetGameName("HiscoreGame", false);

    HighscoreTable t = Cleared();
    Highscore_Save(t);
    EXPECT_FALSE(fs::exists(home / "HiscoreGame" / "hiscore.dat"));

    Highscore_Add(t, "Ann", 42);
    Highscore_Save(t);
    EXPECT_FALSE(t.changed);
    ASSERT_TRUE(fs::exists(home / "HiscoreGame" / "hiscore.dat"));

    HighscoreTable next = Cleared();
    Highscore_Load(next);
    EXPECT_EQ(next.entries[0].name, "Ann");
    EXPECT_EQ(next.entries[0].score, 42);
    EXPECT_EQ(next.entries[1].name, "<nobody>");
    EXPECT_FALSE(next.changed);

    // A table that cannot be written is reported, and counts as saved.
    fs::remove(home / "HiscoreGame" / "hiscore.dat");
    // A directory with something in it can be neither opened for writing nor replaced by a file,
    // so the save must fail.
    fs::create_directories(home / "HiscoreGame" / "hiscore.dat" / "blocked");
    TextConsole console;
    IDebugConsole* previous = MainConsole;
    MainConsole = &console;
    Highscore_Add(next, "Bo", 7);
    Highscore_Save(next);
    // Put back before the checks, since console is a local and must not stay reachable after the
    // test.
    MainConsole = previous;
    EXPECT_EQ(console.text, "Unable to save the highscore table to hiscore.dat\n");
    EXPECT_FALSE(next.changed);

    LoadSave_Reset();
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(home);
}

} // namespace
