// Games built with the game-data builder, loaded the way the runner loads
// them, with their objects read from the OBJT chunk; a stand-in room whose
// active list the tests fill; and a "trace" built-in that records
// "<text>@<self id>" for each call, so event sequences can be compared.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"

class CInstance;

// An object description with its name, parent index and events.
ObjectDesc Obj(const std::string& name, int32_t parent = -1, std::vector<ObjectEventDesc> events = {});

class ObjectGameTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Builds and loads the game and its objects; false (with the message in
    // error) when the object chunk is refused.
    // `patch` may change the built file before it is loaded.
    bool Load(GameBuilder& builder, std::string* error = nullptr,
              const std::function<void(std::vector<uint8_t>&)>& patch = nullptr);
    void LoadOrFail(GameBuilder& builder);
    // Adds a code entry that traces `text`.
    static void TraceCode(GameBuilder& builder, const std::string& codeName, const std::string& text);

    // A new instance of an object in the stand-in room (id map, object lists,
    // end of the active list); no events run.
    CInstance* Spawn(int32_t objectIndex, float x = 0, float y = 0);

    static std::vector<std::string> trace;
    static std::vector<CInstance*> room;
    // The stand-in room's deactivated list (instances the test owns).
    static std::vector<CInstance*> deactivated;
    static bool roomExists;
    static bool roomPersistent;
    static int32_t switchCode;

    std::vector<uint8_t> m_image;
    int32_t m_nextId = 100000;
    int32_t m_spriteCount = -1;
};
