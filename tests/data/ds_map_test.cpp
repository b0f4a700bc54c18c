/*
 * Checks maps at two levels: the script functions, called by name, and DsMap itself. Much of it is
 * about the order of entries: a map walks its buckets in turn and keeps insertion order inside a
 * bucket, and find_next and find_previous look up the given key before they step. The tests with
 * random operations use fixed seeds and repeatedly compare the map with a plain walk or with a
 * model kept beside it. DsEpsilon, the tolerance of key comparisons in those searches, is shared
 * state that one test changes between steps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "data/ds_map.h"
#include "ds_test_util.h"
#include "value/ref_array.h"

namespace {

// Walks the map the way a script does, giving the key returned last to find_next until undefined
// comes back. Keys must lie further apart than the epsilon: find_next starts from the first key
// that matches, so of two close neighbours the second would lead back to itself and the loop would
// not end.
std::vector<Val> Keys(const Val& map)
{
    std::vector<Val> keys;
    for (Val k = Call("ds_map_find_first", {map}); !k.isUndefined(); k = Call("ds_map_find_next", {map, k}))
        keys.push_back(k);
    return keys;
}

}  // namespace

TEST(DsMap, AddSetReplaceKeepOrder)
{
    Val map = Call("ds_map_create");
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(Call("ds_map_add", {map, i, i * 10}).isNum(1));
    EXPECT_TRUE(Call("ds_map_add", {map, 3, 99}).isNum(0));
    EXPECT_TRUE(Call("ds_map_find_value", {map, 3}).isNum(30));
    const std::vector<Val> before = Keys(map);
    ASSERT_EQ(before.size(), 50u);
    // The key is given as Int32 while the map holds it as a real. Set finds the same entry, and
    // the stored key takes over the new kind without moving in the order.
    Call("ds_map_set", {map, Val::Int32(3), 77});
    EXPECT_TRUE(Call("ds_map_find_value", {map, 3}).isNum(77));
    const std::vector<Val> after = Keys(map);
    ASSERT_EQ(after.size(), 50u);
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(CompareRValues(before[i].raw(), after[i].raw(), 0), 0);
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const Val& k) { return k.kind() == VALUE_INT32; }), 1)
        << "set replaces the key in place";

    EXPECT_TRUE(Call("ds_map_set_post", {map, "new", 5}).isNum(5));
    EXPECT_TRUE(Call("ds_map_set_post", {map, "new", 6}).isNum(5));
    EXPECT_TRUE(Call("ds_map_set_pre", {map, "new", 7}).isNum(7));
    EXPECT_TRUE(Call("ds_map_replace", {map, "new", 8}).isNum(1));
    // Replace adds a missing key too; its result tells whether the key was there, 1, or had to be
    // added, 0.
    EXPECT_TRUE(Call("ds_map_replace", {map, "other", 8}).isNum(0));
    EXPECT_TRUE(Call("ds_map_exists", {map, "other"}).isNum(1));
    Call("ds_map_delete", {map, "other"});
    EXPECT_TRUE(Call("ds_map_exists", {map, "other"}).isNum(0));
    EXPECT_TRUE(Call("ds_map_size", {map}).isNum(51));
}

TEST(DsMap, KeyIdentity)
{
    Val map = Call("ds_map_create");
    Call("ds_map_add", {map, Val::Int32(5), "int"});
    EXPECT_TRUE(Call("ds_map_find_value", {map, Val::Int64(5)}).isStr("int"));
    EXPECT_TRUE(Call("ds_map_find_value", {map, 5.0}).isStr("int"));
    EXPECT_TRUE(Call("ds_map_find_value", {map, "5"}).isUndefined());
    Call("ds_map_add", {map, 0.0, "zero"});
    // Adding -0.0 counts as a new key although it equals 0.0 in arithmetic, so the size is 3: 5,
    // 0.0 and -0.0. Numeric kinds, in contrast, share one key, as the lookups of 5 show.
    EXPECT_TRUE(Call("ds_map_add", {map, -0.0, "minus zero"}).isNum(1));
    EXPECT_TRUE(Call("ds_map_size", {map}).isNum(3));
    EXPECT_EQ(CallError("ds_map_set", {map, Val(RValue{.v64 = 0, .flags = 0, .kind = VALUE_NULL}), 1}),
              "Illegal key type for ds_map");
}

TEST(DsMap, IterationEnds)
{
    Val map = Call("ds_map_create");
    EXPECT_TRUE(Call("ds_map_find_first", {map}).isUndefined());
    EXPECT_TRUE(Call("ds_map_find_last", {map}).isUndefined());
    Call("ds_map_add", {map, "a", 1});
    Call("ds_map_add", {map, "b", 2});
    const Val last = Call("ds_map_find_last", {map});
    EXPECT_TRUE(Call("ds_map_find_next", {map, last}).isUndefined());
    EXPECT_TRUE(Call("ds_map_find_previous", {map, Call("ds_map_find_first", {map})}).isUndefined());
    EXPECT_TRUE(Call("ds_map_find_next", {map, "absent"}).isUndefined());

    // Removing and adding again puts a key after the others of its bucket.
    Val one = Call("ds_map_create", {1});
    for (const char* k : {"x", "y", "z"}) Call("ds_map_add", {one, k, 0});
    Call("ds_map_delete", {one, "x"});
    Call("ds_map_add", {one, "x", 0});
    const std::vector<Val> keys = Keys(one);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_TRUE(keys[0].isStr("y"));
    EXPECT_TRUE(keys[2].isStr("x"));
    EXPECT_NE(CallError("ds_map_create", {0}).find("bucket count"), std::string::npos);
}

// find_next and find_previous must give what a walk of the iteration order
// comparing every key would give, for every kind mix.
TEST(DsMap, OrderSearchesMatchTheWalk)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 8; ++round) {
        DsMap map(round % 2 == 0 ? 256 : 8);
        std::vector<Val> probes;
        for (int i = 0; i < 400; ++i) {
            Val key;
            switch ((round < 2) ? 0 : static_cast<int>(rng() % 6)) {
            // Adding 0, 4e-9 or 8e-9 to a whole or half number makes keys that are stored apart
            // but lie very close, so that more than one can match a probe.
            case 0: key = Val(static_cast<double>(rng() % 300) + (rng() % 3) * 4e-9 + (rng() % 2) * 0.5); break;
            case 1: key = Val::Int32(static_cast<int32_t>(rng() % 300)); break;
            case 2: key = Val(std::to_string(rng() % 300) + (rng() % 2 ? ".5" : "")); break;
            case 3: key = Val::Int64(static_cast<int64_t>(rng() % 300)); break;
            case 4: key = Val::Bool(rng() % 2 == 0); break;
            default: key = Val("k" + std::to_string(rng() % 50)); break;
            }
            if (round == 1 && i % 3 == 0) key = Val("s" + std::to_string(i));
            // NaN equals nothing under IEEE rules, not even itself. The expected result below
            // comes from CompareRValues, so the search has to agree with whatever that returns for
            // it.
            if (round == 7 && i == 200) key = Val(std::nan(""));
            Val value(i);
            if (rng() % 4 == 0) map.Set(key.raw(), value.raw(), nullptr);
            else map.Add(key.raw(), value.raw());
            probes.push_back(key);
            if (rng() % 10 == 0) map.Remove(probes[rng() % probes.size()].raw());
        }
        for (const Val& extra : {Val(1e300), Val("nothing"), Val("5.0"), Val("7abc"), Val("true"), Val("FALSE"),
                                 Val("-0"), Val::Bool(true), Val::Bool(false), Val::Int32(42), Val::Int64(17),
                                 Val(Val::Ref(3)), Val(0.0), Val(-0.0), Val()})
            probes.push_back(extra);
        // Searches interleaved with removals (which keep the key indexes) and
        // additions (which rebuild them).
        for (int step = 0; step < 600; ++step) {
            std::vector<DsMapNode*> order;
            for (DsMapNode* n = map.First(); n != nullptr; n = map.Next(n)) order.push_back(n);
            const Val& probe = probes[rng() % probes.size()];
            int first = -1;
            for (size_t i = 0; i < order.size() && first < 0; ++i) {
                // The kind word of a stored key can carry more bits than the kind itself; they are
                // cleared in a copy so that the map's own key stays as it is.
                RValue k = order[i]->key;
                k.kind &= KIND_MASK;
                if (CompareRValues(probe.raw(), &k, DsEpsilon) == 0) first = static_cast<int>(i);
            }
            // The first match decides, not the closest one. With 5 entries a match at index 4 has
            // no next entry, and a match at index 0 has no previous one, so those searches give
            // null.
            DsMapNode* expectedNext = (first >= 0 && first + 1 < static_cast<int>(order.size())) ? order[first + 1] : nullptr;
            DsMapNode* expectedPrevious = first > 0 ? order[first - 1] : nullptr;
            ASSERT_EQ(map.FindNextKey(probe.raw()), expectedNext) << "round " << round << " step " << step;
            ASSERT_EQ(map.FindPreviousKey(probe.raw()), expectedPrevious) << "round " << round << " step " << step;
            const uint32_t action = rng() % 10;
            if (action < 3) map.Remove(probes[rng() % probes.size()].raw());
            else if (action == 3) map.Add(probes[rng() % probes.size()].raw(), probe.raw());
        }
    }
}

TEST(DsMap, CopyClearAndNestedStructures)
{
    Val map = Call("ds_map_create");
    Val list = Call("ds_list_create");
    Val inner = Call("ds_map_create");
    EXPECT_TRUE(Call("ds_map_add_list", {map, "list", list}).isNum(1));
    EXPECT_TRUE(Call("ds_map_add_map", {map, "map", inner}).isNum(1));
    // An Int32 with the list's number is refused here, whereas ds_map_replace_list below accepts
    // the same value.
    EXPECT_EQ(CallError("ds_map_add_list", {map, "bad", Val::Int32(static_cast<int32_t>(list.num()))}),
              "Invalid list index for value");
    EXPECT_EQ(CallError("ds_map_add_map", {map, "bad", 9999}), "Invalid map index for value");
    // Replace refuses to put a map into itself; ds_map_add_map allows it, as the self-reference
    // test relies on.
    EXPECT_EQ(CallError("ds_map_replace_map", {map, "x", map}), "Unable to use same map for replace");
    EXPECT_TRUE(Call("ds_map_replace_list", {map, "l2", Val::Int32(static_cast<int32_t>(list.num()))}).isNum(0));
    EXPECT_EQ(Call("ds_map_is_list", {map, "l2"}).num(), 1.0);
    Call("ds_map_delete", {map, "l2"});
    EXPECT_TRUE(Call("ds_exists", {list, 2}).isNum(1)) << "deleting an entry leaves its nested list";
    EXPECT_EQ(Call("ds_map_is_list", {map, "list"}).num(), 1.0);
    EXPECT_EQ(Call("ds_map_is_map", {map, "list"}).num(), 0.0);
    EXPECT_TRUE(Call("ds_map_is_map", {map, "absent"}).isUndefined());
    EXPECT_TRUE(Call("ds_map_find_value", {map, "list"}).isNum(list.num())) << "marks are stripped";

    // The text form carries no marks.
    Val read = Call("ds_map_create");
    Call("ds_map_read", {read, Call("ds_map_write", {map})});
    EXPECT_EQ(Call("ds_map_is_list", {read, "list"}).num(), 0.0);
    EXPECT_TRUE(Call("ds_map_find_value", {read, "list"}).isNum(list.num()));

    // Copying onto itself keeps the map; a copy shares the nested structures.
    Call("ds_map_copy", {map, map});
    EXPECT_TRUE(Call("ds_map_size", {map}).isNum(2));
    Val copy = Call("ds_map_create");
    Call("ds_map_copy", {copy, map});
    // Clearing the copy destroys the list and the inner map even though the source still names
    // them, so the destroy of map that follows meets marks whose targets are gone.
    Call("ds_map_clear", {copy});
    EXPECT_TRUE(Call("ds_exists", {list, 2}).isNum(0));
    EXPECT_TRUE(Call("ds_exists", {inner, 1}).isNum(0));
    Call("ds_map_destroy", {map});
    EXPECT_EQ(CallError("ds_map_destroy", {map}), "");
    EXPECT_EQ(CallError("ds_map_clear", {map}), kNoDs);
}

TEST(DsMap, SelfReferenceIsDestroyedOnce)
{
    Val map = Call("ds_map_create");
    EXPECT_TRUE(Call("ds_map_add_map", {map, "me", map}).isNum(1));
    EXPECT_EQ(CallError("ds_map_clear", {map}), "");
    EXPECT_TRUE(Call("ds_exists", {map, 1}).isNum(1));
    Call("ds_map_add_map", {map, "me", map});
    EXPECT_EQ(CallError("ds_map_destroy", {map}), "");
    EXPECT_TRUE(Call("ds_exists", {map, 1}).isNum(0));
}

TEST(DsMap, ArraysOfKeysAndValues)
{
    Val map = Call("ds_map_create");
    // An empty map gives undefined, not an array of length 0, so a caller has to test for it.
    EXPECT_TRUE(Call("ds_map_keys_to_array", {map}).isUndefined());
    Call("ds_map_add", {map, "a", 1});
    Call("ds_map_add", {map, "b", 2});
    Val keys = Call("ds_map_keys_to_array", {map});
    ASSERT_EQ(keys.kind(), VALUE_ARRAY);
    EXPECT_EQ(keys.raw()->pRefArray->length, 2);
    // Passing an array in makes the values follow its entries: 2 keys plus 2 values give length 4.
    Val values = Call("ds_map_values_to_array", {map, keys});
    ASSERT_EQ(values.kind(), VALUE_ARRAY);
    EXPECT_EQ(values.raw()->pRefArray->length, 4);
    EXPECT_EQ(CallError("ds_map_values_to_array", {map, 3}), "expected array got number\n");
}

TEST(DsMap, ReadForms)
{
    Val map = Call("ds_map_create");
    Call("ds_map_add", {map, "k", 1});
    Call("ds_map_read", {map, ""});
    EXPECT_TRUE(Call("ds_map_size", {map}).isNum(0));
    Call("ds_map_add", {map, "k", 1});
    Call("ds_map_read", {map, "2F01000000000000"});
    EXPECT_TRUE(Call("ds_map_size", {map}).isNum(0)) << "a list's header empties the map";

    // The colon form: "1" string key to number, "3" string key to string.
    // 3FF0000000000000 is the double 1.0, most significant byte first.
    Call("ds_map_read", {map, "1:6B:3FF0000000000000,3:6B32:7632"});
    EXPECT_TRUE(Call("ds_map_find_value", {map, "k"}).isNum(1));
    EXPECT_TRUE(Call("ds_map_find_value", {map, "k2"}).isStr("v2"));

    Val source = Call("ds_map_create");
    for (int i = 0; i < 20; ++i) Call("ds_map_add", {source, i, std::to_string(i)});
    Call("ds_map_add", {source, "dup", 1});
    const Val text = Call("ds_map_write", {source});
    // The map still holds k and k2 here; equal texts afterwards show that reading replaces the
    // content and restores the same order.
    Call("ds_map_read", {map, text});
    EXPECT_EQ(Call("ds_map_write", {map}).str(), text.str());
}

// A script's walk (find_next of the key returned last) must give what the
// walk of the iteration order comparing every key gives, also when keys lie
// within the epsilon of each other, the precision changes mid-walk, the entry
// just returned is removed or its key rewritten, and texts join the keys.
TEST(DsMap, WalkFromTheKeyReturnedLast)
{
    const double savedEpsilon = DsEpsilon;
    std::mt19937 rng(7);
    for (int round = 0; round < 6; ++round) {
        DsMap map(round % 2 == 0 ? 256 : 4);
        // Every third number has a neighbour within the default epsilon.
        for (int i = 0; i < 150; ++i) {
            Val value(i);
            map.Add(Val(i).raw(), value.raw());
            if (i % 3 == 0) map.Add(Val(i + 4e-9).raw(), value.raw());
            if (round >= 4 && i % 10 == 0) map.Add(Val(std::to_string(i / 2)).raw(), value.raw());
        }
        DsMapNode* node = map.First();
        // The limit of steps is needed: with close neighbours the first match can lie before the
        // current entry, so the walk may go round and never reach the end.
        for (int step = 0; node != nullptr && step < 400; ++step) {
            // The key is taken out first because case 1 can remove the entry, after which node
            // must not be followed.
            const Val key(node->key);
            switch (rng() % 40) {
            case 0: DsEpsilon = (rng() % 2 == 0) ? 1e-16 : 1e-2; break;
            case 1: map.Remove(key.raw()); break;
            case 2:
                // Only whole numbers are rewritten: 3 + 4e-9 cut to Int32 would be 3 and would
                // change its neighbour's key instead.
                if (key.kind() == VALUE_REAL && key.num() == std::floor(key.num())) {
                    Val same = Val::Int32(static_cast<int32_t>(key.num()));
                    Val value(-1);
                    map.Set(same.raw(), value.raw(), nullptr);
                }
                break;
            default: break;
            }
            std::vector<DsMapNode*> order;
            for (DsMapNode* n = map.First(); n != nullptr; n = map.Next(n)) order.push_back(n);
            // Stays null when no key matches, as can happen after a removal. If 3 was removed but
            // 3 + 4e-9 is there and within the epsilon, that neighbour matches and the walk goes
            // on behind it.
            DsMapNode* expected = nullptr;
            for (size_t i = 0; i < order.size(); ++i) {
                RValue k = order[i]->key;
                k.kind &= KIND_MASK;
                if (CompareRValues(key.raw(), &k, DsEpsilon) == 0) {
                    expected = i + 1 < order.size() ? order[i + 1] : nullptr;
                    break;
                }
            }
            // Return to the walk's entry the way a script would have reached
            // it, so the search below starts from the entry returned last.
            const auto at = std::find(order.begin(), order.end(), node);
            if (at != order.end() && at != order.begin()) {
                const Val previous((*(at - 1))->key);
                if (map.FindNextKey(previous.raw()) != node) map.First();
            }
            ASSERT_EQ(map.FindNextKey(key.raw()), expected) << "round " << round << " step " << step;
            node = expected;
        }
        DsEpsilon = savedEpsilon;
    }
}

// Many entries added, removed, added again and rewritten while the map's
// index grows: every key is found with its value, removed keys are not, and
// the walk runs bucket by bucket (the hash's low bits), in insertion order
// within a bucket, both ways. Two pairs of texts share their CRC-32 and so
// their bucket and index chain.
TEST(DsMap, ManyKeysKeepTheirOrderAndLookupsWhileTheMapGrows)
{
    struct Entry {
        Val key;
        double value;
    };
    for (const int buckets : {256, 8}) {
        DsMap map(buckets);
        // One list for each bucket, filled in insertion order; read one after the other they give
        // the order the map must walk in.
        std::vector<std::vector<Entry>> model(static_cast<size_t>(buckets));
        // The mask picks the bucket only while the count is a power of two: for 8 buckets it is 7
        // and keeps the three lowest bits, so hash 21 goes to bucket 5.
        auto bucketOf = [&](const Val& key) { return DsMap::HashKey(key.raw()) & static_cast<uint32_t>(buckets - 1); };
        auto find = [&](const Val& key) -> Entry* {
            for (Entry& e : model[bucketOf(key)])
                if (e.key.kind() == key.kind() && CompareRValues(e.key.raw(), key.raw(), 0) == 0) return &e;
            return nullptr;
        };
        auto add = [&](const Val& key, double value) {
            // The model is still unchanged when find runs, so it tells whether the key was new; it
            // is updated after that, and an existing key keeps its value in both.
            const bool added = map.Add(key.raw(), Val(value).raw());
            ASSERT_EQ(added, find(key) == nullptr);
            if (added) model[bucketOf(key)].push_back(Entry{key, value});
        };
        auto remove = [&](const Val& key) {
            map.Remove(key.raw());
            auto& list = model[bucketOf(key)];
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](const Entry& e) { return CompareRValues(e.key.raw(), key.raw(), 0) == 0; }),
                       list.end());
        };
        std::vector<Val> removed;
        auto check = [&](const std::string& when) {
            std::vector<const Entry*> order;
            for (const auto& list : model)
                for (const Entry& e : list) order.push_back(&e);
            ASSERT_EQ(map.Count(), static_cast<int32_t>(order.size())) << when;
            size_t i = 0;
            for (DsMapNode* n = map.First(); n != nullptr; n = map.Next(n), ++i) {
                ASSERT_LT(i, order.size()) << when;
                ASSERT_EQ(CompareRValues(&n->key, order[i]->key.raw(), 0), 0) << when << " at " << i;
                ASSERT_EQ(n->value.val, order[i]->value) << when << " at " << i;
                ASSERT_EQ(map.Find(order[i]->key.raw()), n) << when << " at " << i;
            }
            ASSERT_EQ(i, order.size()) << when;
            // i starts at the number of entries and is lowered before each use, so it ends at 0
            // when the way back meets every entry once. Each step searches by key, which needs
            // keys further apart than the epsilon.
            for (DsMapNode* n = map.Last(); n != nullptr; n = map.FindPreviousKey(&n->key)) {
                ASSERT_GT(i, 0u) << when;
                ASSERT_EQ(CompareRValues(&n->key, order[--i]->key.raw(), 0), 0) << when << " backwards at " << i;
            }
            ASSERT_EQ(i, 0u) << when;
            for (const Val& key : removed) {
                // A removed key may have been added again and is not taken off this list, so the
                // model is asked first.
                if (find(key) == nullptr) {
                    ASSERT_EQ(map.Find(key.raw()), nullptr) << when << " " << key.str();
                }
            }
        };

        for (const char* key : {"ecylwtxz", "fpdkb", "epdnndzu", "vhujmo"}) add(Val(key), 1);
        ASSERT_EQ(DsMap::HashKey(Val("ecylwtxz").raw()), DsMap::HashKey(Val("epdnndzu").raw()));
        ASSERT_EQ(DsMap::HashKey(Val("fpdkb").raw()), DsMap::HashKey(Val("vhujmo").raw()));
        // The partner with the same hash stays, and check has to find it although the first of the
        // two is gone. Added again, the key comes after its partner in the bucket.
        remove(Val("ecylwtxz"));
        removed.push_back(Val("ecylwtxz"));
        ASSERT_NO_FATAL_FAILURE(check("after removing the first of a pair"));
        add(Val("ecylwtxz"), 2);
        ASSERT_NO_FATAL_FAILURE(check("after adding it again"));

        std::mt19937 rng(static_cast<uint32_t>(buckets));
        int next = 0;
        for (int stage = 0; stage < 10; ++stage) {
            const int target = 16 << stage;
            while (map.Count() < target) {
                const int i = next++;
                // Quotient and remainder by 7 together identify i, so the texts do not repeat: 9
                // gives key1_2. Every fifth key is a number.
                add(i % 5 == 0 ? Val(i) : Val("key" + std::to_string(i / 7) + "_" + std::to_string(i % 7)), i);
                // Removals between additions, some of them while a walk's key
                // indexes are current; some removed keys come back later.
                if (rng() % 4 == 0) {
                    const auto& list = model[rng() % model.size()];
                    if (!list.empty()) {
                        // A copy, not a reference: remove erases this entry from the model while
                        // it still compares against the key.
                        const Val key = list[rng() % list.size()].key;
                        if (rng() % 2 == 0) map.FindNextKey(key.raw());
                        remove(key);
                        removed.push_back(key);
                    }
                }
                if (!removed.empty() && rng() % 16 == 0) add(removed[rng() % removed.size()], -i);
                if (rng() % 8 == 0) {
                    const auto& list = model[rng() % model.size()];
                    if (!list.empty()) {
                        // list is const here, so the entry is reached again through its bucket
                        // number, which all entries of one list share. Model and map then get the
                        // same value.
                        Entry& e = model[bucketOf(list[0].key)][rng() % list.size()];
                        e.value = i + 0.5;
                        map.Set(e.key.raw(), Val(e.value).raw(), nullptr);
                    }
                }
            }
            ASSERT_NO_FATAL_FAILURE(check("at " + std::to_string(map.Count()) + " entries"));
        }

        // The text form, a copy and a cleared map keep to the same order.
        DsMap copy(buckets);
        copy.CopyFrom(map);
        EXPECT_EQ(copy.Write(), map.Write());
        DsMap read(buckets);
        ASSERT_TRUE(read.Read(map.Write().c_str(), "ds_map_read"));
        EXPECT_EQ(read.Write(), map.Write());
        map.Clear();
        EXPECT_EQ(map.First(), nullptr);
        // The model is emptied along with the map; check then shows that a cleared map takes new
        // keys and finds them.
        for (auto& list : model) list.clear();
        removed.clear();
        for (int i = 0; i < 100; ++i) add(Val(i * 3), i);
        ASSERT_NO_FATAL_FAILURE(check("after clearing"));
    }
}
