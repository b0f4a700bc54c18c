/*
 * Loads shader chunks built in memory and checks the resulting global shader table, then calls the
 * script functions that select shaders and set their uniforms. Call looks a function up by name
 * and runs it, and Raised turns a thrown runtime error into its message. The drawing fixture loads
 * one working and one failed shader, and its tests compare pixels to see which shader and which
 * values were used. The table is shared by all tests, so those that fill it clear it again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/buffer_table.h"
#include "render/d3d_functions.h"
#include "render/light_table.h"
#include "render/render_state_manager.h"
#include "render/shader_builtins.h"
#include "render/shader_table.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "render_fixture.h"
#include "shader_chunk_fixture.h"
#include "value/builtin_function_table.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"

namespace {

using namespace shader_fixture;

// Keeps the terminator. Such plain text in a program's place is what the loader takes as a compile
// error.
std::vector<uint8_t> TextOf(const char* text)
{
    return std::vector<uint8_t>(text, text + std::strlen(text) + 1);
}

// An empty result means that nothing was raised, which lets a table of cases list successful calls
// with "" as their message. Other exception types pass through.
std::string Raised(const std::function<void()>& call)
{
    try {
        call();
    } catch (const HVQESException& e) {
        return e.message;
    }
    return "";
}

TEST(ShaderTableTest, RecordsAreReadInOrderSkippingNullEntries)
{
    // The two words of 99 follow the attributes although bit 31 of the type word is clear. They
    // must be ignored, so the blob sizes stay 0.
    const Record plain{"shader_plain", 0, -1, -1, {"in_Position", "in_Colour"}, {99, 99}};
    // Bit 31 of 0x80000005 announces the extended part and the remaining 5 is the type. After the
    // first extended word come pairs with a size in second place, so the fourth pair gives
    // blobSizes[3] = 14.
    const Record extended{
        "shader_extended", 0x80000005u, -1, -1, {"in_Position"}, {2, 0, 11, 0, 12, 0, 13, 0, 14, 0, 0, 0, 0}};
    const Record vertexFailed{"shader_broken", 1, 0, -1, {}, {}};
    const Record pixelFailed{"shader_broken_pixel", 1, -1, 0, {}, {}};
    // The null entry takes no index: five entries give four shaders, and the extended one is
    // number 1, not 2. The two broken records share one text, placed once as vertex and once as
    // pixel program.
    ShaderChunk chunk({&plain, nullptr, &extended, &vertexFailed, &pixelFailed}, {TextOf("error X3000: bad")});
    std::string error;
    ASSERT_TRUE(chunk.Load(&error)) << error;
    ASSERT_EQ(Shader_Count(), 4);
    EXPECT_EQ(Shader_Find("shader_extended"), 1);
    EXPECT_EQ(Shader_Find("SHADER_EXTENDED"), -1);
    EXPECT_STREQ(Shader_GetName(3), "shader_broken_pixel");
    EXPECT_STREQ(Shader_GetName(-1), "<undefined>");
    EXPECT_STREQ(Shader_GetName(4), "<undefined>");
    EXPECT_FALSE(Shader_Exists(4));

    const GameShader* p = Shader_Get(0);
    ASSERT_EQ(p->attributes.size(), 2u);
    EXPECT_STREQ(p->attributes[1], "in_Colour");
    EXPECT_EQ(p->blobSizes[0], 0u) << "a record without bit 31 has no extended part";
    EXPECT_EQ(p->error, "Invalid shader") << "no programs and no error text";

    const GameShader* e = Shader_Get(1);
    EXPECT_EQ(e->type, 5);
    EXPECT_EQ(e->blobSizes[3], 14u);

    EXPECT_EQ(Shader_Get(2)->error, "error X3000: bad");
    EXPECT_EQ(Shader_Get(2)->errorStage, 0);
    EXPECT_EQ(Shader_Get(3)->errorStage, 1);
    Shader_ClearTable();
}

TEST(ShaderTableTest, DamagedChunksFailTheLoad)
{
    const Record plain{"shader_plain", 0, -1, -1, {"a"}, {}};
    struct Case {
        const char* what;
        std::function<void(ShaderChunk&)> damage;
    };
    const Case cases[] = {
        {"count beyond the chunk", [](ShaderChunk& c) { c.image.Patch(c.payload, 1000); }},
        {"record outside the image", [](ShaderChunk& c) { c.image.Patch(c.payload + 4, 0x7FFFFFF0u); }},
        {"attribute count beyond the image",
         [](ShaderChunk& c) {
             // The first slot of the offset list leads to the record. Its name, type and eight
             // program words take 10 * 4 = 40 bytes, so the attribute count follows at 40.
             // Multiplied by 4 in 32 bits, 0x40000000 becomes 0, so a plain size calculation would
             // miss it.
             uint32_t at;
             std::memcpy(&at, c.image.bytes.data() + c.payload + 4, 4);
             c.image.Patch(at + 40, 0x40000000u);
         }},
        {"name without its terminator",
         [](ShaderChunk& c) {
             uint32_t at;
             std::memcpy(&at, c.image.bytes.data() + c.payload + 4, 4);
             c.image.Patch(at, c.image.Here() - 2);
             c.image.bytes.back() = 'x';
         }},
    };
    for (const Case& test : cases) {
        // The damage is done in place, so each case starts from a fresh, valid chunk.
        ShaderChunk chunk({&plain}, {});
        test.damage(chunk);
        std::string error;
        EXPECT_FALSE(chunk.Load(&error)) << test.what;
        EXPECT_FALSE(error.empty()) << test.what;
        // A failed load must not leave a partly filled table behind.
        EXPECT_EQ(Shader_Count(), 0) << test.what;
    }
}

TRoutine Builtin(const char* name)
{
    int32_t id = -1;
    if (!FindFunctionIndex(name, &id)) return nullptr;
    const char* found;
    TRoutine routine = nullptr;
    int32_t argc;
    GetBuiltinFunction(id, &found, &routine, &argc);
    return routine;
}

// Registers the shader functions on first use and frees the arguments whether the routine returns
// or throws, so callers do not free what they pass. The exception is thrown on for Raised to
// catch.
RValue Call(const char* name, std::vector<RValue> args)
{
    static bool registered = false;
    if (!registered) {
        RegisterShaderFunctions();
        registered = true;
    }
    TRoutine routine = Builtin(name);
    EXPECT_NE(routine, nullptr) << name;
    RValue result;
    // The result is defined before the lookup is acted on, so an unknown name fails the
    // expectation and still returns a valid value.
    InitUndefined(result);
    try {
        if (routine) routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    } catch (...) {
        for (RValue& a : args) FreeRValue(&a);
        throw;
    }
    for (RValue& a : args) FreeRValue(&a);
    return result;
}

RValue Num(double v)
{
    RValue r;
    InitReal(r, v);
    return r;
}

RValue Str(const char* text)
{
    RValue r;
    CreateStringRValue(&r, text);
    return r;
}

// Builds the script array item by item and wraps it in a value. An empty list gives an array of
// length 0, which the error cases use.
RValue Array(const std::vector<double>& values)
{
    RefArray* a = CreateRefArray();
    a->Resize(static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) InitReal(a->items[i], values[i]);
    RValue r;
    CreateArrayRValue(&r, a);
    return r;
}

class ShaderDrawTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (IsSkipped()) return;
        // The numbers are positions in the program list below: 0 and 1 are the working pair and 2
        // is the error text. As the leading null record is skipped, shader_tint is shader 0 and
        // shader_broken is shader 1.
        const Record tinted{"shader_tint", 0, 0, 1, {}, {}};
        const Record broken{"shader_broken", 0, 2, -1, {}, {}};
        chunk = std::make_unique<ShaderChunk>(std::vector<const Record*>{nullptr, &tinted, &broken},
                                              std::vector<std::vector<uint8_t>>{VertexProgram(), PixelProgram(),
                                                                                TextOf("error X1: vertex")});
        std::string error;
        ASSERT_TRUE(chunk->Load(&error)) << error;
        ASSERT_TRUE(Shader_Get(0)->error.empty()) << Shader_Get(0)->error;
    }
    void TearDown() override
    {
        DeviceTest::TearDown();
        Shader_ClearTable();
    }
    // The grey vertex colour differs from every tint used here, so the returned pixel tells
    // whether a shader or the built-in path drew it. The flush is needed before reading.
    uint32_t DrawQuad()
    {
        QueueQuad(0, 0, kScreenWidth, kScreenHeight, 0xFF808080u);
        BatchFlush();
        return PixelAt(10, 10);
    }
    std::unique_ptr<ShaderChunk> chunk;
};

TEST_F(ShaderDrawTest, UniformsSetByTheBuiltInsColourTheDrawing)
{
    EXPECT_EQ(Call("shader_current", {}).val, -1);
    Call("shader_set", {Num(0)});
    EXPECT_EQ(Call("shader_current", {}).val, 0);
    EXPECT_EQ(Call("shader_is_compiled", {Num(0)}).val, 1);
    const double tint = Call("shader_get_uniform", {Num(0), Str("tint")}).val;
    const double useAmbient = Call("shader_get_uniform", {Num(0), Str("useAmbient")}).val;
    ASSERT_GE(tint, 0);
    EXPECT_EQ(Call("shader_get_uniform", {Num(0), Str("missing")}).val, -1);

    Call("shader_set_uniform_f", {Num(tint), Num(1), Num(0), Num(0), Num(1)});
    EXPECT_TRUE(NearColour(DrawQuad(), 0xFF0000FFu));

    Call("shader_set_uniform_f_array", {Num(tint), Array({0, 1, 0, 1})});
    EXPECT_TRUE(NearColour(DrawQuad(), 0xFF00FF00u));

    // Sixteen bytes hold the four floats 0, 0, 1, 1, which as red, green, blue and alpha make
    // opaque blue, 0xFFFF0000 in pixel order.
    const int32_t buffer = CreateBuffer(16, buffer_fixed, 1);
    for (int i = 0; i < 4; ++i) {
        RValue v = Num(i == 2 || i == 3 ? 1.0 : 0.0);
        GetBuffer(buffer)->Poke(4 * i, 8, &v);
    }
    Call("shader_set_uniform_f_buffer", {Num(tint), Num(buffer), Num(0), Num(4)});
    EXPECT_TRUE(NearColour(DrawQuad(), 0xFFFF0000u));
    DeleteBuffer(buffer);

    // The ambient colour reaches the shader when it is applied: the top byte
    // of a colour set as 0xBBGGRR gives alpha 0.
    Call("shader_set_uniform_i", {Num(useAmbient), Num(1)});
    Light_SetAmbient(0x00FF00u);
    // Deselecting and selecting again makes the shader be applied once more, this time with the
    // new ambient colour.
    Call("shader_reset", {});
    EXPECT_EQ(Call("shader_current", {}).val, -1);
    Call("shader_set", {Num(0)});
    // With blending off, the shader's alpha of 0 reaches the target as it is and the green is not
    // blended away.
    RenderStateManager::SetRenderState(12, 0);
    EXPECT_TRUE(NearColour(DrawQuad(), 0x0000FF00u));
    Light_SetAmbient(0xFFFFFFFFu);

    // Without a shader the built-in path draws the vertex colour.
    Call("shader_reset", {});
    EXPECT_TRUE(NearColour(DrawQuad(), 0xFF808080u));
}

TEST_F(ShaderDrawTest, ValuesSetRightAfterSelectionReachTheNewShader)
{
    const double tint = Call("shader_get_uniform", {Num(0), Str("tint")}).val;
    // This notes the shader without applying it. The uniform call below has to apply it first, or
    // the value would miss the new shader.
    Shader_SetPending(Shader_Get(0));
    ASSERT_TRUE(Shader_ChangePending());
    Call("shader_set_uniform_f", {Num(tint), Num(0), Num(0), Num(1), Num(1)});
    EXPECT_FALSE(Shader_ChangePending());
    EXPECT_EQ(g_CurrentShader, Shader_Get(0));
    EXPECT_TRUE(NearColour(DrawQuad(), 0xFFFF0000u));
    Call("shader_reset", {});
}

TEST_F(ShaderDrawTest, ErrorsOfTheBuiltIns)
{
    // Three floats need 12 bytes: the first buffer is one byte short and the second fits exactly,
    // which tests both sides of the limit.
    const int32_t small = CreateBuffer(11, buffer_fixed, 1);
    const int32_t exact = CreateBuffer(12, buffer_fixed, 1);
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    };
    // An empty message marks a call that must succeed. For the matrix array 15 values are too few,
    // while 20 are accepted although they are no multiple of 16.
    const std::vector<Case> cases = {
        {"shader_set", {Num(5)}, "Illegal shader handle"},
        {"shader_get_uniform", {Num(-2), Str("tint")}, "Illegal shader handle"},
        {"shader_get_name", {Num(7)}, "Illegal shader index 7"},
        {"shader_set_uniform_f_array", {Num(0), Num(3)}, "Illegal argument type"},
        {"shader_set_uniform_f_array", {Num(0), Array({})}, "Illegal array count"},
        {"shader_set_uniform_matrix_array", {Num(0), Array(std::vector<double>(15, 1.0))}, "Illegal array count"},
        {"shader_set_uniform_f_buffer", {Num(0), Num(9999), Num(0), Num(1)}, "Illegal Buffer Index 9999"},
        {"shader_set_uniform_f_buffer", {Num(0), Num(exact), Num(-4), Num(1)}, "Illegal Buffer Offset -4"},
        {"shader_set_uniform_f_buffer", {Num(0), Num(small), Num(0), Num(3)},
         "Illegal Buffer Count 3. Trying to read outside of the buffer."},
        {"shader_set_uniform_f_buffer", {Num(0), Num(exact), Num(0), Num(3)}, ""},
        {"shader_set_uniform_matrix_array", {Num(0), Array(std::vector<double>(20, 1.0))}, ""},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args = c.args;
        EXPECT_EQ(Raised([&] { Call(c.name, args); }), c.message) << c.name;
    }
    RValue name = Call("shader_get_name", {Num(0)});
    EXPECT_STREQ(GetStringOrEmpty(&name), "shader_tint");
    FreeRValue(&name);
    EXPECT_EQ(Call("shader_is_compiled", {Num(1)}).val, 0);
    EXPECT_EQ(Call("texture_get_texel_width", {Num(-1)}).val, 1.0);
    DeleteBuffer(small);
    DeleteBuffer(exact);
}

// What the error report sees while a shader's compile error is raised.
std::string g_ReportedContext;

// Runs as the error presenter, while the context is still set. It stores the shader's name and
// stage, with "-" for no shader, and then throws so that control returns to Raised.
void RecordContext(const char* message)
{
    bool vertex = false;
    const char* shader = Shader_CompileErrorContext(&vertex);
    g_ReportedContext = std::string(shader ? shader : "-") + (vertex ? " vertex" : " pixel");
    throw HVQESException(message, nullptr);
}

TEST_F(ShaderDrawTest, ApplyingAFailedShaderNamesItselfWhileItsErrorIsRaised)
{
    SetRuntimeErrorPresenter(RecordContext);
    const std::string message = Raised([] { Shader_Set(1); });
    // Removed before the checks so that errors raised later do not end up in RecordContext.
    SetRuntimeErrorPresenter(nullptr);
    EXPECT_NE(message.find("error X1: vertex"), std::string::npos) << message;
    EXPECT_EQ(g_ReportedContext, "shader_broken vertex");
    bool vertex = false;
    // The context lasts no longer than the raising of the error, even though that was left by an
    // exception.
    EXPECT_EQ(Shader_CompileErrorContext(&vertex), nullptr);
    Shader_Reset();
    EXPECT_EQ(g_CurrentShader, nullptr);
}

} // namespace

namespace {

TEST_F(ShaderDrawTest, TextureValuesOfScriptsAreIdsOrKnownPageEntries)
{
    // Four bytes for each of the 16 x 8 pixels. The texel sizes below follow from these
    // dimensions: 1/16 across and 1/8 down.
    const std::vector<uint8_t> pixels(16 * 8 * 4, 0xFF);
    const int32_t id = GR_Texture_Create(16, 8, pixels.data(), pixels.size());
    ASSERT_GE(id, 0);
    EXPECT_FLOAT_EQ(Call("texture_get_texel_width", {Num(id)}).val, 1.0 / 16);
    EXPECT_FLOAT_EQ(Call("texture_get_texel_height", {Num(id)}).val, 1.0 / 8);
    // A large number is no page entry of the game: it is never read.
    for (const double value : {-1.0, 1e12, static_cast<double>(GR_Texture_Count() + 5)})
        EXPECT_EQ(Call("texture_get_texel_width", {Num(value)}).val, 1.0) << value;
    Call("texture_set_stage", {Num(1), Num(1e12)});
    // These calls have no result to compare; they just have to return for an unknown number, a
    // real id and -1. The -1 comes last, so stage 1 is not left set to the id when the texture is
    // freed.
    Call("texture_set_stage", {Num(1), Num(id)});
    Call("texture_set_stage", {Num(1), Num(-1)});
    GR_Texture_Free(id);
}

} // namespace
