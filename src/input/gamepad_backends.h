// The two gamepad back-ends over the device layer. Standard controllers play
// the XInput role: slots 0-3 are four user indices, each pad made with 16
// buttons (bits of the standard layout, buttons 10 and 11 the triggers) and 4
// axes (the sticks, up positive). Every other controller plays the
// DirectInput role: it takes one of eight pre-made pads (slots 4-11, each
// made with 128 buttons and 40 axes) from a free-pad stack, and, when the
// mapping database knows its GUID, its raw inputs are rearranged into the
// standard layout (17 buttons, 4 axes, then the raw inputs no binding names).
// Controllers that are always standard (Steam virtual pad, Xbox 360 and
// Xbox 360 wireless) never take a raw pad. "-nodirectinput" leaves the raw
// controllers unread and the table at 4 slots.
#pragma once

#include <cstdint>

struct GamepadDevices;

// The device layer the back-ends read (the system one unless a test installs
// the fake); set before XInput_Load.
void Gamepad_SetDevices(const GamepadDevices* devices);

// Starts the device layer; the registration of the gamepad built-ins calls
// it, and later calls find it started.
void XInput_Load();
bool XInput_IsLoaded();
// Logs once that gamepad support is disabled when the layer did not start.
void XInput_WarnMissing();
// Connects standard controllers to free user indices and disconnects those
// that are gone; nothing unless the layer started and the game's feature
// flags (bit 2) allow gamepads.
void XInput_Discover();
void XInput_SetGameFeatureFlags(uint64_t flags);
// The pad of a user index as the device layer last read it.
void XInput_Poll();

// Makes the eight raw pads, reads the attached raw controllers and sets the
// table up; -1 when raw controllers are switched off.
int32_t DInput_Init(bool enabled);
void DInput_Poll();
// A device change: known controllers keep their pads, new ones take free
// pads, those gone give their pads back.
void DInput_Reenumerate();

// Main-window creation: the table and both back-ends.
void Gamepads_Start(bool directInput, uint64_t gameFeatureFlags);
// Once per frame (the input update): re-examines the devices when the layer
// saw one come or go, then polls the raw and the standard controllers.
void Gamepads_Update();
// How many times the attached devices changed since the start (the legacy
// joysticks are looked for again after a change).
uint32_t Gamepads_ChangeCount();
// Destroys every pad, empties the table and stops the device layer.
void ShutdownGamepads();

// Built-in code conversion: the named gamepad constants (from 0x8000) to pad
// button and axis codes of a slot.
int32_t GamepadButtonToIndex(int32_t slot, int32_t code);
int32_t GamepadAxisToIndex(int32_t slot, int32_t code);
