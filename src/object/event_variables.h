// The current event as global built-in variables (event_type, event_number,
// event_object, event_action), read from the dispatcher's current-event state.
#pragma once

// event_type, event_number, event_object, event_action, in order.
void RegisterEventVariables();
