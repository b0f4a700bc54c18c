// Runs each generated program (program_generator.h) on the interpreter's
// fast run loop and on its general one, with the fast paths off, and stops
// at the first program whose transcripts differ, whose bytecode the stack
// verifier refuses, or whose transcript differs from the lines the
// generator worked out for it. The report shows the program's listing and
// both transcripts. At exit it tells how many programs ran and how many of
// them had their output predicted.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "program_generator.h"
#include "program_run.h"

namespace {

long g_Programs = 0;
long g_Predicted = 0;

void Report()
{
    std::fprintf(stderr, "interpreter fuzz: %ld programs run, %ld with their output predicted\n", g_Programs,
                 g_Predicted);
}

// The transcript with every number of five digits or more as "#", but for
// instance ids and variable slots (100000 to 100999): such numbers come
// from addresses (an array index taken from an object's value, its low 32
// bits), which differ from one run to the next.
std::string WithoutAddresses(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t j = i;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        const bool idOrSlot = j - i == 6 && text.compare(i, 3, "100") == 0;
        if (j - i >= 5 && !idOrSlot) {
            out += '#';
            i = j;
        } else if (j > i) {
            out.append(text, i, j - i);
            i = j;
        } else {
            out += text[i++];
        }
    }
    return out;
}

[[noreturn]] void Fail(const char* what, const GeneratedProgram& program, const std::string& fast,
                       const std::string& general)
{
    std::fprintf(stderr, "%s (after %ld programs)\n--- program\n%s--- fast loop\n%s--- fast paths off\n%s", what,
                 g_Programs - 1, Program_Listing(program).c_str(), fast.c_str(), general.c_str());
    if (program.predicted)
        std::fprintf(stderr, "--- predicted\n%s%s", program.expected.c_str(),
                     program.uncaught ? "error: (an exception no script catches)\n" : "");
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = [] { return std::atexit(Report) == 0; }();
    (void)registered;
    const GeneratedProgram program = Program_Generate(data, size);
    const std::string fast = Program_Run(program, false);
    const std::string general = Program_Run(program, true);
    ++g_Programs;
    for (const char* refusal : {"Malformed bytecode", "try handler outside the code"})
        if (fast.find(refusal) != std::string::npos || general.find(refusal) != std::string::npos)
            Fail("the stack verifier refused a well-formed program", program, fast, general);
    if (fast.find("not built") == 0 || fast.find("not loaded") == 0)
        Fail("the program did not build or load", program, fast, general);
    if (WithoutAddresses(fast) != WithoutAddresses(general)) Fail("the two run loops disagree", program, fast, general);
    if (program.predicted) {
        ++g_Predicted;
        // The predicted lines, then the error of an exception no script
        // catches when the program ends in one.
        const std::string& expected = program.expected;
        const bool fits = program.uncaught ? fast.compare(0, expected.size(), expected) == 0 &&
                                                 fast.compare(expected.size(), 7, "error: ") == 0
                                           : fast == expected;
        if (!fits) Fail("the output is not the predicted one", program, fast, general);
    }
    return 0;
}
