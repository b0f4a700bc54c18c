// Script built-ins that run object events on the calling instance:
// event_perform, event_user, event_perform_object and event_inherited.
#pragma once

void RegisterEventFunctions();
