// Games built with the game-data builder, loaded the way the runner loads
// them (backgrounds, objects and rooms), started with Run_Start and stepped
// frame by frame (update stage, dead-instance sweep, pending room change).
// A "trace" built-in records "<text>@<self id>" (-1 when self is not an
// instance) so that event orders can be compared with tables.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamebuild/game_builder.h"

class RoomGameTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Builds and loads the game; false with the load error when refused.
    bool Load(GameBuilder& builder, std::string* error = nullptr);
    void LoadOrFail(GameBuilder& builder);
    void Start();
    // One frame: update stage, sweep of dead instances, pending room change.
    // True when the game has ended.
    bool Frame();

    // An object whose listed events each trace their name.
    // events: {type, subtype, text}
    struct TracedEvent {
        int32_t type;
        int32_t subtype;
        std::string text;
    };
    static void AddTracedObject(GameBuilder& builder, const std::string& name, const std::vector<TracedEvent>& events,
                                bool persistent = false);
    static void TraceCode(GameBuilder& builder, const std::string& codeName, const std::string& text,
                          const std::string& extra = "");

    static std::vector<std::string> trace;
    // Messages of the script errors that reached the event dispatch.
    static std::vector<std::string> errors;
    std::vector<uint8_t> m_image;
};
