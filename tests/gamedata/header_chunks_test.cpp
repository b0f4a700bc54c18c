/*
 * Checks what the loader leaves in the runner's globals after reading the header, options,
 * feature, language, script and texture chunks. Each test describes a game with the builder, loads
 * it through the fixture and compares the resulting fields or lookups. Several cases depend on the
 * layout the builder writes, since fields that a layout lacks keep a default or an earlier value.
 * Some tests therefore load more than one game in sequence.
 */
#include <gtest/gtest.h>


#include "game_fixture.h"
#include "core/memory_manager.h"
#include "core/timing.h"
#include "value/builtin_function_table.h"
#include "core/command_line.h"
#include "game/game_header.h"
#include "game/language.h"
#include "render/texture_pages.h"
#include "render/texture_table.h"
#include "vm/bytecode.h"
#include "vm/script.h"

namespace {

class HeaderChunksTest : public GameFileTest {};

TEST_F(HeaderChunksTest, HeaderFieldsFollowTheDataVersion)
{
    // Feature flags are read from version 12 on and come out as all ones before that; the debugger
    // port counts as set from 14 on.
    const struct {
        int version;
        uint64_t wantFeatures;
        bool wantPort;
    } cases[] = {
        {7, ~0ull, false}, {9, ~0ull, false}, {11, ~0ull, false}, {12, 0x1234ull, false},
        {13, 0x1234ull, false}, {14, 0x1234ull, true}, {17, 0x1234ull, true},
    };
    for (const auto& c : cases) {
        GameBuilder b;
        b.header.dataVersion = static_cast<uint8_t>(c.version);
        // The value 3 matches the three rooms listed below.
        b.header.major = c.version < 8 ? 3 : 2;  // below 8 this word is the room-order count
        b.header.roomOrder = {4, 1, 7};
        b.header.featureFlags = 0x1234;
        b.header.debuggerPort = 6600;
        b.header.width = 800;
        b.header.height = 600;
        b.header.gameSpeed = 30.0f;
        b.header.gameId = 77;
        b.options.newLayout = c.version >= 14;
        LoadOrFail(b);
        EXPECT_EQ(g_GameHeader.dataVersion, c.version);
        EXPECT_EQ(g_GameHeader.roomOrder, (std::vector<int32_t>{4, 1, 7})) << c.version;
        EXPECT_EQ(g_GameHeader.featureFlags, c.wantFeatures) << c.version;
        EXPECT_EQ(g_GameHeader.debuggerPortSet, c.wantPort) << c.version;
        EXPECT_EQ(g_GameHeader.gameId, 77);
        EXPECT_STREQ(g_GameHeader.configName, "Default");
        EXPECT_EQ(g_GameHeader.gameName, "Game");
        EXPECT_TRUE(UseLayerModel);
        // The window size is not compared for version 7.
        if (c.version >= 8) {
            EXPECT_EQ(g_GameHeader.defaultWindowWidth, 800u);
            EXPECT_EQ(g_GameHeader.defaultWindowHeight, 600u);
        }
        EXPECT_EQ(g_GameHeader.gameSpeedSet, c.version >= 14) << c.version;
        if (c.version >= 14) {
            EXPECT_FLOAT_EQ(g_GameHeader.gameSpeed, 30.0f);
        }
    }
}

TEST_F(HeaderChunksTest, WindowOptionsAndInAWindow)
{
    GameBuilder b;
    // Bit 0 and bit 16 are set; running in a window clears bit 0 and leaves bit 16 alone.
    b.header.windowOptions = 1u | (1u << 16);
    g_RunnerOptions.inAWindow = true;
    LoadOrFail(b);
    // The runner options are global and not part of the game, so the switch is undone at once.
    // LoadOrFail returns here even when the load fails.
    g_RunnerOptions.inAWindow = false;
    EXPECT_EQ(g_GameHeader.windowOptions, 1u << 16);
    EXPECT_TRUE(g_GameHeader.extensionHeaderFlag);
}

TEST_F(HeaderChunksTest, NewerOptionsAndConstants)
{
    GameBuilder b;
    // Five bits are set and the five fields expected to be true below answer to them; the ones
    // expected to be false have their bits clear.
    b.options.flags = (1ull << 2) | (1ull << 15) | (1ull << 21) | (1ull << 27) | (1ull << 29);
    b.options.windowColour = 0x112233;
    // Names starting with @@ are taken as settings and do not appear in the constant list. The two
    // version names set fields and stay in the list as well.
    b.options.constants = {{"@@SleepMargin", "7"}, {"answer", "42"}, {"@@DrawColour", "0xFF8000"},
                           {"VersionMajor", "3"}, {"VersionMinor", "14"}};
    LoadOrFail(b);
    const GameOptions& o = g_GameOptions;
    EXPECT_TRUE(o.audioSystem);
    EXPECT_FALSE(o.showCursor);
    EXPECT_FALSE(o.altEnterFullscreen);
    EXPECT_TRUE(o.freezeOnLostFocus);
    EXPECT_TRUE(o.abortOnError);
    EXPECT_TRUE(o.integerBBox);
    EXPECT_FALSE(o.sandboxOff);
    EXPECT_TRUE(o.copyOnWrite);
    EXPECT_EQ(o.windowColour, 0x112233u);
    // The room clear colour is the window colour with the top byte set to 0xFF.
    EXPECT_EQ(o.roomClearColour, 0xFF112233u);
    EXPECT_TRUE(o.sleepMarginSet);
    EXPECT_EQ(o.sleepMargin, 7);
    EXPECT_EQ(Timing_SleepMargin(), 7u);
    EXPECT_EQ(o.drawColour, 0xFF8000u);
    EXPECT_EQ(o.constantNames, (std::vector<std::string>{"answer", "VersionMajor", "VersionMinor"}));
    EXPECT_EQ(o.constantValues, (std::vector<std::string>{"42", "3", "14"}));
    EXPECT_EQ(o.versionMajor, 3);
    EXPECT_EQ(o.versionMinor, 14);

    // The same colour in decimal gives the same draw colour.
    GameBuilder d;
    // 16744448 is 255 * 65536 + 128 * 256, which is 0xFF8000.
    d.options.constants = {{"@@DrawColour", "16744448"}};
    LoadOrFail(d);
    EXPECT_EQ(g_GameOptions.drawColour, 0xFF8000u);
}

TEST_F(HeaderChunksTest, OlderOptionsKeepTheFlagsTheyLack)
{
    GameBuilder first;
    // This first game turns on integerBBox and copyOnWrite. The older layout of the second game
    // has no such flags, so both must still be true after it loads.
    first.options.flags = (1ull << 27) | (1ull << 29);
    LoadOrFail(first);
    GameBuilder b;
    b.options.newLayout = false;
    // These two bits give showCursor and abortOnError.
    b.options.flags = (1ull << 4) | (1ull << 21);
    b.options.windowColour = 0x0000FF;
    LoadOrFail(b);
    EXPECT_TRUE(g_GameOptions.showCursor);
    EXPECT_TRUE(g_GameOptions.abortOnError);
    EXPECT_FALSE(g_GameOptions.freezeOnLostFocus);
    EXPECT_TRUE(g_GameOptions.integerBBox);
    EXPECT_TRUE(g_GameOptions.copyOnWrite);
    EXPECT_EQ(g_GameOptions.roomClearColour, 0xFF0000FFu);
}

TEST_F(HeaderChunksTest, NewerOptionsOfAnotherVersionLeaveTheDefaults)
{
    GameBuilder b;
    b.options.flags = 1ull << 21;
    std::vector<uint8_t> image = b.Build();
    const uint32_t options = GameImage_FindChunk(image, "OPTN").payload;
    // A missing chunk would give payload 0, and the edit below would then overwrite the file's
    // size word at 4.
    ASSERT_NE(options, 0u);
    // The second word of the options is their version. With 3 there the block is passed over
    // without an error, so bit 21 never reaches abortOnError.
    GameImage_SetWord(image, options + 4, 3);
    ASSERT_TRUE(Load(image)) << GameData_LastError();
    EXPECT_FALSE(g_GameOptions.abortOnError);
    EXPECT_TRUE(g_GameOptions.showCursor);
}

TEST_F(HeaderChunksTest, ListsAndFeatures)
{
    GameBuilder b;
    b.AddCode("qes_Script_a", "exit.i\n");
    b.AddCode("qes_Script_b", "exit.i\n");
    b.AddGlobalInit("qes_Script_b");
    b.AddGlobalInit("qes_Script_a");
    b.AddGameEnd("qes_Script_a");
    b.AddFeature("sprites");
    b.AddFeature("sprite");
    LoadOrFail(b);
    // The list holds code indices in the order of the AddGlobalInit calls, not of the code: b is 1
    // and a is 0.
    EXPECT_EQ(g_GlobalInitList, (std::vector<int32_t>{1, 0}));
    ASSERT_EQ(g_GameEndCodes.count, 1u);
    EXPECT_EQ(g_GameEndCodes.At(0), 0);
    EXPECT_TRUE(FeatureEnabled("sprite"));
    EXPECT_TRUE(FeatureEnabled("sprites"));
    // Names must match as a whole; a prefix of a listed feature does not count.
    EXPECT_FALSE(FeatureEnabled("sprit"));
    EXPECT_FALSE(FeatureEnabled(nullptr));
}

struct LanguageCase {
    const char* name;
    const char* region;
    const char* wantName;
    const char* wantRegion;
};

TEST_F(HeaderChunksTest, LanguageSelection)
{
    GameBuilder b;
    b.languageEntries = {"hello"};
    // The order matters: French/CA stands before the French entry without a region, so taking the
    // first French one would give the wrong fallback.
    b.languages = {{"English", "GB", {"Hello"}},
                   {"French", "CA", {"Bonjour"}},
                   {"French", "", {"Bonjour"}},
                   {"French", "FR", {"Bonjour"}},
                   {"German", "AT", {"Servus"}},
                   {"German", "DE", {"Hallo"}}};
    LoadOrFail(b);
    const LanguageCase cases[] = {
        {"French", "FR", "French", "FR"},
        {"French", "BE", "French", ""},     // the empty region wins among fallbacks
        {"German", "CH", "German", "AT"},   // else the first one with a region
        {"Martian", "", "English", "GB"},   // unknown name: language 0
    };
    char* name = nullptr;
    char* region = nullptr;
    // Before any selection the current language is entry 0. Both strings are allocated for the
    // caller, who has to free them with MemoryManager::Free.
    Language_GetCurrent(&name, &region);
    EXPECT_STREQ(name, "English");
    MemoryManager::Free(name);
    MemoryManager::Free(region);
    for (const LanguageCase& c : cases) {
        Language_Select(c.name, c.region);
        Language_GetCurrent(&name, &region);
        EXPECT_STREQ(name, c.wantName) << c.name << "/" << c.region;
        EXPECT_STREQ(region, c.wantRegion) << c.name << "/" << c.region;
        MemoryManager::Free(name);
        MemoryManager::Free(region);
    }
}

TEST_F(HeaderChunksTest, LanguagesWithoutEntriesLoadNothing)
{
    GameBuilder b;
    b.languages = {{"English", "GB", {}}};
    LoadOrFail(b);
    // Non-null markers show that the call really writes null to both outputs. They are never read
    // through or freed.
    char* name = reinterpret_cast<char*>(1);
    char* region = reinterpret_cast<char*>(1);
    Language_GetCurrent(&name, &region);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(region, nullptr);
}

TEST_F(HeaderChunksTest, ScriptLookups)
{
    GameBuilder b;
    b.AddCode("c0", "exit.i\n");
    b.AddCode("c1", "exit.i\n");
    // Slots follow the order of adding: first 0, the empty one 1, qes_Script_foo 2,
    // qes_Script_move 3, move2 4 and foo 5. A script id is the slot plus 100000.
    b.AddScript("first", "c0");
    b.AddEmptyScriptSlot();
    b.AddScript("qes_Script_foo", "c1");
    b.AddScript("qes_Script_move", "c0");
    b.AddScript("move2", "c0");
    b.AddScript("foo", "c0");
    LoadOrFail(b);
    EXPECT_EQ(Script_Main_number, 6);
    EXPECT_FALSE(Script_Exists(1));
    EXPECT_STREQ(Script_GetName(1), "<undefined>");
    EXPECT_STREQ(Script_GetName(99), "<undefined>");
    // The qes_Script_ prefix is removed from the name, and slot and id lead to the same script.
    EXPECT_STREQ(Script_GetName(3), "move");
    EXPECT_STREQ(Script_GetName(100003), "move");
    EXPECT_STREQ(Script_GetName(4), "move2");
    // The exact name in slot 5 wins over qes_Script_foo in slot 2, although that one comes first.
    EXPECT_EQ(Script_FindId("foo"), 100005);
    EXPECT_EQ(Script_Find("foo"), 5);
    EXPECT_EQ(Script_Find("qes_Script_foo"), 2);
    // No script is called plain move, so the prefixed name in slot 3 matches; move2 does not.
    EXPECT_EQ(Script_FindId("move"), 100003);
    EXPECT_EQ(Script_Find("nothing"), -1);
    EXPECT_EQ(Script_FindId("nothing"), -1);
    EXPECT_EQ(Script_Get(100002), Script_Get(2));
    EXPECT_EQ(Script_Get(2)->codeIndex, 1u);
    int32_t id = -1;
    ASSERT_TRUE(FindFunctionIndex("qes_Script_foo", &id));
    EXPECT_EQ(id, 100002);
}

} // namespace

namespace {

class TexturePagesTest : public GameFileTest {
protected:
    // TXTR with one page in the file and one kept outside it.
    static std::vector<uint8_t> TexturePages(uint32_t payloadAt, uint32_t dataSize)
    {
        // A count, two record offsets, two records of 28 bytes and 8 bytes of image data, 76 in
        // all. The records start at 12 and 40 and the image data at 68.
        std::vector<uint8_t> p(4 + 8 + 56 + 8, 0);
        auto put = [&p](uint32_t at, uint32_t v) { Bytecode_SetWord(p.data(), at, v); };
        put(0, 2);
        // Offsets in the file are absolute, so the payload's own position is added to each.
        put(4, payloadAt + 12);
        put(8, payloadAt + 40);
        const uint32_t r0 = 12, r1 = 40;
        put(r0, 1);
        put(r0 + 4, 9);
        put(r0 + 8, dataSize);
        put(r0 + 12, 0x10040);
        put(r0 + 16, 32);
        put(r0 + 20, 3);
        // Only the first record gets a data position. In the second this word stays 0, which marks
        // a page kept outside the file.
        put(r0 + 24, payloadAt + 68);
        put(r1 + 12, 256);
        put(r1 + 16, 128);
        p[68] = 0x89;
        return p;
    }
};

TEST_F(TexturePagesTest, PagesInAndOutsideTheFile)
{
    GameBuilder b;
    const std::vector<uint8_t> plain = b.Build();
    GameBuilder withPages;
    // The payload needs its own file position before it is built. TXTR goes last, so it starts
    // where the plain game ends, plus 8 for its header; the assertion below confirms this.
    withPages.AddChunk("TXTR", TexturePages(static_cast<uint32_t>(plain.size()) + 8, 8));
    withPages.SetChunkOrder({"GEN8", "OPTN", "STRG", "TXTR"});
    std::vector<uint8_t> image = withPages.Build();
    ASSERT_EQ(GameImage_FindChunk(image, "TXTR").payload, plain.size() + 8);
    ASSERT_TRUE(Load(image)) << GameData_LastError();
    // Each record becomes a page of the texture table.
    ASSERT_EQ(g_TexturePageIds.size(), 2u);
    const CTexture* inFile = GR_Texture_Entry(g_TexturePageIds[0]);
    const CTexture* outside = GR_Texture_Entry(g_TexturePageIds[1]);
    ASSERT_NE(inFile, nullptr);
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(inFile->fileIndex, 0);
    EXPECT_EQ(inFile->pageInGroup, 3);
    EXPECT_EQ(inFile->mipLevels, 9);
    EXPECT_EQ(outside->fileIndex, 1);
    EXPECT_EQ(outside->width, 256);
    EXPECT_EQ(outside->height, 128);

    GameBuilder damaged;
    // 4096 bytes are claimed where 8 remain, so the image data would run past the end of the file.
    damaged.AddChunk("TXTR", TexturePages(static_cast<uint32_t>(plain.size()) + 8, 4096));
    damaged.SetChunkOrder({"GEN8", "OPTN", "STRG", "TXTR"});
    EXPECT_FALSE(Load(damaged.Build()));
    EXPECT_NE(GameData_LastError().find("chunk TXTR: texture page 0: its image data"), std::string::npos)
        << GameData_LastError();
}

} // namespace
