/*
 * Binds each opcode's low five bits to the handler that runs it.
 */
#include "vm/vm_handlers.h"

// Position is the encoding: slot 25 is DoCall. Slots 30 and 31 share DoPopNull, so no masked
// opcode finds a null handler.
const VMHandler g_HandlerTable[32] = {
    DoPush,       DoPushLocal,   DoPushGlobal,   DoPushBuiltin, DoPushI,  DoPop,    DoDup,    DoConv,
    DoMul,        DoDiv,         DoRem,          DoMod,         DoAdd,    DoSub,    DoAnd,    DoOr,
    DoXor,        DoNeg,         DoNot,          DoShl,         DoShr,    DoSet,    DoBranch, DoBranchTrue,
    DoBranchFalse, DoCall,       DoPushEnv,      DoPopEnv,      DoRet,    DoExit,   DoPopNull, DoPopNull,
};
