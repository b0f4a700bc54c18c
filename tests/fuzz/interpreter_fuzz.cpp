// Runs each generated program (program_generator.h) on the interpreter's
// fast run loop and on its general one, with the fast paths off, and stops
// at the first program whose transcripts differ, whose bytecode the stack
// verifier refuses, whose transcript differs from the lines the generator
// worked out for it, or whose game leaves texts, arrays, structs or other
// memory it took in use once it has ended (CheckLeftBehind), whether it
// ended normally or in an error nothing caught. A program with a try is
// checked the same way once more with errors suppressed. The report shows the
// program's listing and both transcripts. At exit it tells how many
// programs ran, how many of them had their output predicted and how many
// ended in an error nothing caught.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "block_trace.h"
#include "program_generator.h"
#include "program_run.h"
#include "vm/vm_locals.h"

namespace {

long g_Programs = 0;
long g_Predicted = 0;
long g_Uncaught = 0;

void Report()
{
    std::fprintf(stderr,
                 "interpreter fuzz: %ld programs run, %ld with their output predicted, %ld ended by an error nothing "
                 "caught, each checked for what it leaves behind\n",
                 g_Programs, g_Predicted, g_Uncaught);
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

// The kept Locals objects of ended calls (a cache the interpreter fills
// once, up to a bound, whose members outlast their game) are filled before
// the first program is checked: until then most runs add one.
void FillKeptLocals()
{
    GeneratedProgram local;
    local.create = "push.i 1\nconv.i.v\npop.v.v local.a\nexit.i\n";
    const ProgramImage image = Program_Build(local);
    for (int i = 0; i < 1000 && g_SpareLocalsCount < kSpareLocalsMost / 2; ++i) Program_Run(image, false);
}

// A run that follows one of the same program (whose game's tables it
// replaces with tables of the same size) gives back, once its game has
// ended, every byte it took and every object it made (in a build that
// counts heap blocks, every byte of the heap as well: blocks the engine
// takes outside its allocator). The general loop's
// run follows the fast loop's; the fast loop runs again after it. A run
// that leaves something is run again twice: tables that grow once for good
// (names seen for the first time, the kept Locals objects of deeper calls)
// leave bytes once, a leak each time. Where an error nothing caught ends a
// program, the runner would end with it; here its game is ended like any
// other and checked the same way, so that what the error left is seen.
// Where the build can watch heap blocks, the report ends with those a
// further run left and where each was taken.
void CheckLeftBehind(const GeneratedProgram& program, const ProgramImage& image, const ProgramRun& generalRun,
                     const std::string& fast, const std::string& general, bool errorsSuppressed)
{
    for (const bool fastPathsOff : {true, false}) {
        ProgramRun run = fastPathsOff ? generalRun : Program_Run(image, false, errorsSuppressed);
        std::string counts;
        for (int repeat = 0; run.bytesLeft > 0 || run.objectsLeft > 0 || run.heapBytesLeft > 0; ++repeat) {
            counts += "  " + std::to_string(run.bytesLeft) + " bytes of the allocator, " +
                      std::to_string(run.objectsLeft) + " objects of the collector, " +
                      std::to_string(run.heapBytesLeft) + " bytes of the heap\n";
            if (repeat == 2) {
                std::fprintf(stderr, "--- left behind by each run %s\n%s%s",
                             fastPathsOff ? "with the fast paths off" : "on the fast loop", counts.c_str(),
                             Program_Run(image, fastPathsOff, errorsSuppressed, true).blocksLeft.c_str());
                Fail("a run leaves what it made behind", program, fast, general);
            }
            run = Program_Run(image, fastPathsOff, errorsSuppressed);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = [] {
        BlockTrace_Install();
        FillKeptLocals();
        return std::atexit(Report) == 0;
    }();
    (void)registered;
    const GeneratedProgram program = Program_Generate(data, size);
    const ProgramImage image = Program_Build(program);
    const ProgramRun fastRun = Program_Run(image, false);
    const ProgramRun generalRun = Program_Run(image, true);
    const std::string& fast = fastRun.transcript;
    const std::string& general = generalRun.transcript;
    ++g_Programs;
    if (generalRun.uncaught) ++g_Uncaught;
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
    CheckLeftBehind(program, image, generalRun, fast, general, false);
    // A program with a try runs again with errors suppressed: an error that
    // stops catch or finally code there must not leave its exception
    // pending, and the two loops stop at the same place.
    if (Program_Listing(program).find("@@try_hook@@") == std::string::npos) return 0;
    const ProgramRun quietFast = Program_Run(image, false, true);
    const ProgramRun quietGeneral = Program_Run(image, true, true);
    if (WithoutAddresses(quietFast.transcript) != WithoutAddresses(quietGeneral.transcript))
        Fail("the two run loops disagree while errors are suppressed", program, quietFast.transcript,
             quietGeneral.transcript);
    CheckLeftBehind(program, image, quietGeneral, quietFast.transcript, quietGeneral.transcript, true);
    return 0;
}
