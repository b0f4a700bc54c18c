// A throw-away file area for the file tests: a root folder holding the game
// folder, a current directory and the user's data and config folders, with
// the sandbox settings pointed at them. Restores the current directory and
// the environment afterwards.
#pragma once

#include "core/load_save.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class FileAreaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        // The directory and the variables are recorded before anything changes them, because
        // TearDown puts back these values.
        oldCwd_ = fs::current_path();
        SaveEnv("HOME", oldHome_);
        SaveEnv("XDG_DATA_HOME", oldData_);
        SaveEnv("XDG_CONFIG_HOME", oldConfig_);
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array.
        char pattern[] = "/tmp/zk_files_XXXXXX";
        root = mkdtemp(pattern);
        // The temporary folder may be reached through a symbolic link. Resolving it here keeps the
        // expected paths equal to those built from the current directory.
        root = fs::canonical(root).string();
        game = root + "/game/";
        cwd = root + "/cwd";
        data = root + "/data";
        config = root + "/config";
        fs::create_directories(game);
        fs::create_directories(cwd);
        fs::current_path(cwd);
        setenv("HOME", (root + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        // Old settings are cleared first, after the environment is in place, and then the game
        // file and name are set.
        LoadSave_Reset();
        LoadSave_SetGameFile((game + "data.win").c_str());
        LoadSave_SetGameName("Demo", false);
        // Only the name is worked out; the folder itself is not created here.
        save = data + "/Demo/";
    }

    void TearDown() override
    {
        // The process leaves the temporary tree before it is deleted.
        std::filesystem::current_path(oldCwd_);
        RestoreEnv("HOME", oldHome_);
        RestoreEnv("XDG_DATA_HOME", oldData_);
        RestoreEnv("XDG_CONFIG_HOME", oldConfig_);
        LoadSave_Reset();
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    static void WriteText(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // `game` and `save` end in '/', the other four do not.
    std::string root, game, cwd, data, config, save;

private:
    // `set` tells a variable that was absent from one that was empty, so the first is unset again.
    struct SavedEnv {
        bool set = false;
        std::string value;
    };
    static void SaveEnv(const char* name, SavedEnv& saved)
    {
        const char* v = std::getenv(name);
        saved.set = v != nullptr;
        saved.value = v ? v : "";
    }
    static void RestoreEnv(const char* name, const SavedEnv& saved)
    {
        if (saved.set) setenv(name, saved.value.c_str(), 1);
        else unsetenv(name);
    }

    std::filesystem::path oldCwd_;
    SavedEnv oldHome_, oldData_, oldConfig_;
};
