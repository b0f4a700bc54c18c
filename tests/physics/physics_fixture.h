// A running room with a physics world for the physics tests: a game built
// with the game-data builder (objects with collision events whose code
// calls "trace", recording "<text>@<self id>" and the collision point count
// self reads at that moment), a stand-in room made
// current, physics built-ins registered, and helpers to make instances,
// bind fixtures and run frames. Calling a built-in by name returns its
// result or the message of the script error it raised.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"
#include "room/room.h"

class CInstance;
class CPhysicsWorld;

struct CallResult {
    double value = -999;      // the real result; -999 when the result is not a real
    bool undefined = false;
    std::string error;        // the script error raised, "" when none
};

class PhysicsTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Builds and loads the game's objects (collision pairs are recorded).
    void Load(GameBuilder& builder);
    // An object whose collision events with the listed objects trace "<name>-><other>".
    static ObjectDesc CollidingObject(GameBuilder& builder, const std::string& name,
                                      const std::vector<std::pair<int32_t, std::string>>& partners, int32_t parent = -1);

    // Gives the current room a world (scale metres per pixel, steps per second).
    CPhysicsWorld* MakeWorld(float scale = 0.1f, int32_t updateSpeed = 60);
    CInstance* Spawn(int32_t objectIndex, float x, float y);
    // Binds a new circle (radius in pixels) or box (half extents in pixels) fixture; returns the bound id.
    int32_t BindCircle(CInstance* instance, float radius, float density);
    int32_t BindBox(CInstance* instance, float halfWidth, float halfHeight, float density);
    void Frame(int32_t stepsPerSecond = 60);

    CallResult Call(const char* name, std::vector<double> args, CInstance* self = nullptr, CInstance* other = nullptr);

    static std::vector<std::string> trace;
    // For each trace entry: the collision point count self could read then.
    static std::vector<int32_t> tracePoints;
    CRoom m_room;
    std::vector<CInstance*> m_instances;
    std::vector<uint8_t> m_image;
    int32_t m_nextId = 100000;
};
