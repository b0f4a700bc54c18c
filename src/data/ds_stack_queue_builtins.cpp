// Script built-ins of stacks and queues.
#include "data/ds_builtin_util.h"
#include "data/ds_stack_queue.h"
#include "data/ds_tables.h"

namespace {

void ds_stack_create(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The script holds just the number that Insert returns, and the other stack functions turn it
    // back into the object with DsFetch.
    DsResultReal(result, DsStackTable.Insert(new DsStack()));
}

void ds_stack_destroy(RValue&, CInstance*, CInstance*, int, RValue* args) { DsDestroyArg(DsStackTable, args); }

void ds_stack_clear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // When DsFetch gives null the function does nothing more; the other functions here that call
    // DsFetch follow the same pattern and leave result untouched.
    if (DsStack* stack = DsFetch(DsStackTable, args, 0)) stack->Clear();
}

void ds_stack_copy(RValue&, CInstance*, CInstance*, int, RValue* args) { DsCopyArgs(DsStackTable, args); }

void ds_stack_size(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (DsStack* stack = DsFetch(DsStackTable, args, 0)) DsResultReal(result, stack->Count());
}

void ds_stack_empty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Gives the number 1 or 0, not a bool.
    if (DsStack* stack = DsFetch(DsStackTable, args, 0)) DsResultReal(result, stack->Count() == 0 ? 1 : 0);
}

void ds_stack_push(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    DsStack* stack = DsFetch(DsStackTable, args, 0);
    if (stack == nullptr) return;
    // A handle without values is an error here, whereas ds_queue_enqueue accepts it and adds
    // nothing. The handle is looked up first, so this error is raised just for a stack that
    // exists.
    if (argc < 2) {
        RaiseRuntimeError("%s", DsErrorNoStructure);
        return;
    }
    // Pushes from left to right, so after pushing 1, 2 and 3 in one call the top is 3.
    for (int i = 1; i < argc; ++i) stack->Push(&args[i]);
}

void ds_stack_pop(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsStack* stack = DsFetch(DsStackTable, args, 0);
    if (stack == nullptr) return;
    // Pop moves the top value into result, so no copy is needed. On an empty stack it returns
    // false without touching result, and the script gets undefined.
    if (!stack->Pop(&result)) DsResultUndefined(result);
}

void ds_stack_top(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Top points into the stack's own storage, or is null when the stack is empty. The value is
    // copied at once because a later push or clear can make that pointer invalid.
    if (DsStack* stack = DsFetch(DsStackTable, args, 0)) DsResultCopy(result, stack->Top());
}

void ds_stack_write(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (DsStack* stack = DsFetch(DsStackTable, args, 0)) DsResultString(result, stack->Write());
}

void ds_stack_read(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    DsStack* stack = DsFetch(DsStackTable, args, 0);
    if (stack == nullptr) return;
    const char* text = HVGetString(args, 1);
    // The return value is dropped: the script gets no result from a failed read, and the stack
    // keeps what it held before. The name is passed along for the error about bad text.
    stack->Read(text, DsLegacyArg(argc, args), "ds_stack_read");
}

void ds_queue_create(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    DsResultReal(result, DsQueueTable.Insert(new DsQueue()));
}

void ds_queue_destroy(RValue&, CInstance*, CInstance*, int, RValue* args) { DsDestroyArg(DsQueueTable, args); }

void ds_queue_clear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (DsQueue* queue = DsFetch(DsQueueTable, args, 0)) queue->Clear();
}

void ds_queue_copy(RValue&, CInstance*, CInstance*, int, RValue* args) { DsCopyArgs(DsQueueTable, args); }

void ds_queue_size(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Size is the distance from head to tail, so slots already dequeued but not yet compacted away
    // do not count.
    if (DsQueue* queue = DsFetch(DsQueueTable, args, 0)) DsResultReal(result, queue->Size());
}

void ds_queue_empty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (DsQueue* queue = DsFetch(DsQueueTable, args, 0)) DsResultReal(result, queue->Size() == 0 ? 1 : 0);
}

void ds_queue_enqueue(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    DsQueue* queue = DsFetch(DsQueueTable, args, 0);
    if (queue == nullptr) return;
    // Appends from left to right, so the first value given is also the first to be dequeued. With
    // no values the loop does not run.
    for (int i = 1; i < argc; ++i) queue->Enqueue(&args[i]);
}

void ds_queue_dequeue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsQueue* queue = DsFetch(DsQueueTable, args, 0);
    if (queue == nullptr) return;
    // As with ds_stack_pop, the value is moved out, and an empty queue gives undefined.
    if (!queue->Dequeue(&result)) DsResultUndefined(result);
}

void ds_queue_head(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (DsQueue* queue = DsFetch(DsQueueTable, args, 0)) DsResultCopy(result, queue->Head());
}

void ds_queue_tail(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Tail is the value enqueued last and Head the one dequeued next; with a single entry both
    // give the same value. The queue itself is not changed.
    if (DsQueue* queue = DsFetch(DsQueueTable, args, 0)) DsResultCopy(result, queue->Tail());
}

void ds_queue_write(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (DsQueue* queue = DsFetch(DsQueueTable, args, 0)) DsResultString(result, queue->Write());
}

void ds_queue_read(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    DsQueue* queue = DsFetch(DsQueueTable, args, 0);
    if (queue == nullptr) return;
    const char* text = HVGetString(args, 1);
    // A successful read replaces the head and tail positions as well as the values, since the text
    // carries both.
    queue->Read(text, DsLegacyArg(argc, args), "ds_queue_read");
}

}  // namespace

// Ties the script names to the functions above, which have internal linkage. The last number
// counts the arguments with the handle, so ds_stack_copy with its two handles has 2.
void RegisterDsStackQueueFunctions()
{
    AddBuiltinFunction("ds_stack_create", ds_stack_create, 0);
    AddBuiltinFunction("ds_stack_destroy", ds_stack_destroy, 1);
    AddBuiltinFunction("ds_stack_clear", ds_stack_clear, 1);
    AddBuiltinFunction("ds_stack_copy", ds_stack_copy, 2);
    AddBuiltinFunction("ds_stack_size", ds_stack_size, 1);
    AddBuiltinFunction("ds_stack_empty", ds_stack_empty, 1);
    // The count of -1 stands for a variable number of arguments; the function goes by argc
    // instead. ds_queue_enqueue is registered the same way.
    AddBuiltinFunction("ds_stack_push", ds_stack_push, -1);
    AddBuiltinFunction("ds_stack_pop", ds_stack_pop, 1);
    AddBuiltinFunction("ds_stack_top", ds_stack_top, 1);
    AddBuiltinFunction("ds_stack_write", ds_stack_write, 1);
    AddBuiltinFunction("ds_stack_read", ds_stack_read, 2);
    AddBuiltinFunction("ds_queue_create", ds_queue_create, 0);
    AddBuiltinFunction("ds_queue_destroy", ds_queue_destroy, 1);
    AddBuiltinFunction("ds_queue_clear", ds_queue_clear, 1);
    AddBuiltinFunction("ds_queue_copy", ds_queue_copy, 2);
    AddBuiltinFunction("ds_queue_size", ds_queue_size, 1);
    AddBuiltinFunction("ds_queue_empty", ds_queue_empty, 1);
    AddBuiltinFunction("ds_queue_enqueue", ds_queue_enqueue, -1);
    AddBuiltinFunction("ds_queue_dequeue", ds_queue_dequeue, 1);
    AddBuiltinFunction("ds_queue_head", ds_queue_head, 1);
    AddBuiltinFunction("ds_queue_tail", ds_queue_tail, 1);
    AddBuiltinFunction("ds_queue_write", ds_queue_write, 1);
    AddBuiltinFunction("ds_queue_read", ds_queue_read, 2);
}
