// Shared helpers of the extension tests: the test libraries' paths and
// state, argument lists of script values, built-in calls by name and a
// console that keeps what is written to it.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "../core/capture_console.h"
#include "core/debug_console.h"
#include "core/load_save.h"
#include "extlibs/test_state.h"
#include "game/runner_services.h"
#include "value/builtin_function_table.h"
#include "value/rvalue.h"
#include "value/variable_names.h"
#include "vm/extension_package.h"
#include "vm/external_function.h"

inline std::string ExtLibDir() { return ZK_EXTLIB_DIR; }
inline std::string CLibraryPath() { return ExtLibDir() + "/testext_c.so"; }
inline std::string CppLibraryPath() { return ExtLibDir() + "/libtestext_cpp.so"; }

// Script values that free themselves.
class Args {
public:
    Args() = default;
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;
    ~Args()
    {
        for (RValue& v : values_)
            FreeRValue(&v);
    }
    Args& Num(double d)
    {
        RValue v;
        InitReal(v, d);
        values_.push_back(v);
        return *this;
    }
    Args& Text(const char* t)
    {
        RValue v;
        InitUndefined(v);
        CreateStringRValue(&v, t);
        values_.push_back(v);
        return *this;
    }
    RValue* data() { return values_.data(); }
    int size() const { return static_cast<int>(values_.size()); }

private:
    std::vector<RValue> values_;
};

// A result value that frees itself.
struct Result {
    RValue value;
    Result() { InitUndefined(value); }
    ~Result() { FreeRValue(&value); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    std::string Text() const { return GetStringOrEmpty(&value); }
};

inline void CallBuiltin(const char* name, Args& args, Result& result)
{
    int32_t id = -1;
    ASSERT_TRUE(FindFunctionIndex(name, &id)) << name;
    ASSERT_GE(id, 0);
    ASSERT_LT(id, BuiltinFunctionCount);
    BuiltinFunctions[id].function(result.value, nullptr, nullptr, args.size(), args.data());
}

// Script errors are thrown as script exceptions once the game's variable
// names exist; the tests run as a loaded game does.
inline void EnsureVariableNames()
{
    if (!Variable_UserMapExists()) Variable_InitNameTables(0, 8);
}

// Base of the tests that load the test libraries: the game's folder is the
// folder of the libraries; the list of external functions starts empty.
class ExtLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureVariableNames();
        LoadSave_Reset();
        LoadSave_SetGameFile((ExtLibDir() + "/game.win").c_str());
        DLL_Reset();
        DLL_SetNativeCallsBypassed(false);
        Extension_SetServiceTable(RunnerServices_Fill);
        savedMain_ = MainConsole;
        savedOutput_ = OutputConsole;
        MainConsole = &main_;
        OutputConsole = &output_;
        handle_ = dlopen(CLibraryPath().c_str(), RTLD_NOW);
        ASSERT_NE(handle_, nullptr) << dlerror();
        state_ = reinterpret_cast<TestState* (*)()>(dlsym(handle_, "test_state"))();
        *state_ = TestState{};
    }
    void TearDown() override
    {
        DLL_Reset();
        MainConsole = savedMain_;
        OutputConsole = savedOutput_;
        if (handle_) dlclose(handle_);
        LoadSave_Reset();
    }

    TestState& State() { return *state_; }

    CaptureConsole main_, output_;

private:
    IDebugConsole* savedMain_ = nullptr;
    IDebugConsole* savedOutput_ = nullptr;
    void* handle_ = nullptr;
    TestState* state_ = nullptr;
};
