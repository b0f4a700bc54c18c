/*
 * Calls the runner's services the way a native library does, through untyped slots of a filled
 * table cast to a function signature. Script errors inside a service are held by an
 * ExtensionCallScope and thrown when the library call ends, so tests that expect one wrap the
 * calls in InLibraryCall and compare the text. The console pointers and the allowed file locations
 * are global; the fixture swaps in a capturing main console and resets the locations on both sides
 * of each test.
 */
#include <functional>

#include "ext_test_util.h"
#include "data/async_request.h"
#include "data/ds_common.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "value/variable_names.h"
#include "vm/extension_boundary.h"
#include "game/runner_services.h"

namespace {

template <typename F>
F Service(const HVRunnerInterface& table, int slot)
{
    // The cast is unchecked: a wrong slot number or signature still compiles and misbehaves at run
    // time.
    return reinterpret_cast<F>(table.slots[slot]);
}

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureVariableNames();
        RunnerServices_Fill(&table_);
        saved_ = MainConsole;
        // The console is a member and goes away with the fixture, so TearDown has to put the old
        // pointer back.
        MainConsole = &console_;
        LoadSave_Reset();
    }
    void TearDown() override
    {
        MainConsole = saved_;
        LoadSave_Reset();
    }

    // Runs `body` as library code would: a script error held by a service
    // comes back as the exception's text once the scope ends ("" for none).
    std::string InLibraryCall(const std::function<void()>& body)
    {
        try {
            // The scope opens inside the try and RaiseHeld runs after body has returned, so the
            // exception crosses no library code and is caught here.
            ExtensionCallScope scope;
            body();
            scope.RaiseHeld();
        } catch (const HVQESException& e) {
            return e.message;
        }
        return "";
    }

    HVRunnerInterface table_{};
    CaptureConsole console_;
    IDebugConsole* saved_ = nullptr;
};

TEST_F(ServicesTest, TableHasItsShape)
{
    EXPECT_EQ(sizeof(table_), 792u);
    for (int slot = 0; slot < RUNNER_SERVICE_SLOTS; ++slot)
        EXPECT_EQ(table_.slots[slot] == nullptr, slot == 31) << slot;
    EXPECT_EQ(table_.slots[55], &g_AsyncRequestCounter);
    EXPECT_EQ(*static_cast<int32_t*>(table_.slots[54]), 0);
}

TEST_F(ServicesTest, ScriptErrorsAreHeldUntilTheLibraryCallReturns)
{
    auto getReal = Service<double (*)(RValue*, int)>(table_, 10);
    auto structArg = Service<RValue* (*)(RValue*, int)>(table_, 93);
    auto raise = Service<void (*)(const char*, ...)>(table_, 3);
    Args args;
    args.Text("not a number").Num(4);
    double got = -1;
    // The service does not throw into the library: it returns 0.0 and the error follows later. The
    // -1 set before shows that the 0.0 really came from the call.
    const std::string fetchError = InLibraryCall([&] { got = getReal(args.data(), 0); });
    EXPECT_EQ(got, 0.0);
    EXPECT_FALSE(fetchError.empty());
    RValue* held = reinterpret_cast<RValue*>(1);
    const std::string structError = InLibraryCall([&] { held = structArg(args.data(), 1); });
    EXPECT_EQ(held, nullptr);
    EXPECT_NE(structError.find("argument 2 incorrect type"), std::string::npos) << structError;
    EXPECT_NE(structError.find("expecting a struct (object)"), std::string::npos);
    // Only the first error of a call is raised.
    EXPECT_EQ(InLibraryCall([&] {
                  raise("first %s", "error");
                  raise("second");
              }),
              "first error");
    // Outside any library call the error cannot be raised: it is logged.
    raise("stray %d", 3);
    EXPECT_NE(console_.text.find("stray 3"), std::string::npos);
    // The stray error must not be kept and thrown by the next library call.
    EXPECT_EQ(InLibraryCall([] {}), "");
}

TEST_F(ServicesTest, DebugPrintCutsAtOneKilobyteAndTheLongFormDoesNot)
{
    auto print = Service<void (*)(const char*, ...)>(table_, 0);
    auto printLong = Service<void (*)(const char*, ...)>(table_, 1);
    const std::string longText(3000, 'x');
    print("%s", longText.c_str());
    EXPECT_EQ(console_.text, std::string(1023, 'x'));
    CaptureConsole output;
    // The long form writes to OutputConsole, which the fixture leaves alone, so it is swapped and
    // restored here.
    IDebugConsole* savedOutput = OutputConsole;
    OutputConsole = &output;
    printLong("<%s>", std::string(9000, 'y').c_str());
    OutputConsole = savedOutput;
    EXPECT_EQ(output.text, "<" + std::string(9000, 'y') + ">");
}

TEST_F(ServicesTest, Base64EncodeChecksTheBufferSize)
{
    auto encode = Service<bool (*)(const void*, int32_t, char*, int32_t)>(table_, 65);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    char buffer[12] = {};
    // Three bytes make 4 characters and fit in 8. Four bytes make 8, and the terminator needs a
    // ninth, so 8 is refused and 12 accepted. Even empty input is refused a buffer of 3.
    EXPECT_TRUE(encode(bytes, 3, buffer, 8));
    EXPECT_STREQ(buffer, "AQID");
    EXPECT_FALSE(encode(bytes, 4, buffer, 8));
    EXPECT_FALSE(encode(bytes, 0, buffer, 3));
    EXPECT_TRUE(encode(bytes, 4, buffer, 12));
    EXPECT_STREQ(buffer, "AQIDBA==");
}

TEST_F(ServicesTest, SandboxLocationsMatchAsTheResolversDoAndAvoidDuplicates)
{
    auto allowReadDir = Service<void (*)(const char*)>(table_, 67);
    auto allowReadFile = Service<void (*)(const char*)>(table_, 68);
    auto allowWriteFile = Service<void (*)(const char*)>(table_, 70);
    auto inRead = Service<bool (*)(const char*)>(table_, 81);
    auto writeAllowed = Service<bool (*)(const char*)>(table_, 82);
    auto addRead = Service<void (*)(const char*, bool)>(table_, 83);
    auto count = [](const AllowedLocation* head) {
        int n = 0;
        for (; head; head = head->next)
            ++n;
        return n;
    };
    allowReadDir("/data/ext");
    allowReadDir("/data/ext/sub");
    allowReadFile("/data/ext/file.txt");
    EXPECT_EQ(count(LoadSave_ReadableLocations()), 1) << "locations already covered are not added again";
    EXPECT_TRUE(inRead("/data/ext/deep/file"));
    // File names are case-sensitive here, and a prefix counts only up to a separator.
    EXPECT_FALSE(inRead("/Data/EXT/deep/file"));
    // The allowed /data/ext is a prefix of /data/extra, but the next character is r and not a
    // separator.
    EXPECT_FALSE(inRead("/data/extra/file"));
    EXPECT_FALSE(inRead("/data/other"));
    allowReadDir("/DATA/ext");
    EXPECT_EQ(count(LoadSave_ReadableLocations()), 2);
    allowReadFile("/elsewhere/one.txt");
    EXPECT_EQ(count(LoadSave_ReadableLocations()), 3);
    EXPECT_FALSE(inRead("/elsewhere/one.txt"));  // file entries are not directories
    // This service adds without looking for a covering entry, so the same directory is now listed
    // twice.
    addRead("/data/ext", true);
    EXPECT_EQ(count(LoadSave_ReadableLocations()), 4);

    EXPECT_FALSE(writeAllowed("/out/save.txt"));
    allowWriteFile("/out/save.txt");
    EXPECT_TRUE(writeAllowed("/out/save.txt"));
    EXPECT_FALSE(writeAllowed("/OUT/SAVE.TXT"));
    EXPECT_FALSE(writeAllowed("/out/save.txt2"));
    // The save resolver follows the same rule.
    char path[LOADSAVE_PATH_MAX];
    // An allowed absolute path comes back unchanged; a refused one gives an empty string.
    LoadSave_ResolveSavePath(path, "/out/save.txt");
    EXPECT_STREQ(path, "/out/save.txt");
    LoadSave_ResolveSavePath(path, "/OUT/SAVE.TXT");
    EXPECT_STREQ(path, "");
}

TEST_F(ServicesTest, ResolvedPathsStayWithinTheCallersBuffer)
{
    LoadSave_SetGameFile((ExtLibDir() + "/game.win").c_str());
    auto resolveRead = Service<bool (*)(char*, int32_t, const char*)>(table_, 62);
    char path[1024];
    ASSERT_TRUE(resolveRead(path, 0, "data.txt"));
    EXPECT_EQ(std::string(path), ExtLibDir() + "/data.txt");
    const std::string longName(1100, 'n');
    // The fill makes sure that the empty string below was written by this call. A name of 1100
    // characters does not fit in 1024, and the service still returns true with an empty path,
    // while a null name gives false.
    std::memset(path, '#', sizeof(path));
    ASSERT_TRUE(resolveRead(path, 0, longName.c_str()));
    EXPECT_STREQ(path, "");
    EXPECT_FALSE(resolveRead(path, 0, nullptr));
}

TEST_F(ServicesTest, ValuesArraysAndStructs)
{
    auto freeValue = Service<void (*)(RValue*)>(table_, 27);
    auto arrayOfReals = Service<void (*)(RValue*, int32_t, const double*)>(table_, 29);
    auto arrayLength = Service<int32_t (*)(const RValue*)>(table_, 98);
    auto createStruct = Service<void (*)(RValue*)>(table_, 75);
    auto addReal = Service<void (*)(RValue*, const char*, double)>(table_, 77);
    auto addString = Service<void (*)(RValue*, const char*, const char*)>(table_, 80);
    auto getMember = Service<RValue* (*)(RValue*, const char*)>(table_, 91);
    auto getKeys = Service<int32_t (*)(RValue*, const char**, int32_t*)>(table_, 92);

    RValue number;
    InitReal(number, 3);
    EXPECT_EQ(arrayLength(&number), -1);
    RValue array;
    InitUndefined(array);
    const double values[3] = {1.5, 2.5, 3.5};
    arrayOfReals(&array, 3, values);
    ASSERT_EQ(arrayLength(&array), 3);
    EXPECT_EQ(array.pRefArray->items[2].val, 3.5);
    freeValue(&array);
    EXPECT_EQ(KindOf(array), VALUE_UNDEFINED);

    // Members are looked up through registered variable names. A registered name that was never
    // set gives an unset value, an unregistered one gives null.
    Variable_InsertUserName("ext_speed", 100000 + 900);
    Variable_InsertUserName("ext_title", 100000 + 901);
    Variable_InsertUserName("ext_unused", 100000 + 902);
    RValue s;
    InitUndefined(s);
    createStruct(&s);
    ASSERT_EQ(KindOf(s), VALUE_OBJECT);
    addReal(&s, "ext_speed", 4.5);
    addString(&s, "ext_title", "hi");
    RValue* speed = getMember(&s, "ext_speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->val, 4.5);
    EXPECT_EQ(getMember(&s, "never_a_variable_name"), nullptr);
    const char* names[1] = {};
    // The array has room for one name, yet the return value is the full count of 2, so a caller
    // can learn the size it needs.
    int32_t room = 1;
    EXPECT_EQ(getKeys(&s, names, &room), 2);
    EXPECT_EQ(room, 1);
    RValue* unused = getMember(&s, "ext_unused");
    ASSERT_NE(unused, nullptr);
    EXPECT_EQ(KindOf(*unused), VALUE_UNSET);
    freeValue(&s);
}

TEST_F(ServicesTest, MapServicesAndMutexes)
{
    auto createMap = Service<int32_t (*)(int32_t, ...)>(table_, 47);
    auto addInt64 = Service<bool (*)(int32_t, const char*, int64_t)>(table_, 50);
    auto addBool = Service<void (*)(int32_t, const char*, bool)>(table_, 72);
    auto destroy = Service<void (*)(int32_t)>(table_, 74);
    // After the number of entries come a key, a number and a text. The cast matters because a
    // variadic call passes an argument with the type it has, and the service expects a pointer
    // there.
    const int32_t map = createMap(1, "n", 2.0, static_cast<const char*>(nullptr));
    ASSERT_GE(map, 0);
    EXPECT_TRUE(addInt64(map, "big", int64_t(1) << 40));
    // An existing key is left alone, which the value read back below confirms. 1 << 40 does not
    // fit in 32 bits, so a narrowed value would show as well.
    EXPECT_FALSE(addInt64(map, "big", 5));
    EXPECT_FALSE(addInt64(map + 1000, "big", 5));
    addBool(map, "flag", true);
    {
        // The map and its nodes are read under the lock, and the inner block releases it before
        // the map is destroyed.
        DsLockGuard hold;
        DsMap* m = DsMap_Get(map);
        ASSERT_NE(m, nullptr);
        Args key;
        key.Text("big").Text("flag");
        DsMapNode* big = m->Find(&key.data()[0]);
        ASSERT_NE(big, nullptr);
        EXPECT_EQ(KindOf(big->value), VALUE_INT64);
        EXPECT_EQ(big->value.v64, int64_t(1) << 40);
        DsMapNode* flag = m->Find(&key.data()[1]);
        ASSERT_NE(flag, nullptr);
        EXPECT_EQ(KindOf(flag->value), VALUE_BOOL);
    }
    EXPECT_EQ(InLibraryCall([&] { destroy(map); }), "");
    EXPECT_EQ(InLibraryCall([&] { destroy(-3); }), "Data structure with index does not exist.");

    auto create = Service<void* (*)()>(table_, 41);
    auto release = Service<void (*)(void*)>(table_, 42);
    auto lock = Service<void (*)(void*)>(table_, 43);
    auto unlock = Service<void (*)(void*)>(table_, 44);
    void* mutex = create();
    ASSERT_NE(mutex, nullptr);
    // Locked twice by the same thread, so the mutex must be recursive; with a plain one the second
    // call would hang.
    lock(mutex);
    lock(mutex);
    unlock(mutex);
    unlock(mutex);
    release(mutex);
}

} // namespace
