// The motion and placement built-ins (move_random to path_end): thin
// bindings over the placement and movement run commands and the instance's
// own motion operations. Results that are truths are the numbers 1 and 0.
#pragma once

// Appends the built-ins to the built-in table in their registration order.
void RegisterMotionFunctions();
