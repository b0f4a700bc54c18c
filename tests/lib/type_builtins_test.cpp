/*
 * Calls the type, weak-reference and method built-ins directly and checks the kind of each answer
 * as well as its value, since some answer with a real and others with a bool or undefined. To see
 * what method_call passes on, the fixture adds two probe functions to the built-in table: one logs
 * its arguments in g_args, the other its self pointer in g_selves. The tests find the probes again
 * by name and hand their indices to method and method_call. SetUp empties g_args before every
 * test, but g_selves is cleared by the test that uses it.
 */
#include "lib/type_builtins.h"
#include "lib_test_support.h"

#include "value/method_object.h"
#include "value/script_object.h"

#include <cmath>
#include <vector>

namespace {

// One inner vector per call, in call order, so a call with no arguments still leaves an empty
// entry behind.
std::vector<std::vector<double>> g_args;

void RecordArgs(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    std::vector<double> call;
    // The number field is read without looking at the kind, so the probe suits calls whose
    // arguments are reals.
    for (int i = 0; i < argc; ++i) call.push_back(args[i].val);
    g_args.push_back(call);
    InitReal(result, argc);
}

// Kept as void* so that self, which arrives as a CInstance*, can be compared with the address of a
// ScriptObject.
std::vector<void*> g_selves;

void SelfProbe(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    g_selves.push_back(self);
    InitUndefined(result);
}

// Builds a struct value by hand so that a test can choose its class name and prototype. Both are
// assigned after InitPlainObject and so replace whatever it set; a null argument leaves that setup
// alone.
Val Struct(const char* className = nullptr, ScriptObject* prototype = nullptr)
{
    Val v;
    ScriptObject* o = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    v.v.pObj = o;
    v.v.flags = 0;
    v.v.kind = VALUE_OBJECT;
    InitPlainObject(&v.v);
    if (className) o->className = className;
    if (prototype) o->prototype = prototype;
    return v;
}

class TypeBuiltins : public LibTest {
protected:
    void SetUp() override
    {
        LibTest::SetUp();
        // A negative index means the name is not in the table yet. The probes are added together,
        // so looking up one name is enough to avoid adding either twice. The -1 leaves the
        // argument count open: test_record_args is called below with three, two and no arguments.
        if (FunctionIndex("test_record_args") < 0) {
            AddBuiltinFunction("test_record_args", RecordArgs, -1);
            AddBuiltinFunction("test_self_probe", SelfProbe, 0);
        }
        g_args.clear();
    }
};

} // namespace

TEST_F(TypeBuiltins, PredicatesCompareKinds)
{
    // Rows come in near pairs: an int32 is numeric but not real, a bool is numeric but the number
    // 1 is no bool, and a numeric string is not numeric.
    struct { TRoutine f; Val v; double expected; } cases[] = {
        {F_is_real, I32(1), 0}, {F_is_numeric, I32(1), 1}, {F_is_numeric, Bool(true), 1},
        {F_is_numeric, Str("5"), 0}, {F_is_real, Num(1), 1}, {F_is_string, Str(""), 1},
        {F_is_array, NumArr({}), 1}, {F_is_undefined, Undef(), 1}, {F_is_int64, I64(1), 1},
        {F_is_bool, Num(1), 0}, {F_is_struct, Struct(), 1}, {F_is_method, Struct(), 0},
        {F_is_nan, Str("abc"), 0}, {F_is_nan, Num(std::nan("")), 1},
        {F_is_infinity, Num(-INFINITY), 1}, {F_is_infinity, Arr({}), 0},
    };
    for (auto& c : cases) {
        Val r = Call(c.f, {c.v});
        EXPECT_EQ(KindOf(r.v), static_cast<uint32_t>(VALUE_REAL));
        EXPECT_EQ(r.Real(), c.expected) << KindOf(c.v.v);
    }
    // Arguments of an unsuitable kind, such as an array given to is_infinity, must answer 0
    // without raising an error.
    EXPECT_FALSE(RuntimeErrorRaised);

    Val matrix = NumArr({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    EXPECT_EQ(Call(F_is_matrix, {matrix}).Real(), 1);
    // The length of 16 is right, but one bool spoils the matrix, although is_numeric accepts a
    // bool by itself.
    Val withBool = Arr({Num(1), Num(2), Num(3), Num(4), Num(5), Num(6), Num(7), Num(8), Num(9), Num(10), Num(11),
                        Num(12), Num(13), Num(14), Num(15), Bool(true)});
    EXPECT_EQ(Call(F_is_matrix, {withBool}).Real(), 0);
    EXPECT_EQ(Call(F_is_matrix, {NumArr({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})}).Real(), 0);
}

TEST_F(TypeBuiltins, TypeofAndInstanceof)
{
    EXPECT_EQ(Call(F_typeof, {I64(1)}).Text(), "int64");
    EXPECT_EQ(Call(F_typeof, {Bool(true)}).Text(), "bool");
    EXPECT_EQ(Call(F_typeof, {Struct()}).Text(), "struct");
    Val unset;
    InitUnset(unset.v);
    EXPECT_EQ(CallError(F_typeof, {unset}), "typeof : argument is unset");

    // The "qes_Script_" prefix is dropped from a class name, and a numbered "___struct___" name is
    // reported as plain "struct".
    EXPECT_EQ(Call(F_instanceof, {Struct("qes_Script_Player")}).Text(), "Player");
    EXPECT_EQ(Call(F_instanceof, {Struct("___struct___12")}).Text(), "struct");
    EXPECT_EQ(KindOf(Call(F_instanceof, {Num(3)}).v), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(CallError(F_instanceof, {Num(1), Num(2)}), "too many arguments to instanceof");

    // is_instanceof walks the prototypes above the struct, comparing class names.
    Val protoA = Struct("test_record_args");
    Val protoB = Struct("Other", protoA.v.pObj);
    Val instance = Struct("Ignored", protoB.v.pObj);
    // The constructor is passed as a function index, and the name registered under that index is
    // what the class names are compared with.
    const Val ctor = Num(FunctionIndex("test_record_args"));
    // The walk goes from instance to protoB ("Other") and then to protoA, whose name matches.
    EXPECT_EQ(Call(F_is_instanceof, {instance, ctor}).Real(), 1);
    // protoA carries the name itself, but the struct's own class name does not count.
    EXPECT_EQ(Call(F_is_instanceof, {protoA, ctor}).Real(), 0);
    EXPECT_EQ(Call(F_is_instanceof, {instance, Num(FunctionIndex("typeof"))}).Real(), 0);
}

TEST_F(TypeBuiltins, WeakReferences)
{
    Val target = Struct();
    Val w = Call(F_weak_ref_create, {target});
    EXPECT_EQ(Call(F_instanceof, {w}).Text(), "weakref");
    Val alive = Call(F_weak_ref_alive, {w});
    EXPECT_EQ(KindOf(alive.v), static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(alive.Real(), 1);
    Val other = Call(F_weak_ref_create, {Struct()});
    // A struct that is no weak reference gives undefined, which differs from the false of a dead
    // one.
    EXPECT_EQ(KindOf(Call(F_weak_ref_alive, {Struct()}).v), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(CallError(F_weak_ref_create, {Num(1)}), "invalid argument passed to weak_ref_create");
    EXPECT_EQ(CallError(F_weak_ref_create, {}), "incorrect number of arguments to weak_ref_create");

    // The collector clears weak references when their target goes.
    Val dying = Struct();
    Val dead = Call(F_weak_ref_create, {dying});
    // Clearing by hand puts the reference in its dead state without running a collection; the
    // struct itself still exists here.
    dying.v.pObj->ClearWeakRefs();
    EXPECT_EQ(Call(F_weak_ref_alive, {dead}).Real(), 0);
    EXPECT_EQ(Call(F_weak_ref_any_alive, {Arr({dead, w})}).Real(), 1);
    EXPECT_EQ(Call(F_weak_ref_any_alive, {Arr({dead})}).Real(), 0);
    // One entry that is not a weak reference makes the answer undefined, even though w is alive.
    EXPECT_EQ(KindOf(Call(F_weak_ref_any_alive, {Arr({w, Num(1)})}).v), static_cast<uint32_t>(VALUE_UNDEFINED));
    // Start index 5 lies beyond the three entries, which gives undefined, whereas an empty array
    // is an error.
    EXPECT_EQ(KindOf(Call(F_weak_ref_any_alive, {Arr({w, w, w}), Num(5)}).v), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(CallError(F_weak_ref_any_alive, {Arr({})}), "array passed to weak_ref_any_alive is invalid");
    EXPECT_EQ(CallError(F_weak_ref_any_alive, {Num(1)}), "first argument to weak_ref_any_alive is not an array");
}

TEST_F(TypeBuiltins, MethodsOfBuiltinsAndMethodCall)
{
    const int32_t index = FunctionIndex("method");
    Val m = Call(F_method, {Undef(), Num(index)});
    ASSERT_EQ(KindOf(m.v), static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_EQ(Call(F_is_method, {m}).Real(), 1);
    EXPECT_EQ(Call(F_is_struct, {m}).Real(), 1);
    EXPECT_EQ(Call(F_typeof, {m}).Text(), "method");
    EXPECT_EQ(Call(F_method_get_index, {m}).Real(), index);
    // A method's length is the argument count its function was registered with: 2 here, and -1 for
    // method_call below.
    EXPECT_EQ(m.v.pObj->GetPropertyByName("length")->val, 2);
    EXPECT_EQ(KindOf(Call(F_method_get_self, {m}).v), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(KindOf(Call(F_method_get_index, {Struct()}).v), static_cast<uint32_t>(VALUE_UNDEFINED));
    Val callAll = Call(F_method, {Undef(), Num(FunctionIndex("method_call"))});
    EXPECT_EQ(callAll.v.pObj->GetPropertyByName("length")->val, -1);

    Val bound = Struct();
    Val b = Call(F_method, {bound, Num(index)});
    Val self = Call(F_method_get_self, {b});
    EXPECT_EQ(self.v.pObj, bound.v.pObj);
    // A bound method passes its self to the function it wraps.
    Val selfProbe = Call(F_method, {bound, Num(FunctionIndex("test_self_probe"))});
    g_selves.clear();
    Call(F_method_call, {selfProbe, NumArr({})});
    EXPECT_EQ(g_selves, (std::vector<void*>{bound.v.pObj}));
    EXPECT_EQ(CallError(F_method, {Num(123456), Num(index)}), "Unable to find instance for id 123456");
    EXPECT_EQ(KindOf(Call(F_method, {Num(-16), Num(index)}).v), static_cast<uint32_t>(VALUE_OBJECT));
    // Bit 24 set on top of the index must not stop the function from being found.
    EXPECT_EQ(KindOf(Call(F_method, {Undef(), Num(index | (1 << 24)) }).v), static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_EQ(KindOf(Call(F_method, {Undef(), Num(999999)}).v), static_cast<uint32_t>(VALUE_UNDEFINED));

    const Val f = Num(FunctionIndex("test_record_args"));
    Val list = NumArr({10, 20, 30});
    Call(F_method_call, {f, list});
    Call(F_method_call, {f, list, Num(1)});
    // Offset -1 counts from the end and picks 30; count -2 then takes two entries backwards,
    // giving {30, 20}.
    Call(F_method_call, {f, list, Num(-1), Num(-2)});
    // Offsets outside the list, 5 and -10 for three entries, still make the call but pass no
    // arguments.
    Call(F_method_call, {f, list, Num(5)});
    Call(F_method_call, {f, list, Num(-10)});
    EXPECT_EQ(g_args, (std::vector<std::vector<double>>{{10, 20, 30}, {20, 30}, {30, 20}, {}, {}}));
    EXPECT_EQ(CallError(F_method_call, {f, Num(1)}), "method_call : argument 1 must be an array");
    // A built-in called with fewer arguments than it reads sees undefined, not stray memory.
    const std::string error = CallError(F_method_call, {Num(FunctionIndex("string_copy")), Arr({Str("abc")})});
    EXPECT_NE(error.find("argument 2 incorrect type (undefined) expecting a Number (HVKI32)"), std::string::npos);
}
