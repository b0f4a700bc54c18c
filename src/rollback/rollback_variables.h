// The rollback session's values as global built-in variables
// (rollback_current_frame, rollback_event_param, ...): the session fills the
// record, the getters read it; none can be written.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

struct RollbackVariableState {
    int64_t currentFrame = 0;
    int64_t confirmedFrame = -1;
    double eventId = 0;
    RValue eventParam{{.v64 = 0}, 0, VALUE_UNDEFINED};
    bool gameRunning = false;
    const char* apiServer = "";
};
extern RollbackVariableState g_RollbackVariables;

// The six rollback variables, the last of the global built-ins.
void RegisterRollbackVariables();
