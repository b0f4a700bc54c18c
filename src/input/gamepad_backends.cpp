/*
 * Turns controllers listed by the device layer into pads in the gamepad table, along two paths.
 * XInput_Load has to open the layer before Gamepads_Start builds the pads, since that step looks
 * for controllers only when the layer is open. Each frame Gamepads_Update handles device changes,
 * handing pads out or taking them back, then polls: standard state goes straight into a pad, raw
 * state first through the pad's controller mapping when it has one. The variables below record
 * which device holds which pad.
 */
#include "input/gamepad_backends.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/debug_console.h"
#include "input/controller_mapping.h"
#include "input/gamepad.h"
#include "platform/gamepad/gamepad_devices.h"

namespace {

constexpr int32_t kUserCount = 4;
constexpr int32_t kStandardButtons = 16, kStandardAxes = 4;
constexpr int32_t kRawPadCount = 8;
constexpr int32_t kMappedButtons = 17, kMappedAxes = 4;
constexpr uint64_t kGameAllowsGamepads = 4;
constexpr const char* kLayerName = "SDL game controller support";

// An attached raw controller. Its id ties it to the device layer across re-enumerations. The pad
// is borrowed from rawPads; it stays null when no pad was free, and the device is then listed but
// not polled.
struct RawDevice {
    int32_t id = -1;
    uint8_t guid[16] = {};
    std::string name;
    std::string systemGuid, systemMapping;
    CGamepad* pad = nullptr;
};

const GamepadDevices* devices = &GamepadDevices_System();
bool layerOpen = false;
bool warnedMissing = false;
bool directInputOn = false;
// All bits set, so discovery is allowed until a game's own flags arrive.
uint64_t gameFeatureFlags = ~0ull;
std::array<int32_t, kUserCount> userDevice = {-1, -1, -1, -1};
std::array<CGamepad*, kUserCount> userPads = {};
std::array<CGamepad*, kRawPadCount> rawPads = {};
// Borrowed pointers: rawPads owns these pads, and ShutdownGamepads deletes them through it alone.
std::vector<CGamepad*> freePads;   // top at the back
std::vector<RawDevice> rawDevices;
uint32_t deviceChanges = 0;

// Controllers that are always read as standard controllers.
bool AlwaysStandard(uint16_t vendor, uint16_t product)
{
    return (vendor == 0x28DE && product == 0x11FF) || (vendor == 0x045E && product == 0x02A1) ||
           (vendor == 0x045E && product == 0x028E);
}

// The GUID form the mapping database uses: u32 3, u16 vendor, u16 0, u16
// product, six zero bytes, all little-endian.
void ControllerGuid(uint16_t vendor, uint16_t product, uint8_t guid[16])
{
    // Vendor 0x045E with product 0x028E gives 03 00 00 00 5E 04 00 00 8E 02, then six zero bytes.
    std::memset(guid, 0, 16);
    guid[0] = 3;
    guid[4] = static_cast<uint8_t>(vendor & 0xFF);
    guid[5] = static_cast<uint8_t>(vendor >> 8);
    guid[8] = static_cast<uint8_t>(product & 0xFF);
    guid[9] = static_cast<uint8_t>(product >> 8);
}

bool IsRawCandidate(const GamepadDeviceInfo& info)
{
    return !info.standard && !AlwaysStandard(info.vendor, info.product);
}

// Takes the top free pad; with none left the device keeps a null pad. The mapping is looked up
// before the description is set because a mapping's name is preferred to the device's own.
void GivePad(RawDevice& device)
{
    if (freePads.empty()) return;
    device.pad = freePads.back();
    freePads.pop_back();
    device.pad->FindMappingByGUID(device.guid, device.systemGuid, device.systemMapping);
    const ControllerMapping* mapping = device.pad->GetMapping();
    device.pad->SetDescription(mapping ? mapping->name.c_str() : device.name.c_str());
}

RawDevice MakeRawDevice(const GamepadDeviceInfo& info)
{
    RawDevice device;
    device.id = info.id;
    device.name = info.name;
    device.systemGuid = info.guid;
    device.systemMapping = info.systemMapping;
    ControllerGuid(info.vendor, info.product, device.guid);
    return device;
}

const char* StandardDescription(int32_t subType)
{
    switch (subType) {
    case 1: return "XInput STANDARD GAMEPAD";
    case 2: return "XInput WHEEL";
    case 3: return "XInput ARCADE STICK";
    case 4: return "XInput FLIGHT STICK";
    case 5: return "XInput DANCE PAD";
    case 6:
    case 7:
    case 11: return "XInput GUITAR";
    case 8: return "XInput DRUM KIT";
    case 19: return "XInput ARCADE PAD";
    default: return "XInput device";
    }
}

void UpdateStandardPad(int32_t user, const StandardPadState& state)
{
    CGamepad* pad = userPads[user];
    float buttons[kStandardButtons];
    for (int32_t i = 0; i < kStandardButtons; ++i) buttons[i] = (state.buttons >> i) & 1 ? 1.0f : 0.0f;
    // The triggers overwrite what bits 10 and 11 gave, so these two buttons carry a range: a
    // reading of 128 becomes 0.5, and 255 about 0.996.
    buttons[10] = state.leftTrigger / 256.0f;
    buttons[11] = state.rightTrigger / 256.0f;
    const float axes[kStandardAxes] = {state.thumbLX / 32768.0f, state.thumbLY / 32768.0f,
                                       state.thumbRX / 32768.0f, state.thumbRY / 32768.0f};
    pad->UpdateValues(buttons, axes);
    // Levels set on the pad only reach the device here, at the next successful poll.
    devices->setVibration(userDevice[user], pad->GetVibrationLeft(), pad->GetVibrationRight());
}

// Frees the user index as well as disconnecting the pad; while userDevice held the old id,
// XInput_Discover could not give the index to another controller.
void LoseStandardPad(int32_t user)
{
    CGamepad* pad = userPads[user];
    if (pad->IsConnected()) pad->SetDescription("");
    pad->SetConnected(false);
    userDevice[user] = -1;
}

// The raw state rearranged into the standard layout, then the raw inputs
// that no binding names.
void MapRawState(CGamepad* pad, const ControllerMapping& mapping, const float* buttons, int32_t buttonCount,
                 const float* axes, int32_t axisCount, const int32_t* hats, int32_t hatCount)
{
    std::vector<float> outButtons(kMappedButtons), outAxes(kMappedAxes);
    // Output order equals input number, which is why GamepadButtonToIndex only subtracts 32769 for
    // a raw slot: 32769 reads outButtons[0].
    for (int32_t i = 0; i < 16; ++i)
        outButtons[i] = getMappedPadValueForMappingInput(mapping, i, axes, axisCount, buttons, buttonCount, hats,
                                                         hatCount);
    outButtons[16] = getMappedPadValueForMappingInput(mapping, MAPPING_INPUT_BACK, axes, axisCount, buttons,
                                                      buttonCount, hats, hatCount);
    const int32_t sticks[kMappedAxes] = {MAPPING_INPUT_LEFTX, MAPPING_INPUT_LEFTY, MAPPING_INPUT_RIGHTX,
                                         MAPPING_INPUT_RIGHTY};
    for (int32_t i = 0; i < kMappedAxes; ++i)
        outAxes[i] = getMappedPadValueForMappingInput(mapping, sticks[i], axes, axisCount, buttons, buttonCount,
                                                      hats, hatCount);
    // One buffer serves both marking passes, so it must be large enough for buttons and for axes,
    // and the button marks are used up before the axis pass writes over them.
    uint8_t used[kRawPadMaxButtons];
    ControllerMapping_MarkUsedButtons(mapping, used, buttonCount);
    // With 12 raw buttons of which 10 are bound, 2 are appended and the pad ends up with 19.
    for (int32_t i = 0; i < buttonCount; ++i)
        if (!used[i]) outButtons.push_back(buttons[i]);
    ControllerMapping_MarkUsedAxes(mapping, used, axisCount);
    for (int32_t i = 0; i < axisCount; ++i)
        if (!used[i]) outAxes.push_back(axes[i]);
    // UpdateValues gets bare pointers without lengths, so the pad's counts must match the arrays
    // first. A mapped pad reports no hats.
    pad->Resize(static_cast<int32_t>(outButtons.size()), static_cast<int32_t>(outAxes.size()), 0);
    pad->UpdateValues(outButtons.data(), outAxes.data());
}

// A failed read disconnects the pad but leaves device and pad paired, so a later good read
// connects it again; DInput_Reenumerate is what gives the pad back.
void PollRawDevice(RawDevice& device)
{
    RawPadState raw;
    const int32_t result = devices->readRaw(device.id, &raw);
    if (result != 0) {
        device.pad->SetConnected(false);
        MainConsole->Output("Lost device -> %s - %08x\n", device.name.c_str(), static_cast<uint32_t>(result));
        return;
    }
    const int32_t buttonCount = std::clamp(raw.buttonCount, 0, kRawPadMaxButtons);
    const int32_t axisCount = std::clamp(raw.axisCount, 0, kRawPadMaxAxes);
    const int32_t hatCount = std::clamp(raw.hatCount, 0, kRawPadMaxHats);
    float buttons[kRawPadMaxButtons];
    for (int32_t i = 0; i < buttonCount; ++i) buttons[i] = raw.buttons[i] ? 1.0f : 0.0f;
    if (const ControllerMapping* mapping = device.pad->GetMapping()) {
        MapRawState(device.pad, *mapping, buttons, buttonCount, raw.axes, axisCount, raw.hats, hatCount);
    } else {
        device.pad->Resize(buttonCount, axisCount, hatCount);
        device.pad->UpdateValues(buttons, raw.axes, raw.hats);
    }
    // Comes last so that a newly connected pad already has its size and values. On a connected pad
    // it posts nothing.
    device.pad->SetConnected(true);
}

// rawSlots is 0 or kRawPadCount. Existing user pads are reused when this runs again. Discovery
// comes last because it needs userPads filled.
void SetupGamepads(int32_t rawSlots)
{
    Gamepad_SetCount(rawSlots + kUserCount);
    for (int32_t i = 0; i < kUserCount; ++i) {
        if (!userPads[i]) userPads[i] = new CGamepad(kStandardButtons, kStandardAxes);
        Gamepad_SetSlot(i, userPads[i]);
    }
    if (directInputOn) {
        for (int32_t i = 0; i < static_cast<int32_t>(rawDevices.size()) && i < rawSlots; ++i)
            GivePad(rawDevices[static_cast<size_t>(i)]);
        for (int32_t i = 0; i < rawSlots && i < kRawPadCount; ++i) Gamepad_SetSlot(kUserCount + i, rawPads[i]);
    }
    XInput_Discover();
}

} // namespace

void Gamepad_SetDevices(const GamepadDevices* layer)
{
    devices = layer;
}

void XInput_Load()
{
    layerOpen = devices->open();
}

bool XInput_IsLoaded()
{
    return layerOpen;
}

void XInput_WarnMissing()
{
    if (layerOpen || warnedMissing) return;
    MainConsole->Output("!!!!! %s not found. Gamepad support disabled", kLayerName);
    warnedMissing = true;
}

void XInput_SetGameFeatureFlags(uint64_t flags)
{
    gameFeatureFlags = flags;
}

void XInput_Discover()
{
    if (!layerOpen || !(gameFeatureFlags & kGameAllowsGamepads)) return;
    const std::vector<GamepadDeviceInfo> attached = devices->list();
    // Losses come first: an index freed here can go to a new controller in the loop below during
    // the same call.
    for (int32_t i = 0; i < kUserCount; ++i) {
        if (!userPads[i] || userDevice[i] < 0) continue;
        StandardPadState state;
        if (devices->readStandard(userDevice[i], &state) != 0) LoseStandardPad(i);
    }
    for (const GamepadDeviceInfo& info : attached) {
        if (!info.standard) continue;
        if (std::find(userDevice.begin(), userDevice.end(), info.id) != userDevice.end()) continue;
        const auto free = std::find(userDevice.begin(), userDevice.end(), -1);
        if (free == userDevice.end()) break;
        const auto user = static_cast<int32_t>(free - userDevice.begin());
        if (!userPads[user]) continue;
        // The trial read comes before the index is claimed, so a controller that fails it leaves
        // the index free for the next one.
        StandardPadState state;
        if (devices->readStandard(info.id, &state) != 0) continue;
        userDevice[user] = info.id;
        userPads[user]->SetConnected(true);
        userPads[user]->SetDescription(StandardDescription(info.subType));
    }
}

void XInput_Poll()
{
    for (int32_t i = 0; i < kUserCount; ++i) {
        if (!userPads[i] || !userPads[i]->IsConnected()) continue;
        StandardPadState state;
        if (devices->readStandard(userDevice[i], &state) != 0) LoseStandardPad(i);
        else UpdateStandardPad(i, state);
    }
}

int32_t DInput_Init(bool enabled)
{
    directInputOn = enabled;
    if (!enabled) {
        SetupGamepads(0);
        return -1;
    }
    freePads.clear();
    for (int32_t i = 0; i < kRawPadCount; ++i)
        if (!rawPads[i]) rawPads[i] = new CGamepad(kRawPadMaxButtons, kRawPadMaxAxes);
    // Pushed in reverse so that rawPads[0] is on top: the first raw controller found takes slot 4,
    // the second slot 5.
    for (int32_t i = kRawPadCount - 1; i >= 0; --i) freePads.push_back(rawPads[i]);
    rawDevices.clear();
    if (layerOpen) {
        devices->refresh();
        for (const GamepadDeviceInfo& info : devices->list())
            if (IsRawCandidate(info)) rawDevices.push_back(MakeRawDevice(info));
    }
    SetupGamepads(kRawPadCount);
    return layerOpen ? static_cast<int32_t>(rawDevices.size()) : -1;
}

void DInput_Poll()
{
    for (RawDevice& device : rawDevices)
        if (device.pad) PollRawDevice(device);
}

// Pads of departed devices go back on the stack before new devices are served, so a controller
// plugged in as another is pulled out can take over its pad. The last pad returned is the first
// one taken.
void DInput_Reenumerate()
{
    const std::vector<GamepadDeviceInfo> attached = devices->list();
    std::vector<RawDevice> kept;
    for (RawDevice& device : rawDevices) {
        const bool seen = std::any_of(attached.begin(), attached.end(),
                                      [&](const GamepadDeviceInfo& info) { return info.id == device.id; });
        if (seen) {
            kept.push_back(device);
        } else if (device.pad) {
            device.pad->SetConnected(false);
            device.pad->SetDescription("");
            freePads.push_back(device.pad);
        }
    }
    rawDevices = std::move(kept);
    for (const GamepadDeviceInfo& info : attached) {
        if (!IsRawCandidate(info)) continue;
        if (std::any_of(rawDevices.begin(), rawDevices.end(), [&](const RawDevice& d) { return d.id == info.id; }))
            continue;
        rawDevices.push_back(MakeRawDevice(info));
        GivePad(rawDevices.back());
    }
}

void Gamepads_Start(bool directInput, uint64_t flags)
{
    XInput_SetGameFeatureFlags(flags);
    DInput_Init(directInput);
}

void Gamepads_Update()
{
    if (layerOpen && devices->refresh()) {
        ++deviceChanges;
        if (directInputOn) DInput_Reenumerate();
        XInput_Discover();
    }
    if (directInputOn) DInput_Poll();
    XInput_Poll();
}

uint32_t Gamepads_ChangeCount()
{
    return deviceChanges;
}

void ShutdownGamepads()
{
    // Emptying the table does not free pads, so both owning arrays are deleted here.
    for (CGamepad*& pad : userPads) {
        delete pad;
        pad = nullptr;
    }
    for (CGamepad*& pad : rawPads) {
        delete pad;
        pad = nullptr;
    }
    Gamepad_SetCount(0);
    freePads.clear();
    rawDevices.clear();
    userDevice.fill(-1);
    if (layerOpen) devices->close();
    layerOpen = false;
    warnedMissing = false;
    directInputOn = false;
}

// Codes below 0x8000, negative ones included, pass through as pad codes. On slots 0-3, 32775 is
// table entry 6, button 10, where UpdateStandardPad puts the left trigger; on a raw slot it is
// simply 6. An unknown code from 0x8000 up gives 0 on a standard slot and comes back unchanged
// elsewhere.
int32_t GamepadButtonToIndex(int32_t slot, int32_t code)
{
    constexpr int32_t kFirst = 32769, kLast = 32784;
    if (code < 0x8000) return code;
    if (slot >= 0 && slot < kUserCount) {
        static constexpr int32_t kStandard[] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
        return code >= kFirst && code <= kLast ? kStandard[code - kFirst] : 0;
    }
    return code >= kFirst && code <= kLast ? code - kFirst : code;
}

int32_t GamepadAxisToIndex(int32_t slot, int32_t code)
{
    constexpr int32_t kFirst = 32785, kLast = 32788;
    if (code < 0x8000) return code;
    if (slot >= 0 && slot < kUserCount) {
        // Bit 0x8000 negates the axis: standard sticks are stored up positive, so 32786 becomes
        // 0x8001 and reads negative when pushed up. A raw slot gets plain axis 1 for it.
        static constexpr int32_t kStandard[] = {0, 0x8001, 2, 0x8003};
        return code >= kFirst && code <= kLast ? kStandard[code - kFirst] : 0;
    }
    return code >= kFirst && code <= kLast ? code - kFirst : code;
}
