/*
 * Checks the script-callable GPU functions by finding them by name in the builtin table and
 * calling them with an array of RValues. A test passes in reals or arrays, then reads the outcome
 * back through another script function or straight from the render state manager's numbered
 * states. Results and argument arrays are collected in the fixture and released after the test, so
 * test bodies free no RValue themselves. Render states and the matrix stack outlive a single test,
 * which is why setup resets both and teardown resets the states again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/math3d.h"
#include "data/ds_common.h"
#include "data/ds_tables.h"
#include "render/d3d_functions.h"
#include "render/gpu_builtins.h"
#include "render/render_state_manager.h"
#include "value/builtin_function_table.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "render_fixture.h"

namespace {

using RS = RenderStateManager;

RValue Num(double d)
{
    RValue v;
    InitReal(v, d);
    return v;
}

// A value that is not an array gives an empty vector, so a size check in a test also catches a
// wrong result type. Items are read through val, which suits arrays of reals only.
std::vector<double> Values(const RValue& v)
{
    std::vector<double> out;
    if (KindOf(v) != VALUE_ARRAY) return out;
    for (int32_t i = 0; i < v.pRefArray->length; ++i) out.push_back(v.pRefArray->items[i].val);
    return out;
}

class GpuBuiltinsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Registers the functions only when the table is absent or does not yet know matrix_get,
        // so a table filled earlier in the same process is not registered twice. index_ merely
        // receives the lookup's result.
        if (!BuiltinFunctions || !FindFunctionIndex("matrix_get", &index_)) RegisterGpuFunctions();
    }
    // The stack is cleared through its own builtin, so SetUpTestSuite must already have registered
    // the functions. The test that counts fifty pushes depends on starting from this cleared
    // stack.
    void SetUp() override
    {
        RS::Reset();
        RS::Flush();
        Call("matrix_stack_clear", {});
    }
    void TearDown() override
    {
        for (RValue& v : kept_) FreeRValue(&v);
        kept_.clear();
        RS::Reset();
        RS::Flush();
    }

    // Hands the result to the caller and also records it in kept_ for TearDown, so the caller must
    // not free it. When the builtin throws, control leaves before push_back and nothing is
    // recorded for that call.
    RValue Call(const char* name, std::vector<RValue> args)
    {
        int32_t index = -1;
        EXPECT_TRUE(FindFunctionIndex(name, &index)) << name;
        RValue result;
        InitUndefined(result);
        CurrentBuiltinName = name;
        BuiltinFunctions[index].function(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        kept_.push_back(result);
        return result;
    }

    // A script array of reals, released at the end of the test.
    RValue Array(const std::vector<double>& values)
    {
        RefArray* a = CreateRefArray();
        a->Resize(static_cast<int32_t>(values.size()));
        for (size_t i = 0; i < values.size(); ++i) InitReal(a->items[i], values[i]);
        RValue v;
        CreateArrayRValue(&v, a);
        kept_.push_back(v);
        return v;
    }

    // Gives the message of the exception the call throws, or an empty string when it returns
    // normally. Comparing with a non-empty message therefore also fails if no error was raised.
    std::string ErrorOf(const char* name, std::vector<RValue> args)
    {
        try {
            Call(name, std::move(args));
        } catch (const HVQESException& e) {
            return e.message;
        }
        return "";
    }

    std::vector<RValue> kept_;
    static int32_t index_;
};

int32_t GpuBuiltinsTest::index_ = -1;

TEST_F(GpuBuiltinsTest, MatrixBuildersMultiplyAndTransformAsRowVectors)
{
    const RValue translate = Call("matrix_build", {Num(10), Num(0), Num(0), Num(0), Num(0), Num(0), Num(1), Num(1), Num(1)});
    const RValue scale = Call("matrix_build", {Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(2), Num(2), Num(2)});
    // The left matrix acts first: x = 1 is moved to 11 and then doubled to 22. The opposite order
    // would give 1 * 2 + 10 = 12, so this value pins the multiplication order.
    const RValue both = Call("matrix_multiply", {translate, scale});
    const std::vector<double> p = Values(Call("matrix_transform_vertex", {both, Num(1), Num(0), Num(0)}));
    ASSERT_EQ(p.size(), 3u);
    EXPECT_DOUBLE_EQ(p[0], 22);

    // A fourth coordinate after the matrix is taken as w and makes the result four values long
    // instead of three.
    const std::vector<double> q = Values(Call("matrix_transform_vertex", {translate, Num(1), Num(2), Num(3), Num(0)}));
    ASSERT_EQ(q.size(), 4u);
    EXPECT_DOUBLE_EQ(q[0], 1) << "w 0 leaves the point untranslated";
    EXPECT_DOUBLE_EQ(q[3], 0);

    // A quarter turn about z: (1, 0, 0) goes to (0, -1, 0) with the negated angle convention.
    const RValue turn = Call("matrix_build", {Num(0), Num(0), Num(0), Num(0), Num(0), Num(90), Num(1), Num(1), Num(1)});
    const std::vector<double> r = Values(Call("matrix_transform_vertex", {turn, Num(1), Num(0), Num(0)}));
    EXPECT_NEAR(r[0], 0, 1e-6);
    EXPECT_NEAR(std::fabs(r[1]), 1, 1e-6);

    EXPECT_EQ(ErrorOf("matrix_multiply", {translate}), "Illegal argument count expected 2 got 1");
    EXPECT_EQ(ErrorOf("matrix_multiply", {translate, Num(1)}), "Illegal argument type expected array");
    EXPECT_EQ(ErrorOf("matrix_multiply", {translate, Array({1, 2, 3})}), "Illegal matrix expected array with 16 elements");
    EXPECT_EQ(ErrorOf("matrix_transform_vertex", {Array({1, 2}), Num(1), Num(2), Num(3)}), "Illegal matrix")
        << "a short array is refused rather than read past its end";
    EXPECT_EQ(ErrorOf("matrix_build_projection_perspective", {Num(0), Num(1), Num(1), Num(10)}),
              "matrix_build_projection_perspective() - can't have width or height of zero");
}

TEST_F(GpuBuiltinsTest, MatrixTypesOutsideViewProjectionAndWorldAreRefused)
{
    // 3 and -1 lie just outside the accepted types at either end; type 2 is shown to work by the
    // last check of this test.
    for (double type : {3.0, -1.0}) EXPECT_EQ(ErrorOf("matrix_get", {Num(type)}), "Illegal matrix type");
    EXPECT_EQ(ErrorOf("matrix_set", {Num(2), Num(5)}), "Illegal argument type, expecting matrix");
    EXPECT_EQ(ErrorOf("matrix_set", {Num(2), Array({1})}), "Illegal matrix");
    EXPECT_EQ(Values(Call("matrix_get", {Num(2)})).size(), 16u);
}

TEST_F(GpuBuiltinsTest, TheScriptMatrixStackHoldsFiftyPushes)
{
    // Pushing with no argument needs no matrix and still uses up one of the fifty places, so the
    // fifty-first push is the one that throws.
    for (int i = 0; i < 50; ++i) Call("matrix_stack_push", {});
    EXPECT_EQ(ErrorOf("matrix_stack_push", {}), "matrix_stack_push() - stack is full");
    Call("matrix_stack_clear", {});
    const RValue scale = Call("matrix_build", {Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(3), Num(3), Num(3)});
    Call("matrix_stack_push", {scale});
    EXPECT_EQ(Call("matrix_stack_is_empty", {}).val, 0);
    EXPECT_DOUBLE_EQ(Values(Call("matrix_stack_top", {}))[0], 3);
    EXPECT_EQ(ErrorOf("matrix_stack_push", {Array({1, 2})}), "matrix_stack_push() - matrix not valid");
    // Only one push has succeeded since the clear, so two pops go further than what was pushed.
    // The stack must still report empty afterwards, and top must give 1 on the diagonal and 0
    // beside it.
    Call("matrix_stack_pop", {});
    Call("matrix_stack_pop", {});
    EXPECT_EQ(Call("matrix_stack_is_empty", {}).val, 1);
    const std::vector<double> top = Values(Call("matrix_stack_top", {}));
    EXPECT_DOUBLE_EQ(top[0], 1);
    EXPECT_DOUBLE_EQ(top[1], 0);
}

TEST_F(GpuBuiltinsTest, BlendModesRoundTripAndSeparateAlphaReadsAsNoMode)
{
    Call("gpu_set_blendmode", {Num(1)});
    EXPECT_EQ(Call("gpu_get_blendmode", {}).val, 1);
    EXPECT_EQ(RS::GetRenderState(7), 2u);
    // Separate colour and alpha factors match no single blend mode, so the getter answers -1 while
    // state 33 records that the separation is on. Setting the pair 1 and 4 next is recognised as
    // mode 3.
    Call("gpu_set_blendmode_ext_sepalpha", {Num(5), Num(6), Num(2), Num(2)});
    EXPECT_EQ(Call("gpu_get_blendmode", {}).val, -1);
    EXPECT_EQ(RS::GetRenderState(33), 1u);
    Call("gpu_set_blendmode_ext", {Array({1, 4})});
    EXPECT_EQ(Call("gpu_get_blendmode", {}).val, 3);
    EXPECT_EQ(ErrorOf("gpu_set_blendmode_ext", {Array({1})}), "gpu_set_blendmode_ext() - invalid array (must be 2 values)");
    // The expected text is split in two because a hex escape takes in every hex digit that follows
    // it. Written in one piece, the a of "alse" would become part of \x0C.
    EXPECT_EQ(ErrorOf("gpu_set_blendenable", {}),
              "gpu_set_blendenable() - wrong number of parameters (takes a single true\x0C" "alse parameter)");
}

TEST_F(GpuBuiltinsTest, FogOffLeavesItsSettingsAndColourWriteTakesFourFlags)
{
    Call("gpu_set_fog", {Num(1), Num(0x0000FF), Num(10), Num(100)});
    // With the first argument 0 only the enable flag changes: start and end stay 10 and 100
    // instead of becoming 0 and 5. The colour reads back with 0xFF in its top byte.
    Call("gpu_set_fog", {Num(0), Num(255), Num(0), Num(5)});
    const std::vector<double> fog = Values(Call("gpu_get_fog", {}));
    ASSERT_EQ(fog.size(), 4u);
    EXPECT_EQ(fog[0], 0);
    EXPECT_EQ(fog[1], static_cast<double>(0xFF0000FFu));
    EXPECT_EQ(fog[2], 10);
    EXPECT_EQ(fog[3], 100);
    EXPECT_EQ(ErrorOf("gpu_set_fog", {Array({1, 2, 3})}), "gpu_set_fog() - invalid array (must be 4 values)");

    // Each flag becomes one bit, lowest first, so 1, 0, 1, 0 gives 1 + 4 = 5. The getter below
    // uses the other spelling of colour and must see the same state.
    Call("gpu_set_colourwriteenable", {Num(1), Num(0), Num(1), Num(0)});
    EXPECT_EQ(RS::GetRenderState(24), 5u);
    EXPECT_EQ(Values(Call("gpu_get_colorwriteenable", {})), (std::vector<double>{1, 0, 1, 0}));
}

TEST_F(GpuBuiltinsTest, SamplerSettersCoverAllStagesOrOneAndAnisotropyIsRangeChecked)
{
    // An out-of-range value is reported on standard output and not thrown, so the capture has to
    // begin before the call. The state keeps its earlier value of 16.
    testing::internal::CaptureStdout();
    Call("gpu_set_tex_max_aniso", {Num(0)});
    EXPECT_NE(testing::internal::GetCapturedStdout().find("value must be between 1 and 16"), std::string::npos);
    EXPECT_EQ(RS::GetSamplerState(3, 8), 16u);
    Call("gpu_set_tex_max_aniso", {Num(4)});
    for (int32_t stage = 0; stage < 8; ++stage) EXPECT_EQ(RS::GetSamplerState(stage, 8), 4u);

    // Functions ending in _ext act on one stage: stage 2 takes -1.5, while the getter without a
    // stage still reads 0.
    Call("gpu_set_tex_mip_bias_ext", {Num(2), Num(-1.5)});
    EXPECT_EQ(Call("gpu_get_tex_mip_bias_ext", {Num(2)}).val, -1.5);
    EXPECT_EQ(Call("gpu_get_tex_mip_bias", {}).val, 0);
    EXPECT_EQ(Call("gpu_get_tex_mip_bias_ext", {Num(9)}).val, -1) << "a stage above 7 leaves the default";

    Call("gpu_set_tex_repeat", {Num(1)});
    EXPECT_EQ(Call("gpu_get_texrepeat", {}).val, 1);
    EXPECT_EQ(RS::GetSamplerState(7, 3), 0u);
    Call("gpu_set_texfilter_ext", {Num(1), Num(0)});
    EXPECT_EQ(Call("gpu_get_tex_filter_ext", {Num(1)}).val, 0);
    EXPECT_EQ(Call("gpu_get_tex_filter_ext", {Num(0)}).val, 1);
    // The messages spell the function name without the inner underscores, although the call uses
    // the form with them.
    EXPECT_EQ(ErrorOf("gpu_set_tex_mip_bias", {}), "gpu_set_texmipbias() - should be passed a single parameter");
    EXPECT_EQ(ErrorOf("gpu_get_tex_max_mip_ext", {}), "gpu_get_texmaxmip_ext() - should take stage index");
}

TEST_F(GpuBuiltinsTest, StateMapsRestoreEveryStateBitForBit)
{
    // 0.1, 1234.567 and 0.3 have no exact binary form, so a detour through rounded text could
    // change their last bits. Comparing the raw 32-bit state words would show that.
    Call("gpu_set_fog", {Num(1), Num(0x123456), Num(0.1), Num(1234.567)});
    Call("gpu_set_tex_min_mip_ext", {Num(6), Num(0.3)});
    Call("gpu_set_cullmode", {Num(2)});
    const double map = Call("gpu_get_state", {}).val;
    const uint32_t fogStart = RS::GetRenderState(17), minMip = RS::GetSamplerState(6, 5);
    // The reset between saving and restoring makes sure that the values compared below come from
    // the map and are not simply left over.
    RS::Reset();
    Call("gpu_set_state", {Num(map)});
    EXPECT_EQ(RS::GetRenderState(17), fogStart);
    EXPECT_EQ(RS::GetSamplerState(6, 5), minMip);
    EXPECT_EQ(RS::GetRenderState(8), 2u);
    EXPECT_EQ(RS::GetRenderState(15), 0xFF123456u);
    EXPECT_EQ(ErrorOf("gpu_set_state", {Num(map + 1000)}), "gpu_set_state() - ds_map index is invalid");
    // The map made by gpu_get_state is not an RValue resource that TearDown releases, so the test
    // destroys it here while holding the data structure lock.
    DsLockGuard lock;
    DsMap_Destroy(static_cast<int32_t>(map));
}

TEST_F(GpuBuiltinsTest, LightsReadBackTheirRecords)
{
    // The direction (0, 0, 2) reads back as (0, 0, -1): scaled to length one and negated. The
    // colour 0xFFFFFF gains a full top byte and becomes 4294967295.
    Call("draw_light_define_direction", {Num(0), Num(0), Num(0), Num(2), Num(16777215)});
    EXPECT_EQ(Values(Call("draw_light_get", {Num(0)})),
              (std::vector<double>{0, 0, 0, 0, -1, 1, 4294967295.0}));
    Call("draw_light_define_point", {Num(3), Num(1), Num(2), Num(3), Num(50), Num(0x0000FF)});
    Call("draw_light_enable", {Num(3), Num(1)});
    EXPECT_EQ(Values(Call("draw_light_get", {Num(3)})),
              (std::vector<double>{1, 1, 1, 2, 3, 50, static_cast<double>(0xFF0000FFu)}));
    EXPECT_EQ(ErrorOf("draw_light_enable", {Num(8), Num(1)}),
              "Light index out of range - must be between 0 and 7 (inclusive)");
    EXPECT_EQ(ErrorOf("draw_light_get", {Num(-1)}), "draw_light_get() - light index out of range");
    // TearDown resets only the render state manager, so the test switches light 3 off itself.
    Call("draw_light_enable", {Num(3), Num(0)});
}

} // namespace
