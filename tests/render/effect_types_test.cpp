/*
 * Checks how JSON descriptions become EffectTypeInfo records and how those are kept by name.
 * ParseEffectInfo is tested on its own first, with well-formed, odd and broken input. The registry
 * tests then cover descriptions made up from a name alone, ones registered explicitly and ones
 * loaded from a binary FEDS payload. The registry is global, so each test that uses it clears it
 * at both ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/effect_types.h"
#include "value/runtime_error.h"

namespace {

EffectTypeInfo Parse(const char* json)
{
    EffectTypeInfo info;
    ParseEffectInfo(&info, json);
    return info;
}

// The bare 7 in the list is dropped, so g_On sits at index 2 and g_Tex at 3. An entry with an
// unknown type word is kept instead, with type kParamNone.
TEST(EffectTypes, DescriptionsGiveKindImplementationAndParameters)
{
    const EffectTypeInfo blur = Parse(R"({"name":"_filter_blur","displayname":"Blur","type":"filter",
        "parameters":[
          {"name":"g_Radius","type":"float","elements":1,"default":0.5,"min":0,"max":[8]},
          {"name":"g_Grid","type":"int","elements":2,"arraysize":3,"defaults":[1,2,3,4]},
          7,
          {"name":"g_On","type":"bool","elements":1,"defaults":[true]},
          {"name":"g_Tex","type":"sampler","elements":1,"default":"sprite_noise","options":"filter|repeat"},
          {"name":"g_Odd","type":"vec9","elements":1,"default":3}
        ]})");
    EXPECT_EQ(blur.name, "_filter_blur");
    EXPECT_EQ(blur.displayName, "Blur");
    EXPECT_EQ(blur.kind, kEffectFilter);
    EXPECT_EQ(blur.implementation, "_filter_blur_shader");
    ASSERT_EQ(blur.parameters.size(), 5u) << "the malformed entry takes no slot";

    const EffectParameterInfo& radius = blur.parameters[0];
    EXPECT_EQ(radius.type, kParamFloat);
    EXPECT_EQ(radius.defaults.numbers, std::vector<double>{static_cast<float>(0.5)});
    // The minimum is a bare number and the maximum a list of one; for a single element both forms
    // give the same result.
    EXPECT_EQ(radius.min.numbers, std::vector<double>{0.0});
    EXPECT_EQ(radius.max.numbers, std::vector<double>{8.0});

    const EffectParameterInfo& grid = blur.parameters[1];
    // Two elements times an array size of 3 make 6 values. The description lists four, so the last
    // two are filled with zeros.
    EXPECT_EQ(grid.Total(), 6);
    EXPECT_EQ(grid.defaults.numbers, (std::vector<double>{1, 2, 3, 4, 0, 0}));
    // A missing limit is marked as not present, which keeps it apart from a limit of zero.
    EXPECT_FALSE(grid.min.present);

    EXPECT_EQ(blur.parameters[2].defaults.numbers, std::vector<double>{1.0});

    const EffectParameterInfo& tex = blur.parameters[3];
    EXPECT_EQ(tex.type, kParamSampler);
    EXPECT_EQ(tex.defaults.names, std::vector<std::string>{"sprite_noise"});
    EXPECT_TRUE(tex.repeat);
    EXPECT_TRUE(tex.filter);

    EXPECT_EQ(blur.parameters[4].type, kParamNone);
}

TEST(EffectTypes, ValueFormsAndOptions)
{
    struct Case {
        const char* param;
        std::vector<double> defaults;
        bool repeat, filter;
    };
    // A bare number is not spread over four elements but yields no defaults, surplus list entries
    // are cut off, and 2.9 becomes 2 for an int. Option words are split at the bar and compared
    // exactly, so "repeat " with its trailing space is not recognised while filter after it is.
    const Case cases[] = {
        {R"({"name":"a","type":"float","elements":1,"defaults":[0.25]})", {0.25}, false, false},
        {R"({"name":"a","type":"float","elements":4,"defaults":0.25})", {}, false, false},
        {R"({"name":"a","type":"float","elements":2,"defaults":[1,2,3]})", {1, 2}, false, false},
        {R"({"name":"a","type":"int","elements":1,"default":2.9})", {2}, false, false},
        {R"({"name":"a","type":"sampler","elements":1,"options":"repeat |filter"})", {}, false, true},
        {R"({"name":"a","type":"sampler","elements":1,"options":"repeat"})", {}, true, false},
    };
    for (const Case& c : cases) {
        const std::string json = std::string(R"({"name":"t","type":"effect","parameters":[)") + c.param + "]}";
        const EffectTypeInfo info = Parse(json.c_str());
        ASSERT_EQ(info.parameters.size(), 1u) << c.param;
        EXPECT_EQ(info.parameters[0].defaults.numbers, c.defaults) << c.param;
        EXPECT_EQ(info.parameters[0].repeat, c.repeat) << c.param;
        EXPECT_EQ(info.parameters[0].filter, c.filter) << c.param;
    }
}

// Bad syntax raises an error and leaves the record at its initial values. Valid JSON with
// unexpected content raises none: a type word in the wrong case gives an unknown kind, and an
// object in place of the parameter list is tolerated.
TEST(EffectTypes, UnparsableOrPartialDescriptions)
{
    EffectTypeInfo broken;
    try {
        ParseEffectInfo(&broken, "{\"name\":");
        // Reached only if the parser returns normally; without it the test would pass when no
        // error is raised.
        ADD_FAILURE() << "no error raised";
    } catch (const HVQESException& e) {
        EXPECT_STREQ(e.message, "JSON parse error");
    }
    EXPECT_EQ(broken.kind, kEffectUnknown);
    EXPECT_TRUE(broken.name.empty());

    const EffectTypeInfo plain = Parse(R"({"name":"_effect_x","type":"Effect"})");
    EXPECT_EQ(plain.kind, kEffectUnknown) << "type words are exact";
    EXPECT_TRUE(plain.parameters.empty());
    EXPECT_EQ(Parse(R"({"name":"e","type":"effect","parameters":{}})").implementation, "e");
}

// Asking for an unregistered name creates a description from the name and stores it, so a second
// request returns the same pointer. Among these names only the one starting with _filter_ becomes
// a filter and gets the _shader suffix.
TEST(EffectTypes, DefaultDescriptionsAndTheRegistry)
{
    EffectsManager::ClearTypes();
    struct Case {
        const char* name;
        int32_t kind;
        const char* implementation;
    };
    const Case cases[] = {
        {"effect_glow", kEffectScript, "effect_glow"},
        {"_effect_glow", kEffectScript, "_effect_glow"},
        {"_filter_glow", kEffectFilter, "_filter_glow_shader"},
    };
    for (const Case& c : cases) {
        const EffectTypeInfo* info = EffectsManager::GetTypeInfo(c.name);
        EXPECT_EQ(info->kind, c.kind) << c.name;
        EXPECT_EQ(info->implementation, c.implementation) << c.name;
        EXPECT_EQ(EffectsManager::GetTypeInfo(c.name), info) << "kept in the registry";
    }
    EffectsManager::RegisterTypeInfo("_filter_glow", R"({"name":"_filter_glow","type":"filter",
        "parameters":[{"name":"g_Strength","type":"float","elements":1,"default":1}]})");
    // Looked up again by name, because registering replaced the default description that the loop
    // had created.
    EXPECT_EQ(EffectsManager::GetTypeInfo("_filter_glow")->parameters.size(), 1u) << "the later description wins";
    EffectsManager::ClearTypes();
}

// An image with a FEDS payload: an unread word, the count, record offsets.
struct FedsImage {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4);
    uint32_t payload = 0, length = 0;

    uint32_t Word(uint32_t v)
    {
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        bytes.resize(at + 4);
        // Texts of any length come before the words, so a word may be unaligned; memcpy copes with
        // that where a cast pointer might not.
        std::memcpy(bytes.data() + at, &v, 4);
        return at;
    }
    uint32_t Text(const char* text)
    {
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        // The 1 added to the length copies the terminating zero, which marks the end of the text
        // in the image.
        bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
        return at;
    }
    // Overwrites four bytes in place, so the offset must come from an earlier append; nothing
    // checks it.
    void Patch(uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    bool Load(std::string* error)
    {
        return FEDS_Load(bytes.data(), static_cast<uint32_t>(bytes.size()), payload, length, error);
    }
};

TEST(EffectTypes, FedsRecordsRegisterTheirTypes)
{
    EffectsManager::ClearTypes();
    FedsImage image;
    const uint32_t name1 = image.Text("_filter_wave"), json1 = image.Text(R"({"name":"_filter_wave","type":"filter"})");
    const uint32_t name2 = image.Text("_filter_bad"), json2 = image.Text("{oops");
    // A record is two words, the offset of the name and then that of the JSON. Only the first
    // word's offset is kept, so the second must follow directly.
    const uint32_t record1 = image.Word(name1);
    image.Word(json1);
    const uint32_t record2 = image.Word(name2);
    image.Word(json2);
    // The payload holds the unread word, the count 3 and three offsets: 5 * 4 = 20 bytes. The
    // middle offset is 0, and loading has to skip it and still reach the third record.
    image.payload = image.Word(0);
    image.Word(3);
    image.Word(record1);
    image.Word(0);
    image.Word(record2);
    image.length = static_cast<uint32_t>(image.bytes.size()) - image.payload;
    std::string error;
    ASSERT_TRUE(image.Load(&error)) << error;
    EXPECT_EQ(EffectsManager::GetTypeInfo("_filter_wave")->kind, kEffectFilter);
    // Broken JSON in one record does not fail the load. An unknown kind proves that the entry was
    // stored, because a name missing from the registry would have been given a default filter
    // description.
    EXPECT_EQ(EffectsManager::GetTypeInfo("_filter_bad")->kind, kEffectUnknown) << "kept empty, not defaulted";

    // The count is the second word of the payload. A thousand offsets would need 4000 bytes and
    // the payload has 20, so the load must refuse it.
    image.Patch(image.payload + 4, 1000);
    EXPECT_FALSE(image.Load(&error));
    // The count is put back first, so that the next failure can come only from the name offset,
    // which now points far past the end of the image.
    image.Patch(image.payload + 4, 3);
    image.Patch(record1, 0x7FFFFFFFu);
    EXPECT_FALSE(image.Load(&error));
    EXPECT_NE(error.find("FEDS"), std::string::npos);
    EffectsManager::ClearTypes();
}

} // namespace
