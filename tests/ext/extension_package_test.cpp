/*
 * Builds game images in memory with extension packages inside, loads them and checks the packaged
 * functions, initialisers, options and error paths. Data runs from a GameBuilder description
 * through Build and the prescan, whose hook parses the extension chunk and loads the libraries, to
 * calls by id, by name from compiled code, or through the option built-ins. The recorder and the
 * instance hooks report into file-level globals, which the fixture resets before each test. Load
 * relies on the prescan hook that SetUp installs.
 */
#include <functional>

#include "ext_test_util.h"
#include "core/base64.h"
#include "game/game_data.h"
#include "game/game_file.h"
#include "gamebuild/game_builder.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "value/ref_array.h"
#include "vm/extension_package.h"
#include "vm/external_builtins.h"
#include "game/runner_services.h"
#include "vm/script.h"
#include "vm/script_run.h"

namespace {

std::vector<double> g_recorded;
int g_created = 0;
int g_destroyed = 0;
// Stands for the temporary instance of a finalisation call (never dereferenced
// by the test library's finalisation function).
alignas(16) char g_finalInstance[16];

// Appends each argument in order, with -1 for one that is not a real number. The result is set to
// undefined first because compiled code pops it afterwards.
void Record(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitUndefined(result);
    for (int i = 0; i < argc; ++i)
        g_recorded.push_back(KindOf(args[i]) == VALUE_REAL ? args[i].val : -1.0);
}

std::string Base64(const std::string& text)
{
    // Base64 turns three bytes into four characters, so twice the length plus 8 is ample: hello
    // needs 8 characters and a terminator and gets 18. The zero fill ends the string for strlen,
    // and the unused tail is cut off.
    std::string out(text.size() * 2 + 8, '\0');
    Base64Encode(text.data(), static_cast<int32_t>(text.size()), out.data(), static_cast<int32_t>(out.size()));
    out.resize(std::strlen(out.c_str()));
    return out;
}

bool ReadExtensions(const GameChunk& chunk, std::string& error)
{
    // Libraries are loaded only after the chunk has parsed; on failure the error text goes back to
    // the prescan, which then fails too.
    if (!Extension_Load(g_pWadBase, g_WadSize, chunk.offset, chunk.length, &error)) return false;
    Extension_LoadDLLs();
    return true;
}

ExtensionFunctionDesc Function(const char* name, int32_t id, int32_t result, std::vector<int32_t> args)
{
    ExtensionFunctionDesc f;
    f.name = name;
    f.externalName = name;
    f.id = id;
    f.resultType = result;
    f.argumentTypes = std::move(args);
    return f;
}

class ExtensionPackageTest : public ExtLibraryTest {
protected:
    void SetUp() override
    {
        ExtLibraryTest::SetUp();
        ClearBuiltinFunctions();
        AddBuiltinFunction("record", Record, -1);
        RegisterExtensionOptionFunctions();
        g_recorded.clear();
        g_created = g_destroyed = 0;
        g_PrescanExtensionReader = ReadExtensions;
        ExtensionInstanceHooks hooks;
        // Initialisation gets no instance and finalisation gets the address of g_finalInstance.
        // The creation count covers both, while a destruction must name the instance made for
        // finalisation.
        hooks.create = [](bool finalization) -> CInstance* {
            ++g_created;
            return finalization ? reinterpret_cast<CInstance*>(g_finalInstance) : nullptr;
        };
        hooks.destroy = [](CInstance* instance) {
            EXPECT_EQ(instance, reinterpret_cast<CInstance*>(g_finalInstance));
            ++g_destroyed;
        };
        Extension_SetInstanceHooks(hooks);
    }
    void TearDown() override
    {
        FreeGameData();
        Extension_Free();
        Extension_SetInstanceHooks({});
        g_PrescanExtensionReader = nullptr;
        ClearBuiltinFunctions();
        ExtLibraryTest::TearDown();
    }

    // The test package: a library with its functions and init/final
    // functions, a script file, and the maker's own package.
    static GameBuilder Game()
    {
        GameBuilder b;
        ExtensionDesc e;
        e.key = "com.test.ext";
        e.name = "TestExt";
        ExtensionFileDesc lib;
        lib.fileName = "testext_c.dll";
        lib.initName = "ext_init";
        lib.finalName = "ext_final";
        // In a package 2 means a number and 1 a text, where external_define uses 0 for a number.
        // The 20 arguments of wide exceed the 16 that can be bound. Ids are unique across both
        // packages.
        lib.functions = {Function("add2", 1, 2, {2, 2}), Function("join_text", 2, 1, {1, 1}),
                         Function("ext_init", 3, 2, {}), Function("ext_final", 4, 2, {}),
                         Function("wide", 5, 2, std::vector<int32_t>(20, 2))};
        ExtensionFileDesc script;
        script.fileName = "helpers.qes";
        script.functions = {Function("script_helper", 6, 2, {})};
        e.files = {lib, script};
        // Option values are stored as Base64 with a kind number: 0 for a boolean, 1 for a number,
        // 2 for text. Kind 7 is none of these and reads as undefined.
        e.options = {{"flag", Base64("True"), 0}, {"lowerFlag", Base64("true"), 0}, {"ratio", Base64("0.1"), 1},
                     {"title", Base64("hello"), 2}, {"odd", Base64("x"), 7}};
        ExtensionDesc maker;
        maker.key = "Halvenor";
        maker.name = "Maker";
        ExtensionFileDesc makerLib;
        makerLib.fileName = "testext_c.dll";
        makerLib.functions = {Function("maker_add", 12, 2, {2, 2})};
        maker.files = {makerLib};
        maker.options = {{"version", Base64("2"), 1}};
        b.extensions = {e, maker};
        return b;
    }

    bool Load(GameBuilder& b)
    {
        FreeGameData();
        // The bytes stay in a member so that the pointer handed over below remains valid for the
        // rest of the test.
        image_ = b.Build();
        GameFile_SetImage(image_.data(), static_cast<uint32_t>(image_.size()), false);
        return WadPrescan() && ProcessChunks(g_pWadBase, g_WadSize);
    }

    double Call(int32_t id, Args& args)
    {
        Result result;
        // The -5 tells a call that wrote 0 from one that left the result alone, and -999 marks an
        // id that cannot be called.
        InitReal(result.value, -5.0);
        if (!Extension_CallFunction(nullptr, nullptr, id, args.size(), args.data(), &result.value)) return -999;
        return result.value.val;
    }

    std::vector<uint8_t> image_;
};

TEST_F(ExtensionPackageTest, LibraryFunctionsAreBoundAndInitialisedWithTheServicesTable)
{
    GameBuilder b = Game();
    ASSERT_TRUE(Load(b)) << GameData_LastError();
    EXPECT_EQ(State().servicesSize, 792u);
    EXPECT_EQ(State().tableCopied, 1);
    Args two;
    two.Num(1).Num(2);
    EXPECT_EQ(Call(1, two), 21.0);
    Args texts;
    texts.Text("a").Text("b");
    Result joined;
    ASSERT_TRUE(Extension_CallFunction(nullptr, nullptr, 2, texts.size(), texts.data(), &joined.value));
    EXPECT_EQ(joined.Text(), "a+b");

    // 20 declared types: 16 kept, the count stays 20 and binding fails.
    const CExtensionFunction* wide = Extension_Get(0)->FindFunction("wide");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->argCount, 20);
    Args none;
    // The id is known, so the call is accepted and writes 0 although nothing is bound; a refusal
    // would show as -999.
    EXPECT_EQ(Call(5, none), 0.0);
    // Script files, the maker's package and ids past the largest are not callable.
    EXPECT_EQ(Call(6, none), -999);
    EXPECT_EQ(Call(12, none), -999);
    EXPECT_EQ(Call(7, none), -999);
    EXPECT_EQ(Call(-1, none), -999);
    EXPECT_EQ(Extension_FindByName("Maker"), 1);
    EXPECT_EQ(Extension_FindByName("maker"), -1);
}

TEST_F(ExtensionPackageTest, CompiledCodeCallsExtensionFunctionsByName)
{
    GameBuilder b = Game();
    b.AddCode("init", "push.d 3\nconv.d.v\npush.d 2\nconv.d.v\ncall.i record 2\npopz.v\n"
                      "push.d 3\nconv.d.v\npush.d 2\nconv.d.v\ncall.i add2 2\ncall.i record 1\npopz.v\nexit.i\n");
    b.AddGlobalInit("init");
    ASSERT_TRUE(Load(b)) << GameData_LastError();
    ASSERT_TRUE(Script_Prepare());
    ASSERT_EQ(g_recorded.size(), 3u);
    // Written in terms of the recorded operands so that it holds whichever pushed value becomes
    // the first argument: 2 and 3 give 32, 3 and 2 give 23.
    EXPECT_EQ(g_recorded[2], g_recorded[0] + 10.0 * g_recorded[1]);
    int32_t index = -1;
    ASSERT_TRUE(FindFunctionIndex("join_text", &index));
    // An extension function's index is 500000 plus its id, here 2. The next line uses id 5 the
    // same way and gets the declared 20 arguments.
    EXPECT_EQ(index, 500002);
    EXPECT_EQ(FunctionArgCount(500005), 20);
}

TEST_F(ExtensionPackageTest, InitialisationAndFinalisationRunInFileOrder)
{
    GameBuilder b = Game();
    b.AddCode("qes_Script_script_init", "push.d 77\nconv.d.v\ncall.i record 1\npopz.v\nexit.i\n");
    b.AddScript("qes_Script_script_init", "qes_Script_script_init");
    // The package gives the plain name, while the script is registered with the qes_Script_
    // prefix, so this also checks that the lookup bridges the two.
    b.extensions[0].files[1].initName = "script_init";
    ASSERT_TRUE(Load(b)) << GameData_LastError();
    ASSERT_TRUE(Script_Prepare());
    EXPECT_TRUE(Extension_Initialize());
    EXPECT_EQ(State().initCalls, 1);
    EXPECT_EQ(g_recorded, std::vector<double>{77.0});
    // One creation for each initialiser, the library's and the script's. The hook returned null
    // for both, so there is nothing to destroy. The single finaliser then adds one creation and
    // one destruction.
    EXPECT_EQ(g_created, 2);
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_TRUE(Extension_Finalize());
    EXPECT_EQ(State().finalCalls, 1);
    EXPECT_EQ(g_created, 3);
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ExtensionPackageTest, MissingInitialisationFunctionStopsThePass)
{
    GameBuilder b = Game();
    // Both names go on the second file, so the library's own functions, first in order, have run
    // by the time a lookup fails. That is why finalCalls is 1 at the end.
    b.extensions[0].files[1].initName = "nowhere";
    b.extensions[0].files[1].finalName = "gone";
    ASSERT_TRUE(Load(b)) << GameData_LastError();
    try {
        Extension_Initialize();
        ADD_FAILURE() << "no error raised";
    } catch (const HVQESException& e) {
        EXPECT_STREQ(e.message, "Could not locate initialization function nowhere");
    }
    // With errors suppressed the pass returns false instead of throwing. Both flags are global and
    // are cleared again so that later tests can raise errors.
    RuntimeErrorsSuppressed = true;
    EXPECT_FALSE(Extension_Finalize());
    RuntimeErrorsSuppressed = false;
    RuntimeErrorRaised = false;
    EXPECT_EQ(State().finalCalls, 1);
}

TEST_F(ExtensionPackageTest, OptionValuesByKind)
{
    GameBuilder b = Game();
    ASSERT_TRUE(Load(b)) << GameData_LastError();
    struct Case {
        const char* option;
        uint32_t kind;
        double number;
        const char* text;
    };
    // Only True with a capital counts as true. The ratio passes through single precision, which
    // turns 0.1 into 0.10000000149011612. An unknown kind and an absent option both give
    // undefined.
    const Case cases[] = {
        {"flag", VALUE_BOOL, 1.0, nullptr},          {"lowerFlag", VALUE_BOOL, 0.0, nullptr},
        {"ratio", VALUE_REAL, 0.10000000149011612, nullptr}, {"title", VALUE_STRING, 0, "hello"},
        {"odd", VALUE_UNDEFINED, 0, nullptr},         {"absent", VALUE_UNDEFINED, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        Args args;
        args.Text("TestExt").Text(c.option);
        Result result;
        CallBuiltin("extension_get_option_value", args, result);
        ASSERT_EQ(KindOf(result.value), c.kind);
        if (c.text) {
            EXPECT_EQ(result.Text(), c.text);
        } else if (c.kind != VALUE_UNDEFINED) {
            EXPECT_EQ(result.value.val, c.number);
        }
    }
    Result missing;
    Extension_GetOptionValueByName(&missing.value, "Nope", "flag");
    EXPECT_EQ(KindOf(missing.value), VALUE_UNDEFINED);

    Args maker;
    maker.Text("Maker");
    Result count;
    CallBuiltin("extension_get_option_count", maker, count);
    EXPECT_EQ(KindOf(count.value), VALUE_INT64);
    EXPECT_EQ(count.value.v64, 1);
    Args test;
    test.Text("TestExt");
    Result names;
    CallBuiltin("extension_get_option_names", test, names);
    ASSERT_EQ(KindOf(names.value), VALUE_ARRAY);
    ASSERT_EQ(names.value.pRefArray->length, 5);
    EXPECT_STREQ(GetStringOrEmpty(&names.value.pRefArray->items[3]), "title");
    Result exists;
    CallBuiltin("extension_exists", test, exists);
    EXPECT_EQ(exists.value.val, 1.0);
    Args nope;
    nope.Text("Nope");
    Result absentCount;
    CallBuiltin("extension_get_option_count", nope, absentCount);
    EXPECT_EQ(KindOf(absentCount.value), VALUE_UNDEFINED);
    Result options;
    CallBuiltin("extension_get_options", test, options);
    ASSERT_EQ(KindOf(options.value), VALUE_OBJECT);
    RValue* title = options.value.pObj->GetPropertyByName("title");
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(GetStringOrEmpty(title), "hello");

    // The same options as the services table gives them to libraries.
    HVRunnerInterface table{};
    RunnerServices_Fill(&table);
    auto text = reinterpret_cast<const char* (*)(const char*, const char*)>(table.slots[95]);
    auto number = reinterpret_cast<double (*)(const char*, const char*)>(table.slots[96]);
    // The services return plain C values and cannot say undefined: a missing text is empty, a
    // missing number is 0, and a true boolean comes back as 1.0.
    EXPECT_STREQ(text("TestExt", "title"), "hello");
    EXPECT_STREQ(text("TestExt", "absent"), "");
    EXPECT_EQ(number("TestExt", "ratio"), 0.10000000149011612);
    EXPECT_EQ(number("TestExt", "flag"), 1.0);
    EXPECT_EQ(number("Nope", "ratio"), 0.0);

    Args wrong;
    Result ignored;
    try {
        CallBuiltin("extension_get_option_value", wrong, ignored);
        ADD_FAILURE() << "no error raised";
    } catch (const HVQESException& e) {
        EXPECT_STREQ(e.message, "extension_get_option_value() - requires two arguments to be passed in");
    }
}

TEST_F(ExtensionPackageTest, DamagedChunksEndTheLoad)
{
    GameBuilder b = Game();
    const std::vector<uint8_t> good = b.Build();
    uint32_t at = 8, payload = 0, length = 0;
    // The walk starts after the 8-byte file header and steps over each chunk's 4-character name,
    // 4-byte little-endian size and data until it reaches EXTN.
    while (at + 8 <= good.size()) {
        const uint32_t size = good[at + 4] | (good[at + 5] << 8) | (good[at + 6] << 16) | (uint32_t(good[at + 7]) << 24);
        if (std::memcmp(good.data() + at, "EXTN", 4) == 0) {
            payload = at + 8;
            length = size;
            break;
        }
        at += 8 + size;
    }
    ASSERT_NE(payload, 0u);
    auto put = [](std::vector<uint8_t>& image, uint32_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    // Reads from the undamaged image, so each case finds its offset through intact pointers.
    auto word = [&](uint32_t offset) {
        return good[offset] | (good[offset + 1] << 8) | (good[offset + 2] << 16) | (uint32_t(good[offset + 3]) << 24);
    };
    const uint32_t package = word(payload + 4);
    // Stored pointers are offsets in the whole file, not in the chunk. The last case goes from the
    // package to its file list and on to the first file, then overwrites a count inside that
    // file's record.
    const std::vector<std::function<void(std::vector<uint8_t>&)>> damage = {
        [&](auto& img) { put(img, payload, 0x40000000u); },                    // package count past the chunk
        [&](auto& img) { put(img, payload + 4, 0xFFFFFFF0u); },                // package outside the file
        [&](auto& img) { put(img, package + 4, package + 1); },                // name not a string
        [&](auto& img) { put(img, package + 12, 0); },                         // no file list
        [&](auto& img) { put(img, word(package + 12), 0x7FFFFFFFu); },         // file count past the file
        [&](auto& img) { put(img, word(word(package + 12) + 4) + 16, 0x10000000u); },  // function count
    };
    (void)length;
    for (size_t i = 0; i < damage.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> image = good;
        damage[i](image);
        FreeGameData();
        image_ = image;
        GameFile_SetImage(image_.data(), static_cast<uint32_t>(image_.size()), false);
        EXPECT_FALSE(WadPrescan());
        EXPECT_NE(GameData_LastError().find("EXTN"), std::string::npos) << GameData_LastError();
        // A failed load must leave no package behind, not even one read before the damage was met.
        EXPECT_EQ(Extension_Count(), 0);
    }
}

} // namespace
