#include <gtest/gtest.h>

#include "game_fixture.h"

#include <sstream>

#include "value/builtin_function_table.h"
#include "vm/bytecode.h"

namespace {

void NoOp(RValue&, CInstance*, CInstance*, int, RValue*) {}

// Joins the words with single spaces, which also shortens runs of spaces inside quoted operands;
// both sides of a comparison go through it.
std::string Squeeze(const std::string& text)
{
    std::istringstream in(text);
    std::string word, out;
    while (in >> word)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

} // namespace

void GameFileTest::SetUp()
{
    // Starts from an empty table, so a name left by another test cannot make a call resolve.
    ClearBuiltinFunctions();
    AddBuiltinFunction("show_debug_message", NoOp, 1);
    AddBuiltinFunction("string", NoOp, -1);
}

void GameFileTest::TearDown()
{
    FreeGameData();
    ClearBuiltinFunctions();
}

bool GameFileTest::Load(std::vector<uint8_t> image)
{
    // Frees the old game before the assignment below releases the buffer it was loaded from.
    FreeGameData();
    m_image = std::move(image);
    GameFile_SetImage(m_image.data(), static_cast<uint32_t>(m_image.size()), false);
    // Chunks are processed only if the pre-scan succeeded.
    return WadPrescan() && ProcessChunks(g_pWadBase, g_WadSize);
}

void GameFileTest::LoadOrFail(GameBuilder& builder)
{
    // A failed assertion returns from this method only; the calling test carries on.
    ASSERT_TRUE(Load(builder.Build())) << GameData_LastError();
}

uint32_t GameFileTest::LoadedWord(uint32_t offset) const
{
    return Bytecode_Word(g_pWadBase, offset);
}

std::vector<std::string> GameFileTest::ListingOf(const uint8_t* block, uint32_t length)
{
    std::string text;
    Bytecode_FormatBlock(GameData_ListingNames(), block, length, text);
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // "[location] offset : hex   mnemonic operand"
        const size_t colon = line.find(" : ");
        // Each line must contain the separator. The first one is taken, so a later " : " inside a
        // string operand stays in the text.
        std::istringstream rest(line.substr(colon + 3));
        std::string hex, tail;
        rest >> hex;
        std::getline(rest, tail);
        lines.push_back(Squeeze(tail));
    }
    return lines;
}

std::vector<std::string> GameFileTest::Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::string s = Squeeze(line);
        // Blank lines and labels such as "again:" are dropped, as they produce no instruction.
        if (!s.empty() && s.back() != ':')
            lines.push_back(s);
    }
    return lines;
}
