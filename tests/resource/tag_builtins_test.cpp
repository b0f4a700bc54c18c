/*
 * Runs the tag builtins by name through Call against a TAGS chunk assembled in memory. TagsImage
 * lays out the bytes, LoadTags turns them into the tag store that the builtins query and edit, and
 * Items turns array results into texts that can be compared. The TagBuiltins fixture supplies a
 * game with two sprites and one object, and catches console output. The store keeps its content
 * from call to call, so checks within a test depend on their order; TearDown releases it before
 * the next test. The later tests give LoadTags other versions and damaged chunks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../core/capture_console.h"
#include "../room/builtin_call.h"
#include "game/variable_registrar.h"
#include "resource/resource_registrar.h"
#include "resource/tag_manager.h"
#include "sprite_instance_fixture.h"
#include "value/ref_array.h"
#include "vm/builtin_variables.h"
#include "vm/script.h"
#include "vm/script_run.h"

namespace {

RValue Str(const char* text)
{
    RValue v;
    CreateStringRValue(&v, text);
    return v;
}

// withNumber appends the number 7 after the texts. StrArray({}, true) therefore gives an array
// that is not empty and yet names no tag, a case the "all tags" check has to handle.
RValue StrArray(std::vector<const char*> texts, bool withNumber = false)
{
    RefArray* array = CreateRefArray();
    for (const char* t : texts) {
        RValue v = Str(t);
        array->Push(&v);
        // The local value is released right after the push, so the array must keep its own hold on
        // the text. The number pushed below owns nothing and needs no release.
        FreeRValue(&v);
    }
    if (withNumber) {
        RValue n = Num(7);
        array->Push(&n);
    }
    RValue v;
    CreateArrayRValue(&v, array);
    return v;
}

// The elements of an array result as text (numbers printed as integers),
// sorted when the order is the map's own.
std::vector<std::string> Items(const Call& call, bool sorted = false)
{
    std::vector<std::string> out;
    // A marker text, not an empty list, so that a builtin returning the wrong kind of value cannot
    // pass a check that expects no elements.
    if (KindOf(call.result) != VALUE_ARRAY) return {"<not an array>"};
    const RefArray* a = call.result.pRefArray;
    for (int32_t i = 0; i < a->length; ++i) {
        const RValue& v = a->items[i];
        out.push_back(KindOf(v) == VALUE_STRING ? v.pRefString->text : std::to_string(static_cast<int>(v.val)));
    }
    // Sorting is by text and not by number: "10" would come before "9", and expected lists have to
    // be written in that order.
    if (sorted) std::sort(out.begin(), out.end());
    return out;
}

// A game file image holding a TAGS chunk: string records first, then the
// asset records, then the payload.
struct TagsImage {
    // The eight zero bytes keep offset 0 free of any record. The first Text call puts its length
    // at 8 and its characters at 12.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);

    // Writes the low byte first whatever the host's byte order, and returns the offset at which
    // the value starts. Since bytes only grows, offsets handed out earlier stay valid.
    uint32_t U32(uint32_t v)
    {
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return at;
    }
    // Returns the offset of the first character, four bytes past the length. The length leaves out
    // the terminating zero, which is stored as well: "boss" takes 4 + 5 bytes.
    uint32_t Text(const char* s)
    {
        U32(static_cast<uint32_t>(std::strlen(s)));
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        bytes.insert(bytes.end(), s, s + std::strlen(s) + 1);
        return at;
    }
    // The key comes first, then the tag count, then one text offset per tag, so the count sits at
    // the returned offset + 4. The tags are offsets from Text, which must therefore be called
    // first.
    uint32_t Record(AssetKey key, std::vector<uint32_t> tags)
    {
        const uint32_t at = U32(key);
        U32(static_cast<uint32_t>(tags.size()));
        for (uint32_t t : tags) U32(t);
        return at;
    }
    // Appends the payload; returns {offset, length}.
    std::pair<uint32_t, uint32_t> Payload(uint32_t version, std::vector<uint32_t> names, std::vector<uint32_t> records)
    {
        // With one name and one record the fields lie at +0 version, +4 name count, +8 name
        // offset, +12 record count and +16 record offset. The damage table further down addresses
        // them by these numbers.
        const uint32_t at = U32(version);
        U32(static_cast<uint32_t>(names.size()));
        for (uint32_t n : names) U32(n);
        U32(static_cast<uint32_t>(records.size()));
        for (uint32_t r : records) U32(r);
        return {at, static_cast<uint32_t>(bytes.size()) - at};
    }
};

class TagBuiltins : public SpriteInstanceTest {
protected:
    void SetUp() override
    {
        SpriteInstanceTest::SetUp();
        RegisterResourceFunctions();
        // m_console is destroyed with the fixture, so the earlier console is remembered here and
        // put back in TearDown; MainConsole would otherwise point at a dead object.
        m_previousConsole = MainConsole;
        MainConsole = &m_console;
        GameBuilder b;
        b.sprites.push_back(MakeSprite("sprite_a", 1, 1, 0, 0, {"#"}));
        b.sprites.push_back(MakeSprite("sprite_b", 1, 1, 0, 0, {"#"}));
        b.objects.push_back(Obj("object_any"));
        // The lookup guards against registering the variables a second time when an earlier test
        // in the same process has already done it.
        if (FindBuiltinVariable("argument_count") < 0) RegisterAllVariables();
        LoadWithSprites(b);
        ASSERT_TRUE(Script_Prepare());
    }
    void TearDown() override
    {
        TagManager::Release();
        MainConsole = m_previousConsole;
        Script_Free();
        SpriteInstanceTest::TearDown();
    }

    // sprite_a: enemy, boss; sprite_b: enemy; object_any: flying.
    void LoadSampleTags()
    {
        // Texts come first because records hold their offsets, and the payload comes last because
        // it holds both. Here the texts land at 12, 22 and 31, the records at 38, 54 and 66, and
        // the payload at 78 with a length of 36.
        const uint32_t enemy = m_image.Text("enemy"), boss = m_image.Text("boss"), flying = m_image.Text("flying");
        const uint32_t a = m_image.Record(MakeAssetKey(1, 0), {enemy, boss});
        const uint32_t b = m_image.Record(MakeAssetKey(1, 1), {enemy});
        const uint32_t o = m_image.Record(MakeAssetKey(0, 0), {flying});
        const auto [at, length] = m_image.Payload(1, {enemy, boss, flying}, {a, b, o});
        std::string error;
        // A failed ASSERT leaves only this helper; the calling test would carry on with whatever
        // the store then holds.
        ASSERT_TRUE(LoadTags(m_image.bytes.data(), static_cast<uint32_t>(m_image.bytes.size()), at, length, &error))
            << error;
    }

    TagsImage m_image;
    CaptureConsole m_console;
    IDebugConsole* m_previousConsole = nullptr;
};

using Strings = std::vector<std::string>;

TEST_F(TagBuiltins, QueriesAnswerFromTheChunk)
{
    LoadSampleTags();
    EXPECT_EQ(Items(Call("asset_get_tags", {Str("sprite_a")})), (Strings{"enemy", "boss"}));
    // An asset is given either by name or by index followed by type. Index 0 is sprite_a under
    // type 1 and object_any under type 0, as the next check shows.
    EXPECT_EQ(Items(Call("asset_get_tags", {Num(0), Num(1)})), (Strings{"enemy", "boss"}));
    EXPECT_EQ(Items(Call("asset_get_tags", {Num(0), Num(0)})), (Strings{"flying"}));
    EXPECT_EQ(Items(Call("asset_get_tags", {Str("no_such_asset")})), Strings{});
    EXPECT_EQ(Items(Call("tag_get_asset_ids", {Str("enemy"), Num(1)}), true), (Strings{"0", "1"}));
    // Type -1 matches assets of both types. The result carries bare indices, and sprite_a and
    // object_any are each index 0 of their type, so 0 is expected twice.
    EXPECT_EQ(Items(Call("tag_get_asset_ids", {StrArray({"boss", "flying"}), Num(-1)}), true), (Strings{"0", "0"}));
    EXPECT_EQ(Items(Call("tag_get_asset_ids", {Str("enemy"), Num(0)})), Strings{});
    // 257 has 1 in its low eight bits. A type cut down to a byte would find both sprites here, so
    // the empty result shows the whole value is compared.
    EXPECT_EQ(Items(Call("tag_get_asset_ids", {Str("enemy"), Num(257)})), Strings{});
    EXPECT_EQ(Items(Call("tag_get_asset_ids", {Str("unknown"), Num(-1)})), Strings{});
    EXPECT_EQ(Items(Call("tag_get_assets", {StrArray({"boss", "flying"})}), true), (Strings{"object_any", "sprite_a"}));

    struct Case {
        const char* name;
        const char* asset;
        std::vector<const char*> tags;
        bool withNumber;
        double expected;
    };
    const Case cases[] = {
        {"asset_has_tags", "sprite_a", {"enemy", "boss"}, false, 1},
        {"asset_has_tags", "sprite_b", {"enemy", "boss"}, false, 0},
        // A text that is no tag makes "all" false even beside a carried tag.
        {"asset_has_tags", "sprite_b", {"enemy", "nope"}, false, 0},
        // No strings at all: true for any asset with a list.
        {"asset_has_tags", "sprite_b", {}, true, 1},
        {"asset_has_tags", "object_other", {}, true, 0},
        {"asset_has_any_tag", "sprite_b", {"nope", "enemy"}, true, 1},
        {"asset_has_any_tag", "sprite_b", {"boss", "flying"}, false, 0},
        {"asset_has_any_tag", "no_such_asset", {"enemy"}, false, 0},
    };
    for (const Case& c : cases) {
        Call call(c.name, {Str(c.asset), StrArray(c.tags, c.withNumber)});
        // An unknown asset or a number among the tags is not an error for these two builtins; the
        // answer is simply 0 or 1.
        EXPECT_EQ(call.error, "");
        EXPECT_EQ(call.Real(), c.expected) << c.name << " " << c.asset;
    }
}

TEST_F(TagBuiltins, EditsAddRemoveAndClearTags)
{
    LoadSampleTags();
    // A new text becomes a tag; letter case makes a different tag.
    EXPECT_EQ(Call("asset_add_tags", {Str("sprite_b"), StrArray({"Shiny", "Shiny"})}).Real(), 1);
    // Index 1 with type 1 is sprite_b again. It already carries the tag, so nothing changes and
    // the result is 0; the list below shows the repeated text stored once.
    EXPECT_EQ(Call("asset_add_tags", {Num(1), Str("Shiny"), Num(1)}).Real(), 0);
    EXPECT_EQ(Items(Call("asset_get_tags", {Str("sprite_b")})), (Strings{"enemy", "Shiny"}));
    EXPECT_EQ(Items(Call("tag_get_asset_ids", {Str("Shiny"), Num(-1)})), (Strings{"1"}));
    EXPECT_EQ(Items(Call("tag_get_asset_ids", {Str("shiny"), Num(-1)})), Strings{});

    // Removing the first of three moves the last into its place.
    EXPECT_EQ(Call("asset_add_tags", {Str("sprite_a"), Str("third")}).Real(), 1);
    // The list is enemy, boss, third before this call. An unknown text in the array does not spoil
    // the result: 1 means that at least one tag was removed.
    EXPECT_EQ(Call("asset_remove_tags", {Str("sprite_a"), StrArray({"enemy", "unknown"})}).Real(), 1);
    EXPECT_EQ(Items(Call("asset_get_tags", {Str("sprite_a")})), (Strings{"third", "boss"}));
    EXPECT_EQ(Call("asset_remove_tags", {Str("sprite_a"), Str("enemy")}).Real(), 0);

    // Clearing keeps an (empty) list; an untagged asset has none.
    EXPECT_EQ(Call("asset_clear_tags", {Num(0), Num(3)}).Real(), 0);
    EXPECT_EQ(Call("asset_clear_tags", {Str("sprite_a")}).Real(), 1);
    EXPECT_EQ(Items(Call("asset_get_tags", {Str("sprite_a")})), Strings{});
    EXPECT_EQ(Call("asset_has_tags", {Str("sprite_a"), StrArray({}, true)}).Real(), 1);
    EXPECT_EQ(Call("asset_has_tags", {Str("sprite_a"), Str("boss")}).Real(), 0);

    // Unknown names and negative indices create nothing.
    EXPECT_EQ(Call("asset_add_tags", {Str("no_such_asset"), Str("boss")}).Real(), 0);
    EXPECT_EQ(Call("asset_add_tags", {Num(-1), Str("boss"), Num(1)}).Real(), 0);
    // sprite_a was cleared and both adds above were refused, so no asset may carry boss any more,
    // under any type.
    EXPECT_EQ(Items(Call("tag_get_asset_ids", {Str("boss"), Num(-1)})), Strings{});
}

TEST_F(TagBuiltins, MisuseRaisesErrorsOrPrintsConsoleLines)
{
    LoadSampleTags();
    struct Case {
        const char* name;
        // In the first table this is the number of arguments passed; in the second it tells
        // whether a tag argument follows the asset.
        int argc;
        const char* error;
    };
    const Case wrongCounts[] = {
        {"tag_get_asset_ids", 1, "tag_get_asset_ids() - wrong number of arguments"},
        {"tag_get_assets", 2, "tag_get_assets() - wrong number of arguments"},
        {"asset_get_tags", 3, "asset_get_tags() - wrong number of arguments"},
        {"asset_add_tags", 1, "asset_add_tags() - wrong number of arguments"},
        {"asset_remove_tags", 4, "asset_remove_tags() - wrong number of arguments"},
        {"asset_has_tags", 1, "asset_has_tag() - wrong number of arguments"},
        {"asset_has_any_tag", 4, "asset_has_any_tag() - wrong number of arguments"},
        {"asset_clear_tags", 0, "asset_clear_tags() - wrong number of arguments"},
    };
    for (const Case& c : wrongCounts) {
        std::vector<RValue> args;
        // The arguments are all valid asset names, which leaves the count as the reason for the
        // error.
        for (int i = 0; i < c.argc; ++i) args.push_back(Str("sprite_a"));
        EXPECT_EQ(Call(c.name, std::move(args)).error, c.error);
    }
    const Case typeRequired[] = {
        {"asset_get_tags", 1, "asset_get_tags() - asset type argument is required"},
        {"asset_add_tags", 2, "asset_add_tags() - asset type argument is required"},
        {"asset_remove_tags", 2, "asset_remove_tags() - asset type argument is required"},
        {"asset_has_tags", 2, "asset_has_tag() - asset type argument is required"},
        {"asset_has_any_tag", 2, "asset_has_any_tag() - asset type argument is required"},
        {"asset_clear_tags", 1, "asset_clear_tags() - asset type argument is required"},
    };
    for (const Case& c : typeRequired) {
        // A bare index does not say which kind of asset is meant, so a number without a type
        // argument must raise an error.
        std::vector<RValue> args{Num(0)};
        if (c.argc == 2) args.push_back(Str("boss"));
        EXPECT_EQ(Call(c.name, std::move(args)).error, c.error);
    }
    // Index 0 is also sprite_a's index. Its unchanged list shows that the refused add, remove and
    // clear calls did not fall back to some default type.
    EXPECT_EQ(Items(Call("asset_get_tags", {Str("sprite_a")})), (Strings{"enemy", "boss"}));

    // A tag argument of the wrong kind is milder than a wrong count: no script error, a result of
    // 0 and one console line.
    Call added("asset_add_tags", {Str("sprite_b"), Num(3)});
    EXPECT_EQ(added.error, "");
    EXPECT_EQ(added.Real(), 0);
    Call has("asset_has_any_tag", {Str("sprite_b"), Num(3)});
    EXPECT_EQ(has.Real(), 0);
    EXPECT_EQ(m_console.text, "asset_add_tags: parameter 2 should be string or array of strings\n"
                              "asset_has_tag: parameter 2 should be string or array of strings\n");
}

TEST_F(TagBuiltins, WithoutAChunkEveryAssetIsUntagged)
{
    EXPECT_EQ(Items(Call("asset_get_tags", {Str("sprite_a")})), Strings{});
    EXPECT_EQ(Call("asset_has_any_tag", {Str("sprite_a"), Str("x")}).Real(), 0);
    EXPECT_EQ(Items(Call("tag_get_assets", {Str("x")})), Strings{});
    // Adding works without any chunk loaded: both the tag and the asset's list come into being on
    // this call.
    EXPECT_EQ(Call("asset_add_tags", {Str("sprite_a"), Str("x")}).Real(), 1);
    EXPECT_EQ(Items(Call("tag_get_assets", {Str("x")})), (Strings{"sprite_a"}));
}

TEST_F(TagBuiltins, TheBuildersChunkLoads)
{
    GameBuilder g;
    // Each entry is type, index and tags, so these are sprite_b and object_any. The names come
    // from the game loaded in SetUp; only the chunk is taken from this image.
    g.assetTags = {{1, 1, {"enemy", "boss"}}, {0, 0, {"boss"}}};
    const std::vector<uint8_t> f = g.Build();
    const BuiltChunk chunk = GameImage_FindChunk(f, "TAGS");
    std::string error;
    ASSERT_TRUE(LoadTags(f.data(), static_cast<uint32_t>(f.size()), chunk.payload, chunk.length, &error)) << error;
    EXPECT_EQ(Items(Call("asset_get_tags", {Str("sprite_b")})), (Strings{"enemy", "boss"}));
    EXPECT_EQ(Items(Call("tag_get_assets", {Str("boss")}), true), (Strings{"object_any", "sprite_b"}));
}

TEST_F(TagBuiltins, OtherChunkVersionsLeaveTheStoreEmpty)
{
    // Filling the store first gives the final check its meaning: the sample tags have to
    // disappear.
    LoadSampleTags();
    const uint32_t enemy = m_image.Text("enemy");
    const uint32_t r = m_image.Record(MakeAssetKey(1, 0), {enemy});
    const auto [at, length] = m_image.Payload(2, {enemy}, {r});
    std::string error;
    // An unknown version counts as success with a console line, unlike damaged data, which makes
    // LoadTags return false.
    EXPECT_TRUE(LoadTags(m_image.bytes.data(), static_cast<uint32_t>(m_image.bytes.size()), at, length, &error));
    EXPECT_EQ(m_console.text, "unknown TAGS_VERSION:2 expected:1\n");
    EXPECT_EQ(Items(Call("asset_get_tags", {Str("sprite_a")})), Strings{});
}

TEST_F(TagBuiltins, DamagedChunksAreRefusedWithAMessage)
{
    LoadSampleTags();
    struct Damage {
        const char* what;
        uint32_t field; // offset from the payload start, or -1: the record's tag count
        uint32_t value;
    };
    // No real field offset reaches this value, so it can mark the one row whose target lies in the
    // record and not in the payload.
    constexpr uint32_t kRecordTagCount = ~0u;
    // 0xFFFFFFFF is -1 when read as a signed count. Offset 13 is the second letter of "enemy",
    // whose text starts at 12, so it lies inside the file without being the start of a string.
    const Damage damages[] = {
        {"name count beyond the chunk", 4, 0x7FFFFFFF},
        {"negative name count", 4, 0xFFFFFFFF},
        {"name offset outside the file", 8, 0x40000000},
        {"name offset zero", 8, 0},
        {"name offset not at a string", 8, 13},
        {"negative asset count", 12, 0xFFFFFFFF},
        {"record offset outside the file", 16, 0x40000000},
        {"record offset zero", 16, 0},
        {"tag count beyond the file", kRecordTagCount, 0x00FFFFFF},
    };
    // Overwrites four bytes in place, low byte first like U32, so the image keeps its size and its
    // other offsets.
    auto setU32 = [](TagsImage& image, uint32_t offset, uint32_t v) {
        for (int i = 0; i < 4; ++i) image.bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    for (const Damage& d : damages) {
        TagsImage image;
        const uint32_t enemy = image.Text("enemy");
        const uint32_t record = image.Record(MakeAssetKey(1, 0), {enemy});
        const auto [at, length] = image.Payload(1, {enemy}, {record});
        setU32(image, d.field == kRecordTagCount ? record + 4 : at + d.field, d.value);
        std::string error;
        EXPECT_FALSE(LoadTags(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), at, length, &error))
            << d.what;
        EXPECT_NE(error, "") << d.what;
        // A refused chunk must not leave earlier tags behind; on the first row this covers the
        // sample loaded above.
        EXPECT_EQ(Items(Call("asset_get_tags", {Str("sprite_a")})), Strings{}) << d.what;
    }
}

TEST_F(TagBuiltins, TagBuiltinsCloseTheResourceListWithTheirCounts)
{
    const std::pair<const char*, int32_t> expected[] = {
        {"asset_get_type", 1},     {"tag_get_asset_ids", 2}, {"tag_get_assets", 1},
        {"asset_get_tags", 1},     {"asset_add_tags", 2},    {"asset_remove_tags", 2},
        {"asset_has_tags", 2},     {"asset_has_any_tag", 2}, {"asset_clear_tags", 1},
    };
    int32_t first = -1;
    ASSERT_TRUE(FindFunctionIndex("tag_get_asset_ids", &first));
    // Starts at 1 because asset_get_type need not be next to the others; it is only checked to
    // come earlier. Entry 1 must have id first, entry 2 first + 1, and so on.
    for (size_t i = 1; i < std::size(expected); ++i) {
        int32_t id = -1;
        ASSERT_TRUE(FindFunctionIndex(expected[i].first, &id));
        EXPECT_EQ(id, first + static_cast<int32_t>(i) - 1) << expected[i].first;
        // The registered count is not the largest one accepted: asset_get_tags is listed with 1
        // but also takes an index and a type.
        EXPECT_EQ(BuiltinFunctions[id].argCount, expected[i].second) << expected[i].first;
    }
    int32_t lookup = -1;
    ASSERT_TRUE(FindFunctionIndex("asset_get_type", &lookup));
    EXPECT_LT(lookup, first);
}

TEST_F(TagBuiltins, ShortOrMisplacedPayloadsAreRefused)
{
    TagsImage image;
    const uint32_t enemy = image.Text("enemy");
    const auto [at, length] = image.Payload(1, {enemy}, {});
    // The full payload is 16 bytes. Length 2 cuts the version, 10 cuts the name offset and 15 the
    // record count. In the last pair 0xFFFFFFF0 + 16 wraps to 0 in 32 bits, so a plain sum would
    // pass a bounds check.
    const std::pair<uint32_t, uint32_t> bounds[] = {{at, 2}, {at, 10}, {at, length - 1}, {0xFFFFFFF0u, length}};
    for (const auto& [offset, bytes] : bounds) {
        std::string error;
        EXPECT_FALSE(LoadTags(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), offset, bytes, &error))
            << offset << " " << bytes;
        EXPECT_NE(error, "");
    }
}

} // namespace
