// Accessor properties, assignment through the prototype chain, property
// descriptors, and the error, arguments and array objects of the property model.
#include <string>
#include <vector>

#include "value/method_object.h"
#include "value/property_model.h"
#include "value/script_object.h"
#include "value/value_conversions.h"
#include "value_test_support.h"

namespace {

// Shared with Getter and Setter and kept for the life of the program, so a test that compares the
// whole log has to clear it first.
std::vector<std::string> calls;
double stored = 0;

void Getter(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    // Records whether an object was passed as self, which lets a test tell a call made for an
    // object from one made without it.
    calls.push_back(self != nullptr ? "get" : "get without self");
    InitReal(result, 41);
}

void Setter(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    calls.push_back(self != nullptr ? "set" : "set without self");
    // The argument's number is read straight from val with no conversion, so callers must put a
    // number; a call without arguments leaves stored as it was.
    if (argc > 0) stored = args[0].val;
}

RValue Plain()
{
    RValue v;
    NewPlainObject(&v);
    return v;
}

// Wraps an object pointer by filling in the fields directly. The flags start at 0, so a caller
// that uses the value as a property definition must set the attributes it wants.
RValue ObjectValue(ScriptObject* o)
{
    RValue v;
    v.pObj = o;
    v.flags = 0;
    v.kind = VALUE_OBJECT;
    return v;
}

std::string Text(const RValue& v)
{
    // The result is copied into the returned string before t goes out of scope.
    ValueText t;
    return t.Append(&v);
}

TEST_F(ValueTest, InheritedAccessorIsReadAndWrittenWithoutAnOwnProperty)
{
    calls.clear();
    RValue proto = Plain();
    RValue accessor = ObjectValue(MakeNativeAccessor(Getter, Setter));
    // These attributes belong to the property being defined. Being configurable does not make it
    // replaceable by the second accessor at the end of the test.
    accessor.flags = RVF_ENUMERABLE | RVF_CONFIGURABLE;
    ASSERT_EQ(JS_DefineOwnProperty(proto.pObj, "level", &accessor, false), 1);
    RValue child = Plain();
    // Linking through the field leaves child without a "level" of its own, so the calls below have
    // to find the accessor on proto.
    child.pObj->prototype = proto.pObj;

    RValue got;
    JS_Get(child.pObj, &got, "level");
    EXPECT_EQ(got.val, 41.0);
    EXPECT_TRUE(JS_CanPut(child.pObj, "level")) << "an accessor with a setter can be put";
    RValue nine = Num(9);
    JS_Put(child.pObj, &nine, "level");
    EXPECT_EQ(stored, 9.0);
    // Exactly two entries also shows that JS_CanPut ran neither function, and that both calls
    // received an object as self.
    EXPECT_EQ(calls, (std::vector<std::string>{"get", "set"}));
    RValue own;
    JS_GetOwnProperty(child.pObj, &own, "level");
    EXPECT_EQ(KindOf(own), VALUE_UNSET) << "the setter ran; no own property was made";

    RValue other = ObjectValue(MakeNativeAccessor(Getter, Setter));
    // The refusal is raised as an error even though the last argument is false. The text is
    // compared in full, so changing its wording breaks this test.
    EXPECT_EQ(ErrorOf([&] { JS_DefineOwnProperty(proto.pObj, "level", &other, false); }),
              "these are both accessors i guess??");
}

TEST_F(ValueTest, PutFollowsWritableAndExtensibleRules)
{
    RValue proto = Plain();
    RValue fixed = Num(1);
    fixed.flags = RVF_ENUMERABLE;  // not writable
    JS_DefineOwnProperty(proto.pObj, "fixed", &fixed, false);
    RValue child = Plain();
    child.pObj->prototype = proto.pObj;

    EXPECT_FALSE(JS_CanPut(child.pObj, "fixed")) << "an inherited read-only data property blocks the put";
    RValue two = Num(2);
    // The refused put has no effect: child gets no own "fixed" holding 2, as the unset kind below
    // shows.
    JS_Put(child.pObj, &two, "fixed");
    RValue own;
    JS_GetOwnProperty(child.pObj, &own, "fixed");
    EXPECT_EQ(KindOf(own), VALUE_UNSET);

    // No object in the chain has "fresh", so this put adds it to child itself. It must come before
    // OBJ_EXTENSIBLE is cleared, which stops new names from being put.
    JS_Put(child.pObj, &two, "fresh");
    JS_GetOwnProperty(child.pObj, &own, "fresh");
    EXPECT_EQ(own.val, 2.0);
    EXPECT_EQ(own.flags & 7, 7u) << "a put creates an enumerable, configurable, writable property";

    child.pObj->flags &= ~OBJ_EXTENSIBLE;
    EXPECT_FALSE(JS_CanPut(child.pObj, "another"));
    // Clearing the flag limits additions only; lookups still reach proto, where "fixed" lives,
    // while "another" is found nowhere.
    EXPECT_TRUE(JS_HasProperty(child.pObj, "fixed"));
    EXPECT_FALSE(JS_HasProperty(child.pObj, "another"));
}

TEST_F(ValueTest, PropertyDescriptorsConvertBothWays)
{
    RValue d = Plain();
    RValue yes;
    InitBool(yes, true);
    RValue seven = Num(7);
    // The 7 gives attributes to the descriptor object's own member, not to the property it
    // describes; those come from the members "writable" and "enumerable".
    d.pObj->AddRValue("value", &seven, 7);
    d.pObj->AddRValue("writable", &yes, 7);
    d.pObj->AddRValue("enumerable", &yes, 7);
    RValue property;
    ASSERT_EQ(ToPropertyDescriptor(&property, &d), 0);
    EXPECT_EQ(property.val, 7.0);
    // The descriptor has no "configurable" member, and a missing attribute counts as false, so
    // just the two named flags are set.
    EXPECT_EQ(property.flags, RVF_WRITABLE | RVF_ENUMERABLE);

    RValue back;
    FromPropertyDescriptor(&back, &property);
    RValue member;
    JS_Get(back.pObj, &member, "writable");
    EXPECT_EQ(KindOf(member), VALUE_BOOL);
    EXPECT_EQ(member.val, 1.0);
    // An attribute that is off is still written to the descriptor, as 0, so all of the property's
    // state can be read back.
    JS_Get(back.pObj, &member, "configurable");
    EXPECT_EQ(member.val, 0.0);
    JS_Get(back.pObj, &member, "value");
    EXPECT_EQ(member.val, 7.0);

    RValue mixed = Plain();
    RValue getter = ObjectValue(CreateFunctionObject(Getter, 0));
    mixed.pObj->AddRValue("get", &getter, 7);
    RValue accessor;
    ASSERT_EQ(ToPropertyDescriptor(&accessor, &mixed), 0);
    EXPECT_TRUE(IsAccessorProperty(&accessor));
    // The object still holds "get" from above, so adding "value" makes it describe both an
    // accessor and a data property. The conversion reports 1 for this, and also for an argument
    // that is not an object, where success is 0.
    mixed.pObj->AddRValue("value", &seven, 7);
    EXPECT_EQ(ToPropertyDescriptor(&accessor, &mixed), 1) << "get cannot be combined with value";
    RValue number = Num(1);
    EXPECT_EQ(ToPropertyDescriptor(&accessor, &number), 1);
}

TEST_F(ValueTest, ErrorObjectsCarryNameMessageAndConstructorLink)
{
    RValue message = Str("went wrong");
    RValue error;
    Error_TypeError(error, nullptr, nullptr, 1, &message);
    // The error must hold its own reference to the text: the local one ends here, yet "message" is
    // still read as "went wrong" below.
    FreeRValue(&message);
    ASSERT_EQ(KindOf(error), VALUE_OBJECT);
    EXPECT_STREQ(error.pObj->className, "Error");
    EXPECT_EQ(error.pObj->prototype, nullptr);
    RValue member;
    JS_Get(error.pObj, &member, "name");
    EXPECT_EQ(Text(member), "TypeError");
    FreeRValue(&member);
    JS_Get(error.pObj, &member, "message");
    EXPECT_EQ(Text(member), "went wrong");
    FreeRValue(&member);
    JS_Get(error.pObj, &member, "callstack");
    EXPECT_EQ(KindOf(member), VALUE_STRING);
    FreeRValue(&member);
    // The prototype field is null, so the link goes through property slot 0 instead: it holds a
    // second object whose "constructor" points back to the error. That member is configurable and
    // writable but not enumerable.
    const RValue* companion = error.pObj->FindOwnProperty(0);
    ASSERT_NE(companion, nullptr);
    JS_GetOwnProperty(companion->pObj, &member, "constructor");
    EXPECT_EQ(member.pObj, error.pObj);
    EXPECT_EQ(member.flags, RVF_CONFIGURABLE | RVF_WRITABLE);
}

TEST_F(ValueTest, ArgumentsObjectElementsReadPutAndDelete)
{
    RValue function;
    NewFunctionObject(&function);
    RValue args[2] = {Num(10), Str("b")};
    RValue arguments;
    MakeArgumentsObject(&arguments, function.pObj, 2, args);
    // Dropping the local reference shows that the arguments object keeps the string alive itself;
    // element "1" is still read as "b" below.
    FreeRValue(&args[1]);
    EXPECT_STREQ(arguments.pObj->className, "Arguments");

    RValue v;
    // Elements are named by their index as text, and "length" and "callee" are answered through
    // the same call.
    CallGetOwnProperty(arguments.pObj, &v, "0");
    EXPECT_EQ(v.val, 10.0);
    CallGetOwnProperty(arguments.pObj, &v, "1");
    EXPECT_EQ(Text(v), "b");
    CallGetOwnProperty(arguments.pObj, &v, "length");
    EXPECT_EQ(v.val, 2.0);
    CallGetOwnProperty(arguments.pObj, &v, "callee");
    EXPECT_EQ(v.pObj, function.pObj);

    RValue replaced = Num(5);
    JS_Put(arguments.pObj, &replaced, "0");
    CallGetOwnProperty(arguments.pObj, &v, "0");
    EXPECT_EQ(v.val, 5.0);

    RValue deleted;
    // Deleting element 1 of 2 reports 1 and leaves it reading as undefined, not unset. Index 7
    // lies past the two elements and reports 0, whereas deleting an absent name from a plain
    // struct reports 1.
    JS_DeleteProperty(arguments.pObj, &deleted, "1", false);
    EXPECT_EQ(deleted.val, 1.0);
    CallGetOwnProperty(arguments.pObj, &v, "1");
    EXPECT_EQ(KindOf(v), VALUE_UNDEFINED);
    JS_DeleteProperty(arguments.pObj, &deleted, "7", false);
    EXPECT_EQ(deleted.val, 0.0) << "an index past the elements is not deleted";
}

TEST_F(ValueTest, ConstructAndHasInstanceFollowTheFunctionsPrototype)
{
    RValue function;
    NewFunctionObject(&function);
    RValue notYet = Plain();
    // The result has three values: 1 for an instance, 0 for none, and 2 when the function has no
    // prototype object to compare with.
    EXPECT_EQ(JS_HasInstance(function.pObj, &notYet), 2) << "no prototype object in slot 0";
    RValue proto = Plain();
    *function.pObj->GetOrCreateProperty(0) = proto;

    RValue made;
    // The new object takes its prototype from slot 0 of the function, so the slot must be filled
    // before this call. notYet was made without that link and stays a non-instance.
    JS_Construct(&made, function.pObj, nullptr, 0, nullptr);
    EXPECT_EQ(made.pObj->prototype, proto.pObj);
    EXPECT_EQ(JS_HasInstance(function.pObj, &made), 1);
    EXPECT_EQ(JS_HasInstance(function.pObj, &notYet), 0);
    RValue number = Num(3);
    EXPECT_EQ(JS_HasInstance(function.pObj, &number), 0);
}

TEST_F(ValueTest, FunctionObjectsOfNativeCodeAnswerInstanceof)
{
    // A null native function is enough because the object is never called here; the 2 becomes its
    // "length", which has none of the three attribute bits set.
    MethodObject* native = CreateFunctionObject(nullptr, 2);
    EXPECT_STREQ(native->className, "Function");
    EXPECT_EQ(native->prototype, FunctionPrototype);
    EXPECT_EQ(native->hasInstance, JS_HasInstance);
    RValue length;
    JS_GetOwnProperty(native, &length, "length");
    EXPECT_EQ(length.val, 2.0);
    EXPECT_EQ(length.flags & 7, 0u);
}

} // namespace
