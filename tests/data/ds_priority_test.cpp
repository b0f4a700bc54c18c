/*
 * Checks the priority queue in two ways: by small hand-written cases that go through the script
 * built-ins, and by long seeded random sequences run directly on DsPriority. The random tests hold
 * no expected answers of their own. Before a selection they ask ScanSelect which position a plain
 * scan would choose, then require the queue's find or delete to give that same pair. Values are
 * distinct numbers within a queue, so comparing the deleted value is enough to tell which of
 * several tied pairs was taken. The last test reuses queues that have already selected, to show
 * that replaced contents also replace what selection relies on.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <random>

#include "data/ds_priority.h"
#include "ds_test_util.h"

TEST(DsPriority, SelectionTiesAndRemoval)
{
    // x and z tie at 2.0, and the pair added first wins the maximum both before and after y is
    // removed from between them.
    Val q = Call("ds_priority_create");
    Call("ds_priority_add", {q, "x", 2.0});
    Call("ds_priority_add", {q, "y", 1.0});
    Call("ds_priority_add", {q, "z", 2.0});
    EXPECT_TRUE(Call("ds_priority_find_min", {q}).isStr("y"));
    EXPECT_TRUE(Call("ds_priority_find_max", {q}).isStr("x"));
    EXPECT_TRUE(Call("ds_priority_delete_min", {q}).isStr("y"));
    EXPECT_TRUE(Call("ds_priority_find_max", {q}).isStr("x"));

    // Removing b from the middle must not upset the tie between a and c: a still goes first as the
    // maximum, then c with 5.0 beats d with 3.0.
    Val r = Call("ds_priority_create");
    Call("ds_priority_add", {r, "a", 5.0});
    Call("ds_priority_add", {r, "b", 1.0});
    Call("ds_priority_add", {r, "c", 5.0});
    Call("ds_priority_add", {r, "d", 3.0});
    EXPECT_TRUE(Call("ds_priority_delete_min", {r}).isStr("b"));
    EXPECT_TRUE(Call("ds_priority_delete_max", {r}).isStr("a"));
    EXPECT_TRUE(Call("ds_priority_find_max", {r}).isStr("c"));

    // The priorities differ by 1e-9, which the comparison treats as a tie, so the first pair is
    // both the minimum and the maximum.
    Val t = Call("ds_priority_create");
    Call("ds_priority_add", {t, "first", 1.0});
    Call("ds_priority_add", {t, "second", 1.000000001});
    EXPECT_TRUE(Call("ds_priority_find_min", {t}).isStr("first"));
    EXPECT_TRUE(Call("ds_priority_find_max", {t}).isStr("first"));

    // On an empty queue a delete gives the real 0, while a find gives undefined.
    Val e = Call("ds_priority_create");
    EXPECT_TRUE(Call("ds_priority_delete_min", {e}).isNum(0));
    EXPECT_TRUE(Call("ds_priority_find_min", {e}).isUndefined());

    // 0.1 + 0.2 is 0.30000000000000004 as a double, so finding, changing and deleting it through
    // 0.3 shows that values are matched with a tolerance and not bit for bit.
    Val v = Call("ds_priority_create");
    Call("ds_priority_add", {v, 0.1 + 0.2, 4.0});
    EXPECT_TRUE(Call("ds_priority_find_priority", {v, 0.3}).isNum(4));
    Call("ds_priority_change_priority", {v, 0.3, 6.0});
    EXPECT_TRUE(Call("ds_priority_find_priority", {v, 0.3}).isNum(6));
    Call("ds_priority_delete_value", {v, 0.3});
    EXPECT_TRUE(Call("ds_priority_size", {v}).isNum(0));
    EXPECT_TRUE(Call("ds_priority_find_priority", {v, 0.3}).isUndefined());
}

TEST(DsPriority, LegacyReadAndRoundTrip)
{
    Val q = Call("ds_priority_create");
    Call("ds_priority_add", {q, "v", 3.0});
    // The arguments are value, then priority, so this pair has a string priority and the round
    // trip covers more than numbers.
    Call("ds_priority_add", {q, 9.0, "p"});
    const Val text = Call("ds_priority_write", {q});
    Val copy = Call("ds_priority_create");
    Call("ds_priority_read", {copy, text});
    EXPECT_EQ(Call("ds_priority_write", {copy}).str(), text.str());
    EXPECT_TRUE(Call("ds_priority_find_priority", {copy, "v"}).isNum(3));
}

namespace {

// The selection as a plain left-to-right scan.
int ScanSelect(const DsPriority& q, int direction)
{
    // The strict comparison keeps the earliest of tied pairs. Ties within an epsilon do not chain,
    // so the order of the scan matters: with an epsilon of 1e-8 and priorities 0, 0.8e-8, 1.6e-8
    // the maximum is the third, but with 0.8e-8 placed first it is that one, as both others tie
    // with it. An empty queue would also give 0, so callers check the count first.
    int best = 0;
    for (int i = 1; i < q.Count(); ++i) {
        const int c = CompareRValues(&q.Priorities()[i], &q.Priorities()[best], DsEpsilon);
        if (direction < 0 ? c < 0 : c > 0) best = i;
    }
    return best;
}

int PositionOf(const DsPriority& q, const RValue* value)
{
    // Compares addresses and not contents, because a find returns a pointer into the value array
    // and the position is what tells tied pairs apart.
    for (int i = 0; i < q.Count(); ++i)
        if (&q.Values()[i] == value) return i;
    return -1;
}

}  // namespace

// Random adds, removals and priority changes, with priorities packed so
// closely that epsilon ties are common: every selection must be the scan's.
TEST(DsPriority, SelectionMatchesTheScan)
{
    std::mt19937 rng(12345);
    for (int round = 0; round < 4; ++round) {
        DsPriority q;
        // The first two rounds pack priorities into 4e-8, where many neighbours tie; the last two
        // spread them up to 100, where ties are rare.
        const double spread = round < 2 ? 4e-8 : 100.0;
        for (int step = 0; step < 3000; ++step) {
            const int action = static_cast<int>(rng() % 10);
            // Half of the actions add and a fifth delete, so the queue grows over the round. An
            // empty queue forces an add, which keeps the scan and the modulo below from meeting a
            // count of 0.
            if (action < 5 || q.Count() == 0) {
                Val value(static_cast<double>(step));
                Val priority(std::uniform_real_distribution<double>(0, spread)(rng));
                // The last round mixes in a few string priorities, so the order also has to hold
                // across kinds.
                if (round == 3 && rng() % 50 == 0) priority = Val("text");
                q.Add(value.raw(), priority.raw());
            } else if (action < 7) {
                Val out;
                const int direction = action == 5 ? -1 : 1;
                // The expected choice is read before the delete, which changes the arrays it
                // refers to.
                const int expected = ScanSelect(q, direction);
                const double expectedValue = q.Values()[expected].val;
                if (direction < 0) q.DeleteMin(out.raw());
                else q.DeleteMax(out.raw());
                ASSERT_EQ(out.num(), expectedValue) << "step " << step;
            } else if (action < 9) {
                const int direction = action == 7 ? -1 : 1;
                const RValue* found = direction < 0 ? q.FindMin() : q.FindMax();
                ASSERT_EQ(PositionOf(q, found), ScanSelect(q, direction)) << "step " << step;
            } else {
                const int position = static_cast<int>(rng() % static_cast<uint32_t>(q.Count()));
                Val value(q.Values()[position]);
                Val priority(std::uniform_real_distribution<double>(0, spread)(rng));
                q.ChangePriority(value.raw(), priority.raw());
            }
        }
    }
}

// Priorities drawn from a few values with exact ties, values within the
// epsilon of each other, signed zeros and infinities, with the precision
// changed on the way (a NaN precision compares on the sign alone); one round drains only minima, one only maxima (each
// direction's index is built on first use).
TEST(DsPriority, SelectionMatchesTheScanAcrossTiesZerosAndInfinities)
{
    const double savedEpsilon = DsEpsilon;
    const double inf = std::numeric_limits<double>::infinity();
    // At a precision of 1e-8, 1.0 and 1.0 + 5e-9 tie, while 1.0 + 2e-8 is distinct from both; the
    // two zeros compare equal despite their signs.
    const double pool[] = {-inf, -0.0, 0.0, 1.0, 1.0 + 5e-9, 1.0 + 2e-8, 2.0, 7.5, inf};
    std::mt19937 rng(4242);
    for (int round = 0; round < 4; ++round) {
        DsPriority q;
        for (int step = 0; step < 4000; ++step) {
            const int action = static_cast<int>(rng() % 12);
            if (action < 6 || q.Count() == 0) {
                Val value(static_cast<double>(step));
                Val priority(pool[rng() % std::size(pool)]);
                q.Add(value.raw(), priority.raw());
            } else if (action < 10) {
                int direction = action < 8 ? -1 : 1;
                if (round == 0) direction = -1;
                if (round == 1) direction = 1;
                const int expected = ScanSelect(q, direction);
                const double expectedValue = q.Values()[expected].val;
                // The find runs on the same contents as the delete that follows, so both have to
                // agree with one scan.
                const RValue* found = direction < 0 ? q.FindMin() : q.FindMax();
                ASSERT_EQ(PositionOf(q, found), expected) << "round " << round << " step " << step;
                Val out;
                if (direction < 0) q.DeleteMin(out.raw());
                else q.DeleteMax(out.raw());
                ASSERT_EQ(out.num(), expectedValue) << "round " << round << " step " << step;
            } else if (action == 10) {
                const int position = static_cast<int>(rng() % static_cast<uint32_t>(q.Count()));
                Val value(q.Values()[position]);
                Val priority(pool[rng() % std::size(pool)]);
                q.ChangePriority(value.raw(), priority.raw());
            } else {
                // Changing the precision regroups pairs already in the queue: at 3.0 the
                // priorities 0.0, 1.0 and 2.0 tie, and at 0.0 they separate again. A selection
                // that kept its order from the earlier precision would differ from the scan.
                const double epsilons[] = {1e-8, 0.0, 1e-2, 3.0, std::numeric_limits<double>::quiet_NaN()};
                DsEpsilon = epsilons[rng() % std::size(epsilons)];
            }
        }
        // DsEpsilon is shared by the data structures, so the next round and later tests need the
        // original value back.
        DsEpsilon = savedEpsilon;
    }
}

namespace {

// Fills a queue with priorities from a few values, so that ties are common.
void FillWithTies(DsPriority& q, int count, std::mt19937& rng)
{
    const double pool[] = {-1.0, 0.0, 2.0, 2.0 + 5e-9, 3.5};
    for (int i = 0; i < count; ++i) {
        Val value(static_cast<double>(i));
        Val priority(pool[rng() % std::size(pool)]);
        q.Add(value.raw(), priority.raw());
    }
}

// Deletes every pair, minima and maxima alternately, each the scan's choice.
void ExpectDrainMatchesScan(DsPriority& q, const char* what)
{
    // The loop ends only if every delete removes a pair. A failed ASSERT leaves just this helper,
    // and the calling test goes on with its next part.
    for (int step = 0; q.Count() > 0; ++step) {
        const int direction = step % 2 == 0 ? -1 : 1;
        const double expected = q.Values()[ScanSelect(q, direction)].val;
        Val out;
        if (direction < 0) q.DeleteMin(out.raw());
        else q.DeleteMax(out.raw());
        ASSERT_EQ(out.num(), expected) << what << " step " << step;
    }
}

}  // namespace

// A queue whose selection has been used (its indexes built) takes the
// contents of a copy, a read or a clear and refill, and selects as the scan.
TEST(DsPriority, SelectionAfterCopyReadAndClearMatchesTheScan)
{
    std::mt19937 rng(99);
    DsPriority source;
    FillWithTies(source, 300, rng);
    const std::string text = source.Write();

    DsPriority copy;
    FillWithTies(copy, 5, rng);
    // Both directions are used while the queue holds 5 pairs, so an index left over from then
    // could not cover the 300 copied ones.
    copy.FindMin();
    copy.FindMax();
    copy.CopyFrom(source);
    ExpectDrainMatchesScan(copy, "copy");

    DsPriority read;
    FillWithTies(read, 40, rng);
    read.FindMin();
    read.FindMax();
    ASSERT_TRUE(read.Read(text.c_str(), false, "ds_priority_read"));
    ExpectDrainMatchesScan(read, "read");

    // The copy and the text were taken earlier, so the source can be emptied here. It shrinks from
    // 300 pairs to 100, and any index entry kept from before could point past the end.
    source.FindMin();
    source.FindMax();
    source.Clear();
    FillWithTies(source, 100, rng);
    ExpectDrainMatchesScan(source, "clear");
}
