// Effect instances on room layers: made when the run starts, stepped per
// frame, told of room events, reached by the effect and layer-effect
// built-ins, and cleared at game end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../room/builtin_call.h"
#include "game/game_header.h"
#include "render/effect_filter.h"
#include "render/effect_instance.h"
#include "render/effect_types.h"
#include "resource/effect_layers.h"
#include "render/shader_table.h"
#include "resource/resource_registrar.h"
#include "room/layer_manager.h"
#include "room/layer_records.h"
#include "room/room.h"
#include "room/room_table.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/variable_names.h"

namespace {

// An SHDR payload naming one shader without programs: enough for a filter
// type to find its shader.
struct OneShader {
    std::vector<uint8_t> image;
    // Lays out name, record and payload one after the other, with offsets counted from the start
    // of the image. For "_filter_wave_shader" the name takes 20 bytes from offset 8, the record
    // starts at 28 and fills 11 words, and the payload starts at 72 with the count 1 and the
    // record offset 28, 80 bytes in all.
    OneShader(const char* name)
    {
        image.assign(8, 0);
        // Appends one 32-bit word in the machine's own byte order. The size is read before the
        // resize, since that is where the new word goes.
        auto word = [&](uint32_t v) {
            const size_t at = image.size();
            image.resize(at + 4);
            std::memcpy(image.data() + at, &v, 4);
        };
        const uint32_t nameAt = static_cast<uint32_t>(image.size());
        image.insert(image.end(), name, name + std::strlen(name) + 1);
        while (image.size() % 4) image.push_back(0);
        const uint32_t recordAt = static_cast<uint32_t>(image.size());
        word(nameAt);
        // Zero words after the name offset leave the record without programs.
        for (int i = 0; i < 10; ++i) word(0);
        payload = static_cast<uint32_t>(image.size());
        word(1);
        word(recordAt);
    }
    uint32_t payload = 0;
};

// Counts the calls of CountRoomStart. It is global because a plain function pointer carries no
// state, and TearDown resets it for the next test.
int32_t roomStarts = 0;

void CountRoomStart(RValue&, CInstance*, CInstance*, int, RValue*)
{
    ++roomStarts;
}

// Stands in for the script constructor that Effect_SetServices installs. It answers only
// "_effect_count", the type name behind the layer "effect_count", and returns null for other
// names. The struct carries a room_start method, which is how BroadcastEvent reaches the counter.
ScriptObject* ConstructCounter(const char* script)
{
    if (std::strcmp(script, "_effect_count") != 0) return nullptr;
    ScriptObject* o = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    o->AddObject("room_start", CreateFunctionObject(CountRoomStart, 0), RVF_WRITABLE);
    return o;
}

RValue Str(const char* text)
{
    RValue v;
    CreateStringRValue(&v, text);
    return v;
}

// Gives a call its own argument value. For an effect the new value still refers to the same
// object, which the pointer comparison in LayerEffectBuiltIns relies on.
RValue Copy(const RValue& value)
{
    RValue v;
    CopyRValueWhole(&v, &value);
    return v;
}

// The cast is unchecked: call it only for a layer whose effect is a filter, such as wave or
// withData, and not for counter, whose effect comes from a script struct.
FilterHost* HostOf(const CLayer* layer)
{
    return static_cast<FilterHost*>(EffectInstance_GetHost(&layer->effect));
}

// Builds one room with five layers, one per way a layer can get or miss an effect: by filter name,
// by a name without a shader, by an ordinary name, by stored effect data and by a script
// constructor. Instances appear only once a test calls Init or sets an effect itself.
class EffectLayersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
        UseLayerModel = true;
        ClearBuiltinFunctions();
        RegisterResourceFunctions();
        std::string error;
        // The payload length is 8 bytes: the count word and one record offset.
        ASSERT_TRUE(LoadShaders(shader.image.data(), static_cast<uint32_t>(shader.image.size()), shader.payload, 8,
                                &error))
            << error;
        // One scalar and one four-element parameter, so the tests can see both a bare number and
        // an array come back. The type finds its shader by its own name with "_shader" added.
        EffectsManager::RegisterTypeInfo("_filter_wave", R"({"name":"_filter_wave","type":"filter","parameters":[
            {"name":"g_Amount","type":"float","elements":1,"default":0.25},
            {"name":"g_Colour","type":"float","elements":4,"defaults":[1,1,1,1]}]})");
        EffectServices services;
        services.constructEffect = ConstructCounter;
        Effect_SetServices(services);

        room = new CRoom();
        Room_Append(room);
        wave = LayerManager::AddLayer(room, 0, "filter_wave");
        missing = LayerManager::AddLayer(room, 10, "filter_none");
        plain = LayerManager::AddLayer(room, 20, "Background");
        withData = LayerManager::AddLayer(room, 30, "data");
        counter = LayerManager::AddLayer(room, 40, "effect_count");
        // Static storage keeps the name and the value valid for as long as the layer's effect data
        // points at them.
        static char type[] = "_filter_wave";
        static char amount[] = "g_Amount";
        static float value = 0.75f;
        params[0] = {amount, 1, 1, &value};
        info.effectType = type;
        info.paramCount = 1;
        info.params = params;
        info.affectsSingleLayer = true;
        // The layer name "data" matches no effect type, so its instance can come only from this
        // stored record.
        withData->effectInfo = &info;
    }
    void TearDown() override
    {
        // Effects are cleared while the room and its layers still exist, and before the types and
        // shaders they were made from go away.
        EffectsManager::ClearRoomEffects();
        CurrentRoom = nullptr;
        // The record is a member of the fixture, so the layer must let go of it before Room_Free
        // takes the room apart.
        withData->effectInfo = nullptr;
        Room_Free();
        Shader_ClearTable();
        EffectsManager::ClearTypes();
        Effect_SetServices({});
        ClearBuiltinFunctions();
        roomStarts = 0;
    }

    OneShader shader{"_filter_wave_shader"};
    CRoom* room = nullptr;
    CLayer *wave = nullptr, *missing = nullptr, *plain = nullptr, *withData = nullptr, *counter = nullptr;
    LayerEffectParam params[1];
    LayerEffectInfo info;
};

TEST_F(EffectLayersTest, StartingTheRunGivesEffectLayersTheirInstances)
{
    EffectsManager::Init();
    ASSERT_TRUE(IsEffectInstance(&wave->effect));
    EXPECT_FALSE(IsEffectInstance(&missing->effect)) << "no shader _filter_none_shader";
    EXPECT_FALSE(IsEffectInstance(&plain->effect));
    ASSERT_TRUE(IsEffectInstance(&withData->effect));
    ASSERT_TRUE(IsEffectInstance(&counter->effect));
    // The ids stand in layer order, and the two layers without an instance are left out.
    EXPECT_EQ(room->effectLayerIds, (std::vector<int32_t>{wave->id, withData->id, counter->id}));

    auto* waveFx = static_cast<EffectInstance*>(wave->effect.pObj);
    EXPECT_EQ(waveFx->GetParameter("g_Amount")->val, 0.25);
    // A layer that gets its effect by name affects more than itself by default; withData below
    // reads 1 because its record sets affectsSingleLayer.
    EXPECT_EQ(waveFx->GetSingleLayer()->v32, 0);
    auto* dataFx = static_cast<EffectInstance*>(withData->effect.pObj);
    EXPECT_EQ(dataFx->GetParameter("g_Amount")->val, 0.75) << "the layer's stored value wins over the default";
    EXPECT_EQ(dataFx->GetSingleLayer()->v32, 1);

    EffectsManager::Init();
    EXPECT_EQ(wave->effect.pObj, waveFx) << "a second start makes nothing new";

    EffectsManager::ClearRoomEffects();
    // A cleared layer holds undefined, and its id leaves the room's list as well.
    EXPECT_EQ(KindOf(wave->effect), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_TRUE(room->effectLayerIds.empty());
    EffectsManager::Init();
    EXPECT_TRUE(IsEffectInstance(&wave->effect)) << "a restart prepares the effects again";
}

TEST_F(EffectLayersTest, StepsReachVisibleEnabledLayersOncePerInstance)
{
    EffectsManager::Init();
    EffectsManager::Step();
    // A start time of -1 marks a filter that has not been stepped yet. The later checks use it to
    // tell which layers Step passed over.
    EXPECT_EQ(HostOf(wave)->startTime, -1) << "no room is current";

    CurrentRoom = room;
    withData->visible = false;
    // Layer names are matched without regard to case: "FILTER_WAVE" finds "filter_wave", as the
    // query on the next line confirms.
    Call("layer_enable_fx", {Str("FILTER_WAVE"), Num(0)});
    EXPECT_EQ(Call("layer_fx_is_enabled", {Str("filter_wave")}).Real(), 0);
    EffectsManager::Step();
    EXPECT_EQ(HostOf(wave)->startTime, -1) << "its effect is disabled";
    EXPECT_EQ(HostOf(withData)->startTime, -1) << "the layer is invisible";

    Call("layer_enable_fx", {Num(wave->id), Num(1)});
    // The same instance now sits on two visible, enabled layers, wave and plain, so one Step comes
    // across it twice.
    Call("layer_set_fx", {Num(plain->id), Copy(wave->effect)});
    auto* fx = static_cast<EffectInstance*>(wave->effect.pObj);
    // Taken after the layer change and before Step, so a difference can come only from that step.
    const int32_t before = fx->lastStep;
    EffectsManager::Step();
    EXPECT_GE(HostOf(wave)->startTime, 0);
    EXPECT_NE(fx->lastStep, before);

    EffectsManager::BroadcastEvent("room_start");
    EXPECT_EQ(roomStarts, 1);
    // Visibility holds back Step but not broadcasts, so the counter rises to 2 although its layer
    // is hidden.
    counter->visible = false;
    EffectsManager::BroadcastEvent("room_start");
    EXPECT_EQ(roomStarts, 2) << "room events reach invisible layers";
}

TEST_F(EffectLayersTest, EffectBuiltIns)
{
    // fx_create takes the full type name with its leading underscore, whereas layers are named
    // without it.
    Call created("fx_create", {Str("_filter_wave")});
    ASSERT_TRUE(IsEffectInstance(&created.result));
    // An unknown type is an ordinary result, -1; only a wrong argument count or a value that is
    // not an effect raises an error.
    EXPECT_EQ(Call("fx_create", {Str("_filter_nothing")}).Real(), -1);
    EXPECT_EQ(Call("fx_create", {}).error, "fx_create() - wrong number of arguments");

    Call name("fx_get_name", {Copy(created.result)});
    EXPECT_STREQ(GetStringOrEmpty(&name.result), "_filter_wave");
    EXPECT_EQ(Call("fx_get_name", {Num(3)}).error, "fx_get_name() - parameter should be an FX object");

    // One number per element. The second element defaults to 1, so reading back 0 shows that the
    // new values were stored.
    Call("fx_set_parameter", {Copy(created.result), Str("g_Colour"), Num(1), Num(0), Num(0), Num(1)});
    Call colour("fx_get_parameter", {Copy(created.result), Str("g_Colour")});
    ASSERT_EQ(KindOf(colour.result), static_cast<uint32_t>(VALUE_ARRAY));
    EXPECT_EQ(colour.result.pRefArray->length, 4);
    EXPECT_EQ(colour.result.pRefArray->items[1].val, 0);
    // Setting a parameter the type does not have raises no error and adds nothing: reading it back
    // still gives -1.
    Call("fx_set_parameter", {Copy(created.result), Str("g_Other"), Num(1), Num(2), Num(3), Num(4)});
    EXPECT_EQ(Call("fx_get_parameter", {Copy(created.result), Str("g_Other")}).Real(), -1);
    Call("fx_set_parameter", {Copy(created.result), Str("g_Amount"), Num(2)});
    // A parameter with one element comes back as a bare number, not as an array of length 1.
    EXPECT_EQ(Call("fx_get_parameter", {Copy(created.result), Str("g_Amount")}).Real(), 2);

    EXPECT_EQ(Call("fx_get_single_layer", {Copy(created.result)}).Real(), 0);
    Call("fx_set_single_layer", {Copy(created.result), Num(1)});
    EXPECT_EQ(Call("fx_get_single_layer", {Copy(created.result)}).Real(), 1);
    const RValue* flag = static_cast<EffectInstance*>(created.result.pObj)->GetSingleLayer();
    // The script passed a real, yet the flag is stored as a 32-bit integer, which is what lets
    // other tests read it through v32.
    EXPECT_EQ(KindOf(*flag), static_cast<uint32_t>(VALUE_INT32));

    Call names("fx_get_parameter_names", {Copy(created.result)});
    ASSERT_EQ(KindOf(names.result), static_cast<uint32_t>(VALUE_ARRAY));
    EXPECT_EQ(names.result.pRefArray->length, 2);

    // Both results stay alive through the comparison, so differing prototype pointers mean that
    // each call built its own. The parameters are the object's own properties.
    Call first("fx_get_parameters", {Copy(created.result)});
    Call second("fx_get_parameters", {Copy(created.result)});
    ASSERT_EQ(KindOf(first.result), static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_STREQ(first.result.pObj->className, "EffectParameterObject");
    EXPECT_NE(first.result.pObj->prototype, second.result.pObj->prototype);
    EXPECT_TRUE(first.result.pObj->HasOwnPropertyByName("g_Amount"));
}

TEST_F(EffectLayersTest, LayerEffectBuiltIns)
{
    CurrentRoom = room;
    // Neither argument is usable here, and the error is about the effect, not about the missing
    // layer.
    EXPECT_EQ(Call("layer_set_fx", {Num(123456), Num(1)}).error,
              "layer_set_fx() - second parameter should be an FX object");
    // A layer that does not exist reads as enabled.
    EXPECT_EQ(Call("layer_fx_is_enabled", {Num(123456)}).Real(), 1);

    Call fx("fx_create", {Str("_filter_wave")});
    // Init is not called in this test, so the room's list holds only what these calls add. Both
    // spellings name the layer "Background".
    Call("layer_set_fx", {Str("BACKGROUND"), Copy(fx.result)});
    Call("layer_set_fx", {Str("background"), Copy(fx.result)});
    EXPECT_EQ(room->effectLayerIds, std::vector<int32_t>{plain->id}) << "listed once";
    Call got("layer_get_fx", {Num(plain->id)});
    // The layer hands back the very object that was set, not a duplicate.
    EXPECT_EQ(got.result.pObj, fx.result.pObj);

    Call("layer_clear_fx", {Num(plain->id)});
    // Clearing undoes both halves of layer_set_fx: the layer's effect and its entry in the room's
    // list.
    EXPECT_EQ(Call("layer_get_fx", {Num(plain->id)}).Real(), -1);
    EXPECT_TRUE(room->effectLayerIds.empty());
}

} // namespace
