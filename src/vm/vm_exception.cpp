#include "vm/vm_exception.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "core/memory_manager.h"
#include "value/gc_barrier.h"
#include "value/js_conversions.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/value_conversions.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "vm/debug_lines.h"
#include "vm/runtime_error_text.h"
#include "vm/stack_verify.h"
#include "vm/vm_branch.h"
#include "vm/vm_frames.h"

RValue g_PendingException = {{0}, 0, VALUE_UNDEFINED};
bool g_ExceptionThrown = false;
RValue g_UnhandledExceptionHandler = {{0}, 0, VALUE_UNDEFINED};

namespace {

struct UnwindTarget {
    VMExecContext* context = nullptr;
    int32_t stackPosition = 0;
    int32_t argCount = 0;
    int32_t argsPosition = 0;
    ScriptObject* self = nullptr;
    ScriptObject* other = nullptr;
    // The exception the catching try suspended, when it has no finally.
    bool holdsSuspended = false;
    RValue suspended = {{0}, 0, VALUE_UNDEFINED};
} g_Target;

void ClearTarget()
{
    FreeRValue(&g_Target.suspended);
    g_Target = UnwindTarget{};
}

// Makes a suspended exception pending again, or releases it when a newer
// exception is thrown (that one replaces it).
void Resume(bool* holds, RValue* suspended)
{
    if (!*holds) return;
    *holds = false;
    RValue value = *suspended;
    InitUndefined(*suspended);
    if (g_ExceptionThrown) {
        FreeRValue(&value);
        return;
    }
    FreeRValue(&g_PendingException);
    g_PendingException = value;
    g_ExceptionThrown = true;
}

ScriptObject* g_ExceptionPrototype = nullptr;

TryRecord* TryListOf(const uint8_t* fp)
{
    TryRecord* list = nullptr;
    if (fp != nullptr) std::memcpy(&list, fp + offsetof(VMCallFrame, tryList), sizeof list);
    return list;
}

void SetTryList(uint8_t* fp, TryRecord* list)
{
    std::memcpy(fp + offsetof(VMCallFrame, tryList), &list, sizeof list);
}

const uint8_t* OuterFrame(const uint8_t* fp)
{
    VMCallFrame f;
    std::memcpy(&f, fp, sizeof f);
    return Frame_Caller(fp, f);
}

// The newest record of a list that still has a catch or finally target.
TryRecord* UsableRecord(TryRecord* r)
{
    for (; r != nullptr; r = r->next)
        if (r->catchPc != -1 || r->finallyPc != -1) return r;
    return nullptr;
}

// Calls visit with the record list of every frame of every running
// context, innermost first, until it answers true.
template <typename Visit>
bool AnyFrame(Visit visit)
{
    for (VMExecContext* ctx = g_CurrentContext; ctx != nullptr; ctx = ctx->outer) {
        const uint8_t* fp = ctx->fp;
        for (int32_t depth = ctx->callDepth; depth >= 0 && fp != nullptr; --depth) {
            if (visit(TryListOf(fp))) return true;
            fp = depth > 0 ? OuterFrame(fp) : nullptr;
        }
    }
    return false;
}

// Whether any frame of any running context holds a record with a handler.
bool AnyHandler()
{
    return AnyFrame([](TryRecord* list) { return UsableRecord(list) != nullptr; });
}

void DropSuspended(TryRecord* r)
{
    r->holdsSuspended = false;
    FreeRValue(&r->suspended);
    InitUndefined(r->suspended);
}

void DeleteRecord(TryRecord* r)
{
    FreeRValue(&r->suspended);
    delete r;
}

void DropNewestRecord(VMExecContext* ctx)
{
    TryRecord* r = TryListOf(ctx->fp);
    SetTryList(ctx->fp, r->next);
    DeleteRecord(r);
}

ScriptObject* ExceptionPrototype()
{
    if (g_ExceptionPrototype != nullptr) return g_ExceptionPrototype;
    ScriptObject* p = AllocScriptObject(VariSlotCount, VALUE_UNSET, OBJECT_KIND_STRUCT);
    p->prototype = nullptr;
    p->flags |= OBJ_EXTENSIBLE;
    p->className = "[[HVQESException]]";
    p->AddObject("toString", CreateFunctionObject(DefaultStructToString, 0), RVF_CONFIGURABLE | RVF_WRITABLE);
    // Shared only while the object container keeps it alive; otherwise each
    // exception holds its own, so no freed prototype is ever handed out.
    if (TheObjectContainer != nullptr) {
        AddToObjectContainer(p);
        g_ExceptionPrototype = p;
    }
    return p;
}

// The text of an exception value's "message" member, else "".
std::string MessageOf(const RValue* value)
{
    if (KindOf(*value) != VALUE_OBJECT || value->pObj == nullptr) return "";
    RValue member;
    JS_GetOwnProperty(value->pObj, &member, "message");
    return KindOf(member) == VALUE_STRING ? GetStringOrEmpty(&member) : "";
}

// An exception no running context can take leaves the interpreter: nothing
// is thrown or pending any more, and the exceptions suspended by the tries
// it leaves go with it. Returns the pending value, which the caller releases.
RValue TakeUnwinding()
{
    ScriptUnwindPending = false;
    g_ExceptionThrown = false;
    ClearTarget();
    AnyFrame([](TryRecord* list) {
        for (TryRecord* r = list; r != nullptr; r = r->next) DropSuspended(r);
        return false;
    });
    RValue value = g_PendingException;
    InitUndefined(g_PendingException);
    return value;
}

// No running context can take the pending exception: it leaves the
// interpreter as a native exception (an exception object as it is, any other
// value through the handler-not-found runtime error).
[[noreturn]] void FailSearch()
{
    RValue value = TakeUnwinding();
    struct Release {
        RValue* v;
        ~Release() { FreeRValue(v); }
    } release{&value};
    if (IsExceptionObject(&value)) throw HVQESException(MessageOf(&value).c_str(), &value);
    RValue text;
    InitUndefined(text);
    JS_ToString(&text, &value);
    const std::string shown = KindOf(text) == VALUE_STRING ? GetStringOrEmpty(&text) : "";
    FreeRValue(&text);
    RValue stack;
    InitUnset(stack);
    if (KindOf(value) == VALUE_OBJECT && value.pObj != nullptr) JS_GetProperty(value.pObj, &stack, "callstack");
    if (KindOf(stack) != VALUE_UNSET && KindOf(stack) != VALUE_UNDEFINED) {
        RValue stackText;
        InitUndefined(stackText);
        JS_ToString(&stackText, &stack);
        const std::string s = KindOf(stackText) == VALUE_STRING ? GetStringOrEmpty(&stackText) : "";
        FreeRValue(&stackText);
        RaiseRuntimeError("Unable to find a handler for exception %s\n%s\n", shown.c_str(), s.c_str());
    } else {
        RaiseRuntimeError("Unable to find a handler for exception %s\n", shown.c_str());
    }
    // Errors are suppressed: nothing more can report this exception.
    throw HVQESException(shown.c_str(), &value);
}

} // namespace

void VM_PushTryRecord(VMExecContext* ctx, int32_t catchPc, int32_t finallyPc, const uint8_t* stackTop)
{
    if (ctx == nullptr || ctx->fp == nullptr) return;
    VMCallFrame f;
    std::memcpy(&f, ctx->fp, sizeof f);
    if (f.magic != kFrameMagic) {
        std::fprintf(stderr, "Interpreter call frame corrupted in %s\n", ctx->name ? ctx->name : "<unknown>");
        std::abort();
    }
    // A handler must be an instruction of the code, and the code from there
    // must find the stack the hook's call leaves behind.
    auto inCode = [ctx](int32_t pc) {
        return pc == -1 || (pc >= 0 && pc < ctx->length && (pc & 3) == 0 && ctx->pcTable[pc / 4] >= 0);
    };
    auto verified = [ctx](int32_t pc) { return pc == -1 || StackVerify_Handler(ctx->buffer, ctx->curPc, pc); };
    const char* name = ctx->name ? ctx->name : "<unknown>";
    if (!inCode(catchPc) || !inCode(finallyPc)) {
        RaiseRuntimeError("try handler outside the code in %s", name);
        return;
    }
    if (!verified(catchPc) || !verified(finallyPc)) {
        RaiseRuntimeError("Malformed bytecode in %s", name);
        return;
    }
    auto* r = new TryRecord;
    r->next = TryListOf(ctx->fp);
    r->self = ctx->self;
    r->other = ctx->other;
    r->stackPosition = int32_t(ctx->ChunkTop() - stackTop);
    r->catchPc = catchPc;
    r->finallyPc = finallyPc;
    r->argCount = ctx->argCount;
    r->argsPosition = int32_t(ctx->ChunkTop() - reinterpret_cast<uint8_t*>(ctx->args));
    r->hasFinally = finallyPc != -1;
    r->awaitsFinally = false;
    r->finallysInside = 0;
    // Finally code runs with the exception thrown and no handler chosen yet.
    r->holdsSuspended = g_ExceptionThrown && !ScriptUnwindPending;
    InitUndefined(r->suspended);
    if (r->holdsSuspended) {
        std::swap(r->suspended, g_PendingException);
        g_ExceptionThrown = false;
    }
    if (r->hasFinally && r->next != nullptr && r->next->awaitsFinally) ++r->next->finallysInside;
    SetTryList(ctx->fp, r);
}

void VM_PopTryRecord(VMExecContext* ctx)
{
    if (ctx == nullptr || ctx->fp == nullptr) return;
    TryRecord* r = TryListOf(ctx->fp);
    if (r == nullptr) return;
    ctx->self = r->self;
    ctx->other = r->other;
    if (r->holdsSuspended && r->hasFinally && !r->awaitsFinally && !g_ExceptionThrown) {
        // The finally code comes next and runs with nothing pending; its
        // end takes the record away.
        r->catchPc = -1;
        r->finallyPc = -1;
        r->awaitsFinally = true;
        return;
    }
    Resume(&r->holdsSuspended, &r->suspended);
    DropNewestRecord(ctx);
}

void VM_FreeTryRecords(uint8_t* fp)
{
    TryRecord* r = TryListOf(fp);
    // A return ends the frame's tries: the exception the oldest of them
    // suspended was unwinding in a caller, which goes on with it.
    TryRecord* oldest = nullptr;
    for (TryRecord* q = r; q != nullptr; q = q->next)
        if (q->holdsSuspended) oldest = q;
    if (oldest != nullptr) Resume(&oldest->holdsSuspended, &oldest->suspended);
    while (r != nullptr) {
        TryRecord* next = r->next;
        DeleteRecord(r);
        r = next;
    }
    if (fp != nullptr) SetTryList(fp, nullptr);
}

void ThrowScriptValue(const RValue* value)
{
    RValue copy;
    CopyRValueWhole(&copy, value);
    FreeRValue(&g_PendingException);
    g_PendingException = copy;
    g_ExceptionThrown = true;
    VM_Unwind();
}

void VM_Unwind()
{
    if (!AnyHandler()) FailSearch();
    for (VMExecContext* ctx = g_CurrentContext; ctx != nullptr; ctx = ctx->outer) {
        // The frames the search leaves drop what their stacks hold; the
        // items of the catching frame go when its handler resumes.
        TryRecord* r = UsableRecord(TryListOf(ctx->fp));
        while (r == nullptr && ctx->callDepth > 0) {
            Frames_ReleaseHeldItems(ctx, ctx->fp);
            Frames_Return(ctx);
            r = UsableRecord(TryListOf(ctx->fp));
        }
        if (r == nullptr) {
            Frames_ReleaseHeldItems(ctx, ctx->fp);
            continue;
        }
        // The try blocks above the chosen one were left by the throw: their
        // records are spent and nothing will unhook them.
        while (TryListOf(ctx->fp) != r) DropNewestRecord(ctx);
        ScriptUnwindPending = true;
        const bool toCatch = r->catchPc != -1;
        ctx->pc = toCatch ? r->catchPc : r->finallyPc;
        ctx->nextIndex = ctx->pcTable[ctx->pc / 4];
        ClearTarget();
        // The exception this try suspended comes back after a catch without
        // finally, or after the finally code a catch leads to; the one now
        // thrown replaces it when it goes to the finally code.
        if (r->holdsSuspended && toCatch && !r->hasFinally) {
            g_Target.holdsSuspended = true;
            std::swap(g_Target.suspended, r->suspended);
            r->holdsSuspended = false;
        } else if (r->holdsSuspended && !toCatch) {
            DropSuspended(r);
        }
        g_Target.context = ctx;
        g_Target.stackPosition = r->stackPosition;
        g_Target.argCount = r->argCount;
        g_Target.argsPosition = r->argsPosition;
        g_Target.self = r->self;
        g_Target.other = r->other;
        // The record stays until the handler's code unhooks it; a throw from
        // the catch code goes on to the finally code, one from the finally
        // code to an outer try.
        if (toCatch) r->catchPc = -1;
        else r->finallyPc = -1;
        return;
    }
    FailSearch();
}

struct SetAsideException {
    RValue pending;
    UnwindTarget target;
    SetAsideException* outer;
};

namespace {

SetAsideException* g_SetAside = nullptr;

} // namespace

SetAsideException* VM_SetAsideException()
{
    auto* aside = new SetAsideException{g_PendingException, g_Target, g_SetAside};
    InitUndefined(g_PendingException);
    g_Target = UnwindTarget{};
    g_ExceptionThrown = false;
    g_SetAside = aside;
    return aside;
}

void VM_EndContextException(SetAsideException* aside)
{
    if (!ScriptUnwindPending && g_ExceptionThrown) {
        FreeRValue(&g_PendingException);
        InitUndefined(g_PendingException);
        g_ExceptionThrown = false;
        ClearTarget();
    }
    if (aside == nullptr) return;
    g_SetAside = aside->outer;
    if (ScriptUnwindPending) {
        FreeRValue(&aside->pending);
        FreeRValue(&aside->target.suspended);
    } else {
        g_PendingException = aside->pending;
        g_Target = aside->target;
        g_ExceptionThrown = true;
    }
    delete aside;
}

void VM_ExceptionValues(void (*visit)(const RValue& value))
{
    visit(g_PendingException);
    if (g_Target.holdsSuspended) visit(g_Target.suspended);
    for (const SetAsideException* a = g_SetAside; a != nullptr; a = a->outer) {
        visit(a->pending);
        if (a->target.holdsSuspended) visit(a->target.suspended);
    }
}

void VM_DropUnwinding()
{
    RValue value = TakeUnwinding();
    FreeRValue(&value);
}

void VM_FinishCatch()
{
    // The handler holds its own copy; the collector cannot see this one.
    FreeRValue(&g_PendingException);
    InitUndefined(g_PendingException);
    g_ExceptionThrown = false;
    Resume(&g_Target.holdsSuspended, &g_Target.suspended);
    ClearTarget();
}

bool VM_FinishFinally()
{
    const bool thrown = g_ExceptionThrown;
    VMExecContext* ctx = g_CurrentContext;
    TryRecord* r = ctx != nullptr ? TryListOf(ctx->fp) : nullptr;
    if (r != nullptr && r->awaitsFinally && r->finallysInside > 0) {
        --r->finallysInside;
    } else if (r != nullptr && r->awaitsFinally) {
        Resume(&r->holdsSuspended, &r->suspended);
        DropNewestRecord(ctx);
    }
    if (!thrown) return false;
    VM_Unwind();
    return true;
}

bool IsInsideScriptTry()
{
    return AnyHandler();
}

VMExecContext* VM_UnwindTarget()
{
    return ScriptUnwindPending ? g_Target.context : nullptr;
}

uint8_t* VM_ResumeAtHandler(VMExecContext* ctx)
{
    // A handler the code's own flow reaches with an empty stack was verified
    // with one, and its returns give back nothing under their value: it gets
    // an empty stack here, and what the try held goes now.
    const bool startsEmpty = StackVerify_HandlerStartsEmpty(ctx->buffer, ctx->pc);
    uint8_t* const top = startsEmpty ? ctx->fp : ctx->ChunkTop() - g_Target.stackPosition;
    // The handler lies outside the with-blocks the unwinding leaves (code
    // whose try began inside a with-block may have it so): it runs with the
    // self and other from before them, and the end of its try restores
    // those. They are read before the handler's value takes their place.
    ScriptObject* self = g_Target.self;
    ScriptObject* other = g_Target.other;
    if (const uint8_t* leftWith = Frames_ReleaseHeldItems(ctx, top)) {
        VM_WithRecordSaved(leftWith, &self, &other);
        if (TryRecord* r = TryListOf(ctx->fp)) {
            r->self = self;
            r->other = other;
        }
    }
    uint8_t* sp = top;
    if (!startsEmpty) {
        sp -= 16;
        RValue copy;
        CopyRValueWhole(&copy, &g_PendingException);
        copy.flags = 0;
        std::memcpy(sp, &copy, sizeof copy);
    }
    ScriptUnwindPending = false;
    ctx->argCount = g_Target.argCount;
    ctx->args = reinterpret_cast<RValue*>(ctx->ChunkTop() - g_Target.argsPosition);
    ctx->self = self;
    ctx->other = other;
    g_CurrentContext = ctx;
    ArrayOwnerToken = int64_t(reinterpret_cast<intptr_t>(ctx->self));
    return sp;
}

void VM_TakeNativeException(VMExecContext* ctx, const HVQESException& exception)
{
    if (KindOf(exception.value) != VALUE_UNSET) {
        ThrowScriptValue(&exception.value);
        return;
    }
    RValue value;
    MakeExceptionObject(&value, exception.message, exception.message, ctx->name ? ctx->name : "unknown", -1, nullptr, 0);
    ThrowScriptValue(&value);
    FreeRValue(&value);
}

void MakeExceptionObject(RValue* result, const char* message, const char* longMessage, const char* scriptName,
                         int32_t line, char** stackLines, int32_t lineCount)
{
    ScriptObject* prototype = ExceptionPrototype();
    ScriptObject* e = AllocScriptObject(VariSlotCount, VALUE_UNSET, OBJECT_KIND_STRUCT);
    e->propertyHooks = HOOKS_DEFAULT;
    e->flags |= OBJ_EXTENSIBLE;
    e->className = "HVQESException";
    e->prototype = prototype;
    GCWriteBarrier(e, prototype);
    GCOwnerScope owner(e);
    e->AddString("message", message != nullptr ? message : "");
    e->AddString("longMessage", longMessage != nullptr ? longMessage : "");
    e->AddString("script", scriptName != nullptr ? scriptName : "");
    e->AddReal("line", line);
    RefArray* stack = CreateRefArray();
    stack->Resize(lineCount);
    for (int32_t i = 0; i < lineCount; ++i) {
        CreateStringRValue(&stack->items[i], stackLines[i] != nullptr ? stackLines[i] : "");
        MemoryManager::Free(stackLines[i]);
    }
    RValue stackValue;
    CreateArrayRValue(&stackValue, stack);
    e->AddRValue("stacktrace", &stackValue, RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE);
    FreeRValue(&stackValue);
    result->pObj = e;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
}

bool IsExceptionObject(const RValue* value)
{
    return KindOf(*value) == VALUE_OBJECT && value->pObj != nullptr && value->pObj->className != nullptr &&
           std::strcmp(value->pObj->className, "HVQESException") == 0;
}

namespace {

void ThrowErrorObject(const char* name, const char* message)
{
    RValue text;
    CreateStringRValue(&text, message);
    RValue error;
    MakeErrorObject(name, &error, 1, &text);
    FreeRValue(&text);
    ThrowScriptValue(&error);
    FreeRValue(&error);
}

const bool g_CallstackSourceInstalled = (SetCallstackTextSource(GetCallstackText), true);

} // namespace

void ThrowReferenceError(const char* message)
{
    ThrowErrorObject("ReferenceError", message);
}

void ThrowSyntaxError(const char* message)
{
    ThrowErrorObject("SyntaxError", message);
}

void ThrowRangeError()
{
    ThrowErrorObject("RangeError", "Unable to resize array");
}

void Exception_ForgetPrototype()
{
    g_ExceptionPrototype = nullptr;
}
