/*
 * Tests an open-addressing hash map with integer, pointer and string keys through its public calls
 * and its raw slots. Most tests put entries in, change the map and then run ExpectConsistent,
 * which walks the slots and checks the probing order that lookups depend on. Two tests use a
 * second map as the measure: a standard map for random operations, and a map of 8 slots for the
 * compact form. The slot positions that are checked follow from the hash functions and the growth
 * rule, so a change to either can move them.
 */
#include "core/hash_map.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Fills an empty map by the plan PlanEmpty made for `keys`, as a struct
// literal does: the entries are made once and the values placed without probing.
template <typename Map, typename K, typename V>
void FillByPlan(Map& map, const K* keys, const V* values, const int32_t* at, int32_t n) {
    // Both arrays live just for this call and have a fixed size, so `n` may not exceed
    // kPlanCapacity.
    typename Map::Slot entries[Map::kPlanCapacity];
    int32_t index[Map::kPlanCapacity];
    // PlanEntries is called as an argument, so it has filled `entries` and `index` before
    // FillPlanned starts to read them.
    map.FillPlanned(entries, index, values, n, map.PlanEntries(keys, at, n, entries, index));
}

// The callback gets no user pointer, so the record is static and shared by all maps; a test has to
// clear it before each part it counts.
struct CallbackLog {
    static inline std::vector<std::pair<uint32_t, uint64_t>> seen;
    static void Record(uint32_t* key, uint64_t* value) { seen.emplace_back(*key, *value); }
};

// Every used slot must be reachable by Find, sit at its Robin Hood distance
// and be counted; nothing else may be found.
template <typename Map>
void ExpectConsistent(const Map& map) {
    int32_t used = 0;
    for (int32_t i = 0; i < map.Capacity(); ++i) {
        const auto& s = map.Slots()[i];
        // A stored hash of 0 marks an empty slot.
        if (s.hash == 0) continue;
        ++used;
        EXPECT_EQ(map.Find(s.key), &s);
        // The capacity is a power of two, so the mask wraps the index: with 8 slots, slot 0 has (0
        // + 7) & 7 = 7 before it.
        const int32_t prev = (i + map.Capacity() - 1) & (map.Capacity() - 1);
        const auto& p = map.Slots()[prev];
        if (map.Distance(i, s.hash) > 0) {
            ASSERT_NE(p.hash, 0) << "hole before displaced entry at " << i;
            // From one slot to the next the distance from home may grow by one at most. A larger
            // step would mean that an entry further from home failed to displace one nearer to it,
            // and a lookup could give up too early.
            EXPECT_GE(map.Distance(prev, p.hash) + 1, map.Distance(i, s.hash));
        }
    }
    EXPECT_EQ(used, map.Count());
}

// Keys whose home slot in an 8-slot map is `home`.
std::vector<uint32_t> KeysWithHome(int32_t home, size_t n) {
    // Tries 1, 2, 3 and so on, and keeps the keys whose low three hash bits equal `home`. The
    // result holds for 8 slots alone, since a larger map uses more bits.
    std::vector<uint32_t> keys;
    for (uint32_t k = 1; keys.size() < n; ++k)
        if ((IntKeyOps::Hash(k) & 7) == static_cast<uint32_t>(home)) keys.push_back(k);
    return keys;
}

}  // namespace

TEST(HashMap, ReplacingAKeyCallsTheCallbackOnceAndKeepsTheCount) {
    HashMap<uint32_t, uint64_t, IntKeyOps, EntryCallback<uint32_t, uint64_t>> map;
    CallbackLog::seen.clear();
    map.SetCallback(&CallbackLog::Record);
    map.Insert(7, 100);
    map.Insert(9, 200);
    map.Insert(7, 300);
    EXPECT_EQ(map.Count(), 2);
    // The callback ran for the replacement alone and was given the old value, 100, not the new
    // one.
    ASSERT_EQ(CallbackLog::seen.size(), 1u);
    EXPECT_EQ(CallbackLog::seen[0], std::make_pair(7u, uint64_t{100}));
    ASSERT_NE(map.Find(7), nullptr);
    EXPECT_EQ(map.Find(7)->value, 300u);

    CallbackLog::seen.clear();
    map.Remove(9);
    // Removing a key that is not held calls nothing, so the record has a single entry, for key 9.
    map.Remove(12345);
    ASSERT_EQ(CallbackLog::seen.size(), 1u);
    EXPECT_EQ(CallbackLog::seen[0].first, 9u);

    CallbackLog::seen.clear();
    map.Insert(1, 1);
    // Key 7 is still held and key 1 was just added, so clearing calls the callback twice.
    map.Clear();
    EXPECT_EQ(CallbackLog::seen.size(), 2u);
    EXPECT_EQ(map.Find(7), nullptr);
    map.Insert(5, 5);  // a cleared map starts again at 8 slots
    EXPECT_EQ(map.Capacity(), 8);
    EXPECT_EQ(map.Find(5)->value, 5u);
}

TEST(HashMap, GrowsOnlyWhenCountExceedsThresholdBeforeInsertion) {
    IntHashMap<uint64_t> map(8);
    EXPECT_EQ(map.Threshold(), 4);
    // The fifth insertion sees a count of 4, which does not exceed the threshold of 4, so 8 slots
    // remain. The sixth sees 5 and doubles the map first.
    for (uint32_t k = 1; k <= 5; ++k) map.Insert(k, k);
    EXPECT_EQ(map.Count(), 5);
    EXPECT_EQ(map.Capacity(), 8);
    map.Insert(6, 6);
    EXPECT_EQ(map.Capacity(), 16);
    EXPECT_EQ(map.Threshold(), 9);
    for (uint32_t k = 1; k <= 6; ++k) EXPECT_EQ(map.Find(k)->value, k);
    ExpectConsistent(map);
}

TEST(HashMap, RemoveShiftsTheRestOfTheClusterBack) {
    IntHashMap<uint64_t> map(8);
    const std::vector<uint32_t> keys = KeysWithHome(6, 3);
    for (uint32_t k : keys) map.Insert(k, k * 10);
    // Cluster wraps: home 6, then 7, then 0.
    EXPECT_EQ(map.Slots()[6].key, keys[0]);
    EXPECT_EQ(map.Slots()[7].key, keys[1]);
    EXPECT_EQ(map.Slots()[0].key, keys[2]);

    // Removal leaves no marker behind. The second key moves from slot 7 to 6 and the third from 0
    // back to 7, which empties slot 0 and keeps both reachable.
    map.Remove(keys[0]);
    EXPECT_EQ(map.Slots()[6].key, keys[1]);
    EXPECT_EQ(map.Slots()[7].key, keys[2]);
    EXPECT_EQ(map.Slots()[0].hash, 0);
    EXPECT_EQ(map.Find(keys[0]), nullptr);
    EXPECT_EQ(map.Find(keys[2])->value, keys[2] * 10);
    ExpectConsistent(map);
}

TEST(HashMap, RandomOperationsAgreeWithAReferenceMap) {
    IntHashMap<uint64_t> map;
    std::unordered_map<uint32_t, uint64_t> ref;
    // The fixed seed makes a failing run repeatable.
    std::mt19937 rng(1234);
    for (int step = 0; step < 20000; ++step) {
        // With 600 keys and 20000 steps, keys come back many times, so replacements, removals of
        // held keys and removals of absent keys all occur.
        const uint32_t key = rng() % 600;
        switch (rng() % 3) {
            case 0:
            case 1:
                map.Insert(key, step);
                ref[key] = step;
                break;
            case 2:
                map.Remove(key);
                ref.erase(key);
                // Shrinking after each removal mixes rebuilds in both directions into the run.
                map.Shrink();
                break;
        }
        // The full walk is slow, so it runs on about every thousandth step.
        if (step % 997 == 0) ExpectConsistent(map);
    }
    ASSERT_EQ(map.Count(), static_cast<int32_t>(ref.size()));
    for (uint32_t key = 0; key < 600; ++key) {
        auto it = ref.find(key);
        auto* slot = map.Find(key);
        if (it == ref.end()) {
            EXPECT_EQ(slot, nullptr) << key;
        } else {
            ASSERT_NE(slot, nullptr) << key;
            EXPECT_EQ(slot->value, it->second);
        }
    }
}

TEST(HashMap, ShrinkRules) {
    IntHashMap<uint64_t> map(64);
    for (uint32_t k = 1; k <= 3; ++k) map.Insert(k, k);
    // Three entries are few enough for 64 slots to shrink, and the result stops at 8.
    map.Shrink();
    EXPECT_EQ(map.Capacity(), 8);
    EXPECT_EQ(map.Threshold(), 4);
    for (uint32_t k = 1; k <= 3; ++k) EXPECT_EQ(map.Find(k)->value, k);

    // 20 entries in 128 slots: 80 >= 128 is false, target 64 (trunc(33.3) -> 64).
    IntHashMap<uint64_t> mid(128);
    for (uint32_t k = 1; k <= 20; ++k) mid.Insert(k, k);
    mid.Shrink();
    EXPECT_EQ(mid.Capacity(), 64);
    ExpectConsistent(mid);

    // Generation-set rule: floor 16, trigger count * 16 < capacity.
    IntHashMap<uint64_t> gen(64);
    for (uint32_t k = 1; k <= 5; ++k) gen.Insert(k, k);
    gen.Shrink(16, 16);
    EXPECT_EQ(gen.Capacity(), 64);  // 80 >= 64: not sparse enough
    gen.Remove(5);
    gen.Remove(4);
    // Three entries are left, and 3 * 16 = 48 is below 64, so the map now shrinks to its floor of
    // 16.
    gen.Shrink(16, 16);
    EXPECT_EQ(gen.Capacity(), 16);
    ExpectConsistent(gen);
}

TEST(HashMap, KeysHashingToZeroAreStoredAndFound) {
    const uint32_t zeroKey = 1903481007u;  // (k * 0x1E3779B1 + 1) & 0x7FFFFFFF == 0
    ASSERT_EQ(IntKeyOps::Hash(zeroKey), 0u);
    IntHashMap<uint64_t> ints;
    ints.Insert(zeroKey, 42);
    // Adding the top bit changes just the top bit of the product, which the hash masks off, so
    // both keys hash to 0. They must not be taken for empty slots or for one another.
    ints.Insert(zeroKey + 0x80000000u, 43);
    EXPECT_EQ(ints.Count(), 2);
    EXPECT_EQ(ints.Find(zeroKey)->value, 42u);
    EXPECT_EQ(ints.Find(zeroKey + 0x80000000u)->value, 43u);

    StringHashMap names;
    ASSERT_EQ(HashString(""), 0u);
    names.Insert("", 1);
    names.Insert("x", 2);
    EXPECT_EQ(names.Count(), 2);
    ASSERT_NE(names.Find(""), nullptr);
    EXPECT_EQ(names.Find("")->value, 1);
    EXPECT_EQ(names.Find(nullptr), nullptr);  // shares the remapped hash with ""
    names.Remove("");
    EXPECT_EQ(names.Find(""), nullptr);
    EXPECT_EQ(names.Find("x")->value, 2);
}

TEST(HashMap, NamesWithCoincidingHashesStaySeparate) {
    // Makes sure that the two names still collide; without this the rest would prove nothing if
    // the hash changed.
    ASSERT_EQ(StringKeyOps::Hash("name17451"), StringKeyOps::Hash("name56742"));
    StringHashMap names;
    // The map keeps the pointer it is given, not a copy of the text, so both strings have to
    // outlive its use.
    std::string a = "name17451", b = "name56742";
    names.Insert(a.c_str(), 1);
    names.Insert(b.c_str(), 2);
    EXPECT_EQ(names.Count(), 2);
    // Lookup compares the text, not the pointer.
    EXPECT_EQ(names.Find(std::string("name17451").c_str())->value, 1);
    EXPECT_EQ(names.Find(std::string("name56742").c_str())->value, 2);
    // Must take out the entry with the same text, not simply the first one with the same hash.
    names.Remove(a.c_str());
    EXPECT_EQ(names.Find(b.c_str())->value, 2);
    EXPECT_EQ(names.Find(a.c_str()), nullptr);
}

// The word-wise text comparison behind name lookups: every length around
// the 4- and 8-byte steps, a difference at every position.
TEST(HashMap, NameComparisonFindsEveryDifferingByte) {
    for (uint32_t n = 0; n <= 40; ++n) {
        std::string a(n, 'a');
        // Neighbouring letters differ, so comparing at a shifted position would not pass by
        // chance.
        for (uint32_t i = 0; i < n; ++i) a[i] = static_cast<char>('a' + (i * 7) % 26);
        const std::string same = a;
        EXPECT_TRUE(StringKeyOps::SameBytes(a.c_str(), same.c_str(), n)) << n;
        for (uint32_t p = 0; p < n; ++p) {
            std::string b = a;
            // Flips a single bit, which turns a small letter into its capital, at one position at
            // a time.
            b[p] = static_cast<char>(b[p] ^ 0x20);
            EXPECT_FALSE(StringKeyOps::SameBytes(a.c_str(), b.c_str(), n)) << "length " << n << " position " << p;
        }
    }
}

// Names that are prefixes of one another, found through other copies across
// growth, and a replacement through another copy of a name.
TEST(HashMap, NamesOfEveryLengthThroughCopies) {
    std::vector<std::string> stored;
    for (int n = 0; n <= 60; ++n) stored.push_back(std::string(static_cast<size_t>(n), 'q'));
    StringHashMap names;
    // Pointers are taken after `stored` has reached its full size. Growing it later would move the
    // strings, and short ones keep their text inside the string object.
    for (size_t i = 0; i < stored.size(); ++i) names.Insert(stored[i].c_str(), static_cast<int32_t>(i));
    EXPECT_EQ(names.Count(), 61);
    EXPECT_GT(names.Capacity(), 8);
    for (size_t i = 0; i < stored.size(); ++i) {
        const std::string copy = stored[i];
        const auto* s = names.Find(copy.c_str());
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(s->value, static_cast<int32_t>(i));
    }
    EXPECT_EQ(names.Find(std::string(61, 'q').c_str()), nullptr);
    const std::string other = stored[20];
    names.Insert(other.c_str(), 99);
    EXPECT_EQ(names.Count(), 61);
    // Inserting through another copy replaces the key pointer as well as the value, so from here
    // on the map depends on `other` and no longer on stored[20].
    EXPECT_EQ(names.Find(stored[20].c_str())->key, other.c_str());
    EXPECT_EQ(names.Find(stored[20].c_str())->value, 99);
    ExpectConsistent(names);
}

TEST(HashMap, PointerKeys) {
    // The vector has its full size from the start, so the addresses used as keys stay put.
    std::vector<int> objects(200);
    PtrHashMap<uint64_t> map;
    for (size_t i = 0; i < objects.size(); ++i) map.Insert(&objects[i], i);
    for (size_t i = 0; i < objects.size(); i += 2) map.Remove(&objects[i]);
    for (size_t i = 0; i < objects.size(); ++i) {
        auto* s = map.Find(&objects[i]);
        if (i % 2 == 0) {
            EXPECT_EQ(s, nullptr);
        } else {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->value, i);
        }
    }
    ExpectConsistent(map);
}

TEST(HashMap, IterationForms) {
    IntHashMap<uint64_t> map;
    for (uint32_t k = 1; k <= 50; ++k) map.Insert(k, k);

    uint64_t sum = 0;
    // Next starts at the cursor and moves it past the entry it returns; null ends the walk.
    int32_t cursor = 0;
    while (auto* s = map.Next(cursor)) sum += s->value;
    EXPECT_EQ(sum, 50u * 51u / 2u);

    int32_t yielded = 0, lastIndex = -1;
    cursor = 0;
    while (auto* s = map.NextCounted(cursor, yielded)) lastIndex = static_cast<int32_t>(s - map.Slots());
    EXPECT_EQ(yielded, 50);
    // NextCounted gives up once it has yielded as many entries as the map holds, so it does not
    // scan the empty slots behind the last one.
    EXPECT_EQ(cursor, lastIndex + 1);  // stopped at the last entry

    // The assignment yields `cursor` itself, so the call restarts at slot 0 and still has a
    // variable to advance.
    EXPECT_EQ(map.At(0), map.Next(cursor = 0));
    EXPECT_EQ(map.At(49) - map.Slots(), lastIndex);
    EXPECT_EQ(map.At(50), nullptr);

    const int32_t capacity = map.Capacity();
    map.Forget();
    EXPECT_EQ(map.Count(), 0);
    // Forget empties the map but keeps its array, unlike Clear, after which the map starts again
    // at 8 slots.
    EXPECT_EQ(map.Capacity(), capacity);
    EXPECT_EQ(map.Find(3), nullptr);
    EXPECT_EQ(map.Next(cursor = 0), nullptr);
}

// A shape stands for an arrangement of keys: every operation that may move,
// add or remove one drops it; finding and walking keep it.
TEST(HashMap, EveryChangeOfTheKeysDropsTheShape) {
    using Map = IntHashMap<uint64_t>;
    // The lambdas capture nothing, so they fit in a table of plain function pointers.
    const std::vector<std::pair<const char*, void (*)(Map&)>> changes = {
        {"Insert", [](Map& m) { m.Insert(100, 1); }},
        {"Insert of a held key", [](Map& m) { m.Insert(3, 1); }},
        {"InsertNew", [](Map& m) { m.InsertNew(100, 1); }},
        {"Remove", [](Map& m) { m.Remove(3); }},
        {"Grow", [](Map& m) { m.Grow(); }},
        {"Shrink", [](Map& m) {
             for (uint32_t k = 1; k <= 4; ++k) m.Remove(k);
             // The removals have already dropped the shape, so it is set again; otherwise the
             // check would pass even if Shrink kept it.
             m.SetShape(7);
             m.Shrink();
             // Confirms that the map really was rebuilt, from 32 slots down to 8.
             ASSERT_EQ(m.Capacity(), 8);
         }},
        {"Clear", [](Map& m) { m.Clear(); }},
        {"Init", [](Map& m) { m.Init(8); }},
        {"Forget", [](Map& m) { m.Forget(); }},
        {"FillPlanned", [](Map& m) {
             // A plan needs an empty map. Init drops the shape too, so it is set once more before
             // the fill.
             m.Init(8);
             m.SetShape(7);
             const uint32_t keys[] = {1};
             int32_t at[1];
             ASSERT_TRUE(m.PlanEmpty(keys, 1, at));
             const uint64_t values[] = {5};
             FillByPlan(m, keys, values, at, 1);
         }},
    };
    for (const auto& [name, change] : changes) {
        // Each change gets a fresh map with keys 1 to 5, so one change cannot affect the next.
        Map map(32);
        for (uint32_t k = 1; k <= 5; ++k) map.Insert(k, k);
        map.SetShape(7);
        int32_t cursor = 0, hint = 0;
        map.Find(3);
        map.FindHinted(4, hint);
        while (map.Next(cursor)) {}
        EXPECT_EQ(map.Shape(), 7u) << name;
        change(map);
        // 0 means that the map has no shape.
        EXPECT_EQ(map.Shape(), 0u) << name;
    }
}

namespace {

// The keys of a map in slot order.
template <typename Map>
std::vector<uint32_t> KeysInOrder(const Map& map) {
    std::vector<uint32_t> keys;
    int32_t cursor = 0;
    while (auto* s = map.Next(cursor)) keys.push_back(s->key);
    return keys;
}

}  // namespace

// A compact map stands for a map of 8 slots: after every change it walks
// its keys in that map's order, finds what it finds, and becomes it (then
// grows as it does) once a fifth key goes in; until then its array has at
// most 4 slots. The keys are few, so that their homes collide and wrap.
TEST(HashMap, ACompactMapBehavesAsAMapOfEightSlots) {
    using Map = IntHashMap<uint64_t>;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        // The requested size runs from 0 to 5. Up to 4 the map starts compact; 5 is too many and
        // gives an ordinary map, which must behave the same.
        Map compact(Map::Compact{static_cast<int32_t>(seed % 6)});
        Map eight(8);
        ASSERT_EQ(compact.IsCompact(), seed % 6 <= 4) << seed;
        for (int step = 0; step < 60; ++step) {
            // Twelve possible keys for at most 8 slots at first, so collisions and repeated keys
            // are frequent.
            const uint32_t key = 1 + rng() % 12;
            const uint64_t value = rng();
            switch (rng() % 8) {
                case 0:
                case 1:
                case 2:
                    compact.Insert(key, value);
                    eight.Insert(key, value);
                    break;
                case 3:
                case 4:
                    // InsertNew is for keys that are not held, so the reference map is asked
                    // first.
                    if (eight.Find(key) == nullptr) {
                        compact.InsertNew(key, value);
                        eight.InsertNew(key, value);
                    }
                    break;
                case 5:
                case 6:
                    compact.Remove(key);
                    eight.Remove(key);
                    break;
                default:
                    // Forget comes up in about one step in 32, which leaves time to pass the
                    // fourth key and grow in between.
                    if (rng() % 4 == 0) {
                        compact.Forget();
                        eight.Forget();
                    }
                    break;
            }
            // An assertion that stops the test, since after the first difference the later steps
            // would merely repeat it.
            ASSERT_EQ(KeysInOrder(compact), KeysInOrder(eight)) << "seed " << seed << " step " << step;
            ASSERT_EQ(compact.Count(), eight.Count());
            if (compact.IsCompact()) {
                EXPECT_EQ(eight.Capacity(), 8);
                EXPECT_LE(compact.Capacity(), 4);
                EXPECT_LE(compact.Count(), compact.Capacity());
            } else {
                EXPECT_EQ(compact.Capacity(), eight.Capacity());
                // The check works on home slots and masks of the full array, so it is used once
                // the map has left the compact form.
                ExpectConsistent(compact);
            }
            for (uint32_t k = 1; k <= 12; ++k) {
                const auto* a = compact.Find(k);
                const auto* b = eight.Find(k);
                ASSERT_EQ(a == nullptr, b == nullptr) << k;
                if (a != nullptr) {
                    EXPECT_EQ(a->value, b->value);
                }
            }
        }
    }
}

// A struct's members planned into an empty compact map land where inserting
// them one by one puts them, in the same order.
TEST(HashMap, PlannedFillOfACompactMapMatchesInsertions) {
    using Map = IntHashMap<uint64_t>;
    // Besides plain keys there are sets that share a home. Two keys at home 7 and three at home 6
    // run past the last slot and wrap to slot 0; four at home 0 fill one long cluster.
    const std::vector<std::vector<uint32_t>> cases = {
        {5}, {3, 9}, KeysWithHome(7, 2), KeysWithHome(6, 3), KeysWithHome(0, 4), {11, 2, 7, 30},
    };
    for (const auto& keys : cases) {
        const auto n = static_cast<int32_t>(keys.size());
        Map planned(Map::Compact{n});
        Map inserted(Map::Compact{n});
        // Holds one place for each key, and the longest case has 4.
        int32_t at[4];
        ASSERT_TRUE(planned.PlanEmpty(keys.data(), n, at));
        std::vector<uint64_t> values;
        for (uint32_t k : keys) {
            values.push_back(k * 3);
            inserted.InsertNew(k, k * 3);
        }
        FillByPlan(planned, keys.data(), values.data(), at, n);
        EXPECT_EQ(KeysInOrder(planned), KeysInOrder(inserted));
        // The places travel with the entries: one more key puts both alike.
        planned.InsertNew(99, 1);
        inserted.InsertNew(99, 1);
        // A second extra key takes the four-key cases to six, well past the compact form, so the
        // places must also have survived the change to a full array.
        planned.InsertNew(98, 1);
        inserted.InsertNew(98, 1);
        EXPECT_EQ(KeysInOrder(planned), KeysInOrder(inserted));
        for (uint32_t k : keys) EXPECT_EQ(planned.Find(k)->value, k * 3);
    }
    Map small(Map::Compact{2});
    const uint32_t three[] = {1, 2, 3};
    int32_t at[3];
    EXPECT_FALSE(small.PlanEmpty(three, 3, at));  // more than its array holds
}
