// The collision built-ins: which instance of a target touches a point,
// rectangle, circle, ellipse or segment (the first found as an instance
// reference, or -4), and their list forms, which append every instance
// found to a ds_list, optionally nearest first, and return the count.
#pragma once

void RegisterCollisionFunctions();
