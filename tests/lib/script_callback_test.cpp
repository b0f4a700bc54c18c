// Callback built-ins given script functions: by script index and as method values.
#include "lib/array_builtins.h"
#include "lib/string_builtins.h"
#include "lib/type_builtins.h"
#include "lib_test_support.h"

#include "../vm/vm_program.h"
#include "value/method_object.h"

namespace {

constexpr uint16_t kNoLocals = 4;

// Links four tiny scripts into a program for each test and hands them out as callback values.
class ScriptCallbacks : public LibTest {
protected:
    void SetUp() override
    {
        LibTest::SetUp();
        // The scripts show which arguments a built-in passes: "element" returns the first and
        // "index" the second. "descending" returns the second minus the first, which is positive
        // when the second is larger, so larger values sort to the front.
        program.Add("element", "push.v argument.arg0\nret.v\n", 2, kNoLocals);
        program.Add("index", "push.v argument.arg1\nret.v\n", 2, kNoLocals);
        program.Add("sum", "push.v argument.arg0\npush.v argument.arg1\nadd.v.v\nret.v\n", 3, kNoLocals);
        program.Add("descending", "push.v argument.arg1\npush.v argument.arg0\nsub.v.v\nret.v\n", 2, kNoLocals);
        program.Link();
    }
    Val Script(const char* name)
    {
        // A script's value is 100000 plus its position, so the third one is 100002. An unknown
        // name gives undefined.
        for (int32_t i = 0; i < Script_Main_number; ++i)
            if (std::string(g_ppScripts[i]->name) == name) return Num(100000 + i);
        return Undef();
    }
    TestProgram program;
};

using D = std::vector<double>;

} // namespace

TEST_F(ScriptCallbacks, ScriptIndicesAsCallbacks)
{
    EXPECT_EQ(Numbers(Call(F_array_map, {NumArr({5, 6, 7}), Script("index")})), (D{0, 1, 2}));
    // The script returns the element itself as the verdict, so zeros are dropped.
    EXPECT_EQ(Numbers(Call(F_array_filter, {NumArr({0, 3, 0, 4}), Script("element")})), (D{3, 4}));
    // The third argument is the starting total: 10 + 1 + 2 + 3 = 16.
    EXPECT_EQ(Call(F_array_reduce, {NumArr({1, 2, 3}), Script("sum"), Num(10)}).Real(), 16);
    Val a = NumArr({2, 9, 4});
    // Sorting works in place, so the result is read from the array that was passed in.
    Call(F_array_sort, {a, Script("descending")});
    EXPECT_EQ(Numbers(a), (D{9, 4, 2}));
    EXPECT_EQ(Numbers(Call(F_array_create_ext, {Num(3), Script("element")})), (D{0, 1, 2}));
    // Counted values lent to a script keep their references.
    Val words = Arr({Str("ab"), Str("cd")});
    // Repeating the call on the same array would expose a reference lost in an earlier round.
    for (int round = 0; round < 3; ++round) {
        Val mapped = Call(F_array_map, {words, Script("element")});
        ASSERT_EQ(mapped.Length(), 2);
        EXPECT_EQ(std::string(GetStringOrEmpty(&mapped.At(1))), "cd");
    }
    EXPECT_EQ(std::string(GetStringOrEmpty(&words.At(0))), "ab");
}

TEST_F(ScriptCallbacks, ScriptMethodsAsCallbacks)
{
    Val m = Call(F_method, {Undef(), Script("index")});
    ASSERT_EQ(KindOf(m.v), static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_EQ(Call(F_method_get_index, {m}).Real(), Script("index").Real());
    EXPECT_EQ(Call(F_instanceof, {m}).Text(), "function");
    EXPECT_EQ(Numbers(Call(F_array_map, {NumArr({5, 6}), m})), (D{0, 1}));
    // The array is spread into separate arguments, so "sum" receives 4 and 5.
    EXPECT_EQ(Call(F_method_call, {Call(F_method, {Undef(), Script("sum")}), NumArr({4, 5})}).Real(), 9);
    // Method values of one script share the script's prototype.
    Val again = Call(F_method, {Undef(), Script("index")});
    EXPECT_EQ(static_cast<MethodObject*>(m.v.pObj)->constructorPrototype,
              static_cast<MethodObject*>(again.v.pObj)->constructorPrototype);
}
