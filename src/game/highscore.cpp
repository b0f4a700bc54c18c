/*
 * Keeps a ten-place score table in memory and converts it to and from a small binary file. Load
 * reads the file and passes its bytes to Parse; Add sets the changed flag, and Save serializes and
 * writes only when that flag is set. Serialize and Parse share the padding rule and the byte
 * order, so a change to the record layout must be made in both. Drawing goes through two installed
 * callbacks and leaves the table untouched.
 */
#include "game/highscore.h"

#include <cstring>

#include "core/debug_console.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/memory_manager.h"

HighscoreTable g_Highscores;
HighscoreText g_HighscoreText;

namespace {

// PutU32 writes the lowest byte first, so the file begins with the letters H, I, S, C in that
// order.
constexpr uint32_t kMagic = 0x43534948; // "HISC"

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

size_t Padded(size_t n)
{
    // Rounds up to a multiple of 4: 5 becomes 8, while 0 and 8 stay as they are.
    return (n + 3) & ~static_cast<size_t>(3);
}

} // namespace

void Highscore_Draw(const HighscoreTable& table, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // Both callbacks are null until they are installed; nothing is drawn before then.
    if (!g_HighscoreText.draw || !g_HighscoreText.width) return;
    // Integer division drops the remainder: from 10 to 215 the step is 20, and the last row starts
    // at 190.
    const int32_t step = (y2 - y1) / 10;
    for (int32_t i = 0; i < 10; ++i) {
        const float y = static_cast<float>(y1 + i * step);
        const HighscoreEntry& entry = table.entries[i];
        g_HighscoreText.draw(static_cast<float>(x1), y, entry.name.c_str());
        const std::string score = std::to_string(entry.score);
        g_HighscoreText.draw(static_cast<float>(x2 - g_HighscoreText.width(score.c_str())), y, score.c_str());
    }
}

void Highscore_Clear(HighscoreTable& table)
{
    // The changed flag is left alone, so clearing does not by itself cause a save.
    for (HighscoreEntry& e : table.entries) {
        e.name = "<nobody>";
        e.score = 0;
    }
}

void Highscore_Add(HighscoreTable& table, const std::string& name, int32_t score)
{
    int pos = 0;
    while (pos < 10 && table.entries[pos].score >= score) ++pos;
    if (pos == 10) return;
    // Moves entries down from the bottom so none is overwritten before it is copied; the tenth
    // drops out. With scores 50, 30, 30, 10, a new 30 lands at index 3 and the 10 moves to index
    // 4.
    for (int i = 9; i > pos; --i) table.entries[i] = table.entries[i - 1];
    table.entries[pos] = HighscoreEntry{name, score};
    table.changed = true;
}

std::vector<uint8_t> Highscore_Serialize(const HighscoreTable& table)
{
    std::vector<uint8_t> out;
    PutU32(out, kMagic);
    // Holds the place of the total length, which is filled in at offset 4 once the size is known.
    // A freshly cleared table takes 8 + 10 * (4 + 8 + 4) = 168 bytes.
    PutU32(out, 0);
    for (const HighscoreEntry& e : table.entries) {
        PutU32(out, static_cast<uint32_t>(e.name.size()));
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.resize(out.size() + (Padded(e.name.size()) - e.name.size()), 0xF0);
        PutU32(out, static_cast<uint32_t>(e.score));
    }
    const uint32_t total = static_cast<uint32_t>(out.size());
    std::memcpy(out.data() + 4, &total, 4);
    return out;
}

void Highscore_Parse(HighscoreTable& table, const uint8_t* data, size_t size)
{
    table.changed = false;
    // The size test must come before the two header reads. A stated length shorter than the data
    // is accepted.
    if (data == nullptr || size < 8 || GetU32(data) != kMagic || GetU32(data + 4) > size) return;
    size_t pos = 8;
    for (HighscoreEntry& e : table.entries) {
        // The record check below keeps pos from passing size, so this unsigned subtraction can't
        // wrap.
        if (size - pos < 4) return;
        const int32_t length = static_cast<int32_t>(GetU32(data + pos));
        // A negative or oversized length, or a record running past the end,
        // stops the read: this entry and the later ones keep their values.
        if (length < 0 || length > kHighscoreMaxNameLength) return;
        const size_t record = 4 + Padded(static_cast<size_t>(length)) + 4;
        if (size - pos < record) return;
        e.name.assign(reinterpret_cast<const char*>(data + pos + 4), static_cast<size_t>(length));
        // The score is the last four bytes of the record, after the name's padding.
        e.score = static_cast<int32_t>(GetU32(data + pos + record - 4));
        pos += record;
    }
}

void Highscore_Load(HighscoreTable& table)
{
    const std::string path = LoadSave_SavePath("hiscore.dat");
    int32_t size = 0;
    uint8_t* data = path.empty() ? nullptr : LoadSave_ReadFile(path.c_str(), &size);
    // With no path or no data, Parse gets null and size 0: the entries keep their values and only
    // the changed flag is cleared.
    Highscore_Parse(table, data, data ? static_cast<size_t>(size) : 0);
    MemoryManager::Free(data);
}

void Highscore_Save(HighscoreTable& table)
{
    if (!table.changed) return;
    table.changed = false;
    const std::vector<uint8_t> bytes = Highscore_Serialize(table);
    if (!LoadSave_WriteFile("hiscore.dat", bytes.data(), static_cast<int32_t>(bytes.size())))
        MainConsole->Output("Unable to save the highscore table to hiscore.dat\n");
}
