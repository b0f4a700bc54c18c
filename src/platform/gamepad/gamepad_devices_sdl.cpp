/*
 * Keeps a list of opened SDL devices and serves their state to the engine. Open must succeed
 * first; each Refresh then updates SDL, drops devices that were unplugged and opens new ones. A
 * device is opened either as a game controller or as a plain joystick, and that choice decides
 * which read function accepts it. Reads use the values from the latest SDL update, so Refresh has
 * to run regularly even when no device comes or goes. Close releases the devices before it stops
 * the SDL subsystems.
 */
#include "platform/library/sdl_calls.h"

#include <algorithm>
#include <cmath>

#include "platform/gamepad/gamepad_devices.h"

namespace {

// A vibration level is sent again this often while it is not zero, since SDL
// stops the motors after the duration of each request.
constexpr Uint32 kRumbleMilliseconds = 250;

// `controller` is set only for standard devices. `joystick` is set for every opened device, but
// for a standard one it belongs to the controller and must not be closed separately.
struct Device {
    GamepadDeviceInfo info;
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;
    float left = 0, right = 0;
    Uint32 rumbleSent = 0;
};

std::vector<Device> devices;
bool opened = false;

// The pointer is valid only until the list changes, so callers use it at once and do not keep it.
Device* Find(int32_t id)
{
    for (Device& d : devices)
        if (d.info.id == id) return &d;
    return nullptr;
}

void CloseDevice(Device& d)
{
    // Closing a controller also closes the joystick beneath it, hence either one or the other.
    if (d.controller) Sdl().SDL_GameControllerClose(d.controller);
    else if (d.joystick) Sdl().SDL_JoystickClose(d.joystick);
}

// Xbox controllers play the standard controller's role; SDL knows them all.
bool IsStandard(int32_t index)
{
    const SDL_GameControllerType type = Sdl().SDL_GameControllerTypeForIndex(index);
    return Sdl().SDL_IsGameController(index) &&
           (type == SDL_CONTROLLER_TYPE_XBOX360 || type == SDL_CONTROLLER_TYPE_XBOXONE);
}

void ReadSystemMapping(int32_t index, GamepadDeviceInfo& info)
{
    // 32 hex digits and the terminator.
    char guid[33];
    Sdl().SDL_JoystickGetGUIDString(Sdl().SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
    info.guid = guid;
    if (char* mapping = Sdl().SDL_GameControllerMappingForDeviceIndex(index)) {
        info.systemMapping = mapping;
        // SDL hands over ownership of the mapping string, so it is freed once copied.
        Sdl().SDL_free(mapping);
    }
}

// `index` is a position in SDL's current device list and shifts when devices come and go, so it is
// used only while opening. `out` is written only on success.
bool OpenDevice(int32_t index, Device* out)
{
    Device d;
    if (IsStandard(index)) {
        d.controller = Sdl().SDL_GameControllerOpen(index);
        if (!d.controller) return false;
        d.joystick = Sdl().SDL_GameControllerGetJoystick(d.controller);
        d.info.standard = true;
        d.info.subType = kPadSubtypeGamepad;
    } else {
        d.joystick = Sdl().SDL_JoystickOpen(index);
        if (!d.joystick) return false;
        ReadSystemMapping(index, d.info);
    }
    // The instance id, unlike the index, stays with the device while it is attached, and SDL gives
    // a new one after replugging.
    d.info.id = Sdl().SDL_JoystickInstanceID(d.joystick);
    d.info.vendor = Sdl().SDL_JoystickGetVendor(d.joystick);
    d.info.product = Sdl().SDL_JoystickGetProduct(d.joystick);
    const char* name = Sdl().SDL_JoystickName(d.joystick);
    d.info.name = name ? name : "";
    *out = d;
    return true;
}

bool Open()
{
    // Repeated calls start the subsystems just once, which matches the single quit in Close; a
    // failed start is tried again next time.
    if (!opened) opened = Sdl().SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0;
    return opened;
}

void Close()
{
    // The devices have to be closed while their subsystems still run.
    for (Device& d : devices) CloseDevice(d);
    devices.clear();
    if (opened) Sdl().SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    opened = false;
}

bool Refresh()
{
    if (!opened) return false;
    // Updates the attached state and the input values without relying on the event loop.
    Sdl().SDL_GameControllerUpdate();
    bool changed = false;
    // Unplugged devices are closed inside the test, which remove_if runs once for each element,
    // and the survivors keep their order.
    const auto gone = std::remove_if(devices.begin(), devices.end(), [&](Device& d) {
        if (Sdl().SDL_JoystickGetAttached(d.joystick)) return false;
        CloseDevice(d);
        changed = true;
        return true;
    });
    devices.erase(gone, devices.end());
    const int count = Sdl().SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        // Compares instance ids, so devices that are already open are not opened twice.
        if (Find(Sdl().SDL_JoystickGetDeviceInstanceID(i))) continue;
        Device d;
        // A device that cannot be opened is left out of the list and therefore tried again at the
        // next refresh.
        if (!OpenDevice(i, &d)) continue;
        devices.push_back(d);
        changed = true;
    }
    return changed;
}

std::vector<GamepadDeviceInfo> List()
{
    std::vector<GamepadDeviceInfo> out;
    for (const Device& d : devices) out.push_back(d.info);
    return out;
}

uint8_t Trigger(SDL_GameController* c, SDL_GameControllerAxis axis)
{
    const int v = Sdl().SDL_GameControllerGetAxis(c, axis);
    // SDL's trigger range 0..32767 shrinks to 0..255: 16384 gives 128 and 32767 gives 255.
    return static_cast<uint8_t>(v <= 0 ? 0 : v >> 7);
}

// SDL's vertical axes grow downwards; the standard layout has up positive.
int16_t Upwards(int v)
{
    // Negating -32768 gives 32768, one more than int16_t holds, so the clamp brings it to 32767.
    return static_cast<int16_t>(std::clamp(-v, -32768, 32767));
}

int32_t ReadStandard(int32_t id, StandardPadState* state)
{
    const Device* d = Find(id);
    // Fails for raw devices as well as for missing ones; ReadRaw refuses standard ones in the same
    // way.
    if (!d || !d->controller || !Sdl().SDL_GameControllerGetAttached(d->controller)) return 1;
    SDL_GameController* c = d->controller;
    static constexpr struct {
        SDL_GameControllerButton button;
        uint16_t bit;
    } kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, PAD_DPAD_UP},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PAD_DPAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PAD_DPAD_LEFT},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PAD_DPAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, PAD_START},           {SDL_CONTROLLER_BUTTON_BACK, PAD_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, PAD_LEFT_THUMB},  {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PAD_RIGHT_THUMB},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PAD_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_A, PAD_A},                   {SDL_CONTROLLER_BUTTON_B, PAD_B},
        {SDL_CONTROLLER_BUTTON_X, PAD_X},                   {SDL_CONTROLLER_BUTTON_Y, PAD_Y},
    };
    // Filled locally and copied out at the end, so buttons that are up read as clear bits whatever
    // the caller's struct held.
    StandardPadState s;
    for (const auto& b : kButtons)
        if (Sdl().SDL_GameControllerGetButton(c, b.button)) s.buttons |= b.bit;
    s.leftTrigger = Trigger(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    s.rightTrigger = Trigger(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    s.thumbLX = Sdl().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    s.thumbLY = Upwards(Sdl().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    s.thumbRX = Sdl().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    s.thumbRY = Upwards(Sdl().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    *state = s;
    return 0;
}

int32_t ReadRaw(int32_t id, RawPadState* state)
{
    const Device* d = Find(id);
    if (!d || d->controller || !Sdl().SDL_JoystickGetAttached(d->joystick)) return 1;
    SDL_Joystick* j = d->joystick;
    RawPadState s;
    // The upper limits protect the fixed arrays of RawPadState, and the lower one turns SDL's
    // negative error result into zero entries. Inputs beyond the limits are dropped.
    s.buttonCount = std::clamp(Sdl().SDL_JoystickNumButtons(j), 0, kRawPadMaxButtons);
    s.axisCount = std::clamp(Sdl().SDL_JoystickNumAxes(j), 0, kRawPadMaxAxes);
    s.hatCount = std::clamp(Sdl().SDL_JoystickNumHats(j), 0, kRawPadMaxHats);
    for (int32_t i = 0; i < s.buttonCount; ++i) s.buttons[i] = Sdl().SDL_JoystickGetButton(j, i) ? 1 : 0;
    // -32768 becomes exactly -1, while the largest value, 32767, stays just below 1.
    for (int32_t i = 0; i < s.axisCount; ++i) s.axes[i] = Sdl().SDL_JoystickGetAxis(j, i) / 32768.0f;
    // SDL's hat bits are the engine's: 1 up, 2 right, 4 down, 8 left.
    for (int32_t i = 0; i < s.hatCount; ++i) s.hats[i] = Sdl().SDL_JoystickGetHat(j, i);
    *state = s;
    return 0;
}

void SetVibration(int32_t id, float left, float right)
{
    Device* d = Find(id);
    if (!d) return;
    const Uint32 now = Sdl().SDL_GetTicks();
    const bool moving = left > 0 || right > 0;
    // Renewed after half the duration, 125 ms, so the motors do not pause between requests. The
    // unsigned difference stays right when the tick counter wraps. This works only if the caller
    // keeps calling with the same levels.
    const bool due = moving && now - d->rumbleSent >= kRumbleMilliseconds / 2;
    // Unchanged levels are otherwise not sent again, and zero levels go out just once.
    if (left == d->left && right == d->right && !due) return;
    d->left = left;
    d->right = right;
    d->rumbleSent = now;
    // Levels 0..1 map to 0..65535, so 0.5 becomes 32767. Zero levels stop the motors.
    Sdl().SDL_JoystickRumble(d->joystick, static_cast<Uint16>(left * 65535), static_cast<Uint16>(right * 65535),
                       moving ? kRumbleMilliseconds : 0);
}

// The order must match the fields of GamepadDevices.
const GamepadDevices kSystem{Open, Close, Refresh, List, ReadStandard, ReadRaw, SetVibration};

} // namespace

const GamepadDevices& GamepadDevices_System()
{
    return kSystem;
}
