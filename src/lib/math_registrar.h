// Registration of the mathematics unit: the type predicates and methods, arrays, random
// numbers and mathematics, strings, type inspection and weak references, appended to the
// built-in function table in the unit's fixed order.
#pragma once

void RegisterMathFunctions();
