// The builder writes the timeline chunk the runner reads: a record per
// timeline with its name and its moments, and for each moment with code an
// action list whose first action names the code entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamebuild/game_builder.h"

namespace {

// The characters are preceded by a word with their length, so the size is taken from at - 4 and
// not from a terminating zero.
std::string Text(const std::vector<uint8_t>& f, uint32_t at)
{
    return std::string(reinterpret_cast<const char*>(f.data() + at), GameImage_Word(f, at - 4));
}

// Moment 5 has no code and the second timeline has no moments, which gives the record test both
// empty cases.
const char* kTimelines = R"(code a
    exit.i
end
code b
    exit.i
end
timeline timeline_first
    moment 0 a
    moment 5
    moment 12 b
end
timeline timeline_empty
end
)";

TEST(TimelineDescription, WritesRecordsMomentsAndTheirCode)
{
    GameBuilder b;
    GameDescription_Parse(kTimelines, b);
    ASSERT_EQ(b.timelines.size(), 2u);
    const std::vector<uint8_t> f = b.Build();
    const uint32_t tmln = GameImage_FindChunk(f, "TMLN").payload;
    ASSERT_NE(tmln, 0u);
    ASSERT_EQ(GameImage_Word(f, tmln), 2u);

    const uint32_t first = GameImage_Word(f, tmln + 4);
    EXPECT_EQ(Text(f, GameImage_Word(f, first)), "timeline_first");
    ASSERT_EQ(GameImage_Word(f, first + 4), 3u);
    const struct { uint32_t step; const char* code; } moments[] = {{0, "a"}, {5, nullptr}, {12, "b"}};
    for (uint32_t m = 0; m < 3; ++m) {
        // The name and the count fill the first 8 bytes; each moment then takes a step word and an
        // event word, so the third one starts at first + 24.
        const uint32_t at = first + 8 + 8 * m;
        EXPECT_EQ(GameImage_Word(f, at), moments[m].step) << m;
        const uint32_t event = GameImage_Word(f, at + 4);
        if (!moments[m].code) {
            EXPECT_EQ(event, 0u) << m;
            continue;
        }
        const uint32_t action = GameImage_Word(f, event + 4);
        // The action holds an index into the code entries, so the expected number is asked of the
        // builder by name.
        EXPECT_EQ(GameImage_Word(f, action + 32), b.CodeIndex(moments[m].code)) << m;
    }

    const uint32_t empty = GameImage_Word(f, tmln + 8);
    EXPECT_EQ(Text(f, GameImage_Word(f, empty)), "timeline_empty");
    EXPECT_EQ(GameImage_Word(f, empty + 4), 0u);
}

TEST(TimelineDescription, ErrorsNameTheLine)
{
    const struct { const char* text; const char* message; } cases[] = {
        {"timeline t\n    moment\nend\n", "line 2: more expected"},
        {"timeline t\n    step 3 a\nend\n", "line 2: moment <step> [<code>] expected"},
        {"timeline t\n    moment 3 a extra\nend\n", "line 2: unexpected text after the moment"},
        {"timeline t\n    moment 3\n", "line 1: timeline 't' has no end"},
    };
    for (const auto& c : cases) {
        GameBuilder b;
        try {
            GameDescription_Parse(c.text, b);
            // Reached only when the parse did not throw, so an accepted bad text also fails the
            // test.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const BuildError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

} // namespace
