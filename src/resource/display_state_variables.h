// display_aa (the anti-aliasing levels the display offers), delta_time (the
// microseconds between the starts of the last two frame steps) and
// webgl_enabled (always 1): read-only, registered among the instance
// built-ins.
#pragma once

void RegisterDisplayStateVariables();
