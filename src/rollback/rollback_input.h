// The per-frame input record of a rollback game: the controls a game names
// with rollback_define_input (or a default set of keys), packed into fixed
// bit fields, gathered from the keyboard, mouse and first gamepad for the
// local player, kept per player for the current and the previous frame, and
// turned back into a script struct. Mock inputs let one machine play several
// players of a sync test from its own devices.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "value/rvalue.h"

class ScriptObject;

struct InputEntry {
    std::string label;
    int32_t keycode;
};

// Control codes beyond the keyboard and mouse buttons.
inline constexpr int32_t kInputGamepadFirst = 32769;
inline constexpr int32_t kInputTriggerLeft = 32775;
inline constexpr int32_t kInputTriggerRight = 32776;
inline constexpr int32_t kInputGamepadLast = 32784;
inline constexpr int32_t kInputAxisFirst = 32785;
inline constexpr int32_t kInputAxisLast = 32788;
inline constexpr int32_t kInputMouseRoomX = 40960;
inline constexpr int32_t kInputMouseRoomY = 40961;
inline constexpr int32_t kInputMouseWindowX = 40962;
inline constexpr int32_t kInputMouseWindowY = 40963;
inline constexpr int32_t kInputWheelUp = 40964;
inline constexpr int32_t kInputWheelDown = 40965;
inline constexpr int32_t kTriggerBits = 8;
inline constexpr int32_t kAxisBits = 9;
inline constexpr int32_t kMouseBits = 14;
// A session input holds at most 30 bytes.
inline constexpr int32_t kMaxInputBits = 240;

struct RollbackInputs {
    std::vector<InputEntry> definition;   // sorted by keycode
    int32_t inputBytes = 0;
    std::vector<uint8_t> local;
    std::vector<uint8_t> frame;
    std::vector<uint8_t> lastFrame;
    std::vector<std::vector<uint8_t>> current;
    std::vector<std::vector<uint8_t>> previous;
    std::unordered_map<int32_t, std::vector<InputEntry>> mocks;
};
extern RollbackInputs g_RollbackInputs;

int32_t InputFieldBits(int32_t keycode);
// n bits, most significant first, at increasing bit positions from `at`;
// bit p is bit p mod 8 of byte p / 8.
void WriteInputBits(uint8_t* record, int32_t at, int32_t bits, uint32_t value);
uint32_t ReadInputBits(const uint8_t* record, int32_t at, int32_t bits);

// rollback_define_input and rollback_define_mock_input (raise on bad input).
void DefineInputs(ScriptObject* definition);
void DefineMockInputs(int32_t player, ScriptObject* definition);
void EnsureDefaultInputs();
void ResizeInputBuffers(int32_t players);
// Fills the local record from this frame's devices.
const std::vector<uint8_t>& GatherLocalInput();
// A new struct of the player's controls (rollback_get_input).
void BuildInputStruct(RValue* out, int32_t player, bool useMocks);
// Drops the mock inputs and the per-player copies (the reset of a game).
void ResetInputs();
