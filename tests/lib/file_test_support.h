// Set-up shared by the file built-in tests: a throw-away file area (game
// folder, save area), empty file tables and no open search or ini, console
// lines gathered in the in-memory log.
#pragma once

#include "../core/files_test_env.h"
#include "lib_test_support.h"

#include "core/debug_console.h"
#include "lib/file_builtins.h"
#include "lib/file_find.h"
#include "lib/file_ini.h"
#include "lib/file_slots.h"

class FileBuiltinsTest : public FileAreaTest {
protected:
    void SetUp() override
    {
        FileAreaTest::SetUp();
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
        FileTables_Reset();
        FileFind_Close();
        Ini_Close();
        DebugConsole_SetMemoryLog(true);
        DebugConsole_TakeMemoryLog();
    }
    void TearDown() override
    {
        FileTables_Reset();
        FileFind_Close();
        Ini_Close();
        DebugConsole_TakeMemoryLog();
        DebugConsole_SetMemoryLog(false);
        FileAreaTest::TearDown();
    }
    // Console lines written since the last call.
    static std::string Console() { return DebugConsole_TakeMemoryLog(); }
};
