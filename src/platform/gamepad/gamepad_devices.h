// The game controllers attached to the machine, as the gamepad back-ends see
// them. Standard controllers (Xbox controllers: the usual two sticks, two
// triggers, face buttons, shoulders, d-pad, start, back and stick clicks)
// are read in a fixed layout; every other controller is read raw (its
// buttons, axes and hats as the device numbers them), with the system's own
// GUID and, when the system knows the controller, its own mapping line. A
// device keeps its id while it stays attached; a device plugged in again
// gets a new id.
//
// Two back-ends: the system one on SDL's joystick and game-controller API,
// and a fake one whose devices tests attach, move and detach.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kRawPadMaxButtons = 128;
constexpr int32_t kRawPadMaxAxes = 40;
constexpr int32_t kRawPadMaxHats = 4;

// Hat direction bits.
constexpr int32_t kHatUp = 1, kHatRight = 2, kHatDown = 4, kHatLeft = 8;

// Standard layout button bits.
enum StandardPadButton : uint16_t {
    PAD_DPAD_UP = 0x0001,
    PAD_DPAD_DOWN = 0x0002,
    PAD_DPAD_LEFT = 0x0004,
    PAD_DPAD_RIGHT = 0x0008,
    PAD_START = 0x0010,
    PAD_BACK = 0x0020,
    PAD_LEFT_THUMB = 0x0040,
    PAD_RIGHT_THUMB = 0x0080,
    PAD_LEFT_SHOULDER = 0x0100,
    PAD_RIGHT_SHOULDER = 0x0200,
    PAD_A = 0x1000,
    PAD_B = 0x2000,
    PAD_X = 0x4000,
    PAD_Y = 0x8000,
};

// Subtypes of standard controllers.
constexpr int32_t kPadSubtypeGamepad = 1;

struct GamepadDeviceInfo {
    int32_t id = -1;
    bool standard = false;
    int32_t subType = 0;          // standard controllers only
    uint16_t vendor = 0, product = 0;
    std::string name;
    std::string guid;            // raw controllers: the system's GUID, 32 hex digits
    std::string systemMapping;   // raw controllers: the system's mapping line, empty when none
};

// Thumbsticks -32768..32767 with up positive; triggers 0..255.
struct StandardPadState {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0, rightTrigger = 0;
    int16_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0;
};

// Buttons 0 or 1, axes -1..1, hats direction bits.
struct RawPadState {
    int32_t buttonCount = 0, axisCount = 0, hatCount = 0;
    uint8_t buttons[kRawPadMaxButtons] = {};
    float axes[kRawPadMaxAxes] = {};
    int32_t hats[kRawPadMaxHats] = {};
};

struct GamepadDevices {
    // Starts the layer; false when controllers cannot be read at all.
    bool (*open)();
    void (*close)();
    // Looks for devices plugged in or out since the last call; true when
    // the attached set changed.
    bool (*refresh)();
    // The attached devices, in the order they were attached.
    std::vector<GamepadDeviceInfo> (*list)();
    // 0 and the state, or a non-zero failure code (the device is gone).
    int32_t (*readStandard)(int32_t id, StandardPadState* state);
    int32_t (*readRaw)(int32_t id, RawPadState* state);
    // Motor levels 0..1.
    void (*setVibration)(int32_t id, float left, float right);
};

const GamepadDevices& GamepadDevices_System();
const GamepadDevices& GamepadDevices_Fake();

// Control of the fake back-end's devices. Attach returns the new id.
void GamepadFake_Reset();
void GamepadFake_SetOpenFails(bool fails);
int32_t GamepadFake_Attach(bool standard, uint16_t vendor, uint16_t product, const char* name);
void GamepadFake_Detach(int32_t id);
void GamepadFake_SetStandard(int32_t id, const StandardPadState& state);
void GamepadFake_SetRaw(int32_t id, const RawPadState& state);
// Last levels sent to a device; false for an unknown id.
bool GamepadFake_Vibration(int32_t id, float* left, float* right);
