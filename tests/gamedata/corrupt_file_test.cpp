/*
 * Checks that the game-data loader answers damaged images with a failure and a stated message, and
 * that harmless oddities still load. One small game is built in memory, a table of edits damages
 * it in one way per row, and the loader's last error is searched for the expected text. Further
 * tests cover calls that no function record links, empty chunks, per-chunk reader functions, and
 * seeded random bit flips and cuts. Chunk readers and the console pointer outlive a single load,
 * so the tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <functional>

#include "game_fixture.h"
#include "core/debug_console.h"
#include "vm/bytecode.h"

namespace {

class CorruptFileTest : public GameFileTest {
protected:
    // Supplies what the table damages: a script, a variable with three uses, a built-in call, a
    // feature and a language. Adding or removing an instruction shifts the offsets written into
    // kCorruptions and its messages.
    static GameBuilder Game()
    {
        GameBuilder b;
        // An instruction with an operand takes 8 bytes and the others 4, so push.s is at 0, pop at
        // 8, push at 16 (again), call at 24, popz at 32, push at 36, bt at 44 and exit at 48. The
        // uses of self.a are therefore at 8, 16 and 36.
        b.AddCode("qes_Script_main", R"(
            push.s "text"
            pop.v.v self.a
        again:
            push.v self.a
            call.i show_debug_message 1
            popz.v
            push.v self.a
            bt again
            exit.i
        )");
        b.AddScript("qes_Script_main", "qes_Script_main");
        b.AddFeature("feature");
        b.languageEntries = {"greeting"};
        b.languages.push_back({"English", "", {"Hello"}});
        return b;
    }
};

struct Corruption {
    const char* what;
    // Gets the built image, the builder that made it, for code and label offsets, and FindPayload.
    // A payload offset points past the 8-byte chunk header, so subtracting 4 from it reaches the
    // length word.
    std::function<void(std::vector<uint8_t>&, GameBuilder&, uint32_t (*)(const std::vector<uint8_t>&, const char*))>
        apply;
    // Matched as a substring, so a row can stop before the part of a message that depends on the
    // layout.
    const char* message;
};

uint32_t FindPayload(const std::vector<uint8_t>& image, const char* tag)
{
    return GameImage_FindChunk(image, tag).payload;
}

// Overwrites four bytes in place, so the image must already reach offset + 4.
void Put(std::vector<uint8_t>& image, uint32_t offset, uint32_t value)
{
    Bytecode_SetWord(image.data(), offset, value);
}

uint32_t Get(const std::vector<uint8_t>& image, uint32_t offset)
{
    return Bytecode_Word(image.data(), offset);
}

// Uses of a variable form a chain. The VARI record, 12 bytes into the payload, holds the use count
// at +12 and the first use at +16; the low 28 bits of an operand word give the distance to the
// next using instruction. From the pop at 8, a distance of 12 lands on 20, the operand of the push
// at 16, where 8 would be right. A count of 4 exceeds the three real uses. The string count
// 0x40000000 times four wraps to 0 in 32 bits, so that row also exercises the size arithmetic.
const Corruption kCorruptions[] = {
    {"truncated file",
     [](auto& img, auto&, auto) { img.resize(img.size() - 10); },
     "chunk FORM: Error attempting to load wad file with unexpected size"},
    {"FORM size too large",
     [](auto& img, auto&, auto) { Put(img, 4, Get(img, 4) + 4); },
     "chunk FORM: Error attempting to load wad file with unexpected size"},
    {"file shorter than a header",
     [](auto& img, auto&, auto) { img.resize(6); },
     "chunk FORM: the file is 6 bytes long"},
    {"chunk length past the end",
     [](auto& img, auto&, auto find) { Put(img, find(img, "CODE") - 4, 0x7FFFFFF0u); },
     "chunk CODE: length 2147483632"},
    {"half a chunk header at the end",
     [](auto& img, auto&, auto) {
         // Four of the eight header bytes: a tag without a length.
         img.insert(img.end(), {'Z', 'Z', 'Z', 'Z'});
         // The word at 4 counts the bytes after the first 8. Without this update the size check
         // would fail first and hide the chunk error.
         Put(img, 4, static_cast<uint32_t>(img.size() - 8));
     },
     "chunk FORM: chunk header at offset"},
    {"unknown chunk",
     [](auto& img, auto&, auto) {
         // Length 4, then four payload bytes. The payload matters, since a chunk of length 0 is
         // skipped whatever its tag.
         img.insert(img.end(), {'A', 'B', 'C', 'D', 4, 0, 0, 0, 1, 2, 3, 4});
         Put(img, 4, static_cast<uint32_t>(img.size() - 8));
     },
     "chunk ABCD: unknown chunk"},
    {"variable chain starts outside the file",
     [](auto& img, auto&, auto find) { Put(img, find(img, "VARI") + 12 + 16, 0xFFFFFF00u); },
     "chunk VARI: 'a': a reference at offset 4294967040 is not an instruction of the code"},
    {"variable chain steps into an operand word",
     [](auto& img, auto& b, auto) { Put(img, b.CodeBlockOffset("qes_Script_main") + 12, 0xA0000000u | 12); },
     "chunk VARI: 'a': a reference at offset"},
    {"variable chain longer than its uses",
     [](auto& img, auto&, auto find) { Put(img, find(img, "VARI") + 12 + 12, 4); },
     "chunk VARI: 'a': the reference at offset"},
    {"variable chain loops back",
     [](auto& img, auto& b, auto find) {
         // Claims a fourth use so that the walk goes on past the push at 36, the last real one.
         Put(img, find(img, "VARI") + 12 + 12, 4);
         // Block offset 40 is the operand of the push at 36, and 36 - 28 = 8 leads back to the pop
         // where the chain began. The mask keeps the sign bits of the negative distance out of the
         // top four bits.
         Put(img, b.CodeBlockOffset("qes_Script_main") + 40, 0xA0000000u | (0x0FFFFFFFu & static_cast<uint32_t>(-28)));
     },
     "is linked twice"},
    {"function chain points at a push",
     [](auto& img, auto& b, auto find) {
         // Block offset 4 belongs to the opening push.s, which fills bytes 0 to 7, so the chain
         // starts on something that is not a call.
         Put(img, find(img, "FUNC") + 4 + 8, b.CodeBlockOffset("qes_Script_main") + 4);
     },
     "chunk FUNC: 'show_debug_message': the reference at offset"},
    {"unresolved function",
     [](auto& img, auto&, auto find) {
         // Rename the function in the string table: same length, no such built-in.
         const uint32_t name = Get(img, find(img, "FUNC") + 4);
         // The record's name word points straight at the characters, so this replaces the leading
         // s of show_debug_message.
         img[name] = 'X';
     },
     "Error on load\nUnable to find function Xhow_debug_message\n"},
    {"string operand outside the table",
     [](auto& img, auto& b, auto) { Put(img, b.CodeBlockOffset("qes_Script_main") + 4, 999); },
     "chunk CODE: code 'qes_Script_main': string index 999 at 0 is outside the string table"},
    {"name offset into garbage",
     [](auto& img, auto&, auto find) { Put(img, Get(img, find(img, "SCPT") + 4), 9); },
     "chunk SCPT: script name: name at offset 9 is not a valid string"},
    {"name offset past the end",
     [](auto& img, auto&, auto find) { Put(img, find(img, "FEAT") + 4, 0xFFFFFFF0u); },
     "chunk FEAT: feature name: name offset 4294967280 is outside the file"},
    {"string record outside the file",
     [](auto& img, auto&, auto find) { Put(img, find(img, "STRG") + 4, 0xFFFFFFFFu); },
     "chunk STRG: string 0: record offset 4294967295 is outside the file"},
    {"string count larger than the chunk",
     [](auto& img, auto&, auto find) { Put(img, find(img, "STRG"), 0x40000000u); },
     "chunk STRG: the string offsets runs past the end of the chunk"},
    {"code entry outside the chunk",
     [](auto& img, auto&, auto find) { Put(img, find(img, "CODE") + 4, 8); },
     "chunk CODE: entry 0: offset 8 is outside the chunk"},
    {"code words outside the chunk",
     [](auto& img, auto&, auto find) {
         // The word after the entry count is the file offset of entry 0. Within the entry, +4 is
         // the code length, +12 locates the code and +16 is the starting offset inside it.
         const uint32_t entry = Get(img, find(img, "CODE") + 4);
         Put(img, entry + 12, 0x10000);
     },
     "chunk CODE: entry 0: its code lies outside the chunk"},
    {"code length past the chunk",
     [](auto& img, auto&, auto find) {
         const uint32_t entry = Get(img, find(img, "CODE") + 4);
         // 0x1000 claims 4096 bytes for a block of 52.
         Put(img, entry + 4, 0x1000);
     },
     "chunk CODE: entry 0: its code lies outside the chunk"},
    {"instruction cut by the block end",
     [](auto& img, auto&, auto find) {
         const uint32_t entry = Get(img, find(img, "CODE") + 4);
         // The block now ends after 4 bytes, halfway through the 8-byte push.s.
         Put(img, entry + 4, 4);
     },
     "chunk CODE: code 'qes_Script_main': the instruction at 0 runs past the end of its block"},
    {"branch out of the block",
     [](auto& img, auto& b, auto) {
         // The label is at 16, so this is the bt at 44. Distances count words: 100 means 400 bytes
         // forward, to 444 in a block of 52.
         Put(img, b.LabelOffset("qes_Script_main", "again") + 28, Instr_MakeBranch(OP_BT, 100));
     },
     "chunk CODE: code 'qes_Script_main': the branch at 44 leaves its block"},
    {"branch into an operand",
     [](auto& img, auto& b, auto) {
         // Six words back from 44 is 44 - 24 = 20, the operand of the push at 16. Seven words back
         // would be the label itself.
         Put(img, b.LabelOffset("qes_Script_main", "again") + 28, Instr_MakeBranch(OP_BT, -6));
     },
     "chunk CODE: code 'qes_Script_main': a branch lands inside the instruction at 20"},
    {"entry offset inside an instruction",
     [](auto& img, auto&, auto find) {
         const uint32_t entry = Get(img, find(img, "CODE") + 4);
         // Byte 4 is the operand of push.s, so execution would start in the middle of an
         // instruction.
         Put(img, entry + 16, 4);
     },
     "chunk CODE: entry 0: entry offset 4 is not an instruction"},
    {"language table longer than the chunk",
     [](auto& img, auto&, auto find) { Put(img, find(img, "LANG") + 8, 1000); },
     "chunk LANG: the language table runs past the end of the chunk"},
    {"header too short",
     [](auto& img, auto&, auto find) {
         // The header's tail becomes a chunk of its own.
         const uint32_t gen = find(img, "GEN8");
         const uint32_t length = Get(img, gen - 4);
         // GEN8 keeps 40 bytes, the next 8 become a header and length - 48 remain as its payload.
         // The three add up to the old length, so the following chunk is still found where it was.
         Put(img, gen - 4, 40);
         std::memcpy(img.data() + gen + 40, "DAFL", 4);
         Put(img, gen + 44, length - 48);
     },
     "chunk GEN8: the header runs past the end of the chunk"},
};

TEST_F(CorruptFileTest, EachDamageFailsWithItsMessage)
{
    for (const Corruption& c : kCorruptions) {
        GameBuilder b = Game();
        // Image and builder are fresh for each row, so damage does not add up. Build comes before
        // apply because the edits ask the builder for positions in the finished image.
        std::vector<uint8_t> image = b.Build();
        c.apply(image, b, FindPayload);
        EXPECT_FALSE(Load(image)) << c.what;
        EXPECT_NE(GameData_LastError().find(c.message), std::string::npos)
            << c.what << "\n  got: " << GameData_LastError() << "\n  want: " << c.message;
    }
}

TEST_F(CorruptFileTest, CallsOutsideEveryChainFail)
{
    GameBuilder b = Game();
    // FUNC is left out, so no chain reaches the call, which sits at 24 behind three 8-byte
    // instructions.
    b.SetChunkOrder({"GEN8", "OPTN", "LANG", "FEAT", "SCPT", "CODE", "VARI", "STRG"});
    EXPECT_FALSE(Load(b.Build()));
    EXPECT_EQ(GameData_LastError(),
              "Error in the game data, chunk FUNC: the call at 24 of the code at offset " +
                  std::to_string(b.CodeBlockOffset("qes_Script_main")) + " names no function");
}

TEST_F(CorruptFileTest, UndamagedFileLoads)
{
    GameBuilder b = Game();
    EXPECT_TRUE(Load(b.Build())) << GameData_LastError();
    EXPECT_EQ(GameData_LastError(), "");
}

TEST_F(CorruptFileTest, EmptyChunksAreSkippedWhateverTheirTag)
{
    GameBuilder b = Game();
    // An unknown tag with four payload bytes fails in the table above; the length of 0 is what
    // lets this one pass.
    b.AddChunk("QQQQ", {});
    b.AddChunk("CODE", {});
    EXPECT_TRUE(Load(b.Build())) << GameData_LastError();
}

TEST_F(CorruptFileTest, AnyMagicWithTheRightSizeLoads)
{
    GameBuilder b = Game();
    std::vector<uint8_t> image = b.Build();
    // Only the tag changes. The size word at 4 stays right, and that is what the loader insists
    // on.
    std::memcpy(image.data(), "WXYZ", 4);
    EXPECT_TRUE(Load(image)) << GameData_LastError();
}

} // namespace

namespace {

// ReadRooms is a plain function with no link to the test object, so it reports through this list,
// which has to be cleared before the load under test.
std::vector<uint32_t> g_ReadLengths;

bool ReadRooms(const GameChunk& chunk, std::string&)
{
    g_ReadLengths.push_back(chunk.length);
    return true;
}

// Returning false fails the whole load; the loader puts the chunk's tag in front of the text left
// in error.
bool RejectObjects(const GameChunk&, std::string& error)
{
    error = "object 2 names a parent outside the table";
    return false;
}

TEST_F(CorruptFileTest, OwnersReadTheirChunksOrKeepThemForLater)
{
    GameBuilder b = Game();
    b.AddChunk("ROOM", {1, 2, 3, 4});
    b.AddChunk("SPRT", {5, 6, 7, 8, 9, 10, 11, 12});
    GameData_SetChunkReader(ChunkTag("ROOM"), ReadRooms);
    g_ReadLengths.clear();
    ASSERT_TRUE(Load(b.Build())) << GameData_LastError();
    EXPECT_EQ(g_ReadLengths, (std::vector<uint32_t>{4}));
    EXPECT_EQ(GameData_KeptChunk(ChunkTag("ROOM")), nullptr);
    // No reader is set for SPRT, so the loader keeps its place instead. Length and offset describe
    // the payload without the header: 8 bytes, the first of them 5.
    const GameChunk* sprites = GameData_KeptChunk(ChunkTag("SPRT"));
    ASSERT_NE(sprites, nullptr);
    EXPECT_EQ(sprites->length, 8u);
    EXPECT_EQ(g_pWadBase[sprites->offset], 5);

    // Four zero bytes keep the chunk from being empty, as an empty one would be skipped and never
    // reach its reader.
    b.AddChunk("OBJT", {0, 0, 0, 0});
    GameData_SetChunkReader(ChunkTag("OBJT"), RejectObjects);
    EXPECT_FALSE(Load(b.Build()));
    EXPECT_EQ(GameData_LastError(), "Error in the game data, chunk OBJT: object 2 names a parent outside the table");
    // Readers stay registered from one load to the next, so they are taken out before another test
    // can meet them.
    GameData_SetChunkReader(ChunkTag("ROOM"), nullptr);
    GameData_SetChunkReader(ChunkTag("OBJT"), nullptr);
}

} // namespace

namespace {

// Random damage must end in a load or a message, never a crash; the
// sanitizer build checks that no read leaves the image.
TEST_F(CorruptFileTest, RandomDamageNeverCrashes)
{
    GameBuilder b = Game();
    b.header.dataVersion = 17;
    const std::vector<uint8_t> good = b.Build();
    // A second image with the older options layout and different code sends the damage through
    // other loading paths as well.
    GameBuilder older;
    older.header.dataVersion = 14;
    older.options.newLayout = false;
    older.AddCode("qes_Script_old", R"(
        push.v self.a
        push.v other.b
        set.v.v eq
        bt done
        push.s "x"
        call.i show_debug_message 1
        pop.v.v self.a
    done:
        exit.i
    )");
    older.AddScript("qes_Script_old", "qes_Script_old");
    const std::vector<uint8_t> goodOld = older.Build();
    // Thousands of failures would flood the log.
    NullDebugConsole quiet;
    IDebugConsole* const console = MainConsole;
    MainConsole = &quiet;
    uint32_t seed = 12345;
    auto next = [&seed] {
        // The fixed seed and unsigned wraparound give the same sequence on each run, so a failing
        // round can be repeated. The shift drops the low bits, which repeat after short periods in
        // such a generator.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int loaded = 0, failed = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> image = round % 2 ? good : goodOld;
        // One to four single-bit flips. Two may hit the same bit and cancel out, leaving an intact
        // image.
        const int flips = 1 + static_cast<int>(next() % 4);
        for (int f = 0; f < flips; ++f)
            image[next() % image.size()] ^= static_cast<uint8_t>(1u << (next() % 8));
        (Load(image) ? loaded : failed)++;
    }
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        std::vector<uint8_t> image(good.begin(), good.begin() + static_cast<long>(cut));
        // Patches the size to match the cut, such as 62 for 70 bytes, so that the loader gets past
        // the size check and into the chunks. Cuts of 0 and 7 bytes have no complete size word to
        // patch.
        if (image.size() >= 8)
            Bytecode_SetWord(image.data(), 4, static_cast<uint32_t>(image.size() - 8));
        (Load(image) ? loaded : failed)++;
    }
    // The quiet console is a local, so the global pointer must stop referring to it before the
    // test returns.
    MainConsole = console;
    EXPECT_GT(failed, 0);
    // Both outcomes have to occur; if no image loaded, the damage might never have got beyond the
    // first checks.
    EXPECT_GT(loaded, 0);
}

} // namespace
