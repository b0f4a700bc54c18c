// Script built-ins that run object events on the calling instance:
// event_perform, event_user, event_perform_object and event_inherited, and
// event_perform_async, which queues an asynchronous event with a map.
#pragma once

void RegisterEventFunctions();
