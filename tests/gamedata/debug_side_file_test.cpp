/*
 * Checks that a debug file lying beside a game file gives code objects their source text and line
 * tables. The test writes a tiny game and a hand-made side file to the temporary directory, reads
 * the side file, then loads the game and creates code objects by index. The side file maps code
 * indices to debug records, so the two codes deliberately use swapped records. A second pass with
 * a wrong size field expects no debug data.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "game_fixture.h"
#include "core/load_save.h"
#include "game/debug_side_file.h"
#include "vm/code.h"

namespace {

// Builds the side file front to back. Positions are offsets from the start of the file, and words
// that refer to later data are written as 0 and filled in through Set.
struct SideFileWriter {
    std::vector<uint8_t> bytes{'F', 'O', 'R', 'M', 0, 0, 0, 0};

    uint32_t Pos() const { return static_cast<uint32_t>(bytes.size()); }
    void U32(uint32_t v)
    {
        // Lowest byte first, whatever the byte order of the host.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // Replaces four bytes that were already appended; it does not grow the file.
    void Set(uint32_t at, uint32_t v) { Bytecode_SetWord(bytes.data(), at, v); }
    uint32_t Text(const char* text)
    {
        const uint32_t at = Pos();
        // The + 1 copies the terminating zero. With it, "exit; // zero" takes 14 bytes, and the
        // padding brings that to 16.
        bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
        while (bytes.size() % 4)
            bytes.push_back(0);
        return at;
    }
};

class DebugSideFileTest : public GameFileTest {};

TEST_F(DebugSideFileTest, CodeObjectsTakeTheirSourceAndLineTable)
{
    GameBuilder b;
    b.AddCode("c0", "exit.i\n");
    b.AddCode("c1", "exit.i\n");
    const std::vector<uint8_t> game = b.Build();

    // Code 0 -> debug record 1, code 1 -> debug record 0; the source table by code index.
    SideFileWriter w;
    w.bytes.insert(w.bytes.end(), {'D', 'B', 'G', 'I', 24, 0, 0, 0});
    const uint32_t dbgi = w.Pos();
    // Two codes mapped to records 1 and 0, then two record offsets, still 0, at +16 and +20.
    for (uint32_t v : {2u, 1u, 0u, 2u, 0u, 0u})
        w.U32(v);
    w.bytes.insert(w.bytes.end(), {'S', 'C', 'P', 'T', 12, 0, 0, 0});
    const uint32_t scpt = w.Pos();
    for (uint32_t v : {2u, 0u, 0u})
        w.U32(v);
    w.bytes.insert(w.bytes.end(), {'D', 'A', 'T', 'A', 0, 0, 0, 0});
    const uint32_t data = w.Pos();
    const uint32_t lines0 = w.Pos();
    // A line table starts with its number of words: 2 here makes 8 bytes, and 4 in the next table
    // makes 16.
    for (uint32_t v : {2u, 0u, 5u})
        w.U32(v);
    const uint32_t lines1 = w.Pos();
    for (uint32_t v : {4u, 0u, 1u, 4u, 9u})
        w.U32(v);
    const uint32_t text0 = w.Text("exit; // zero");
    const uint32_t record0 = w.Pos();
    w.U32(text0);
    // The offsets are known only now. DATA runs from 68 to 120, so its length is 52, and the size
    // word at 4 becomes 112.
    w.Set(data - 4, w.Pos() - data);
    w.Set(dbgi + 16, lines0);
    w.Set(dbgi + 20, lines1);
    // The slot of code 1 at +8 stays 0, which is why its source comes out as an empty string.
    w.Set(scpt + 4, record0);
    w.Set(4, w.Pos() - 8);

    const std::string dir = ::testing::TempDir();
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // loader opens the file.
    std::ofstream(dir + "side.win", std::ios::binary).write(reinterpret_cast<const char*>(game.data()),
                                                            static_cast<std::streamsize>(game.size()));
    std::ofstream(dir + "side.hvdebug", std::ios::binary)
        .write(reinterpret_cast<const char*>(w.bytes.data()), static_cast<std::streamsize>(w.bytes.size()));

    // Load would free the game data first, so its steps are spelled out here with the side file
    // read in between. The path given is that of the game; the .hvdebug name is derived from it.
    FreeGameData();
    LoadSave_SetGameFile((dir + "side.win").c_str());
    GameData_LoadDebugSideFile(dir + "side.win");
    m_image = game;
    GameFile_SetImage(m_image.data(), static_cast<uint32_t>(m_image.size()), false);
    ASSERT_TRUE(WadPrescan() && ProcessChunks(g_pWadBase, g_WadSize)) << GameData_LastError();

    CCode c0(0), c1(1);
    EXPECT_STREQ(c0.m_pSource, "exit; // zero");
    EXPECT_STREQ(c1.m_pSource, "");
    ASSERT_NE(c0.m_pVMDebugInfo, nullptr);
    // Code 0 uses record 1: four words, the last of them 9 at byte 12.
    EXPECT_EQ(c0.m_pVMDebugInfo->m_size, 16);
    EXPECT_EQ(Bytecode_Word(c0.m_pVMDebugInfo->m_pBuffer, 12), 9u);
    ASSERT_NE(c1.m_pVMDebugInfo, nullptr);
    EXPECT_EQ(c1.m_pVMDebugInfo->m_size, 8);
    EXPECT_EQ(DebugInfo_Find(2), nullptr);
    EXPECT_EQ(DebugInfo_Find(-1), nullptr);

    // A side file whose size field is wrong is ignored.
    w.Set(4, 3);
    std::ofstream(dir + "side.hvdebug", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(w.bytes.data()), static_cast<std::streamsize>(w.bytes.size()));
    // Drops the tables of the first pass, so a result found below could come only from the damaged
    // file.
    FreeGameData();
    GameData_LoadDebugSideFile(dir + "side.win");
    EXPECT_EQ(DebugInfo_Find(0), nullptr);
    std::remove((dir + "side.win").c_str());
    std::remove((dir + "side.hvdebug").c_str());
}

} // namespace
