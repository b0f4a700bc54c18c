// A native extension library written in C++: a function with the runner's
// built-in signature and the bool-returning initialisation export, both
// exported under their C++ names.
#include <cstddef>

struct RValue {
    double val;
    unsigned flags;
    unsigned kind;
};
class CInstance;
struct HVRunnerInterface;

static unsigned long g_initialisedWith = 0;

void cpp_builtin(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.val = argc * 100.0 + (argc > 0 ? args[0].val : 0.0);
}

bool HVExtensionInitialise(const HVRunnerInterface*, unsigned long size)
{
    g_initialisedWith = size;
    return true;
}

extern "C" unsigned long cpp_initialised_with() { return g_initialisedWith; }
