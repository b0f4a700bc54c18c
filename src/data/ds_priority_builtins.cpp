// Script built-ins of priority queues.
#include "data/ds_builtin_util.h"
#include "data/ds_priority.h"
#include "data/ds_tables.h"

namespace {

// Looks up the handle in args[0] in DsPriorityTable. The answer can be null, so each caller tests
// it and otherwise does nothing, which leaves result exactly as it was passed in.
DsPriority* FetchPriority(RValue* args) { return DsFetch(DsPriorityTable, args, 0); }

void ds_priority_create(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The table is handed the pointer and the script gets the number that Insert returns; later
    // calls pass that number back as args[0].
    DsResultReal(result, DsPriorityTable.Insert(new DsPriority()));
}

void ds_priority_destroy(RValue&, CInstance*, CInstance*, int, RValue* args) { DsDestroyArg(DsPriorityTable, args); }

void ds_priority_clear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (DsPriority* queue = FetchPriority(args)) queue->Clear();
}

void ds_priority_copy(RValue&, CInstance*, CInstance*, int, RValue* args) { DsCopyArgs(DsPriorityTable, args); }

void ds_priority_size(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (DsPriority* queue = FetchPriority(args)) DsResultReal(result, queue->Count());
}

void ds_priority_empty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Answers with the number 1 or 0, not with a bool: a queue of 3 entries gives 0.
    if (DsPriority* queue = FetchPriority(args)) DsResultReal(result, queue->Count() == 0 ? 1 : 0);
}

void ds_priority_add(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // args[1] is the value and args[2] its priority, the same order that
    // ds_priority_change_priority uses.
    if (DsPriority* queue = FetchPriority(args)) queue->Add(&args[1], &args[2]);
}

void ds_priority_change_priority(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (DsPriority* queue = FetchPriority(args)) queue->ChangePriority(&args[1], &args[2]);
}

void ds_priority_find_priority(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (DsPriority* queue = FetchPriority(args)) DsResultCopy(result, queue->FindPriority(&args[1]));
}

void ds_priority_delete_value(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (DsPriority* queue = FetchPriority(args)) queue->DeleteValue(&args[1]);
}

void ds_priority_delete_min(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // DeleteMin gets the address of result and fills it itself, so nothing is copied here;
    // ds_priority_find_min gets its answer back from FindMin and has to copy it.
    if (DsPriority* queue = FetchPriority(args)) queue->DeleteMin(&result);
}

void ds_priority_find_min(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (DsPriority* queue = FetchPriority(args)) DsResultCopy(result, queue->FindMin());
}

void ds_priority_delete_max(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (DsPriority* queue = FetchPriority(args)) queue->DeleteMax(&result);
}

void ds_priority_find_max(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (DsPriority* queue = FetchPriority(args)) DsResultCopy(result, queue->FindMax());
}

void ds_priority_write(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (DsPriority* queue = FetchPriority(args)) DsResultString(result, queue->Write());
}

void ds_priority_read(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    DsPriority* queue = FetchPriority(args);
    // Leaves before the text argument is fetched, so a handle without a queue never gets as far as
    // HVGetString.
    if (queue == nullptr) return;
    const char* text = HVGetString(args, 1);
    // Legacy needs exactly three arguments and a true third one. The argc test comes first so that
    // args[2] is not read when just two were passed.
    const bool legacy = argc == 3 && HVGetBool(args, 2);
    queue->Read(text, legacy, "ds_priority_read");
}

}  // namespace

// The functions above have internal linkage, so scripts reach them through the pointers registered
// here. The last number counts the arguments, handle included: ds_priority_add reads args[0] to
// args[2] and has 3. Apart from ds_priority_read the functions ignore argc, so one that starts to
// read a further argument needs its number raised too.
void RegisterDsPriorityFunctions()
{
    AddBuiltinFunction("ds_priority_create", ds_priority_create, 0);
    AddBuiltinFunction("ds_priority_destroy", ds_priority_destroy, 1);
    AddBuiltinFunction("ds_priority_clear", ds_priority_clear, 1);
    AddBuiltinFunction("ds_priority_copy", ds_priority_copy, 2);
    AddBuiltinFunction("ds_priority_size", ds_priority_size, 1);
    AddBuiltinFunction("ds_priority_empty", ds_priority_empty, 1);
    AddBuiltinFunction("ds_priority_add", ds_priority_add, 3);
    AddBuiltinFunction("ds_priority_change_priority", ds_priority_change_priority, 3);
    AddBuiltinFunction("ds_priority_find_priority", ds_priority_find_priority, 2);
    AddBuiltinFunction("ds_priority_delete_value", ds_priority_delete_value, 2);
    AddBuiltinFunction("ds_priority_delete_min", ds_priority_delete_min, 1);
    AddBuiltinFunction("ds_priority_find_min", ds_priority_find_min, 1);
    AddBuiltinFunction("ds_priority_delete_max", ds_priority_delete_max, 1);
    AddBuiltinFunction("ds_priority_find_max", ds_priority_find_max, 1);
    AddBuiltinFunction("ds_priority_write", ds_priority_write, 1);
    AddBuiltinFunction("ds_priority_read", ds_priority_read, 2);
}
