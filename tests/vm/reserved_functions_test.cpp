// The reserved internal functions: literals, typeof, instanceof, construction
// of script constructors with their prototypes and statics, accessor objects,
// and the test-script names.
#include <string>

#include "core/debug_console.h"
#include "exception_program.h"
#include "value/method_object.h"
#include "value/ref_array.h"
#include "vm/code.h"

namespace {

// Calls the reserved functions straight from the table of built-ins, without bytecode, except
// where construction needs a running program.
class ReservedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureExceptionEnvironment();
    // Made once and kept for the tests that follow, since nothing here frees it. Members that a
    // test leaves on the global object are still there for the next one.
    if (!GlobalObject) {
      GlobalObject = AllocScriptObject(4, VALUE_UNSET, OBJECT_KIND_STRUCT);
      GlobalObject->className = "global";
    }
  }

  // Calls a reserved function by name with the given arguments; returns the error text.
  std::string Call(const char* name, RValue* result, std::vector<RValue> args = {}, ScriptObject* self = nullptr) {
    int32_t id = -1;
    // An unknown name comes back as error text, so a test expecting "" fails with the name in its
    // message.
    if (!FindFunctionIndex(name, &id)) return std::string("missing ") + name;
    std::string error;
    try {
      BuiltinFunctions[id].function(*result, AsInstance(self), AsInstance(self), int(args.size()), args.data());
    } catch (const HVQESException& e) {
      error = e.message;
    }
    // Strings are freed here whether or not the call threw. A test therefore does not free what it
    // passes with Str, and must not use such a value again after the call. Objects and arrays are
    // left alone.
    for (RValue& a : args)
      if (KindOf(a) == VALUE_STRING) FreeRValue(&a);
    return error;
  }
};

RValue Num(double d) {
  RValue v;
  InitReal(v, d);
  return v;
}

RValue Str(const char* text) {
  RValue v;
  CreateStringRValue(&v, text);
  return v;
}

// The functions must take 27 consecutive ids in exactly this order, because each is looked for at
// the first one's id plus its position. Adding one in the middle shifts all that follow.
TEST_F(ReservedTest, RegisteredInOrderWithTheirArgumentCounts) {
  const char* names[] = {"@@NewQESObject@@", "@@NewQESArray@@", "@@This@@", "@@Global@@", "@@try_hook@@",
                         "@@try_unhook@@", "@@throw@@", "@@finish_catch@@", "@@finish_finally@@", "$PRINT", "$FAIL",
                         "$ERROR", "ERROR", "testFailed", "@@typeof@@", "@@new@@", "@@delete@@",
                         "exception_unhandled_handler", "@@instanceof@@", "@@Null@@", "@@NullObject@@", "@@Other@@",
                         "@@GetInstance@@", "@@GlobalScope@@", "@@NewObject@@", "@@NewProperty@@", "@@CopyStatic@@"};
  int32_t first = -1;
  ASSERT_TRUE(FindFunctionIndex(names[0], &first));
  for (int i = 0; i < 27; ++i) {
    EXPECT_STREQ(BuiltinFunctions[first + i].name, names[i]);
  }
  // Position 4 is @@try_hook@@ and position 18 is @@instanceof@@, counted from 0 in the list
  // above.
  EXPECT_EQ(BuiltinFunctions[first + 4].argCount, 2);
  EXPECT_EQ(BuiltinFunctions[first + 18].argCount, 2);
}

TEST_F(ReservedTest, ArrayAndStructLiterals) {
  RValue r;
  InitUndefined(r);
  ASSERT_EQ(Call("@@NewQESArray@@", &r), "");
  ASSERT_EQ(KindOf(r), VALUE_ARRAY);
  EXPECT_EQ(r.pRefArray->length, 0);
  FreeRValue(&r);
  InitUndefined(r);
  ASSERT_EQ(Call("@@NewQESArray@@", &r, {Num(1), Str("two"), Num(3)}), "");
  EXPECT_EQ(TextOf(r), "[ 1,\"two\",3 ]");
  FreeRValue(&r);

  InitUndefined(r);
  ASSERT_EQ(Call("@@NewObject@@", &r), "");
  ASSERT_EQ(KindOf(r), VALUE_OBJECT);
  EXPECT_STREQ(r.pObj->className, "Object");
  EXPECT_EQ(r.pObj->prototype, nullptr);
  InitUndefined(r);
  // The arguments are taken in pairs of name and value: "a" with 1, then "b" with "x". Call has
  // freed its strings by the time b is read, so the struct must hold the text on its own.
  ASSERT_EQ(Call("@@NewObject@@", &r, {Str("a"), Num(1), Str("b"), Str("x")}), "");
  RValue a = MemberOf(r, "a");
  RValue b = MemberOf(r, "b");
  EXPECT_EQ(a.val, 1.0);
  EXPECT_EQ(TextOf(b), "x");
  RValue own;
  JS_GetOwnProperty(r.pObj, &own, "a");
  EXPECT_EQ(own.flags & 7, 7u) << "struct literal members are enumerable, configurable and writable";
  FreeRValue(&b);
}

TEST_F(ReservedTest, TypeOfTable) {
  RValue method;
  method.pObj = CreateFunctionObject(nullptr, 0);
  method.kind = VALUE_OBJECT;
  method.flags = 0;
  RValue array;
  InitUndefined(array);
  Call("@@NewQESArray@@", &array);
  RValue object;
  NewPlainObject(&object);
  RValue null, boolean, undefined, unset, i64;
  InitNull(null);
  InitBool(boolean, true);
  InitUndefined(undefined);
  InitUnset(unset);
  InitInt64(i64, 5);
  // Call frees the string in the third row, so each row can be used only once.
  const struct {
    RValue value;
    const char* type;
  } cases[] = {{Num(1), "number"}, {i64, "number"}, {Str("s"), "string"}, {undefined, "undefined"},
               {unset, "undefined"}, {method, "function"}, {object, "object"}, {null, "object"},
               {boolean, "boolean"}, {array, "[[unknown]]"}};
  for (const auto& c : cases) {
    RValue r;
    InitUndefined(r);
    ASSERT_EQ(Call("@@typeof@@", &r, {c.value}), "");
    EXPECT_EQ(TextOf(r), c.type);
    FreeRValue(&r);
  }
}

TEST_F(ReservedTest, InstanceOfWalksThePrototypeChainAndReportsMisuse) {
  RValue ctor;
  NewFunctionObject(&ctor);
  RValue proto;
  NewPlainObject(&proto);
  // Member 0 of a function object holds its prototype. That is the object @@instanceof@@ looks for
  // along the instance's chain.
  RValue* slot0 = ctor.pObj->GetOrCreateProperty(0);
  *slot0 = proto;
  RValue middle, instance, stranger;
  NewPlainObject(&middle);
  NewPlainObject(&instance);
  NewPlainObject(&stranger);
  // Puts proto two steps away, instance to middle to proto, so a check of the direct prototype
  // alone would not find it.
  middle.pObj->prototype = proto.pObj;
  instance.pObj->prototype = middle.pObj;

  RValue r;
  InitUndefined(r);
  // The constructor is the first argument and the value to test the second, the reverse of the
  // order in a written instanceof expression.
  ASSERT_EQ(Call("@@instanceof@@", &r, {ctor, instance}), "");
  EXPECT_EQ(KindOf(r), VALUE_BOOL);
  EXPECT_EQ(r.val, 1.0);
  ASSERT_EQ(Call("@@instanceof@@", &r, {ctor, stranger}), "");
  EXPECT_EQ(r.val, 0.0);
  ASSERT_EQ(Call("@@instanceof@@", &r, {ctor, Num(3)}), "");
  EXPECT_EQ(r.val, 0.0) << "a value that is not an object is no instance";

  EXPECT_EQ(Call("@@instanceof@@", &r, {Num(1), instance}),
            "Trying to look for instances of something which isn't an object");
  // The misuse checks are told apart by their texts: a plain object ends in (2), a method without
  // the hook in (1), and a function whose member 0 was never set gets the message about the
  // left-hand side.
  EXPECT_EQ(Call("@@instanceof@@", &r, {stranger, instance}),
            "Trying to find instances of something which isn't a function (2)");
  // A method made for a script (as the `method` built-in makes it) has no has-instance hook.
  RValue plainMethod;
  plainMethod.pObj = new MethodObject();
  plainMethod.kind = VALUE_OBJECT;
  EXPECT_EQ(Call("@@instanceof@@", &r, {plainMethod, instance}),
            "Trying to find instances of something which isn't a function (1)");
  RValue noProto;
  NewFunctionObject(&noProto);
  EXPECT_EQ(Call("@@instanceof@@", &r, {noProto, instance}), "Left-hand side of instanceof is not an object");
}

TEST_F(ReservedTest, ConstructorsGetTheirPrototypeAndStatics) {
  TestProgram p;
  p.Add("qes_Script_Point", "push.v argument.arg0\npop.v.v self.px\npush.d 2\nconv.d.v\npop.v.v self.py\n", 1);
  p.Add("qes_Script_Plain", "push.d 1\nconv.d.v\nret.v\n");
  // The script id is pushed last and so becomes argument 0 of @@NewQESObject@@. The 5 pushed
  // before it is left over for the constructor, which reads it as arg0. Ids are 100000 plus the
  // script's index, so 100001 in the next script names qes_Script_Plain.
  p.Add("make", "push.d 5\nconv.d.v\npush.i 100000\nconv.i.v\ncall.i @@NewQESObject@@ 2\nret.v\n");
  p.Add("makePlain", "push.i 100001\nconv.i.v\ncall.i @@NewQESObject@@ 1\nret.v\n");
  p.Link();
  // The top bit of codeIndex marks a script as a constructor. It can be set only after Link has
  // made the script, and qes_Script_Plain goes without it so that makePlain fails at the end of
  // the test.
  g_ppScripts[0]->codeIndex |= 0x80000000u;

  RValue made = RunScript(p, "make");
  ASSERT_EQ(KindOf(made), VALUE_OBJECT);
  EXPECT_STREQ(made.pObj->className, "qes_Script_Point");
  const RValue* px = made.pObj->FindOwnProperty(p.VarId("px"));
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(px->val, 5.0) << "the constructor ran with the new object as self and the remaining arguments";
  ScriptObject* proto = made.pObj->prototype;
  ASSERT_NE(proto, nullptr);
  EXPECT_STREQ(proto->className, "qes_Script_Point");

  RValue global;
  // The member name is the script's name without its qes_Script_ prefix.
  JS_GetOwnProperty(GlobalObject, &global, "Point");
  ASSERT_TRUE(IsMethodValue(&global)) << "the constructor method is kept on the global object under its bare name";
  RValue again = RunScript(p, "make");
  EXPECT_EQ(again.pObj->prototype, proto) << "later constructions share the prototype";

  // The prototype is the constructor's static struct. @@CopyStatic@@ links
  // another script's statics (a parent's) behind it, making them on first
  // use; its own are never linked behind themselves.
  EXPECT_EQ(g_ppScripts[0]->code->m_pStatic, proto);
  // Nothing has constructed or copied from script 1 yet, so the statics found further down were
  // made by @@CopyStatic@@ itself.
  ASSERT_EQ(g_ppScripts[1]->code->m_pStatic, nullptr);
  RValue r;
  InitUndefined(r);
  // The function works on the prototype of the self it is given. Passing made therefore changes
  // proto, and the result shows in proto->prototype.
  ASSERT_EQ(Call("@@CopyStatic@@", &r, {Num(100000)}, made.pObj), "");
  EXPECT_EQ(proto->prototype, nullptr) << "the constructor's own statics are the prototype already";
  ASSERT_EQ(Call("@@CopyStatic@@", &r, {Num(100001)}, made.pObj), "");
  ScriptObject* statics = g_ppScripts[1]->code->m_pStatic;
  ASSERT_NE(statics, nullptr);
  EXPECT_EQ(proto->prototype, statics);
  ASSERT_EQ(Call("@@CopyStatic@@", &r, {Num(1)}, made.pObj), "") << "a script index is taken as well";
  EXPECT_EQ(proto->prototype, statics) << "the same statics are linked again";
  // 100099 would be script 99, while the program has only scripts 0 to 3.
  ASSERT_EQ(Call("@@CopyStatic@@", &r, {Num(100099)}, made.pObj), "") << "an id that names no script does nothing";
  EXPECT_EQ(proto->prototype, statics);

  std::string error;
  RunScript(p, "makePlain", &error);
  EXPECT_EQ(error, "target function for 'new' must be a constructor");
}

TEST_F(ReservedTest, NewPropertyMakesAnAccessorWithGetterFirst) {
  RValue getter, setter;
  getter.pObj = CreateFunctionObject(nullptr, 0);
  getter.kind = VALUE_OBJECT;
  setter.pObj = CreateFunctionObject(nullptr, 0);
  setter.kind = VALUE_OBJECT;
  RValue r;
  InitUndefined(r);
  // The setter is passed first and the getter second, but they are stored the other way round:
  // getter in member 0, setter in member 1.
  ASSERT_EQ(Call("@@NewProperty@@", &r, {setter, getter}), "");
  ASSERT_TRUE(IsAccessorProperty(&r));
  EXPECT_EQ(r.pObj->FindOwnProperty(0)->pObj, getter.pObj);
  EXPECT_EQ(r.pObj->FindOwnProperty(1)->pObj, setter.pObj);
  EXPECT_EQ(KindOf(*r.pObj->FindOwnProperty(0)), VALUE_ACCESSOR);
}

TEST_F(ReservedTest, TestScriptNamesReportTextsUnformatted) {
  RValue r;
  InitUndefined(r);
  // The text holds percent signs on purpose: used as a format string, it would not come back
  // unchanged.
  for (const char* name : {"$FAIL", "$ERROR", "ERROR", "testFailed"})
    EXPECT_EQ(Call(name, &r, {Str("100% %s wrong")}), "100% %s wrong") << name;
  RValue v = Str("left as is");
  ASSERT_EQ(Call("@@delete@@", &r, {v}), "");
  EXPECT_EQ(KindOf(r), VALUE_UNDEFINED);
  InitUndefined(r);
  EXPECT_EQ(Call("@@new@@", &r, {Num(1)}), "Trying to construct something which isn't an object");
  RValue plain;
  NewPlainObject(&plain);
  // Each call to @@new@@ gets one step further: a number is no object, a plain object is no
  // function, and the last is a function without a constructor.
  EXPECT_EQ(Call("@@new@@", &r, {plain}), "Trying to construct something that isn't a function");
  RValue noHook;
  noHook.pObj = CreateFunctionObject(nullptr, 0);
  noHook.kind = VALUE_OBJECT;
  EXPECT_EQ(Call("@@new@@", &r, {noHook}), "Trying to construct something that does not have a constructor");
  EXPECT_EQ(Call("exception_unhandled_handler", &r, {Num(99999)}),
            "attempting to call invalid function with script index 99999");
  EXPECT_EQ(Call("exception_unhandled_handler", &r, {Str("x")}), "argument needs to be callable");
}

TEST_F(ReservedTest, SelfOtherGlobalAndNull) {
  RValue self;
  NewPlainObject(&self);
  RValue r;
  InitUndefined(r);
  Call("@@This@@", &r, {}, self.pObj);
  EXPECT_EQ(r.pObj, self.pObj);
  // Call passes the same object as self and as other, so both functions give the same answer here.
  Call("@@Other@@", &r, {}, self.pObj);
  EXPECT_EQ(r.pObj, self.pObj);
  Call("@@Global@@", &r);
  EXPECT_EQ(r.pObj, GlobalObject);
  Call("@@GlobalScope@@", &r);
  EXPECT_EQ(r.pObj, GlobalObject);
  Call("@@Null@@", &r);
  EXPECT_EQ(KindOf(r), VALUE_NULL);
  Call("@@NullObject@@", &r);
  EXPECT_EQ(KindOf(r), VALUE_OBJECT);
  // @@NullObject@@ gives an object value with a null pointer, unlike @@Null@@, whose kind is
  // VALUE_NULL. Checking the kind alone does not make pObj usable.
  EXPECT_EQ(r.pObj, nullptr);
}

}  // namespace
