// The debugger reply writers: value and text items byte for byte, clamped
// counts, variables of structs, instances, locals and globals, and the
// execution state with the call frames of a small running call stack.
#include <cstring>
#include <string>
#include <vector>

#include "../vm/exception_program.h"
#include "net/debug_reply.h"
#include "object/instance.h"
#include "object/room_services.h"
#include "value/object_free.h"
#include "value/script_object.h"
#include "value/variable_names.h"
#include "vm/code.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The copy is compared whole with a byte list, so an extra or missing byte at the end fails a test
// as surely as a wrong one.
Bytes Of(const DebugReplyBuffer& b) { return Bytes(b.Data(), b.Data() + b.Size()); }

// Reads items back from a reply in order.
class Reader {
public:
    explicit Reader(const DebugReplyBuffer& b) : bytes_(Of(b)) {}
    uint32_t U32() { return Get<uint32_t>(); }
    int32_t S32() { return Get<int32_t>(); }
    float F32() { return Get<float>(); }
    double F64() { return Get<double>(); }
    uint64_t U64() { return Get<uint64_t>(); }
    // The length in front counts the closing zero byte, so "hi" arrives with length 3 and yields
    // two characters. A length of 0 is refused first, because n - 1 would wrap around to a huge
    // unsigned value.
    std::string Text()
    {
        const uint32_t n = U32();
        if (n == 0 || at_ + n > bytes_.size()) {
            ADD_FAILURE() << "bad text length " << n;
            return "";
        }
        std::string s(reinterpret_cast<const char*>(bytes_.data() + at_), n - 1);
        EXPECT_EQ(bytes_[at_ + n - 1], 0);
        at_ += n;
        return s;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    // Items follow each other without padding, so a value may start at an unaligned offset and is
    // copied out rather than read through a cast pointer. A read past the end marks the test as
    // failed, returns zero and leaves the position where it was, so the remaining expectations
    // still run.
    template <typename T>
    T Get()
    {
        T v{};
        if (at_ + sizeof v > bytes_.size()) {
            ADD_FAILURE() << "read past the reply";
            return v;
        }
        std::memcpy(&v, bytes_.data() + at_, sizeof v);
        at_ += sizeof v;
        return v;
    }
    Bytes bytes_;
    size_t at_ = 0;
};

// The name tables belong to the whole process and another test may have made them already, so they
// are created only when missing.
void EnsureNames()
{
    if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
}

TEST(DebuggerReply, ValueItemsByKind)
{
    RValue text;
    CreateStringRValue(&text, "hi");
    // Takes the string kind from text and then drops the pointer, which gives a string value with
    // no string behind it. The writer must send the text "<null>" for it, with length 7, and not
    // follow the pointer.
    RValue noText = text;
    noText.pRefString = nullptr;
    RValue i32, i64, undef, flagged, nullObject, boolean;
    InitInt32(i32, -3);
    // Each byte of this number is different, so a swapped or shortened write shows up: the low
    // byte 8 must come first and the high byte 1 last.
    InitInt64(i64, 0x0102030405060708);
    InitUndefined(undef);
    InitReal(flagged, 1.0);
    // The kind goes out with its high bit still set (0, 0, 0, 0x80), but the payload must be
    // chosen without that bit. The value is therefore still written as the double 1.0, whose last
    // two bytes are F0 3F.
    flagged.kind |= 0x80000000u;
    // A null object keeps the full size of its item: kind 6 and then twelve zero bytes, so a
    // reader need not know in advance that the pointer was null.
    nullObject.pObj = nullptr;
    nullObject.flags = 0;
    nullObject.kind = VALUE_OBJECT;
    // A bool keeps its own kind, 13, but its payload is an eight-byte double, so true is sent as
    // 1.0.
    InitBool(boolean, true);

    const struct {
        const char* what;
        RValue value;
        Bytes bytes;
    } cases[] = {
        {"int32", i32, {7, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF}},
        {"int64", i64, {10, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"string", text, {1, 0, 0, 0, 3, 0, 0, 0, 'h', 'i', 0}},
        {"string without text", noText, {1, 0, 0, 0, 7, 0, 0, 0, '<', 'n', 'u', 'l', 'l', '>', 0}},
        {"undefined", undef, {5, 0, 0, 0}},
        {"flags above the kind", flagged, {0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"bool", boolean, {13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"null object", nullObject, {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        DebugReplyBuffer out;
        Debug_WriteValue(out, c.value);
        EXPECT_EQ(Of(out), c.bytes) << c.what;
    }
    // Released only after the loop, which still writes this string through the table. noText has
    // no string of its own to release.
    FreeRValue(&text);
    DebugReplyBuffer out;
    Debug_WriteString(out, nullptr);
    EXPECT_EQ(Of(out), (Bytes{7, 0, 0, 0, '<', 'n', 'u', 'l', 'l', '>', 0}));
}

// The writer sends the full count and then the number of entries that will follow, at most 50, and
// returns the latter. With 100 entries from 10, 90 remain and 50 are sent; with 10 from 3, 7 are
// sent; a start beyond the end, 9 of 5, sends none. A start of -1 means all or nothing: 50 entries
// go out whole, 51 not at all.
TEST(DebuggerReply, ClampedCounts)
{
    const struct {
        int32_t count, start, sent, startAfter;
    } cases[] = {
        {51, -1, 0, 0}, {50, -1, 50, 0}, {10, 3, 7, 3}, {100, 10, 50, 10}, {5, 9, 0, 9}, {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        DebugReplyBuffer out;
        // The writer changes start through the pointer, so each case passes a copy. A start of -1
        // becomes 0, ready to be used as an index, and the others stay as they were.
        int32_t start = c.start;
        EXPECT_EQ(Debug_WriteClampedCount(out, c.count, &start), c.sent) << c.count << " from " << c.start;
        EXPECT_EQ(start, c.startAfter);
        Reader r(out);
        EXPECT_EQ(r.U32(), static_cast<uint32_t>(c.count));
        EXPECT_EQ(r.U32(), static_cast<uint32_t>(c.sent));
        EXPECT_TRUE(r.AtEnd());
    }
}

TEST(DebuggerReply, StructInstanceLocalAndGlobalVariables)
{
    EnsureNames();
    // Builds the chain s, proto, methodProto. The writer has to climb it to find "b", yet leave
    // out "hidden", which sits in the prototype whose class name is "[[Method]]".
    ScriptObject* methodProto = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    methodProto->className = "[[Method]]";
    methodProto->AddReal("hidden", 9);
    ScriptObject* proto = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    proto->AddString("b", "x");
    proto->prototype = methodProto;
    ScriptObject* s = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    s->AddReal("a", 1);
    s->prototype = proto;

    DebugReplyBuffer out;
    Debug_WriteObjectVariables(out, s);
    Reader r(out);
    // The count covers the whole chain, so it has to be known before the first entry: one variable
    // of the struct and one of its prototype. Each entry is a name, a kind and a payload, the
    // struct's own variable first.
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.Text(), "a");
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(r.F64(), 1.0);
    EXPECT_EQ(r.Text(), "b");
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(VALUE_STRING));
    EXPECT_EQ(r.Text(), "x");
    EXPECT_TRUE(r.AtEnd());

    // Locals list slot ids, with their values only when asked.
    DebugReplyBuffer locals;
    // Unlike the variables of an object, locals do not include those of the prototype: "b" is
    // absent and the count is 1. The slot id is sent unchanged here, while globals are sent with
    // 100000 taken off.
    Debug_WriteLocals(locals, s, false);
    Reader l(locals);
    EXPECT_EQ(l.U32(), 1u);
    EXPECT_EQ(l.S32(), Variable_GetSlotId("a"));
    EXPECT_TRUE(l.AtEnd());

    // Globals: user variables only, without methods.
    ScriptObject* savedGlobal = GlobalObject;
    GlobalObject = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    GlobalObject->AddInt("zz_points", 3, 7);
    // Slot 12 is a built-in variable, and "fn" below holds a method. Both must be skipped, so of
    // the three properties only "zz_points" is counted.
    RValue* builtin = GlobalObject->GetOrCreateProperty(12);
    InitReal(*builtin, 4);
    ScriptObject* method = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_METHOD);
    GlobalObject->AddObject("fn", method, 7);
    DebugReplyBuffer globals;
    Debug_WriteGlobalVariables(globals);
    Reader g(globals);
    EXPECT_EQ(g.U32(), 1u);
    EXPECT_EQ(g.S32(), Variable_GetSlotId("zz_points") - 100000);
    // The 3 stored through AddInt arrives as a real, so the payload to read is a double of eight
    // bytes.
    EXPECT_EQ(g.U32(), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(g.F64(), 3.0);
    EXPECT_TRUE(g.AtEnd());
    // A struct written as a variable value names itself by address and kind;
    // so does the global object when it is no instance.
    DebugReplyBuffer ref;
    Debug_WriteInstanceReference(ref, GlobalObject);
    Reader rr(ref);
    // The all-ones word stands where a real instance has its id, and tells the reader that a kind,
    // an address and an object kind follow.
    EXPECT_EQ(rr.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(rr.U32(), static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_EQ(rr.U64(), reinterpret_cast<uintptr_t>(GlobalObject));
    EXPECT_EQ(rr.S32(), OBJECT_KIND_STRUCT);
    EXPECT_TRUE(rr.AtEnd());
    FreeScriptObject(GlobalObject, false);
    FreeScriptObject(method, false);
    GlobalObject = savedGlobal;

    CInstance* inst = CInstance::Create(4, 5, 100123, -1, false);
    inst->AddReal("hp", 10);
    RValue* slot = inst->GetOrCreateProperty(3);
    InitInt32(*slot, 8);
    DebugReplyBuffer iv;
    Debug_WriteInstanceVariables(iv, AsObject(inst));
    Reader i(iv);
    // Asserted, because the loop below reads exactly two entries and would misread the bytes if
    // the count were different.
    ASSERT_EQ(i.U32(), 2u);
    // Map order is the map's; collect both entries.
    bool sawBuiltin = false, sawUser = false;
    // Built-in variables are named by their slot id, here 3. User variables have -1 in its place,
    // followed by the name as text, so the id decides how the rest of the entry is read.
    for (int k = 0; k < 2; ++k) {
        const int32_t id = i.S32();
        if (id == 3) {
            EXPECT_EQ(i.U32(), static_cast<uint32_t>(VALUE_INT32));
            EXPECT_EQ(i.S32(), 8);
            sawBuiltin = true;
        } else {
            EXPECT_EQ(id, -1);
            EXPECT_EQ(i.Text(), "hp");
            EXPECT_EQ(i.U32(), static_cast<uint32_t>(VALUE_REAL));
            EXPECT_EQ(i.F64(), 10.0);
            sawUser = true;
        }
    }
    EXPECT_TRUE(sawBuiltin && sawUser);
    EXPECT_TRUE(i.AtEnd());

    DebugReplyBuffer instRef;
    Debug_WriteInstanceReference(instRef, AsObject(inst));
    // A real instance is only its id in four bytes: 100123 is 0x0001871B, low byte first.
    EXPECT_EQ(Of(instRef), (Bytes{0x1B, 0x87, 0x01, 0x00}));

    DebugReplyBuffer builtins;
    Debug_WriteInstanceBuiltins(builtins, inst);
    Reader b(builtins);
    EXPECT_EQ(b.U32(), 100123u);
    EXPECT_EQ(b.U32(), static_cast<uint32_t>(inst->i_objectindex));
    // The position given to Create comes back as floats, not doubles. Only these first four items
    // are checked; there is no check for the end of the reply.
    EXPECT_EQ(b.F32(), 4.0f);
    EXPECT_EQ(b.F32(), 5.0f);
    FreeScriptObject(AsObject(inst), false);
    FreeScriptObject(s, false);
    FreeScriptObject(proto, false);
    FreeScriptObject(methodProto, false);
}

// Kept outside the test so that the lambda that serves as firstActive can return it without
// capturing anything.
CInstance* g_RoomFirst = nullptr;

TEST(DebuggerReply, InstanceListOfTheRunningRoom)
{
    const ObjectServices saved = ObjectServices_Get();
    CInstance* a = CInstance::Create(0, 0, 100001, -1, false);
    CInstance* b = CInstance::Create(0, 0, 100002, -1, false);
    a->i_roomnext = b;
    g_RoomFirst = a;
    // Starts from the saved services so that only firstActive is replaced; the writer then follows
    // i_roomnext from a to b.
    ObjectServices services = saved;
    services.firstActive = [] { return g_RoomFirst; };
    ObjectServices_Set(services);
    DebugReplyBuffer out;
    Debug_WriteInstanceList(out);
    Reader r(out);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 100001u);
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(a->i_objectindex));
    EXPECT_EQ(r.U32(), 100002u);
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(b->i_objectindex));
    EXPECT_TRUE(r.AtEnd());
    // The services are put back before the instances are freed, so that a later room walk does not
    // start from them.
    ObjectServices_Set(saved);
    a->i_roomnext = nullptr;
    FreeScriptObject(AsObject(a), false);
    FreeScriptObject(AsObject(b), false);
}

DebugReplyBuffer* g_Captured = nullptr;

// Called by the script as a built-in, so the state is written while the call stack is still live;
// after RunScript returns there would be nothing to report. The test takes ownership of the
// buffer.
void CaptureState(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    g_Captured = new DebugReplyBuffer;
    Debug_WriteExecutionState(*g_Captured, kDebugWantCallFrames | kDebugWantLocals);
    InitReal(result, 0);
}

TEST(DebuggerReply, ExecutionStateOfASmallCallStack)
{
    EnsureExceptionEnvironment();
    int32_t id = -1;
    // Built-ins stay registered for the whole process, so a repeated run must find the function
    // instead of adding it twice.
    if (!FindFunctionIndex("test_capture_state", &id)) AddBuiltinFunction("test_capture_state", CaptureState, 0);

    DebugReplyBuffer idle;
    // With no script running the reply is just eight FF bytes, even though call frames were asked
    // for.
    Debug_WriteExecutionState(idle, kDebugWantCallFrames);
    EXPECT_EQ(Of(idle), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

    TestProgram p;
    p.Add("inner", "call.i test_capture_state 0\nret.v\n");
    // push.d at pc 0 (12 bytes), conv at 12, the call at 16: the caller resumes at 24.
    p.Add("main", "push.d 7\nconv.d.v\ncall.i inner 1\npopz.v\npush.d 0\nconv.d.v\nret.v\n");
    p.Link();
    RunScript(p, "main");
    ASSERT_NE(g_Captured, nullptr);
    Reader r(*g_Captured);

    EXPECT_EQ(r.U64(), reinterpret_cast<uintptr_t>(p.Code("inner")->m_pVM->m_pBuffer));
    EXPECT_EQ(r.U32(), 0u);                    // the pc of the call in inner
    for (int side = 0; side < 2; ++side) {     // self and other: none
        EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
        EXPECT_EQ(r.U32(), static_cast<uint32_t>(VALUE_UNSET));
    }
    // The innermost position lists locals, self built-ins and then arguments, whereas each outer
    // frame lists arguments before locals.
    EXPECT_EQ(r.U32(), 0u);                    // no locals
    EXPECT_EQ(r.U32(), 0u);                    // no self built-ins asked for
    EXPECT_EQ(r.U32(), 1u);                    // inner's argument
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(r.F64(), 7.0);
    EXPECT_EQ(r.U32(), 1u);                    // one frame after the innermost position
    EXPECT_EQ(r.U64(), reinterpret_cast<uintptr_t>(p.Code("main")->m_pVM->m_pBuffer));
    // The caller is shown at the place where it resumes, behind its call, while the innermost code
    // is shown at the call itself.
    EXPECT_EQ(r.U32(), 24u);
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
        EXPECT_EQ(r.U32(), static_cast<uint32_t>(VALUE_UNSET));
    }
    EXPECT_EQ(r.U32(), 0u);                    // main's arguments
    EXPECT_EQ(r.U32(), 0u);                    // main's locals
    EXPECT_TRUE(r.AtEnd());
    delete g_Captured;
    g_Captured = nullptr;
}

} // namespace
