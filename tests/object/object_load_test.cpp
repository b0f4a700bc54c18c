/*
 * Builds small games, loads their objects and checks what the loader makes of them: inherited
 * events, collision keys spread to descendants, table gaps, record fields and version defaults.
 * Other tests damage the chunk, through the description or by patching words of the built image,
 * and expect a refusal with a message and an empty table. The rest work on a loaded table by
 * building event lists, marking, stripping inherited events and deleting. Objects are named by
 * their position in b.objects, which is also what parent indices and collision subtypes refer to.
 */
#include <gtest/gtest.h>

#include "object/event_lists.h"
#include "object/object.h"
#include "object/object_table.h"
#include "object_fixture.h"

namespace {

using ObjectLoadTest = ObjectGameTest;

// The chain is C (2) to B (1) to A (0). C takes its step event from B, the nearest ancestor that
// has one, and keeps its own draw event although A has one too.
TEST_F(ObjectLoadTest, NearestAncestorWinsAndOwnEventsStay)
{
    GameBuilder b;
    TraceCode(b, "a_step", "A");
    TraceCode(b, "b_step", "B");
    TraceCode(b, "a_draw", "Adraw");
    TraceCode(b, "c_draw", "Cdraw");
    b.objects = {Obj("A", -1, {{3, 0, "a_step"}, {8, 0, "a_draw"}}), Obj("B", 0, {{3, 0, "b_step"}}),
                 Obj("C", 1, {{8, 0, "c_draw"}})};
    LoadOrFail(b);

    const CObject* c = ObjectTable_Find(2);
    ASSERT_NE(c, nullptr);
    // The pointers are compared, so an inherited entry has to be the parent's own event and not a
    // copy. That is why its owner reads 1 when it is found through C.
    EXPECT_EQ(c->FindEvent(3, 0), ObjectTable_Find(1)->FindEvent(3, 0));
    EXPECT_EQ(c->FindEvent(3, 0)->owner, 1);
    EXPECT_EQ(c->FindEvent(8, 0)->owner, 2);
    EXPECT_EQ(c->FindOwnEvent(3, 0), nullptr);
    EXPECT_TRUE(c->InheritsFrom(0));
    // An object does not count as its own ancestor.
    EXPECT_FALSE(c->InheritsFrom(2));
    EXPECT_FALSE(ObjectTable_Find(0)->InheritsFrom(0));
}

// The subtype of a collision event (type 4) is the index of the other object: 1 is B and 2 is B1.
// An entry is added for each descendant that lacks one, taken from its nearest ancestor that has
// one.
TEST_F(ObjectLoadTest, CollisionEventsReachDescendantsWithoutTheirOwnEvent)
{
    // A collides with B and with B1; B has children B1 (with child B11) and B2.
    GameBuilder b;
    TraceCode(b, "hit_b", "B");
    TraceCode(b, "hit_b1", "B1");
    b.objects = {Obj("A", -1, {{4, 1, "hit_b"}, {4, 2, "hit_b1"}}), Obj("B"), Obj("B1", 1), Obj("B2", 1),
                 Obj("B11", 2), Obj("AChild", 0)};
    LoadOrFail(b);

    const CObject* a = ObjectTable_Find(0);
    CEvent* withB = a->FindEvent(4, 1);
    CEvent* withB1 = a->FindEvent(4, 2);
    ASSERT_NE(withB, nullptr);
    ASSERT_NE(withB1, nullptr);
    // B2 has index 3 and parent 1, so it falls back to B's event. B11 has index 4 and parent 2, so
    // B1's event comes before B's.
    EXPECT_EQ(a->FindEvent(4, 3), withB);    // B2
    EXPECT_EQ(a->FindEvent(4, 4), withB1);   // B11
    // The child of A copies the extended keys.
    const CObject* child = ObjectTable_Find(5);
    EXPECT_EQ(child->FindEvent(4, 3), withB);
    EXPECT_EQ(child->FindEvent(4, 4), withB1);

    BuildEventObjectLists();
    // Objects 1 to 4 define no events, yet they carry the flag as well, because it marks both
    // sides of a collision and reaches the descendants of the object named.
    for (int32_t i = 0; i <= 4; ++i)
        EXPECT_TRUE(ObjectTable_Find(i)->m_flags & OBJECT_HAS_COLLISION_EVENTS) << i;
}

TEST_F(ObjectLoadTest, TableGapsAndTheInternalObject)
{
    GameBuilder b;
    b.objects = {Obj("first"), Obj("gap"), Obj("third")};
    LoadOrFail(b);
    // The three objects from the file are followed by one internal object. It takes the next
    // index, 3, and its name ends in that index.
    EXPECT_EQ(g_ObjectCount, 4u);
    EXPECT_EQ(g_InternalObjectIndex, 3);
    EXPECT_STREQ(Object_GetName(3), "__HVInternalObject__3");
    EXPECT_EQ(Object_FindByName("third"), 2);
    // Lookup by name is case-sensitive.
    EXPECT_EQ(Object_FindByName("Third"), -1);
    EXPECT_STREQ(Object_GetName(17), "<undefined>");
    EXPECT_FALSE(Object_Exists(17));

    // The same file with a zero offset for index 1.
    Object_FreeAll();
    std::string error;
    ASSERT_TRUE(Load(b, &error, [](std::vector<uint8_t>& image) {
        const uint32_t objt = GameImage_FindChunk(image, "OBJT").payload;
        // The payload starts with the object count, and the offsets follow: index 0 at +4, index 1
        // at +8. A zero offset leaves the slot empty but still uses up its index, so "third" stays
        // at 2 and the internal object at 3.
        GameImage_SetWord(image, objt + 8, 0);
    })) << error;
    EXPECT_TRUE(Object_Exists(0));
    EXPECT_FALSE(Object_Exists(1));
    EXPECT_TRUE(Object_Exists(2));
    EXPECT_STREQ(Object_GetName(3), "__HVInternalObject__3");
}

TEST_F(ObjectLoadTest, RecordFieldsAndTheSpriteMarker)
{
    GameBuilder b;
    ObjectDesc o = Obj("thing");
    // The top bit is a marker that the loader splits off: 0x80000005 becomes sprite index 5 and
    // marker word 0x80000000. The game has no sprites, but m_spriteCount is still -1 here, and
    // index 5 is accepted.
    o.sprite = static_cast<int32_t>(0x80000005u);
    o.depth = -5;
    o.solid = true;
    o.persistent = true;
    o.visible = false;
    o.mask = 2;
    b.objects = {o};
    LoadOrFail(b);
    const CObject* t = ObjectTable_Find(0);
    EXPECT_EQ(t->m_spriteIndex, 5);
    EXPECT_EQ(g_SpriteMarkerWord, 0x80000000u);
    EXPECT_EQ(t->m_depth, -5);
    EXPECT_EQ(t->m_maskIndex, 2);
    // This is an exact comparison, so a visible flag left set in spite of visible = false would
    // fail it too.
    EXPECT_EQ(t->m_flags, OBJECT_SOLID | OBJECT_PERSISTENT | OBJECT_CONSTRUCTED | OBJECT_FLATTENED);
}

TEST_F(ObjectLoadTest, OlderPhysicsLayoutGetsItsDefaults)
{
    GameBuilder b;
    b.header.dataVersion = 8;
    b.objects = {Obj("body")};
    std::string error;
    ASSERT_TRUE(Load(b, &error, [](std::vector<uint8_t>& image) {
        const uint32_t objt = GameImage_FindChunk(image, "OBJT").payload;
        // Offsets in the table count from the start of the file, not of the chunk, so the record's
        // position can index the image directly.
        const uint32_t record = GameImage_Word(image, objt + 4);
        // Setting this one word is the whole patch; the friction, awake and kinematic values
        // checked below do not come from it.
        GameImage_SetWord(image, record + 36, 1);   // physics enabled
    })) << error;
    const CObject* body = ObjectTable_Find(0);
    EXPECT_TRUE(body->m_physicsEnabled);
    EXPECT_FLOAT_EQ(body->m_friction, 0.2f);
    EXPECT_TRUE(body->m_awake);
    EXPECT_FALSE(body->m_kinematic);
}

// A parent index that names no object (past the table, far past it, below
// -1) gives no parent: the object loads with its own events only.
TEST_F(ObjectLoadTest, ParentIndexNamingNoObjectGivesNoParent)
{
    // The table holds indices 0 to 2, the internal object included. So 5 lies just past it, 100000
    // far past it, and -7 is negative without being the usual -1 for no parent.
    for (int32_t parent : {5, 100000, -7}) {
        SCOPED_TRACE(parent);
        GameBuilder b;
        TraceCode(b, "code", "x");
        b.objects = {Obj("a", parent, {{3, 0, "code"}}), Obj("b", -1, {{3, 1, "code"}})};
        LoadOrFail(b);
        const CObject* a = ObjectTable_Find(0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_pParent, nullptr);
        EXPECT_TRUE(a->HasEvent(3, 0));
        // The event 3/1 belongs to b, so finding it here would mean that a had been tied to some
        // other object.
        EXPECT_FALSE(a->HasEvent(3, 1));
        EXPECT_FALSE(a->InheritsFrom(1));
        // Load frees the game data but does not call Object_FreeAll, so each round clears the
        // objects itself before the next one.
        Object_FreeAll();
    }
}

// One way to damage a game. The build step describes it, the optional patch then edits the
// finished image, and message is a part of the expected error text, not all of it.
struct DamagedCase {
    const char* what;
    std::function<void(GameBuilder&)> build;
    std::function<void(std::vector<uint8_t>&)> patch;
    int32_t spriteCount;
    const char* message;
};

TEST_F(ObjectLoadTest, DamagedChunksAreRefusedWithAMessage)
{
    // The 4 skips the object count; each offset after it takes 4 bytes, so object 2's is at
    // payload + 12.
    const auto recordOf = [](std::vector<uint8_t>& image, int i) {
        return GameImage_Word(image, GameImage_FindChunk(image, "OBJT").payload + 4 + 4 * i);
    };
    // Some numbers sit right at an edge. With three sprites, index 3 is the first one outside.
    // 0xF0000005 has more high bits than the marker, so it is refused as -268435451 instead of
    // being read as sprite 5. A count of 0x40000000 offsets of 4 bytes needs 2^32 bytes, a size
    // that would wrap to 0 in 32 bits.
    const std::vector<DamagedCase> cases = {
        {"parent cycle", [](GameBuilder& b) { b.objects = {Obj("a", 2), Obj("b", 0), Obj("c", 1)}; }, nullptr, -1,
         "its parents form a cycle"},
        {"own parent", [](GameBuilder& b) { b.objects = {Obj("a", 0)}; }, nullptr, -1, "its parents form a cycle"},
        {"sprite outside", [](GameBuilder& b) { ObjectDesc o = Obj("a"); o.sprite = 3; b.objects = {o}; }, nullptr, 3,
         "object 0: sprite index 3 names no sprite"},
        {"sprite with high bits", [](GameBuilder& b) { ObjectDesc o = Obj("a"); o.sprite = static_cast<int32_t>(0xF0000005u); b.objects = {o}; },
         nullptr, -1, "object 0: sprite index -268435451 names no sprite"},
        {"mask outside", [](GameBuilder& b) { ObjectDesc o = Obj("a"); o.mask = -7; b.objects = {o}; }, nullptr, -1,
         "object 0: mask index -7 names no sprite"},
        {"code outside",
         [](GameBuilder& b) {
             TraceCode(b, "only", "x");
             b.objects = {Obj("a", -1, {{0, 0, "only"}})};
         },
         [&](std::vector<uint8_t>& image) {
             // The action record is the last 36 bytes before the chunk end's padding: find the code index word.
             const uint32_t record = recordOf(image, 0);
             // From here the patch walks down the nested tables. The type table and the event list
             // each start with a count, so their first offset is at +4, while an event's first
             // action offset is one word later, at +8.
             const uint32_t types = record + 36 + 48;
             const uint32_t list = GameImage_Word(image, types + 4);
             const uint32_t event = GameImage_Word(image, list + 4);
             const uint32_t action = GameImage_Word(image, event + 8);
             // The game has a single code entry, so index 9 lies outside the table.
             GameImage_SetWord(image, action + 32, 9);
         },
         -1, "names code entry 9 outside the code table"},
        {"count past the chunk", [](GameBuilder& b) { b.objects = {Obj("a")}; },
         [](std::vector<uint8_t>& image) { GameImage_SetWord(image, GameImage_FindChunk(image, "OBJT").payload, 0x40000000u); }, -1,
         "object offsets do not fit in the chunk"},
        {"record outside the file", [](GameBuilder& b) { b.objects = {Obj("a")}; },
         [](std::vector<uint8_t>& image) { GameImage_SetWord(image, GameImage_FindChunk(image, "OBJT").payload + 4, 0xFFFFFFF0u); }, -1,
         "outside the file"},
        {"event list outside the file", [](GameBuilder& b) { b.objects = {Obj("a")}; },
         [&](std::vector<uint8_t>& image) { GameImage_SetWord(image, recordOf(image, 0) + 36 + 48, 0x10000000u); }, -1,
         "event type offsets at offset"},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.what);
        GameBuilder b;
        c.build(b);
        // Load copies this into the chunk source, so it must be set before the call.
        m_spriteCount = c.spriteCount;
        std::string error;
        EXPECT_FALSE(Load(b, &error, c.patch));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // A refusal has to leave the table empty, even when the fault is found in a record behind
        // an intact offset table.
        EXPECT_EQ(ObjectTable_Count(), 0);
        Object_FreeAll();
    }
}

TEST_F(ObjectLoadTest, EventObjectListsAndCollisionPairs)
{
    GameBuilder b;
    TraceCode(b, "code", "x");
    g_ManagedObjectsPresent = false;
    ObjectDesc managed = Obj("m", -1, {{4, 1, "code"}, {5, 129, "code"}, {5, 65, "code"}, {3, 2, "code"}});
    managed.managed = true;
    b.objects = {managed, Obj("n", -1, {{4, 0, "code"}, {0, 0, "code"}, {3, 2, "code"}})};
    LoadOrFail(b);
    BuildEventObjectLists();
    // The event 5/129 gets no list entry although m defines it, while 5/65 from the same object is
    // listed.
    EXPECT_EQ(EventObjectList_Count(5, 129), 0);
    EXPECT_EQ(EventObjectList_Count(5, 65), 1);
    ASSERT_EQ(EventObjectList_Count(3, 2), 2);
    // The objects in a list are in ascending index order here, m (0) before n (1).
    EXPECT_EQ(EventObjectList_Items(3, 2)[0], 0);
    EXPECT_EQ(EventObjectList_Items(3, 2)[1], 1);
    EXPECT_EQ(EventObjectList_Count(0, 0), 1);
    // Collision events do not go into these lists; they are turned into the pairs counted below.
    EXPECT_EQ(EventObjectList_Count(4, 1), 0);
    // Two objects colliding with each other make one pair.
    EXPECT_EQ(CollisionPair_Count(), 1);
    EXPECT_TRUE(CollisionPair_Contains(1, 0));
}

TEST_F(ObjectLoadTest, RemovingInheritedEventsLeavesOnlyOwnOnes)
{
    GameBuilder b;
    TraceCode(b, "code", "x");
    std::vector<ObjectEventDesc> many;
    for (int s = 0; s < 12; ++s)
        many.push_back({7, 10 + s, "code"});
    // The child overrides subtype 12, one of the parent's twelve (10 to 21), and adds 3/0. That
    // makes 11 inherited events and 2 of its own, 13 in the map; removing the inherited ones must
    // leave exactly those 2.
    b.objects = {Obj("p", -1, many), Obj("c", 0, {{7, 12, "code"}, {3, 0, "code"}})};
    LoadOrFail(b);
    CObject* c = ObjectTable_Find(1);
    EXPECT_EQ(c->m_eventsMap->count, 13);
    c->RemoveInheritedEvents();
    EXPECT_EQ(c->m_eventsMap->count, 2);
    // The override shares its key with an event of the parent, so removal has to go by the owner
    // and not by the key.
    EXPECT_NE(c->FindOwnEvent(7, 12), nullptr);
    EXPECT_NE(c->FindOwnEvent(3, 0), nullptr);
}

TEST_F(ObjectLoadTest, MarkCollisionQueriedStopsAtObjectsWithCollisionEvents)
{
    GameBuilder b;
    TraceCode(b, "code", "x");
    // The indices are p 0, c 1, q 2 and qc 3. The collision event of q names index 2, which is q
    // itself.
    b.objects = {Obj("p"), Obj("c", 0), Obj("q", -1, {{4, 2, "code"}}), Obj("qc", 2)};
    LoadOrFail(b);
    BuildEventObjectLists();
    // Marking starts at the object and goes down to its children, so c is marked through p. At q
    // it stops at once: q stays unmarked and qc is not reached.
    ObjectTable_Find(0)->MarkCollisionQueried();
    EXPECT_TRUE(ObjectTable_Find(1)->m_flags & OBJECT_COLLISION_QUERIED);
    ObjectTable_Find(2)->MarkCollisionQueried();
    EXPECT_FALSE(ObjectTable_Find(2)->m_flags & OBJECT_COLLISION_QUERIED);
    EXPECT_FALSE(ObjectTable_Find(3)->m_flags & OBJECT_COLLISION_QUERIED);
}

} // namespace

namespace {

// Random words written over the object chunk must end in a load or a
// refusal with a message, never in a read outside the file (checked under
// the address sanitizer).
TEST_F(ObjectLoadTest, RandomDamageIsLoadedOrRefusedSafely)
{
    GameBuilder b;
    TraceCode(b, "code", "x");
    b.objects = {Obj("A", -1, {{0, 0, "code"}, {4, 1, "code"}}), Obj("B", 0, {{3, 0, "code"}, {7, 12, "code"}}),
                 Obj("C", 1, {{4, 0, "code"}})};
    // The fixed seed makes each run damage the same words with the same values, so a failing round
    // can be repeated.
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of a generator of this kind repeat after short periods, and the modulo
        // operations below would pick up just those, so the lowest eight are dropped.
        return seed >> 8;
    };
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        std::string error;
        const bool loaded = Load(b, &error, [&](std::vector<uint8_t>& image) {
            const BuiltChunk objt = GameImage_FindChunk(image, "OBJT");
            for (int k = 0; k < 3; ++k) {
                // Writes stay aligned to whole words inside the chunk, so counts, offsets and
                // indices are replaced as a unit.
                const uint32_t at = objt.payload + (next() % (objt.length / 4)) * 4;
                const uint32_t kind = next() % 4;
                // The four kinds aim at different checks: a large value up to 24 bits, a small one
                // (0 to 15) that can pass for an index or count, all ones, which reads as -1, and
                // one below 4096 that may be a plausible offset.
                const uint32_t value = kind == 0 ? next() : kind == 1 ? next() % 16 : kind == 2 ? 0xFFFFFFFFu : next() % 4096;
                GameImage_SetWord(image, at, value);
            }
        });
        // Both outcomes are accepted, as some values happen to be valid; a refusal must come with
        // a message.
        if (!loaded) {
            ++refused;
            EXPECT_FALSE(error.empty());
        }
        Object_FreeAll();
    }
    // Without at least one refusal the rounds would not have shown that the damage reaches the
    // loader's checks.
    EXPECT_GT(refused, 0);
}

} // namespace

namespace {

TEST_F(ObjectLoadTest, DeletingAnObjectLeavesNoLinksToIt)
{
    GameBuilder b;
    TraceCode(b, "step", "x");
    b.objects = {Obj("Top"), Obj("Mid", 0, {{3, 0, "step"}}), Obj("Leaf", 1)};
    LoadOrFail(b);
    CObject* leaf = ObjectTable_Find(2);
    ASSERT_NE(leaf->FindEvent(3, 0), nullptr);
    // Deleting Mid does not hand Leaf on to Top: Leaf ends up without a parent and loses the step
    // event it had through Mid. Top's child list must drop Mid as well.
    EXPECT_TRUE(Object_Delete(1));
    EXPECT_FALSE(Object_Exists(1));
    EXPECT_EQ(leaf->m_pParent, nullptr);
    EXPECT_EQ(leaf->FindEvent(3, 0), nullptr);
    EXPECT_EQ(ObjectTable_Find(0)->m_children->Count(), 0);
    // Deleting an index that names no object also returns true.
    EXPECT_TRUE(Object_Delete(42));
}

} // namespace
