// json_encode, json_decode, json_stringify and json_parse, and the map and
// value converters behind them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "data/json_builtins.h"
#include "data/json_convert.h"
#include "ds_test_util.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/script_object.h"
#include "value/variable_names.h"

namespace {

class JsonBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureDsRegistered();
        // The fixture is built anew for each test, but the function table lives as long as the
        // process, so a static flag guards the registration.
        static bool registered = false;
        if (!registered) {
            RegisterJsonFunctions();
            registered = true;
        }
        // Struct members are found by slot ids from the name tables, which have to exist before
        // any struct is parsed.
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
        // Throws away older console text, because the depth test compares the whole log exactly.
        ConsoleText();
    }
};

std::string Stringify(const Val& v) { return Call("json_stringify", {v}).str(); }

// The member of a struct by name (undefined when absent).
Val Member(const Val& object, const char* name)
{
    // Follows pObj without looking at the kind, so callers must pass a struct.
    RValue* slot = object.raw()->pObj->FindOwnProperty(Variable_GetSlotId(name));
    return slot != nullptr ? Val(*slot) : Val();
}

// The map value of a key, marks included.
RValue MapValue(const Val& map, const char* key)
{
    // Reads the node directly because the tests need the mark bits in the kind. The map must
    // exist. The result is a plain copy that borrows from the map, so it must not be freed, and an
    // absent key gives an unset value.
    DsMap* m = DsMapTable.Get(static_cast<int64_t>(map.num()));
    const Val k(key);
    const DsMapNode* node = m->Find(k.raw());
    if (node == nullptr) {
        RValue none;
        InitUnset(none);
        return none;
    }
    return node->value;
}

TEST_F(JsonBuiltins, EncodeWritesMapsWithNestedStructuresInStorageOrder)
{
    Val map = Call("ds_map_create");
    Call("ds_map_add", {map, "name", "x"});
    Call("ds_map_add", {map, 1, 2});
    std::string expected = "{";
    bool first = true;
    DsMap* m = DsMapTable.Get(static_cast<int64_t>(map.num()));
    // Storage order need not be the order of adding, so the expected text is built by walking the
    // same map. The number 1 as a key is written "1", while the value 2 is written 2.0.
    for (const DsMapNode* node = m->First(); node != nullptr; node = m->Next(node)) {
        expected += first ? " " : ", ";
        first = false;
        expected += KindOf(node->key) == VALUE_STRING ? "\"name\": \"x\"" : "\"1\": 2.0";
    }
    expected += " }";
    EXPECT_EQ(Call("json_encode", {map}).str(), expected);

    Val nested = Call("ds_map_create");
    Val list = Call("ds_list_create");
    Call("ds_list_add", {list, 1});
    // Adding through this call marks the stored number as a list index, which is how the encoder
    // knows to write the list's contents in its place.
    Call("ds_map_add_list", {nested, "l", list});
    EXPECT_EQ(Call("json_encode", {nested}).str(), "{ \"l\": [ 1.0 ] }");
    Val inner = Call("ds_map_create");
    Call("ds_map_add", {inner, "a", Val::Bool(true)});
    Val holder = Call("ds_map_create");
    Call("ds_map_add_map", {holder, "m", inner});
    EXPECT_EQ(Call("json_encode", {holder}).str(), "{ \"m\": { \"a\": true } }");

    // A mark naming a structure that is gone is written null.
    Call("ds_list_destroy", {list});
    EXPECT_EQ(Call("json_encode", {nested}).str(), "{ \"l\": null }");

    // A map holding itself is null at the inner place.
    Val self = Call("ds_map_create");
    // Without a check for maps already being written, this would recurse without end.
    Call("ds_map_add_map", {self, "me", self});
    EXPECT_EQ(Call("json_encode", {self}).str(), "{ \"me\": null }");

    EXPECT_EQ(Call("json_encode", {Call("ds_map_create")}).str(), "{ }");
    Val gone = Call("ds_map_create");
    Call("ds_map_destroy", {gone});
    const Val none = Call("json_encode", {gone});
    EXPECT_EQ(none.kind(), VALUE_STRING);
    // A map that does not exist gives a string whose text pointer is null. str() would hide that
    // behind "", so the pointer itself is checked.
    EXPECT_EQ(none.raw()->pRefString->text, nullptr);
    EXPECT_EQ(Call("json_encode", {-1}).raw()->pRefString->text, nullptr);
}

TEST_F(JsonBuiltins, DecodeMakesMapsAndListsAndWrapsWhatIsNotAnObject)
{
    Val map = Call("json_decode", {"{ \"o\": { \"t\": true, \"f\": false, \"n\": null }, \"a\": [ 1, null, [2], {} ] }"});
    ASSERT_GE(map.num(), 0);
    const RValue object = MapValue(map, "o");
    // A nested object is stored as the real index of a new map, with a mark added to the kind
    // bits.
    ASSERT_EQ(object.kind, VALUE_REAL | DS_MARK_MAP);
    Val inner(object);
    // Takes the mark off this copy so the index can be passed as an ordinary number; the value in
    // the outer map keeps its mark.
    inner.raw()->kind = VALUE_REAL;
    EXPECT_TRUE(Call("ds_map_find_value", {inner, "t"}).isNum(1));
    EXPECT_TRUE(Call("ds_map_find_value", {inner, "f"}).isNum(0));
    const Val null = Call("ds_map_find_value", {inner, "n"});
    // A null member becomes a null pointer value, unlike a null inside an array, which is checked
    // further down.
    EXPECT_EQ(null.kind(), VALUE_PTR);
    EXPECT_EQ(null.raw()->ptr, nullptr);

    const RValue array = MapValue(map, "a");
    ASSERT_EQ(array.kind, VALUE_REAL | DS_MARK_LIST);
    DsList* list = DsListTable.Get(static_cast<int64_t>(array.val));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 4);
    EXPECT_EQ(list->Items()[0].val, 1.0);
    EXPECT_EQ(list->Items()[1].kind, VALUE_UNDEFINED) << "null inside an array is undefined";
    EXPECT_EQ(list->Items()[2].kind, VALUE_REAL | DS_MARK_LIST);
    EXPECT_EQ(list->Items()[3].kind, VALUE_REAL | DS_MARK_MAP);

    struct Wrapped {
        Val argument;
        const char* expected;
    };
    // Text that is no JSON object is stored as a string under the key "default". The text 123
    // therefore stays a string, and the number 3.14159 is first turned into text with two
    // decimals, giving 3.14. Surrounding spaces are kept, but a leading byte order mark is
    // removed.
    const std::vector<Wrapped> wrapped = {
        {Val("hello"), "hello"},
        {Val("123"), "123"},
        {Val(3.14159), "3.14"},
        {Val(""), ""},
        {Val("  spaced  "), "  spaced  "},
        {Val("\xEF\xBB\xBFword"), "word"},
    };
    for (const Wrapped& w : wrapped) {
        Val decoded = Call("json_decode", {w.argument});
        ASSERT_GE(decoded.num(), 0) << w.expected;
        EXPECT_TRUE(Call("ds_map_find_value", {decoded, "default"}).isStr(w.expected)) << w.expected;
    }
    Val bom = Call("json_decode", {"\xEF\xBB\xBF{\"k\":1}"});
    EXPECT_TRUE(Call("ds_map_find_value", {bom, "k"}).isNum(1));
    Val listed = Call("json_decode", {"[1,2]"});
    // A list at the top level is wrapped under "default" too, but as a marked list and not as
    // text.
    EXPECT_EQ(MapValue(listed, "default").kind, VALUE_REAL | DS_MARK_LIST);

    testing::internal::CaptureStdout();
    // An unclosed quote makes the decode fail with -1 instead of being wrapped as text; a string
    // with null text gives -1 as well.
    EXPECT_TRUE(Call("json_decode", {"say \"hi"}).isNum(-1));
    Val nullText;
    CreateStringRValue(nullText.raw(), nullptr);
    EXPECT_TRUE(Call("json_decode", {nullText}).isNum(-1));
    testing::internal::GetCapturedStdout();
    // An argument of an unsuitable kind raises a script error, where bad text only gives -1.
    EXPECT_NE(CallError("json_decode", {Val::Ptr(nullptr)}).find("expecting a Number"), std::string::npos);
}

TEST_F(JsonBuiltins, StringifyWritesEveryKindOfValue)
{
    struct Case {
        Val value;
        std::string expected;
    };
    char pointer[32];
    // How %p prints depends on the platform, so the expected text comes from the same format. The
    // buffer's own address serves as the sample pointer.
    std::snprintf(pointer, sizeof pointer, "\"%p\"", static_cast<void*>(pointer));
    // 64-bit integers take three forms. 2147483646 is written as an integer, and 2147483647
    // already as a real. Past 2 to the 53rd a double cannot hold each integer, so 2^53 + 1 is
    // written as a tagged hex string, 20000000000001. Negative numbers that large use their two's
    // complement digits, while -1 stays a plain integer.
    const std::vector<Case> cases = {
        {Val(3), "3.0"},
        {Val("abc"), "\"abc\""},
        {Val(), "null"},
        {Val::Bool(true), "true"},
        {Val::Int32(-7), "-7"},
        {Val::Int64(2147483646), "2147483646"},
        {Val::Int64(2147483647), "2147483647.0"},
        {Val::Int64(-1), "-1"},
        {Val::Int64(int64_t{1} << 53), "9007199254740992.0"},
        {Val::Int64((int64_t{1} << 53) + 1), "\"@i64@20000000000001$i64$\""},
        {Val::Int64(-(int64_t{1} << 53) - 1), "\"@i64@ffdfffffffffffff$i64$\""},
        {Val::Ptr(pointer), pointer},
        {Val::Ptr(nullptr), "null"},
        {Val::Unset(), "null"},
    };
    for (const Case& c : cases) EXPECT_EQ(Stringify(c.value), c.expected);

    Val array;
    CreateArrayOfReals(array.raw(), 2, 1.0, 2.0);
    EXPECT_EQ(Stringify(array), "[ 1.0, 2.0 ]");
    // Replaces the second element with the array itself; the writer puts null where it meets an
    // array it is still inside.
    SetArrayElement(array.raw(), array.raw(), nullptr, 1);
    EXPECT_EQ(Stringify(array), "[ 1.0, null ]") << "an array holding itself";

    EXPECT_EQ(CallError("json_stringify"), "json_stringify expects a parameter");

    // The parser turns the tagged string back into an int64. The integer field is compared
    // directly, since a double would round away the final 1.
    const Val back = Call("json_parse", {"\"@i64@20000000000001$i64$\""});
    EXPECT_EQ(back.kind(), VALUE_INT64);
    EXPECT_EQ(back.raw()->v64, (int64_t{1} << 53) + 1);
}

TEST_F(JsonBuiltins, StructsRoundTripWithoutMethodsAndWithPrototypeMembers)
{
    // The key "b" appears twice and the later value wins, so the array is replaced by true, which
    // reads as 1. Strings in single quotes are accepted as well.
    Val parsed = Call("json_parse", {"{ \"b\": [1, {\"c\": 'x'}], \"a\": 1, \"b\": true, \"d\": null }"});
    ASSERT_EQ(parsed.kind(), VALUE_OBJECT);
    EXPECT_STREQ(parsed.raw()->pObj->className, "___struct___");
    EXPECT_TRUE(Member(parsed, "a").isNum(1));
    EXPECT_TRUE(Member(parsed, "b").isNum(1));
    EXPECT_EQ(Member(parsed, "d").kind(), VALUE_PTR);
    EXPECT_EQ(Stringify(parsed), "{ \"a\": 1.0, \"b\": 1.0, \"d\": null }");

    RValue method;
    method.pObj = CreateFunctionObject(DefaultStructToString, 0);
    method.flags = 0;
    method.kind = VALUE_OBJECT;
    // The member holds a function object, and the writer skips it, so the text stays the same as
    // before the add.
    parsed.raw()->pObj->AddRValue("m", &method, 7);
    EXPECT_EQ(Stringify(parsed), "{ \"a\": 1.0, \"b\": 1.0, \"d\": null }") << "methods are left out";

    Val proto = Call("json_parse", {"{ \"p\": \"q\", \"a\": 9 }"});
    parsed.raw()->pObj->prototype = proto.raw()->pObj;
    const std::string inherited = Stringify(parsed);
    // Own members that the prototype lacks come first. The own "a" loses its place there, because
    // the prototype also has an "a".
    EXPECT_TRUE(inherited.starts_with("{ \"b\": 1.0, \"d\": null, ")) << inherited;
    // The prototype's members are searched for one by one, so the test does not depend on their
    // order.
    EXPECT_NE(inherited.find("\"p\": \"q\""), std::string::npos) << inherited;
    EXPECT_NE(inherited.find("\"a\": 9.0"), std::string::npos) << "a prototype's member replaces an own member";
    EXPECT_EQ(inherited.find("\"a\": 1.0"), std::string::npos) << inherited;

    // A struct that contains itself gets null at the inner place, as arrays and maps do.
    parsed.raw()->pObj->AddRValue("self", parsed.raw(), 7);
    const std::string withSelf = Stringify(parsed);
    EXPECT_NE(withSelf.find("\"self\": null"), std::string::npos) << withSelf;

    Val array = Call("json_parse", {"[1, [2, 3], {}]"});
    ASSERT_EQ(array.kind(), VALUE_ARRAY);
    EXPECT_EQ(array.raw()->pRefArray->length, 3);
    EXPECT_EQ(Stringify(array), "[ 1.0, [ 2.0, 3.0 ], { } ]");
    // A single value is accepted at the top level: true becomes the real 1, and spaces around a
    // number are ignored.
    EXPECT_TRUE(Call("json_parse", {"true"}).isNum(1));
    EXPECT_TRUE(Call("json_parse", {" 42 "}).isNum(42));
    EXPECT_TRUE(Call("json_parse", {"'text'"}).isStr("text"));
}

TEST_F(JsonBuiltins, ParseRefusesWhatIsNotJson)
{
    testing::internal::CaptureStdout();
    // Here a byte order mark is an error, although json_decode skips it; a bare null is refused
    // too.
    EXPECT_EQ(CallError("json_parse", {"\xEF\xBB\xBF{}"}), "JSON parse error");
    EXPECT_EQ(CallError("json_parse", {"null"}), "JSON parse error");
    EXPECT_EQ(CallError("json_parse", {"[1,"}), "JSON parse error");
    testing::internal::GetCapturedStdout();
    // The argument's kind is checked separately from the parsing, with its own message.
    EXPECT_EQ(CallError("json_parse", {1}), "json_parse : expects a string argument");
    Val nullText;
    CreateStringRValue(nullText.raw(), nullptr);
    // A string with null text is not an error and gives undefined.
    EXPECT_TRUE(Call("json_parse", {nullText}).isUndefined());
}

TEST_F(JsonBuiltins, DeepScriptStructuresAreCutOffInsteadOfOverflowingTheStack)
{
    Val outer;
    CreateArrayOfReals(outer.raw(), 0);
    Val current = outer;
    // Each new array is stored in the innermost one, and current then moves on to it. It shares
    // that array with its parent, so the chain grows under outer without recursion.
    for (int i = 0; i < 100000; ++i) {
        Val inner;
        CreateArrayOfReals(inner.raw(), 0);
        SetArrayElement(current.raw(), inner.raw(), nullptr, 0);
        current = inner;
    }
    const std::string text = Stringify(outer);
    // Each level writes "[ ", two characters, before the next one starts. With a limit of 1024 the
    // null therefore begins at offset 2048.
    EXPECT_EQ(text.find("null"), static_cast<size_t>(JsonMaxWriteDepth) * 2);
    // The message appears once for the whole write. Taking the log also empties it for the second
    // check below.
    EXPECT_EQ(ConsoleText(), "JSON: nesting deeper than 1024 levels written as null\n");

    // Nested maps through marks are bounded the same way.
    Val top = Call("ds_map_create");
    Val at = top;
    // 3000 levels are well past the limit of 1024, and each link is a marked value, so the encoder
    // follows it into the next map.
    for (int i = 0; i < 3000; ++i) {
        Val next = Call("ds_map_create");
        Call("ds_map_add_map", {at, "n", next});
        at = next;
    }
    const std::string maps = Call("json_encode", {top}).str();
    EXPECT_NE(maps.find("null"), std::string::npos);
    EXPECT_EQ(ConsoleText(), "JSON: nesting deeper than 1024 levels written as null\n");
    Call("ds_map_destroy", {top});
}

TEST_F(JsonBuiltins, MapTextConvertersForOtherSubsystems)
{
    Val map = Call("ds_map_create");
    Call("ds_map_add", {map, "k", "v"});
    char* text = nullptr;
    DsMap_ToJsonString(static_cast<int32_t>(map.num()), &text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "{ \"k\": \"v\" }");
    // 9999 names no map, so the call must leave both the pointer and its text alone; the single
    // Free below then releases the text from the first call.
    DsMap_ToJsonString(9999, &text);
    EXPECT_STREQ(text, "{ \"k\": \"v\" }") << "a missing map leaves the text";
    MemoryManager::Free(text);

    // The result is an index into DsMapTable, and the list under "k" counts as one entry.
    const int32_t index = DsMap_FromJsonString("{\"k\": [1, 2]}");
    ASSERT_GE(index, 0);
    EXPECT_EQ(DsMapTable.Get(index)->Count(), 1);
    // An array is not wrapped under "default" here, as json_decode would do; the result is a valid
    // but empty map.
    const int32_t empty = DsMap_FromJsonString("[1]");
    ASSERT_GE(empty, 0);
    EXPECT_EQ(DsMapTable.Get(empty)->Count(), 0);
    testing::internal::CaptureStdout();
    // Text that does not parse gives -1, which differs from the empty map above.
    EXPECT_EQ(DsMap_FromJsonString("{"), -1);
    testing::internal::GetCapturedStdout();
}

}  // namespace
