/*
 * Drives the vertex-format built-ins by name and checks the records they produce through direct
 * VertexFormat_Find lookups. A format is built as begin, any number of adds, then end, and the end
 * call returns the id that later lookups and deletes take. The builder and the table of formats
 * are shared by all tests in the process, so a test closes the format it begins and compares ids
 * and counts with earlier readings instead of fixed numbers.
 */
#include "vertex_test_util.h"

namespace {

TEST(VertexFormat, ElementsOffsetsStrideBitsAndUsageMask)
{
    // Position takes 8 bytes at offset 0, colour 4 bytes at 8 and texcoord 8 bytes at 12, which
    // gives the stride of 20.
    const int32_t id = MakeFormat({"position", "colour", "texcoord"});
    const int32_t next = MakeFormat({"position_3d"});
    // An id carries the tag bit on top of its running number, so two formats made back to back
    // differ by exactly one.
    EXPECT_EQ(id & kVertexFormatIdBit, kVertexFormatIdBit);
    EXPECT_EQ(next, id + 1);

    const VertexFormat* f = VertexFormat_Find(id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->id, id);
    ASSERT_EQ(f->elementCount, 3);
    EXPECT_EQ(f->elements[0].offset, 0);
    EXPECT_EQ(f->elements[1].offset, 8);
    EXPECT_EQ(f->elements[2].offset, 12);
    EXPECT_EQ(f->stride, 20u);
    // Three elements set the three low bits, 1 + 2 + 4 = 7; the 32-element test below fills the
    // whole word the same way.
    EXPECT_EQ(f->combinedBits, 7u);
    // 22 is 2 + 4 + 16: three bits for three different usages.
    EXPECT_EQ(f->usageMask, 22u);
    // Input description: usage code, per-usage index, GPU format, offset.
    ASSERT_NE(f->inputDescription, nullptr);
    EXPECT_EQ(f->inputDescription[1].semantic, static_cast<uint64_t>(kVertexUsageColour));
    EXPECT_EQ(f->inputDescription[1].gpuFormat, 28u);
    EXPECT_EQ(f->inputDescription[2].byteOffset, 12u);
    EXPECT_EQ(VertexFormat_Find(next)->stride, 12u);
    EXPECT_STREQ(VertexFormat_Semantic(f->elements[2].usage), "TEXCOORD");
}

// Semantic indices count per usage and not per element, so the position between the two texture
// coordinates does not disturb their numbering of 0 and 1.
TEST(VertexFormat, RepeatedUsagesGetRisingSemanticIndices)
{
    VCall("vertex_format_begin");
    VCall("vertex_format_add_texcoord");
    VCall("vertex_format_add_position");
    VCall("vertex_format_add_custom", {kVertexTypeFloat4, kVertexUsageBlendIndices});
    VCall("vertex_format_add_custom", {kVertexTypeUByte4, 9});
    const VertexFormat* f = VertexFormat_Find(static_cast<int32_t>(VCall("vertex_format_end").num()));
    ASSERT_NE(f, nullptr);
    // Blend indices are stored as a texture coordinate, the second one.
    EXPECT_EQ(f->elements[2].usage, kVertexUsageTexcoord);
    EXPECT_EQ(f->inputDescription[0].semanticIndex, 0u);
    EXPECT_EQ(f->inputDescription[2].semanticIndex, 1u);
    EXPECT_EQ(f->inputDescription[2].gpuFormat, 2u);
    EXPECT_EQ(f->inputDescription[3].gpuFormat, 30u);
    EXPECT_EQ(f->stride, 8u + 8u + 16u + 4u);
}

TEST(VertexFormat, BuilderMisuseIsRefusedAndLeavesTheBuilderAlone)
{
    EXPECT_EQ(VError("vertex_format_end"), "vertex_format_end(): Can't end format, you haven't started one yet.");
    // The called name and the name in the message can differ, as with color and colour, so the
    // table holds the full expected text for each call.
    const struct {
        const char* add;
        const char* message;
    } withoutBegin[] = {
        {"vertex_format_add_position", "vertex_format_add_position(): haven't started a new format."},
        {"vertex_format_add_position_3d", "vertex_format_add_position_3d(): haven't started a new format."},
        {"vertex_format_add_color", "vertex_format_add_colour(): haven't started a new format."},
        {"vertex_format_add_normal", "vertex_format_add_normal(): haven't started a new format."},
        {"vertex_format_add_texcoord", "vertex_format_add_textcoord(): haven't started a new format."},
    };
    for (const auto& c : withoutBegin) EXPECT_EQ(VError(c.add), c.message) << c.add;
    EXPECT_EQ(VError("vertex_format_add_custom", {1, 1}), "vertex_format_add_custom(): haven't started a new format.");

    VCall("vertex_format_begin");
    VCall("vertex_format_add_position");
    // The refused begin must not reset the open format: the position added before it is the one
    // element counted at the end.
    EXPECT_EQ(VError("vertex_format_begin"),
              "vertex_format_begin(): Can't start a new format, still creating another one.");
    // The other argument is 1 in each of these calls, so the message can only come from the type
    // or usage being tried.
    EXPECT_EQ(VError("vertex_format_add_custom", {0, 1}), "vertex_format_add_custom(): illegal types");
    EXPECT_EQ(VError("vertex_format_add_custom", {7, 1}), "vertex_format_add_custom(): illegal types");
    EXPECT_EQ(VError("vertex_format_add_custom", {1, 0}), "vertex_format_add_custom(): illegal usage");
    EXPECT_EQ(VError("vertex_format_add_custom", {1, 15}), "vertex_format_add_custom(): illegal usage");
    const VertexFormat* f = VertexFormat_Find(static_cast<int32_t>(VCall("vertex_format_end").num()));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->elementCount, 1); // the first format was kept, the refused adds added nothing
}

TEST(VertexFormat, ThirtyThirdFixedElementIsTooMany)
{
    VCall("vertex_format_begin");
    for (int i = 0; i < 32; ++i) VCall("vertex_format_add_normal");
    // The 32 adds before this fill the format exactly; the next one is refused, yet the format
    // stays open and can still be ended and used.
    EXPECT_EQ(VError("vertex_format_add_normal"), "vertex_format_add_normal(): Too many elements");
    const VertexFormat* f = VertexFormat_Find(static_cast<int32_t>(VCall("vertex_format_end").num()));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->elementCount, 32);
    EXPECT_EQ(f->combinedBits, 0xFFFFFFFFu);
    // A normal is three floats, 12 bytes, so the stride is 32 * 12 = 384.
    EXPECT_EQ(f->stride, 32u * 12u);
}

TEST(VertexFormat, EmptyFormatHasNoStrideAndNoBits)
{
    // Ending a format without any adds is legal: it gets an id and a record whose totals are zero.
    const VertexFormat* f = VertexFormat_Find(MakeFormat({}));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->stride, 0u);
    EXPECT_EQ(f->combinedBits, 0u);
}

TEST(VertexFormat, DeleteForgetsTheIdWhichIsNeverReused)
{
    // Formats made by earlier tests may still be in the table, so the count is compared with this
    // starting value.
    const int32_t count = VertexFormat_Count();
    VCall("vertex_format_delete", {0x1FFFFFF}); // not in the table: nothing happens
    EXPECT_EQ(VertexFormat_Count(), count);

    const int32_t id = MakeFormat({"position", "colour"});
    ASSERT_NE(VertexFormat_Find(id), nullptr); // also leaves it in the lookup cache
    VCall("vertex_format_delete", {id});
    // A cache entry that outlived the delete would hand out a record that is gone, so the lookup
    // has to miss here.
    EXPECT_EQ(VertexFormat_Find(id), nullptr);
    EXPECT_EQ(VertexFormat_Count(), count);
    const int32_t after = MakeFormat({"position"});
    // A script that still holds the deleted id must not reach the new format through it.
    EXPECT_GT(after, id);
    EXPECT_EQ(VertexFormat_Find(id), nullptr);
    EXPECT_NE(VertexFormat_Find(after), nullptr);
}

TEST(VertexFormat, FormatsSharingABucketAreFoundAndDeletedIndividually)
{
    // 128 formats apart share a bucket.
    const int32_t first = MakeFormat({"position"});
    // Each throwaway format uses up one id and is deleted at once, so 127 of them put the next id
    // at first + 128 without leaving entries behind.
    for (int i = 0; i < 127; ++i) VCall("vertex_format_delete", {MakeFormat({})});
    const int32_t second = MakeFormat({"colour"});
    const int32_t third = [] {
        for (int i = 0; i < 127; ++i) VCall("vertex_format_delete", {MakeFormat({})});
        return MakeFormat({"normal"});
    }();
    // Without this exact distance the ids would land in different buckets and the checks below
    // would prove nothing about sharing.
    ASSERT_EQ(second - first, 128);
    // The middle of the three is removed, so both the older and the newer entry must survive it;
    // the usage checks show that each id still leads to its own record.
    VCall("vertex_format_delete", {second});
    EXPECT_EQ(VertexFormat_Find(second), nullptr);
    ASSERT_NE(VertexFormat_Find(first), nullptr);
    ASSERT_NE(VertexFormat_Find(third), nullptr);
    EXPECT_EQ(VertexFormat_Find(first)->elements[0].usage, kVertexUsagePosition);
    EXPECT_EQ(VertexFormat_Find(third)->elements[0].usage, kVertexUsageNormal);
}

} // namespace
