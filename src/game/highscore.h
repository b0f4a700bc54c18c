// The legacy highscore table: ten named scores in descending order, kept in
// "hiscore.dat" in the save area (magic "HISC", total length, ten records of
// {u32 name length, name padded with 0xF0 to 4 bytes, s32 score}).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HighscoreEntry {
    std::string name;
    int32_t score = 0;
};

struct HighscoreTable {
    HighscoreEntry entries[10];
    bool changed = false;
};

extern HighscoreTable g_Highscores;

constexpr int32_t kHighscoreMaxNameLength = 256;

// Every entry becomes "<nobody>" with score 0.
void Highscore_Clear(HighscoreTable& table);
// Inserts before the first lower score; equal scores go after existing ones.
void Highscore_Add(HighscoreTable& table, const std::string& name, int32_t score);

// The text drawing draw_highscore uses (the text layer's, with the current
// font, colour and alignment-free placement), installed at start-up.
struct HighscoreText {
    void (*draw)(float x, float y, const char* text) = nullptr;
    int32_t (*width)(const char* text) = nullptr;
};
extern HighscoreText g_HighscoreText;
// The ten places one (y2 - y1) / 10 apart from y1: each name at x1, each
// score right-aligned to end at x2.
void Highscore_Draw(const HighscoreTable& table, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The file image of the table.
std::vector<uint8_t> Highscore_Serialize(const HighscoreTable& table);
// Reads a file image into the table; a bad magic or length leaves it as it is,
// a bad record stops the read there. The changed flag is cleared in every case.
void Highscore_Parse(HighscoreTable& table, const uint8_t* data, size_t size);

// "hiscore.dat" in the save area: read during start-up (after clearing), and
// written at shutdown only when the table changed (a failed write is
// reported on the main log; the previous file stays whole).
void Highscore_Load(HighscoreTable& table);
void Highscore_Save(HighscoreTable& table);
