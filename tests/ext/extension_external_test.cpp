/*
 * Drives native-library calls through the script built-ins external_define and external_call and
 * through the DLL_ functions beneath them. A test defines a function, gets an id, passes that id
 * first in external_call and checks the result, the stored entry, the raised error or the log
 * text. The definition table and the built-in list outlive a single call, so the fixture sets up
 * and clears around each test, and several tests count entries to show that a refused definition
 * leaves none.
 */
#include <sys/stat.h>

#include <fstream>

#include "ext_test_util.h"
#include "value/runtime_error.h"
#include "vm/external_builtins.h"
#include "vm/external_library.h"
#include "game/runner_services.h"

namespace {

// Registers the external built-ins on a cleared list once the base fixture is ready, and undoes
// this in reverse order.
class ExternalTest : public ExtLibraryTest {
protected:
    void SetUp() override
    {
        ExtLibraryTest::SetUp();
        ClearBuiltinFunctions();
        RegisterExternalFunctions();
    }
    void TearDown() override
    {
        ClearBuiltinFunctions();
        ExtLibraryTest::TearDown();
    }

    // external_define through the built-in; the id it returns.
    double Define(const char* library, const char* name, int resultType, std::vector<int> argTypes)
    {
        Args args;
        // The argument order is library, name, a 0, the result type, the number of argument types
        // and then the types themselves. The count comes from the vector, so it cannot disagree
        // with the types. A script error passes through to the test.
        args.Text(library).Text(name).Num(0).Num(resultType).Num(static_cast<double>(argTypes.size()));
        for (int t : argTypes)
            args.Num(t);
        Result result;
        CallBuiltin("external_define", args, result);
        return result.value.val;
    }

    // external_define's script error text, or "" when it raised none.
    std::string DefineError(std::vector<double> numbers)
    {
        // The numbers follow library and name just as given, so a caller can pass a count that
        // disagrees with the types: {0, 0, 2, 0} announces two types and supplies one.
        Args args;
        args.Text("testext_c.dll").Text("add2");
        for (double n : numbers)
            args.Num(n);
        Result result;
        try {
            CallBuiltin("external_define", args, result);
        } catch (const HVQESException& e) {
            EXPECT_EQ(result.value.val, -1.0);
            return e.message;
        }
        return "";
    }
};

TEST_F(ExternalTest, EverySignatureKindPassesItsArgumentsAndResult)
{
    struct Case {
        const char* name;
        int resultType;
        std::vector<int> types;
        std::vector<std::string> args;   // "s:" text, else a number
        std::string expected;            // text results; numbers compare as text of %g
    };
    // Expected numbers depend on argument position, so a swap shows: add2 of 2 and 3 is 2 + 10 * 3
    // = 32, and sum16 of sixteen ones is 1 + 2 + ... + 16 = 136. Type 0 passes a number and 1 a
    // text, for arguments and result alike. The 16-argument rows sit at the upper limit.
    const std::vector<Case> cases = {
        {"add2", 0, {0, 0}, {"2", "3"}, "32"},
        {"join_text", 1, {1, 1}, {"s:ab", "s:cd"}, "ab+cd"},
        {"describe", 1, {0, 0, 1}, {"1.5", "-2", "s:x"}, "1.5,-2,x"},
        {"text_length", 0, {1}, {"s:hello"}, "5"},
        {"mixed4", 0, {1, 0, 1, 0}, {"s:abc", "4", "s:de", "7"}, "3427"},
        {"sum5", 0, {0, 0, 0, 0, 0}, {"1", "1", "1", "1", "2"}, "20"},
        {"sum16", 0, std::vector<int>(16, 0), std::vector<std::string>(16, "1"), "136"},
        {"text16", 1, std::vector<int>(16, 0), std::vector<std::string>(16, "2"), "2 30"},
        {"nothing", 1, {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double id = Define("testext_c.dll", c.name, c.resultType, c.types);
        ASSERT_GE(id, 0);
        Args args;
        args.Num(id);
        for (const std::string& a : c.args)
            a.rfind("s:", 0) == 0 ? args.Text(a.c_str() + 2) : args.Num(std::stod(a));
        Result result;
        CallBuiltin("external_call", args, result);
        if (c.resultType == 1) {
            ASSERT_EQ(KindOf(result.value), VALUE_STRING);
            EXPECT_EQ(result.Text(), c.expected);
        } else {
            ASSERT_EQ(KindOf(result.value), VALUE_REAL);
            char text[64];
            std::snprintf(text, sizeof(text), "%g", result.value.val);
            EXPECT_EQ(text, c.expected);
        }
    }
}

TEST_F(ExternalTest, ArgumentsOfTheWrongKindArriveAsZeroOrNull)
{
    const double join = Define("testext_c.dll", "join_text", 1, {1, 1});
    const double add = Define("testext_c.dll", "add2", 0, {0, 0});
    Args joinArgs;
    // The number 5 stands where a text is declared, so the library receives a null pointer and
    // prints it as (null) instead of the call failing.
    joinArgs.Num(join).Num(5).Text("b");
    Result joined;
    CallBuiltin("external_call", joinArgs, joined);
    EXPECT_EQ(joined.Text(), "(null)+b");
    Args addArgs;
    // The text is not parsed: taken as 0 it gives 0 + 10 * 1 = 10, while a parsed 7 would give 17.
    addArgs.Num(add).Text("7").Num(1);
    Result added;
    CallBuiltin("external_call", addArgs, added);
    EXPECT_EQ(added.value.val, 10.0);
}

TEST_F(ExternalTest, RefusedDefinitionsRaiseTheirErrors)
{
    EXPECT_EQ(DefineError({0, 0}), "Wrong number of arguments to external_define()");
    EXPECT_EQ(DefineError({0, 0, 2, 0}), "Wrong number of arguments to external_define()");
    std::vector<double> seventeen = {0, 0, 17};
    // Seventeen types are really supplied, so the count check passes and the limit of 16 is what
    // refuses the call.
    seventeen.insert(seventeen.end(), 17, 0);
    EXPECT_EQ(DefineError(seventeen), "DLL functions can have at most 16 arguments");
    // Above four arguments a single text type is enough to refuse. Four texts are accepted in the
    // next case, and that definition makes the one entry counted after it.
    EXPECT_EQ(DefineError({0, 0, 5, 0, 0, 1, 0, 0}), "DLL functions with more than 4 arguments cannot have string arguments");
    EXPECT_EQ(DefineError({0, 0, 4, 1, 1, 1, 1}), "");
    EXPECT_EQ(DLL_DefinedCount(), 1);

    // DLL_Define refuses the same shapes itself, with its log lines.
    const int32_t texts[6] = {0, 0, 0, 0, 0, 1};
    // The type list is null here, so the limit has to be tested before any type is read.
    EXPECT_EQ(DLL_Define("testext_c.dll", "sum5", 17, nullptr, 0), -1);
    EXPECT_EQ(DLL_Define("testext_c.dll", "sum5", 6, texts, 0), -1);
    EXPECT_NE(main_.text.find("ERROR :: DLL_Define :: function sum5 has too many parameters (limit 16) - has 17\n"),
              std::string::npos);
    EXPECT_NE(main_.text.find("ERROR :: DLL_Define :: function sum5 has more than 4 parameters and they are not all numbers\n"),
              std::string::npos);
}

TEST_F(ExternalTest, MissingSymbolIsLoggedAndRaised)
{
    Args args;
    args.Text("testext_c.dll").Text("no_such_function").Num(0).Num(0).Num(2).Num(0).Num(1);
    Result result;
    try {
        CallBuiltin("external_define", args, result);
        ADD_FAILURE() << "no error raised";
    } catch (const HVQESException& e) {
        EXPECT_STREQ(e.message, "Error defining an external function.");
    }
    EXPECT_EQ(result.value.val, -1.0);
    EXPECT_NE(output_.text.find("Could not find function \"no_such_function\" in \"" + CLibraryPath() +
                                "\" with argument types [0, 1].\n"),
              std::string::npos)
        << output_.text;
    EXPECT_EQ(DLL_DefinedCount(), 0);
}

TEST_F(ExternalTest, RedefinitionKeepsTheIdAndTakesTheNewTypes)
{
    // Library and name identify the entry. A second definition overwrites its types in place, so
    // an id handed out earlier now calls with the new signature.
    const double first = Define("testext_c.dll", "join_text", 0, {0, 0});
    const double second = Define("testext_c.dll", "join_text", 1, {1, 1});
    EXPECT_EQ(first, second);
    const CExternalFunction* entry = DLL_Get(static_cast<int32_t>(second));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->argIsText[0], 1);
    EXPECT_EQ(entry->resultIsText, 1);
    EXPECT_EQ(entry->path, CLibraryPath());
}

TEST_F(ExternalTest, WrongCountBypassAndFreeGiveZero)
{
    const double id = Define("testext_c.dll", "add2", 0, {0, 0});
    auto call = [&](std::vector<double> numbers) {
        Args args;
        args.Num(id);
        for (double n : numbers)
            args.Num(n);
        Result result;
        CallBuiltin("external_call", args, result);
        EXPECT_EQ(KindOf(result.value), VALUE_REAL);
        return result.value.val;
    };
    EXPECT_EQ(call({1, 2}), 21.0);
    // One argument for a two-argument entry skips the native call; add2 run with 0 for the second
    // number would give 1.
    EXPECT_EQ(call({1}), 0.0);
    // The bypass stays on until it is switched off, so it is reset before the remaining calls,
    // which expect 21 from the library again.
    DLL_SetNativeCallsBypassed(true);
    EXPECT_EQ(call({1, 2}), 0.0);
    DLL_SetNativeCallsBypassed(false);

    // The bare name is not the stored (resolved) path: nothing is freed.
    DLL_Free("testext_c.dll");
    EXPECT_EQ(call({1, 2}), 21.0);
    DLL_Free(CLibraryPath().c_str());
    // The id survives the free but its calls give 0. Defining the function again returns the same
    // id and does not bring the calls back.
    EXPECT_EQ(call({1, 2}), 0.0);
    EXPECT_EQ(Define("testext_c.dll", "add2", 0, {0, 0}), id);
    EXPECT_EQ(call({1, 2}), 0.0);

    Args negative;
    negative.Num(-1);
    Result none;
    CallBuiltin("external_call", negative, none);
    EXPECT_EQ(none.value.val, -1.0);
}

TEST_F(ExternalTest, BuiltinSignatureFormOfACppLibrary)
{
    // The C++ library is found as libtestext_cpp.so for testext_cpp.dll.
    const double builtin = Define("testext_cpp.dll", "cpp_builtin", 0, {0});
    ASSERT_GE(builtin, 0);
    EXPECT_EQ(DLL_Get(static_cast<int32_t>(builtin))->kind, EXTERNAL_CALL_BUILTIN);
    EXPECT_EQ(DLL_Get(static_cast<int32_t>(builtin))->path, CppLibraryPath());
    // Called with any number of arguments, unconverted.
    Args three;
    // Three arguments go to an entry defined with one: this kind skips the count check that makes
    // an ordinary entry give 0. The result 305 fits 3 * 100 + 5, the argument count and the first
    // argument.
    three.Num(builtin).Num(5).Text("x").Num(1);
    Result result;
    CallBuiltin("external_call", three, result);
    EXPECT_EQ(result.value.val, 305.0);
}

TEST_F(ExternalTest, RegisterCallbacksExportReceivesTheFourServices)
{
    EXPECT_GE(Define("testext_c.dll", "MyRegisterCallbacksV2", 0, {0, 0, 0, 0}), 0);
    EXPECT_EQ(State().registerCalls, 1);
    HVRunnerInterface table{};
    RunnerServices_Fill(&table);
    EXPECT_EQ(State().callbacks[0], table.slots[45]);
    EXPECT_EQ(State().callbacks[1], table.slots[47]);
    EXPECT_EQ(State().callbacks[2], table.slots[48]);
    EXPECT_EQ(State().callbacks[3], table.slots[49]);
}

TEST_F(ExternalTest, ScriptErrorInAServiceIsRaisedAfterTheLibraryReturns)
{
    HVRunnerInterface table{};
    RunnerServices_Fill(&table);
    // RTLD_NOLOAD yields a handle only for a library already in the process, so the library must
    // have been loaded before this point and no new copy is opened.
    auto init = reinterpret_cast<void (*)(const HVRunnerInterface*, size_t)>(
        dlsym(dlopen(CLibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD), "HVExtensionInitialise"));
    ASSERT_NE(init, nullptr);
    init(&table, sizeof(table));
    const double id = Define("testext_c.dll", "raise_error", 0, {});
    Args args;
    args.Num(id);
    Result result;
    try {
        CallBuiltin("external_call", args, result);
        ADD_FAILURE() << "no error raised";
    } catch (const HVQESException& e) {
        EXPECT_STREQ(e.message, "boom 7");
    }
    // The library ran to its end before the error was raised.
    EXPECT_EQ(State().afterRaise, 1);
}

TEST_F(ExternalTest, UnloadableLibrariesAreDiagnosed)
{
    const std::string dir = ::testing::TempDir() + "ext_diagnose/";
    ::mkdir(dir.c_str(), 0755);
    auto write = [&](const std::string& name, std::vector<uint8_t> bytes, size_t size) {
        // resize pads with zeros or cuts, so a four-byte signature becomes a 100-byte file that
        // gets past the size check.
        bytes.resize(size);
        std::ofstream(dir + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           static_cast<std::streamsize>(bytes.size()));
        return dir + name;
    };
    std::vector<uint8_t> pe(0x100);
    // Offset 0x3c holds the position of the PE header, 0x80. The machine type follows the
    // signature in little-endian order: 0x4c, 0x01 is 0x014c, or 332.
    pe[0] = 'M', pe[1] = 'Z', pe[0x3c] = 0x80, pe[0x80] = 'P', pe[0x81] = 'E', pe[0x84] = 0x4c, pe[0x85] = 0x01;
    std::vector<uint8_t> elf32 = {0x7f, 'E', 'L', 'F', 1, 1, 1};
    std::vector<uint8_t> elfArm = {0x7f, 'E', 'L', 'F', 2, 1, 1};
    // The machine field lies at offset 18, past the seven bytes given, so the vector has to grow
    // before it is written.
    elfArm.resize(20);
    elfArm[16] = 3, elfArm[18] = 183;
    struct Case {
        std::string path;
        std::string diagnosis;
    };
    // Signatures are read as little-endian words, so h, e, l, l appears as 0x6c6c6568. The
    // expected machine texts hold only on an x86-64 build. The last row is a valid library, whose
    // diagnosis is empty.
    const std::vector<Case> cases = {
        {dir + "missing.so", "File doesn't exist."},
        {dir, "Path points to a directory, not a file."},
        {write("empty.so", {}, 0), "The file is empty."},
        {write("small.so", {1, 2, 3}, 64), "The file is too small to be a valid shared library."},
        {write("text.so", {'h', 'e', 'l', 'l'}, 100),
         "The file is not a valid shared library (expected an ELF signature 0x464c457f, got 0x6c6c6568)."},
        {write("mac.so", {0xcf, 0xfa, 0xed, 0xfe}, 100),
         "The file is not a valid shared library (expected an ELF signature 0x464c457f, got 0xfeedfacf). Looks like "
         "a Mac binary (DyLib)."},
        {write("win.dll", pe, pe.size()),
         "The file is a Windows DLL of machine type 332 (x86/I386), not a shared library for this system (machine "
         "type 62 (x64/AMD64))."},
        {write("elf32.so", elf32, 100), "Class mismatch - library is 32-bit, game is 64-bit."},
        {write("arm.so", elfArm, 100), "Machine type mismatch - library is type 183 (ARM64), game is type 62 (x64/AMD64)."},
        {CLibraryPath(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DLL_Diagnose(c.path.c_str()), c.diagnosis) << c.path;

    // A failed load names the path, the function and the diagnosis; no entry is made.
    EXPECT_EQ(DLL_Define((dir + "text.so").c_str(), "f", 0, nullptr, 0), -1);
    EXPECT_NE(output_.text.find("for function \"f\" failed"), std::string::npos);
    EXPECT_NE(output_.text.find(". The file is not a valid shared library"), std::string::npos) << output_.text;
    EXPECT_EQ(DLL_Define("no_such_library.dll", "f", 0, nullptr, 0), -1);
    EXPECT_EQ(DLL_DefinedCount(), 0);
    EXPECT_STREQ(PEMachineName(0xaa64), "ARM64");
    EXPECT_STREQ(PEMachineName(0x1234), "Unknown");
}

TEST_F(ExternalTest, PreGraphicsInitialisationTakesTheFirstExistingLibrary)
{
    // Names are tried from left to right, the empty one between the bars is passed over, and the
    // search ends at testext_c.dll. This route makes no entry in the definition table.
    Extension_PreGraphicsInit("missing.dll||testext_c.dll|libtestext_cpp.so", "hello");
    EXPECT_STREQ(State().preGraphics, "hello");
    EXPECT_EQ(DLL_DefinedCount(), 0);
    Extension_PreGraphicsInit("missing.dll|other.dll", "x");
    EXPECT_NE(main_.text.find("Failed to initialized extension, tried files: missing.dll|other.dll.\n"),
              std::string::npos);
    EXPECT_STREQ(State().preGraphics, "hello");
}

} // namespace
