// The instance section of a rollback state: managed instances and what
// their variables reach are saved and loaded back with shared and cyclic
// structure kept, instances made or destroyed since the save are undone, and
// damaged sections are refused before anything changes.
#include <gtest/gtest.h>

#include <cstring>

#include "object/instance.h"
#include "rollback/rollback_manager.h"
#include "rollback/rollback_state.h"
#include "rollback_game_fixture.h"
#include "lib/type_builtins.h"
#include "sequence/animcurve.h"
#include "value/builtin_function_table.h"
#include "value/method_object.h"
#include "room/layer_instance.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "room/room_instances.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/script_object.h"

namespace {

constexpr int32_t kPlayerObject = 0;
// Scenery instances are not part of the managed set, so a reference to one leads outside the saved
// state.
constexpr int32_t kSceneryObject = 1;

// The bytes and the instance ids are kept apart. The ids are handed over beside the bytes on load,
// and their number has to match the instances in the section.
struct Saved {
    std::vector<uint8_t> bytes;
    std::vector<int32_t> ids;
};

Saved Save()
{
    Saved s;
    int32_t count = 0;
    std::string error;
    EXPECT_TRUE(SaveManagedInstances(s.bytes, &s.ids, &count, &error)) << error;
    return s;
}

// Without an error argument the text goes to a local string that is dropped, for callers that only
// want the result.
bool LoadState(const Saved& s, std::string* error = nullptr)
{
    StateReader r{s.bytes.data(), s.bytes.size()};
    std::string ignored;
    return LoadManagedInstances(r, &s.ids, error ? error : &ignored);
}

// The result points into the instance's variables and can be null for a name that was never set. A
// load can replace the value, so the tests look it up again afterwards.
RValue* Var(CInstance* i, const char* name)
{
    return AsObject(i)->GetPropertyByName(name);
}

// The id sits in the low 32 bits. A negative id would sign-extend over the fixed upper bits, so
// this expects ids from 0 up.
RValue Ref(const CInstance* i)
{
    RValue r;
    r.v64 = static_cast<int64_t>(i->i_id) | static_cast<int64_t>(0x7FF8000000000000LL);
    r.flags = 0;
    r.kind = VALUE_REF;
    return r;
}

class RollbackStateTest : public RollbackGameTest {
protected:
    void SetUp() override
    {
        RollbackGameTest::SetUp();
        StartGame();
    }
    CInstance* Make(int32_t object = kPlayerObject) { return Room_CreateInstance(0, 0, object); }
};

// Two shapes are covered: a and b hold the same struct, and c holds a struct whose owner points
// back to the instance. A save that followed pointers without remembering them would never come to
// an end on the second.
TEST_F(RollbackStateTest, SharedAndSelfReferencingStructsKeepTheirShape)
{
    CInstance* p = Make();
    RValue shared;
    NewPlainObject(&shared);
    shared.pObj->AddReal("hp", 7);
    AsObject(p)->AddRValue("a", &shared, 0);
    AsObject(p)->AddRValue("b", &shared, 0);
    RValue back;
    NewPlainObject(&back);
    back.pObj->AddObject("owner", AsObject(p), 0);
    AsObject(p)->AddRValue("c", &back, 0);
    const Saved s = Save();

    RValue none;
    InitUndefined(none);
    // a is overwritten while b keeps the old struct. After the load both must point to one object
    // again, so restoring a separate copy for a would fail.
    AsObject(p)->AddRValue("a", &none, 0);
    AsObject(p)->AddRValue("c", &none, 0);
    ASSERT_TRUE(LoadState(s));
    ASSERT_EQ(KindOf(*Var(p, "a")), VALUE_OBJECT);
    EXPECT_EQ(Var(p, "a")->pObj, Var(p, "b")->pObj);
    EXPECT_EQ(Var(p, "a")->pObj->GetPropertyByName("hp")->val, 7);
    ASSERT_EQ(KindOf(*Var(p, "c")), VALUE_OBJECT);
    EXPECT_EQ(Var(p, "c")->pObj->GetPropertyByName("owner")->pObj, AsObject(p));
}

TEST_F(RollbackStateTest, ValuesOfEveryWritableKindComeBack)
{
    CInstance* p = Make();
    CInstance* q = Make();
    ScriptObject* o = AsObject(p);
    o->AddReal("real", 2.5);
    o->AddString("text", "hello");
    o->AddInt64("big", 1LL << 40);
    o->AddBool("flag", true);
    o->AddNull("nothing", 0);
    RValue ref = Ref(q);
    o->AddRValue("other", &ref, 0);
    RValue list;
    CreateArrayRValue(&list, CreateRefArray());
    RValue element;
    InitInt32(element, -3);
    list.pRefArray->Push(&element);
    o->AddRValue("list", &list, 0);
    // An array value with no array behind it. It saves without an error and comes back with a real
    // array of length 0.
    RValue noArray;
    noArray.pRefArray = nullptr;
    noArray.flags = 0;
    noArray.kind = VALUE_ARRAY;
    o->AddRValue("empty", &noArray, 0);
    const Saved s = Save();
    const float qx = q->i_x;

    o->AddReal("real", 0);
    o->AddString("text", "changed");
    q->i_x = qx + 10;
    ASSERT_TRUE(LoadState(s));
    EXPECT_EQ(Var(p, "real")->val, 2.5);
    EXPECT_STREQ(Var(p, "text")->pRefString->text, "hello");
    EXPECT_EQ(Var(p, "big")->v64, 1LL << 40);
    EXPECT_EQ(KindOf(*Var(p, "flag")), VALUE_BOOL);
    EXPECT_EQ(KindOf(*Var(p, "nothing")), VALUE_NULL);
    EXPECT_EQ(KindOf(*Var(p, "other")), VALUE_REF);
    // The reference must name q again, whose id is unchanged because q was still alive at the
    // load.
    EXPECT_EQ(static_cast<int32_t>(Var(p, "other")->v64 & 0xFFFFFFFF), q->i_id);
    ASSERT_EQ(KindOf(*Var(p, "list")), VALUE_ARRAY);
    ASSERT_EQ(Var(p, "list")->pRefArray->length, 1);
    EXPECT_EQ(Var(p, "list")->pRefArray->items[0].v32, -3);
    ASSERT_EQ(KindOf(*Var(p, "empty")), VALUE_ARRAY);
    ASSERT_NE(Var(p, "empty")->pRefArray, nullptr);
    EXPECT_EQ(Var(p, "empty")->pRefArray->length, 0);
    EXPECT_FLOAT_EQ(q->i_x, qx);
}

// The load meets three cases: kept is still there and is updated in place, gone was unlinked and
// is made anew, and later did not exist at the save and is removed.
TEST_F(RollbackStateTest, InstancesMadeOrDestroyedSinceTheSaveAreUndone)
{
    CInstance* kept = Make();
    CInstance* gone = Make();
    gone->i_x = 33;
    AsObject(gone)->AddReal("score", 4);
    const int32_t goneId = gone->i_id;
    const Saved s = Save();

    Room_UnlinkInstance(CurrentRoom, gone, true);
    CInstance* later = Make();
    const int32_t laterId = later->i_id;
    AsObject(kept)->AddReal("madeLater", 1);
    ASSERT_TRUE(LoadState(s));

    EXPECT_EQ(InstanceIdMap_Find(laterId), nullptr);
    EXPECT_EQ(InstanceIdMap_Find(goneId), nullptr);
    std::vector<CInstance*> live = LiveManagedInstances();
    ASSERT_EQ(live.size(), 2u);
    // The order of the live list is not assumed, so the remade instance is whichever entry is not
    // kept.
    CInstance* remade = live[0] == kept ? live[1] : live[0];
    // The remade instance gets a new id, so the old number no longer finds it, while its position
    // and variables come back.
    EXPECT_NE(remade->i_id, goneId);
    EXPECT_FLOAT_EQ(remade->i_x, 33);
    EXPECT_EQ(Var(remade, "score")->val, 4);
    // A variable first set after the save is not part of the loaded state.
    const RValue* madeLater = Var(kept, "madeLater");
    EXPECT_TRUE(madeLater == nullptr || KindOf(*madeLater) == VALUE_UNSET);
}

TEST_F(RollbackStateTest, AKeptInstanceReturnsToTheLayerTheRoomRecordsForIt)
{
    CInstance* kept = Make();
    CLayer* recorded = LayerManager::GetLayerFromID(CurrentRoom, LayerInstance_LayerId(kept));
    ASSERT_NE(recorded, nullptr);
    const Saved s = Save();
    // The instance's own layer id has come to name another layer than the
    // one whose element holds it.
    CLayer* other = LayerManager::AddLayer(CurrentRoom, 50, "Other");
    LayerInstance_SetOnLayer(kept, true, other->id);
    ASSERT_TRUE(LoadState(s));
    // The load goes by the layer whose element holds the instance and not by the id stored on the
    // instance, and the depth follows that layer.
    EXPECT_EQ(LayerInstance_LayerId(kept), recorded->id);
    EXPECT_FLOAT_EQ(kept->i_depth, static_cast<float>(recorded->depth));
}

// The sync test compares checksums, so equal states have to save to equal bytes. Unsetting the
// variables and adding them again in the other order changes how they were created, zeta then
// alpha against alpha then zeta, but not what they hold.
TEST_F(RollbackStateTest, EqualContentGivesEqualBytesWhateverTheOrderOfCreation)
{
    CInstance* p = Make();
    AsObject(p)->AddReal("zeta", 1);
    AsObject(p)->AddReal("alpha", 2);
    const Saved first = Save();
    RValue unset;
    InitUnset(unset);
    AsObject(p)->AddRValue("zeta", &unset, 0);
    AsObject(p)->AddRValue("alpha", &unset, 0);
    AsObject(p)->AddReal("alpha", 2);
    AsObject(p)->AddReal("zeta", 1);
    EXPECT_EQ(Save().bytes, first.bytes);
}

TEST_F(RollbackStateTest, ReferencesOutsideTheManagedSetWarnAndLoadAsUndefined)
{
    CInstance* p = Make();
    CInstance* scenery = Make(kSceneryObject);
    RValue ref = Ref(scenery);
    AsObject(p)->AddRValue("target", &ref, 0);
    p->m_Instflags |= INSTANCE_PERSISTENT;
    RollbackReferenceChecker checker(LiveManagedInstances());
    checker.CheckInstance(p);
    EXPECT_EQ(checker.Warnings(), 1);
    // The warning does not stop the save. After the load the reference is undefined, even though
    // scenery itself is still in the room.
    const Saved s = Save();
    ASSERT_TRUE(LoadState(s));
    EXPECT_EQ(KindOf(*Var(p, "target")), VALUE_UNDEFINED);
}

// A value that cannot be written makes the save return false and name the kind. The section is
// still completed, so a reader can walk it without losing its place.
TEST_F(RollbackStateTest, UnwritableValuesAreNamedAndLeaveAReadableState)
{
    CInstance* p = Make();
    RValue vec;
    vec.v64 = 0;
    vec.flags = 0;
    vec.kind = VALUE_VEC3;
    AsObject(p)->AddRValue("v", &vec, 0);
    std::vector<uint8_t> bytes;
    std::string error;
    // The ids and the count are optional outputs, so null is passed for both.
    EXPECT_FALSE(SaveManagedInstances(bytes, nullptr, nullptr, &error));
    EXPECT_EQ(error, "Can't serialize RValue with kind=4 (vec3).");
    StateReader r{bytes.data(), bytes.size()};
    // Passing -1 means that there is no id list to check against.
    EXPECT_TRUE(ValidateInstanceSection(r, -1, &error)) << error;
}

TEST_F(RollbackStateTest, DamagedSectionsAreRefusedBeforeAnythingChanges)
{
    CInstance* p = Make();
    Make();
    RValue shared;
    NewPlainObject(&shared);
    AsObject(p)->AddRValue("a", &shared, 0);
    AsObject(p)->AddRValue("b", &shared, 0);
    const Saved s = Save();
    // later and the x of 99 are the witnesses: a load that had begun before the damage was found
    // could remove the one or reset the other to 0.
    CInstance* later = Make();
    p->i_x = 99;

    // Every cut of the section.
    for (size_t cut = 0; cut < s.bytes.size(); ++cut) {
        Saved damaged = s;
        damaged.bytes.resize(cut);
        ASSERT_FALSE(LoadState(damaged)) << cut;
    }
    // Targeted damage: an object index, the id list's length.
    const size_t objectIndexAt = 4 + 4;
    Saved badObject = s;
    badObject.bytes[objectIndexAt] = 0x77;
    std::string error;
    EXPECT_FALSE(LoadState(badObject, &error));
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
    Saved shortList = s;
    // Two instances were saved but only one id is left, so the list no longer matches the section.
    shortList.ids.pop_back();
    EXPECT_FALSE(LoadState(shortList, &error));

    EXPECT_NE(InstanceIdMap_Find(later->i_id), nullptr);
    EXPECT_FLOAT_EQ(p->i_x, 99);
    // The undamaged state still loads after the refusals, and x goes from 99 back to the 0 that
    // the instance was made with.
    EXPECT_TRUE(LoadState(s));
    EXPECT_FLOAT_EQ(p->i_x, 0);
}

TEST_F(RollbackStateTest, BadTagsKindsAndIndexesAreNamed)
{
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t ids;
        const char* error;
    };
    // Words are written low byte first, so word(3) gives 03 00 00 00.
    auto word = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // The reference row checks index 3 against 2 ids. An array starts with a one-byte reference
    // kind: 0 introduces a new array, 1 points back to an object already read, and 7 is neither.
    // The last row claims 0x7FFFFFFF elements with no bytes behind them, so the length has to be
    // compared with what is left before elements are read.
    const Case cases[] = {
        {word(VALUE_VEC3), -1, "Invalid RValue in deserialisation."},
        {word(99), -1, "Invalid RValue in deserialisation."},
        {join({word(VALUE_REF), word(3)}), 2, "Instance mapping is enabled but we tried to deserialise an out of range "
                                               "index. 3 is not in [0, 2]."},
        {join({word(VALUE_ARRAY), {7}}), -1, "Invalid ReferenceKind 7 (malformed input?)."},
        {join({word(VALUE_ARRAY), {1}, word(5)}), -1, "RefID 5 has no object (malformed input?)."},
        {join({word(VALUE_OBJECT), word(0), word(6)}), -1, "No idea how to create OBJECT_KIND=6."},
        {join({word(VALUE_ARRAY), {0}, word(0), word(0x7FFFFFFF)}), -1, "does not fit"},
    };
    for (const Case& c : cases) {
        StateReader r{c.bytes.data(), c.bytes.size()};
        std::string error;
        EXPECT_FALSE(ValidateStateValue(r, c.ids, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST_F(RollbackStateTest, PreferencesTravelAsOneEncodedValue)
{
    RValue prefs;
    NewPlainObject(&prefs);
    prefs.pObj->AddString("colour", "red");
    prefs.pObj->AddReal("volume", 0.5);
    PlayerPrefs record;
    ASSERT_TRUE(PrefsFromValue(prefs, &record));
    EXPECT_TRUE(record.set);
    RValue back;
    PrefsToValue(record, &back);
    ASSERT_EQ(KindOf(back), VALUE_OBJECT);
    EXPECT_STREQ(back.pObj->GetPropertyByName("colour")->pRefString->text, "red");
    EXPECT_EQ(back.pObj->GetPropertyByName("volume")->val, 0.5);

    // A record that was never set reads back as undefined, so missing preferences can be told from
    // an empty struct.
    PlayerPrefs empty;
    PrefsToValue(empty, &back);
    EXPECT_EQ(KindOf(back), VALUE_UNDEFINED);

    // 900 characters are more than a record takes. The refusal must leave set false, so that the
    // record is not taken for valid preferences.
    const std::string longText(900, 'x');
    RValue tooLong;
    CreateStringRValue(&tooLong, longText.c_str());
    PlayerPrefs refused;
    EXPECT_FALSE(PrefsFromValue(tooLong, &refused));
    EXPECT_FALSE(refused.set);
    FreeRValue(&tooLong);
    // Cleared so that an error recorded by the refusal does not outlast this test.
    g_RollbackManager.pending_error.clear();
}
TEST_F(RollbackStateTest, CurvesMethodsAndPathsComeBack)
{
    CInstance* p = Make();
    auto* curve = new AnimationCurve();
    curve->name = "fade";
    auto* channel = new AnimationCurveChannel();
    channel->name = "alpha";
    channel->type = ANIMCURVE_BEZIER;
    auto* point = new CurvePoint();
    point->posx = 0.25f;
    point->value = 0.75f;
    point->bezierOutY = -1;
    channel->AppendPoint(point);
    curve->AppendChannel(channel);
    AsObject(p)->AddObject("curve", curve, 0);

    int32_t function = -1;
    ASSERT_TRUE(FindFunctionIndex("step_player", &function));
    RValue owner;
    NewPlainObject(&owner);
    // The method is bound to owner and is then stored inside owner, which makes a cycle between
    // the struct and the method.
    RValue args[2] = {owner, Real(function)};
    RValue method;
    InitUndefined(method);
    F_method(method, nullptr, nullptr, 2, args);
    ASSERT_EQ(KindOf(method), VALUE_OBJECT);
    owner.pObj->AddRValue("act", &method, 0);
    AsObject(p)->AddRValue("owner", &owner, 0);
    p->SetPathIndex(3);
    p->SetPathPosition(0.5f);
    p->SetTimelineSpeed(2);
    const Saved s = Save();

    RValue none;
    // Both variables are dropped before the load, so what is found afterwards must have come from
    // the saved bytes.
    InitUndefined(none);
    AsObject(p)->AddRValue("curve", &none, 0);
    AsObject(p)->AddRValue("owner", &none, 0);
    p->SetPathPosition(0.9f);
    ASSERT_TRUE(LoadState(s));
    ASSERT_EQ(KindOf(*Var(p, "curve")), VALUE_OBJECT);
    ASSERT_EQ(Var(p, "curve")->pObj->objectKind, OBJECT_KIND_ANIMCURVE);
    const auto* loaded = static_cast<const AnimationCurve*>(Var(p, "curve")->pObj);
    EXPECT_EQ(loaded->name, "fade");
    ASSERT_EQ(loaded->channels.size(), 1u);
    EXPECT_EQ(loaded->channels[0]->name, "alpha");
    EXPECT_EQ(loaded->channels[0]->type, ANIMCURVE_BEZIER);
    ASSERT_EQ(loaded->channels[0]->points.size(), 1u);
    EXPECT_FLOAT_EQ(loaded->channels[0]->points[0]->value, 0.75f);
    EXPECT_FLOAT_EQ(loaded->channels[0]->points[0]->bezierOutY, -1);

    ASSERT_EQ(KindOf(*Var(p, "owner")), VALUE_OBJECT);
    ScriptObject* loadedOwner = Var(p, "owner")->pObj;
    const RValue* act = loadedOwner->GetPropertyByName("act");
    ASSERT_EQ(KindOf(*act), VALUE_OBJECT);
    ASSERT_EQ(act->pObj->objectKind, OBJECT_KIND_METHOD);
    // method was kept outside the instance and still holds the original, so its function index
    // serves as the value to compare with.
    EXPECT_EQ(GetMethodFunctionIndex(act), GetMethodFunctionIndex(&method));
    // The binding must lead to the loaded owner. If it stayed on the old struct, the method would
    // act on an object that the instance no longer holds.
    EXPECT_EQ(static_cast<const MethodObject*>(act->pObj)->boundSelf.pObj, loadedOwner);

    // Only the position was changed after the save, from 0.5 to 0.9. The index and the timeline
    // speed check that the load does not disturb values that were already right.
    EXPECT_EQ(p->pPath->i_pathindex, 3);
    EXPECT_FLOAT_EQ(p->pPath->i_pathposition, 0.5f);
    EXPECT_FLOAT_EQ(p->pPath->i_timelinespeed, 2);
}

} // namespace
