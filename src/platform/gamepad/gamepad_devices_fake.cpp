/*
 * Simulates controllers in memory: the GamepadFake functions change a list of devices, and the
 * table's functions read it as a real back-end would. Attaching or detaching raises a flag that
 * the next refresh reports once. Everything lives in file-level variables, so one test's devices
 * remain until GamepadFake_Reset.
 */
#include "platform/gamepad/gamepad_devices.h"

#include <algorithm>

namespace {

struct FakeDevice {
    GamepadDeviceInfo info;
    StandardPadState standard;
    RawPadState raw;
    float left = 0, right = 0;
};

std::vector<FakeDevice> devices;
int32_t nextId = 0;
bool openFails = false;
bool changed = false;

// The pointer is good only until a device is attached or removed, since the vector may move its
// elements.
FakeDevice* Find(int32_t id)
{
    for (FakeDevice& d : devices)
        if (d.info.id == id) return &d;
    return nullptr;
}

bool Open()
{
    // The switch affects opening only; devices can be attached and read either way.
    return !openFails;
}

void Close() {}

// Reading the flag clears it, so several changes between two calls are reported as one.
bool Refresh()
{
    const bool was = changed;
    changed = false;
    return was;
}

std::vector<GamepadDeviceInfo> List()
{
    std::vector<GamepadDeviceInfo> out;
    for (const FakeDevice& d : devices) out.push_back(d.info);
    return out;
}

int32_t ReadStandard(int32_t id, StandardPadState* state)
{
    const FakeDevice* d = Find(id);
    // A device answers only in its own layout: reading a raw one as standard fails as if it were
    // gone, and `state` stays unchanged.
    if (!d || !d->info.standard) return 1;
    *state = d->standard;
    return 0;
}

int32_t ReadRaw(int32_t id, RawPadState* state)
{
    const FakeDevice* d = Find(id);
    if (!d || d->info.standard) return 1;
    *state = d->raw;
    return 0;
}

void SetVibration(int32_t id, float left, float right)
{
    if (FakeDevice* d = Find(id)) {
        d->left = left;
        d->right = right;
    }
}

// The order must match the fields of GamepadDevices.
const GamepadDevices kFake{Open, Close, Refresh, List, ReadStandard, ReadRaw, SetVibration};

} // namespace

const GamepadDevices& GamepadDevices_Fake()
{
    return kFake;
}

void GamepadFake_Reset()
{
    devices.clear();
    // Numbering starts at 0 again, so ids from before a reset may come back for other devices.
    nextId = 0;
    openFails = false;
    changed = false;
}

void GamepadFake_SetOpenFails(bool fails)
{
    openFails = fails;
}

int32_t GamepadFake_Attach(bool standard, uint16_t vendor, uint16_t product, const char* name)
{
    FakeDevice d;
    // The counter never steps back on a detach, so a device attached again gets a new id.
    d.info.id = nextId++;
    d.info.standard = standard;
    d.info.subType = standard ? kPadSubtypeGamepad : 0;
    d.info.vendor = vendor;
    d.info.product = product;
    d.info.name = name;
    devices.push_back(d);
    changed = true;
    return d.info.id;
}

void GamepadFake_Detach(int32_t id)
{
    // Keeps the remaining devices in the order they were attached.
    devices.erase(std::remove_if(devices.begin(), devices.end(), [&](const FakeDevice& d) { return d.info.id == id; }),
                  devices.end());
    changed = true;
}

void GamepadFake_SetStandard(int32_t id, const StandardPadState& state)
{
    // An unknown id is ignored. The state is stored whatever the device's layout, but ReadStandard
    // returns it only for a standard one.
    if (FakeDevice* d = Find(id)) d->standard = state;
}

void GamepadFake_SetRaw(int32_t id, const RawPadState& state)
{
    if (FakeDevice* d = Find(id)) d->raw = state;
}

// Reports what SetVibration last stored, 0 and 0 before the first call. For an unknown id the
// outputs are not written.
bool GamepadFake_Vibration(int32_t id, float* left, float* right)
{
    const FakeDevice* d = Find(id);
    if (!d) return false;
    *left = d->left;
    *right = d->right;
    return true;
}
