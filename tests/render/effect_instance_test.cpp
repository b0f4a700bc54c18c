/*
 * Creates effect instances by name and checks their hosts, parameters and events. CreateEffect
 * uses the type description to choose between a FilterHost, which needs a shader in the table, and
 * a struct made by a constructor script. Two stub services stand in for the sprite lookup and the
 * script call, so the results are fixed. Parameter values live as members of the host and are
 * reached through the instance. Services, shader table and type registry are global and are set
 * before each test and cleared after it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "render/effect_filter.h"
#include "render/effect_instance.h"
#include "render/effect_types.h"
#include "render/shader_table.h"
#include "render_fixture.h"
#include "shader_chunk_fixture.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "value/script_object.h"
#include "value/variable_names.h"

namespace {

using namespace shader_fixture;

// Knows a single sprite, index 7; other names give -1, which then becomes the value of a sampler
// parameter, as g_Missing shows.
int32_t FindSprite(const char* name)
{
    return std::strcmp(name, "sprite_noise") == 0 ? 7 : -1;
}

// InitPlainObject takes a value rather than a bare object, so the new object is wrapped first,
// with pointer and kind filled in before the call.
ScriptObject* NewStruct()
{
    RValue v;
    v.pObj = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    v.flags = 0;
    v.kind = VALUE_OBJECT;
    InitPlainObject(&v);
    return v.pObj;
}

// Returning null stands for a script that does not exist, and CreateEffect must pass that on as
// null.
ScriptObject* Construct(const char* script)
{
    return std::strcmp(script, "effect_ripple") == 0 ? NewStruct() : nullptr;
}

// Instances need a shader table only for filters; the shader is the plain
// tint pair of the shader fixture.
class EffectInstanceTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (IsSkipped()) return;
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
        // The services go in before any effect is created, because defaults of type sampler are
        // resolved through findSprite.
        EffectServices services;
        services.findSprite = FindSprite;
        services.constructEffect = Construct;
        Effect_SetServices(services);
        const Record wave{"_filter_wave_shader", 0, 0, 1, {}, {}};
        chunk = std::make_unique<ShaderChunk>(std::vector<const Record*>{&wave},
                                              std::vector<std::vector<uint8_t>>{VertexProgram(), PixelProgram()});
        std::string error;
        ASSERT_TRUE(chunk->Load(&error)) << error;
        // Covers each way a default is stored: a list becomes an array, a single float a real, and
        // int, bool and sampler an int32. Only tint is also a uniform of the shader. The order
        // matters, since parameterHandles is indexed by it.
        EffectsManager::RegisterTypeInfo("_filter_wave", R"({"name":"_filter_wave","type":"filter","parameters":[
            {"name":"tint","type":"float","elements":4,"defaults":[1,0.5,0,1]},
            {"name":"g_Amount","type":"float","elements":1,"default":0.25},
            {"name":"g_Steps","type":"int","elements":1,"default":3},
            {"name":"g_On","type":"bool","elements":1,"default":true},
            {"name":"g_Noise","type":"sampler","elements":1,"default":"sprite_noise"},
            {"name":"g_Missing","type":"sampler","elements":1,"default":"sprite_none"}]})");
    }
    void TearDown() override
    {
        if (IsSkipped()) return;
        Shader_ClearTable();
        EffectsManager::ClearTypes();
        // Removes the stubs, so later tests do not resolve names through them.
        Effect_SetServices({});
    }
    std::unique_ptr<ShaderChunk> chunk;
};

// Reads int32 and real values alike, so that a comparison does not depend on how the number is
// stored. Other kinds are not handled and would be read as a real.
double Number(const RValue* v)
{
    return KindOf(*v) == VALUE_INT32 ? v->v32 : v->val;
}

TEST_F(EffectInstanceTest, AFilterInstanceStartsWithItsDefaults)
{
    EffectInstance* fx = EffectsManager::CreateEffect("_filter_wave");
    ASSERT_NE(fx, nullptr);
    ASSERT_NE(fx->host, nullptr);
    EXPECT_EQ(fx->host->objectKind, OBJECT_KIND_FILTER_HOST);
    auto* host = static_cast<FilterHost*>(fx->host);
    EXPECT_GE(host->parameterHandles[0], 0) << "the tint parameter is a uniform of the shader";
    // A parameter that the shader has no uniform for keeps its slot with handle -1, so later
    // handles still line up with the parameter list.
    EXPECT_EQ(host->parameterHandles[1], -1);

    const RValue* tint = fx->GetParameter("tint");
    ASSERT_EQ(KindOf(*tint), static_cast<uint32_t>(VALUE_ARRAY));
    ASSERT_EQ(tint->pRefArray->length, 4);
    EXPECT_EQ(tint->pRefArray->items[1].val, 0.5);
    EXPECT_EQ(fx->GetParameter("g_Amount")->val, 0.25);
    struct Case {
        const char* name;
        uint32_t kind;
        double value;
    };
    // The bool true is stored as 1. Both samplers go through FindSprite: sprite_noise gives 7 and
    // the unknown sprite_none gives -1.
    const Case cases[] = {
        {"g_Steps", VALUE_INT32, 3}, {"g_On", VALUE_INT32, 1}, {"g_Noise", VALUE_INT32, 7}, {"g_Missing", VALUE_INT32, -1}};
    for (const Case& c : cases) {
        const RValue* v = fx->GetParameter(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(KindOf(*v), c.kind) << c.name;
        EXPECT_EQ(Number(v), c.value) << c.name;
    }
    const RValue* single = fx->GetSingleLayer();
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(Number(single), 0);

    RValue names;
    // The value needs a valid kind before GetParameterNames writes to it, and FreeRValue below
    // releases the array it receives.
    InitReal(names, -1);
    fx->GetParameterNames(&names);
    ASSERT_EQ(KindOf(names), static_cast<uint32_t>(VALUE_ARRAY));
    EXPECT_EQ(names.pRefArray->length, 6);
    FreeRValue(&names);
}

// Setting goes through the list of declared parameters: an undeclared name is refused and creates
// no member. This holds for a single value as well as for a whole struct, whose extra members are
// passed over without making the call fail.
TEST_F(EffectInstanceTest, OnlyParametersCanBeSet)
{
    EffectInstance* fx = EffectsManager::CreateEffect("_filter_wave");
    ASSERT_NE(fx, nullptr);
    RValue v;
    InitReal(v, 2.5);
    EXPECT_FALSE(fx->SetParameter("g_amount", &v)) << "names match with their case";
    EXPECT_EQ(fx->GetParameter("g_amount"), nullptr);
    EXPECT_TRUE(fx->SetParameter("g_Amount", &v));
    EXPECT_EQ(fx->GetParameter("g_Amount")->val, 2.5);

    ScriptObject* values = NewStruct();
    values->AddReal("g_Steps", 9);
    values->AddReal("unrelated", 1);
    EXPECT_TRUE(fx->SetParameters(values));
    EXPECT_EQ(Number(fx->GetParameter("g_Steps")), 9);
    EXPECT_EQ(fx->GetParameter("g_Amount")->val, 2.5) << "parameters the struct lacks keep their values";
    EXPECT_EQ(fx->GetParameter("unrelated"), nullptr);

    // Both numbers are exact in float and double, so they can be compared for equality. With a
    // count of 1 only data[0] is used and a plain real is stored; with a count of 2 an array of
    // two replaces tint's four elements.
    const float data[2] = {0.75f, 0.5f};
    fx->SetParameterData("g_Amount", kParamFloat, 1, data);
    EXPECT_EQ(fx->GetParameter("g_Amount")->val, 0.75);
    fx->SetParameterData("tint", kParamFloat, 2, data);
    EXPECT_EQ(fx->GetParameter("tint")->pRefArray->length, 2);
    // Sampler data is a list of sprite names, not numbers, and each goes through the same lookup
    // as the defaults: g_Missing changes from -1 to 7.
    const char* sprite[1] = {"sprite_noise"};
    fx->SetParameterData("g_Missing", kParamSampler, 1, sprite);
    EXPECT_EQ(Number(fx->GetParameter("g_Missing")), 7);
}

// Creation fails with null for three separate reasons: a filter whose shader is not in the table,
// a type word that is neither kind, and a constructor that returns nothing.
TEST_F(EffectInstanceTest, KindsDecideTheHost)
{
    EXPECT_EQ(EffectsManager::CreateEffect("_filter_none"), nullptr) << "no shader _filter_none_shader";
    EffectsManager::RegisterTypeInfo("_odd", R"({"name":"_odd","type":"neither"})");
    EXPECT_EQ(EffectsManager::CreateEffect("_odd"), nullptr);
    EXPECT_EQ(EffectsManager::CreateEffect("effect_missing"), nullptr) << "no constructor script";

    EffectInstance* ripple = EffectsManager::CreateEffect("effect_ripple");
    ASSERT_NE(ripple, nullptr);
    EXPECT_EQ(ripple->host->objectKind, OBJECT_KIND_STRUCT);
    EXPECT_TRUE(ripple->host->HasOwnPropertyByName("@@Dispose@@"));
    EffectInstance* other = EffectsManager::CreateEffect("effect_ripple");
    // Two instances of one effect must be distinguishable, so each gets its own serial.
    EXPECT_NE(other->serial, ripple->serial);

    RValue value;
    value.pObj = ripple;
    value.flags = 0;
    value.kind = VALUE_OBJECT;
    EXPECT_TRUE(IsEffectInstance(&value));
    EXPECT_EQ(EffectInstance_GetHost(&value), ripple->host);
    // The host is an object too, but it must not pass for the instance that wraps it.
    value.pObj = ripple->host;
    EXPECT_FALSE(IsEffectInstance(&value));
}

TEST_F(EffectInstanceTest, EventsReachTheFilterHostsMembers)
{
    EffectInstance* fx = EffectsManager::CreateEffect("_filter_wave");
    ASSERT_NE(fx, nullptr);
    auto* host = static_cast<FilterHost*>(fx->host);
    FilterHost_CallEvent(host, "step", 0, nullptr);
    EXPECT_GE(host->startTime, 0);
    // A made-up index that was never acquired from the pool; the test needs only a value other
    // than -1 to see cleanup reset it.
    host->tempSurface = 5;
    FilterHost_CallEvent(host, "cleanup", 0, nullptr);
    EXPECT_EQ(host->tempSurface, -1);
    // Neither call has an expectation; they pass by returning. The first name has no member at
    // all, and the second names a member that holds a number instead of something to call.
    FilterHost_CallEvent(host, "no_such_event", 0, nullptr);
    FilterHost_CallEvent(host, "g_Amount", 0, nullptr);
}

} // namespace
