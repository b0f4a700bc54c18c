// Rollback games played in a real room: a managed "player" object whose step
// event runs the native "step_player" (moves by the player's input, draws
// from the random generator, keeps a shared struct and an array in its
// variables), the rollback built-ins registered, and helpers that call
// built-ins and run main-loop frame steps.
#pragma once

#include <string>
#include <vector>

#include "room_fixture.h"
#include "value/rvalue.h"

class RollbackGameTest : public RoomGameTest {
public:
    void SetUp() override;
    void TearDown() override;

    // Builds the game (objects "player" 0, "scenery" 1 unmanaged, "bullet"
    // 2; rooms "rm" and "rm2" with the layer "Instances") and starts it.
    void StartGame();
    // Calls a registered built-in with arguments it then releases; runtime
    // errors arrive as HVQESException.
    RValue Call(const char* name, std::vector<RValue> args = {});
    // One main-loop frame step (the rollback step once installed).
    void Step(int frames = 1);
    // The player objects created so far, by player id.
    CInstance* PlayerObject(int32_t player);

    static RValue Real(double v);
    static RValue Text(const char* text);
    // A struct with number properties.
    static RValue Struct(const std::vector<std::pair<const char*, double>>& members);

    // When set, the player's step also adds a count kept outside the game
    // state, which a re-run cannot reproduce.
    static bool s_nonDeterministic;
    // When set, the local player's step fires a managed "bullet" every third
    // frame and destroys bullets five frames old.
    static bool s_fireBullets;

private:
    bool m_wasLayerModel = false;
    bool m_wasDrawing = true;
};
