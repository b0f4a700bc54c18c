/*
 * Turns a game's list of named controls into a packed bit record and back. DefineInputs or
 * EnsureDefaultInputs settles the list and its byte size, ResizeInputBuffers then sizes the
 * records to match, GatherLocalInput packs device state, and BuildInputStruct unpacks a player's
 * current and previous records. The record carries no layout of its own: writer and reader both
 * walk the definition in keycode order and advance by InputFieldBits, so they must see the same
 * list. The shared state is g_RollbackInputs.
 */
#include "rollback/rollback_input.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/debug_console.h"
#include "input/gamepad.h"
#include "input/gamepad_backends.h"
#include "input/input_state.h"
#include "rollback/rollback_state.h"
#include "room/room_draw.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "value/variable_names.h"

RollbackInputs g_RollbackInputs;

namespace {

constexpr int32_t kAxisNegate = 0x8000;

bool IsMouseButton(int32_t keycode) { return keycode >= 1 && keycode <= 5; }
// The range takes in codes 1 to 5, so callers test IsMouseButton first.
bool IsKey(int32_t keycode) { return keycode >= 0 && keycode < 256; }
bool IsTrigger(int32_t keycode) { return keycode == kInputTriggerLeft || keycode == kInputTriggerRight; }
bool IsAxis(int32_t keycode) { return keycode >= kInputAxisFirst && keycode <= kInputAxisLast; }
bool IsGamepadButton(int32_t keycode)
{
    // The trigger codes 32775 and 32776 lie inside the gamepad range; they are kept out because
    // they carry an analogue value rather than one bit.
    return keycode >= kInputGamepadFirst && keycode <= kInputGamepadLast && !IsTrigger(keycode);
}

CGamepad* FirstGamepad()
{
    return Gamepad_GetCount() > 0 ? Gamepad_Get(0) : nullptr;
}

// Axes 1 and 3 are read negated.
float AxisOf(CGamepad* pad, int32_t keycode)
{
    const int32_t k = keycode - kInputAxisFirst;
    const int32_t index = GamepadAxisToIndex(0, keycode);
    return pad->AxisValue((k & 1) ? (index | kAxisNegate) : index);
}

// With bothAxes the window point is converted in one call. Otherwise each coordinate is converted
// with the other held at 0, which gives the same point only where neither room axis depends on the
// other window axis.
void MouseRoom(float* x, float* y, bool bothAxes)
{
    const int32_t mx = g_InputVariables.mouseX;
    const int32_t my = g_InputVariables.mouseY;
    float unused = 0;
    if (bothAxes) {
        RoomDraw_WindowToRoomF(mx, my, x, y);
        return;
    }
    RoomDraw_WindowToRoomF(mx, 0, x, &unused);
    RoomDraw_WindowToRoomF(0, my, &unused, y);
}

const char* PropertyName(int32_t id)
{
    const char* name = Variable_GetName(id);
    return name ? name : "";
}

bool IsRealNumber(const RValue& v) { return KindOf(v) == VALUE_REAL; }

// False, adding nothing, when the field would take the record beyond what
// a session can carry.
bool PushEntry(std::vector<InputEntry>& list, std::unordered_set<int32_t>& seen, int32_t& total,
               const char* label, int32_t keycode)
{
    if (!seen.insert(keycode).second)
        RaiseRuntimeError("Input definition contains constant %d twice which is not allowed.", keycode);
    // Tested before the entry or its bits are added, so total stays within 240: at 232 a trigger's
    // 8 bits still fit, after which even a one-bit key is refused.
    if (total + InputFieldBits(keycode) > kMaxInputBits) return false;
    total += InputFieldBits(keycode);
    OutputConsole->Output("Pushing '%s' with keycode '%d' to input definition, size %d bits.\n", label, keycode, total);
    list.push_back({label, keycode});
    return true;
}

// Properties set in the order first met, a non-zero value kept against later zeros.
struct InputProperties {
    std::vector<std::pair<std::string, double>> values;
    void Set(const std::string& name, double value, bool keepNonZero)
    {
        for (auto& [n, v] : values)
            if (n == name) {
                // Lets several controls share a label: with 37 up and 65 held, the 0 is replaced
                // by 1, and a later 0 does not undo it. Among non-zero values the first one met
                // wins.
                if (!keepNonZero || v == 0) v = value;
                return;
            }
        values.emplace_back(name, value);
    }
};

} // namespace

// Changing a width moves each field that follows it in the record. Codes outside the groups tested
// here, such as keys, buttons and the wheel, take one bit.
int32_t InputFieldBits(int32_t keycode)
{
    if (IsTrigger(keycode)) return kTriggerBits;
    if (IsAxis(keycode)) return kAxisBits;
    if (keycode == kInputMouseRoomX || keycode == kInputMouseRoomY) return 32;
    if (keycode == kInputMouseWindowX || keycode == kInputMouseWindowY) return kMouseBits;
    return 1;
}

void WriteInputBits(uint8_t* record, int32_t at, int32_t bits, uint32_t value)
{
    for (int32_t i = 0; i < bits; ++i) {
        // Zero bits are cleared as well as ones set, so old contents do not show through and
        // neighbouring fields stay untouched. Writing 5 in 3 bits at position 6 sets bit 6 of byte
        // 0, clears its bit 7 and sets bit 0 of byte 1.
        const int32_t p = at + i;
        if ((value >> (bits - 1 - i)) & 1u)
            record[p / 8] |= static_cast<uint8_t>(1u << (p % 8));
        else
            record[p / 8] &= static_cast<uint8_t>(~(1u << (p % 8)));
    }
}

uint32_t ReadInputBits(const uint8_t* record, int32_t at, int32_t bits)
{
    uint32_t value = 0;
    for (int32_t i = 0; i < bits; ++i) {
        const int32_t p = at + i;
        value = (value << 1) | ((record[p / 8] >> (p % 8)) & 1u);
    }
    return value;
}

// The old definition is dropped before the new one is read. The byte count is updated only at the
// end, so after a refusal for size it keeps its earlier value until EnsureDefaultInputs fills in
// the defaults and recounts.
void DefineInputs(ScriptObject* definition)
{
    const auto properties = SortedVariables(definition);
    if (properties.empty()) RaiseRuntimeError("Empty input definition.");
    RollbackInputs& in = g_RollbackInputs;
    in.definition.clear();
    std::unordered_set<int32_t> seen;
    int32_t total = 0;
    // A record that no session can carry is refused as a whole, so that a
    // caught or ignored refusal leaves no such definition for the session.
    const auto push = [&](const char* label, int32_t keycode) {
        if (PushEntry(in.definition, seen, total, label, keycode)) return true;
        in.definition.clear();
        RaiseRuntimeError("Input definition with label %s goes beyond the %d bits a rollback input holds.", label,
                          kMaxInputBits);
        return false;
    };
    for (const auto& [id, value] : properties) {
        const char* label = PropertyName(id);
        if (IsRealNumber(*value)) {
            if (!push(label, static_cast<int32_t>(value->val))) return;
        } else if (KindOf(*value) == VALUE_ARRAY && value->pRefArray) {
            // An array binds several controls to one label; each accepted element gets its own
            // entry and field, and BuildInputStruct merges them again by label.
            for (int32_t i = 0; i < value->pRefArray->length; ++i) {
                const RValue& element = value->pRefArray->items[i];
                if (!IsRealNumber(element)) {
                    RaiseRuntimeError("Input definition with label %s is not a real value or array of reals.", label);
                    continue;
                }
                if (!push(label, static_cast<int32_t>(element.val))) return;
            }
        } else {
            RaiseRuntimeError("Input definition with label %s is not a real value or array of reals.", label);
        }
    }
    // Sorting makes the bit layout depend on the keycodes alone, so two definitions naming the
    // same controls under differently ordered properties pack them at the same offsets.
    std::stable_sort(in.definition.begin(), in.definition.end(),
                     [](const InputEntry& a, const InputEntry& b) { return a.keycode < b.keycode; });
    // Rounds up to whole bytes: 12 bits give 19 / 8 = 2 bytes, and the full 240 give 30.
    in.inputBytes = (total + 7) / 8;
}

// Mock controls are read straight from the devices in BuildInputStruct and are not packed, so
// there is no bit limit, sorting or check for repeats here. The finished list replaces the
// player's earlier one.
void DefineMockInputs(int32_t player, ScriptObject* definition)
{
    const auto properties = SortedVariables(definition);
    if (properties.empty()) RaiseRuntimeError("Empty mock input definition for player_id %d.", player);
    std::vector<InputEntry> list;
    for (const auto& [id, value] : properties) {
        if (!IsRealNumber(*value)) RaiseRuntimeError("Mock definition contains non-real value.");
        const int32_t keycode = static_cast<int32_t>(value->val);
        OutputConsole->Output("Pushing '%s' with keycode '%d' to mock input definition for player_id %d.\n",
                              PropertyName(id), keycode, player);
        list.push_back({PropertyName(id), keycode});
    }
    g_RollbackInputs.mocks[player] = std::move(list);
}

void EnsureDefaultInputs()
{
    RollbackInputs& in = g_RollbackInputs;
    if (in.definition.empty()) {
        static const InputEntry kDefault[] = {{"w", 87},     {"a", 65},    {"s", 83},    {"d", 68},
                                              {"z", 90},     {"x", 88},    {"c", 67},    {"space", 32},
                                              {"up", 38},    {"left", 37}, {"down", 40}, {"right", 39}};
        in.definition.assign(std::begin(kDefault), std::end(kDefault));
        std::stable_sort(in.definition.begin(), in.definition.end(),
                         [](const InputEntry& a, const InputEntry& b) { return a.keycode < b.keycode; });
    }
    int32_t total = 0;
    for (const InputEntry& e : in.definition) total += InputFieldBits(e.keycode);
    in.inputBytes = (total + 7) / 8;
}

// Needs inputBytes settled first, and must run again when the definition changes size, because
// BuildInputStruct walks these records by the current definition. A buffer is zeroed only when its
// size changes, so a repeated call with the same sizes keeps recorded input. A negative player
// count is treated as zero.
void ResizeInputBuffers(int32_t players)
{
    RollbackInputs& in = g_RollbackInputs;
    const size_t bytes = static_cast<size_t>(in.inputBytes);
    const size_t all = bytes * static_cast<size_t>(std::max(players, 0));
    if (in.local.size() != bytes) in.local.assign(bytes, 0);
    if (in.frame.size() != all) in.frame.assign(all, 0);
    if (in.lastFrame.size() != all) in.lastFrame.assign(all, 0);
    in.current.resize(static_cast<size_t>(std::max(players, 0)));
    in.previous.resize(in.current.size());
    for (auto* list : {&in.current, &in.previous})
        for (auto& record : *list)
            if (record.size() != bytes) record.assign(bytes, 0);
}

const std::vector<uint8_t>& GatherLocalInput()
{
    RollbackInputs& in = g_RollbackInputs;
    // Clearing the whole record also zeroes the padding bits after the last field, so equal
    // control values give equal bytes.
    in.local.assign(static_cast<size_t>(in.inputBytes), 0);
    CGamepad* pad = FirstGamepad();
    int32_t at = 0;
    for (const InputEntry& e : in.definition) {
        const int32_t bits = InputFieldBits(e.keycode);
        uint32_t value = 0;
        const int32_t k = e.keycode;
        if (IsMouseButton(k)) {
            value = IO_MouseButtonCheck(k, 0) ? 1 : 0;
        } else if (IsKey(k)) {
            value = IO_KeyCheck(k) ? 1 : 0;
        } else if (IsGamepadButton(k)) {
            value = pad && pad->ButtonDown(GamepadButtonToIndex(0, k)) ? 1 : 0;
        } else if (IsTrigger(k)) {
            // Stored in steps of 1/250 to fit eight bits: 0.5 becomes 125 and 1.0 becomes 250, and
            // BuildInputStruct divides by 250 again.
            value = pad ? static_cast<uint32_t>(static_cast<int32_t>(pad->ButtonValue(GamepadButtonToIndex(0, k)) * 250))
                        : 0;
        } else if (IsAxis(k)) {
            // Maps -1 to 1 onto 0 to 500, which fits nine bits: 0.5 gives 1.5 * 250 = 375, and
            // reading back 375 / 500 * 2 - 1 gives 0.5.
            value = pad ? static_cast<uint32_t>(static_cast<int32_t>((AxisOf(pad, k) + 1) * 500 * 0.5)) : 0;
        } else if (k == kInputMouseRoomX || k == kInputMouseRoomY) {
            float x = 0, y = 0;
            MouseRoom(&x, &y, false);
            // The step through int32_t matters for negative room positions, since converting a
            // negative float straight to unsigned is undefined; -12.7 is kept as -12.
            value = static_cast<uint32_t>(static_cast<int32_t>(k == kInputMouseRoomX ? x : y));
        } else if (k == kInputMouseWindowX) {
            value = static_cast<uint32_t>(g_InputVariables.mouseX);
        } else if (k == kInputMouseWindowY) {
            value = static_cast<uint32_t>(g_InputVariables.mouseY);
        } else if (k == kInputWheelUp) {
            value = g_InputFrame.wheelUp[0] ? 1 : 0;
        } else if (k == kInputWheelDown) {
            value = g_InputFrame.wheelDown[0] ? 1 : 0;
        }
        // Cuts the value to its field width. A 32-bit field skips this because shifting a 32-bit
        // one by 32 is undefined.
        if (bits < 32) value &= (1u << bits) - 1u;
        WriteInputBits(in.local.data(), at, bits, value);
        at += bits;
    }
    return in.local;
}

void BuildInputStruct(RValue* out, int32_t player, bool useMocks)
{
    ScriptObject* result = NewPlainStruct(out);
    RollbackInputs& in = g_RollbackInputs;
    if (player < 0 || static_cast<size_t>(player) >= in.current.size()) {
        RaiseRuntimeError("Input player_id %d is out of range.", player);
        return;
    }
    const uint8_t* now = in.current[static_cast<size_t>(player)].data();
    const uint8_t* before = in.previous[static_cast<size_t>(player)].data();
    InputProperties props;
    int32_t at = 0;
    for (const InputEntry& e : in.definition) {
        const int32_t bits = InputFieldBits(e.keycode);
        const uint32_t raw = ReadInputBits(now, at, bits);
        if (bits == 32) {
            props.Set(e.label, static_cast<int32_t>(raw), true);
        } else if (e.keycode == kInputMouseWindowX || e.keycode == kInputMouseWindowY) {
            props.Set(e.label, raw, true);
        } else if (IsTrigger(e.keycode)) {
            props.Set(e.label, raw / 250.0, true);
        } else if (IsAxis(e.keycode)) {
            props.Set(e.label, raw / 500.0 * 2 - 1, true);
        } else {
            // Edges come from comparing the two records, control by control. With two keys on one
            // label, letting go of one while holding the other therefore reports both the label
            // and its _released as 1.
            const uint32_t was = ReadInputBits(before, at, bits);
            props.Set(e.label, raw, true);
            props.Set(e.label + "_pressed", raw && !was ? 1 : 0, true);
            props.Set(e.label + "_released", !raw && was ? 1 : 0, true);
        }
        at += bits;
    }
    for (const auto& [name, value] : props.values) result->AddReal(name.c_str(), value);

    auto mock = in.mocks.find(player);
    // From here on the values are live device readings, with edges taken from the input layer
    // instead of the previous record.
    if (!useMocks || mock == in.mocks.end()) return;
    CGamepad* pad = FirstGamepad();
    for (const InputEntry& e : mock->second) {
        const int32_t k = e.keycode;
        const std::string& l = e.label;
        auto three = [&](bool held, bool pressed, bool released) {
            result->AddBool(l.c_str(), held);
            result->AddBool((l + "_pressed").c_str(), pressed);
            result->AddBool((l + "_released").c_str(), released);
        };
        if (IsMouseButton(k)) {
            three(IO_MouseButtonCheck(k, 0), IO_MouseButtonCheckPressed(k, 0), IO_MouseButtonCheckReleased(k, 0));
        } else if (IsKey(k)) {
            three(IO_KeyCheck(k), IO_KeyCheckPressed(k), IO_KeyCheckReleased(k));
        } else if (IsGamepadButton(k)) {
            if (pad) {
                const int32_t b = GamepadButtonToIndex(0, k);
                three(pad->ButtonDown(b), pad->ButtonPressed(b), pad->ButtonReleased(b));
            }
        } else if (IsTrigger(k)) {
            if (pad) result->AddReal(l.c_str(), pad->ButtonValue(GamepadButtonToIndex(0, k)));
        } else if (IsAxis(k)) {
            if (pad) result->AddReal(l.c_str(), AxisOf(pad, k));
        } else if (k == kInputMouseRoomX || k == kInputMouseRoomY) {
            float x = 0, y = 0;
            MouseRoom(&x, &y, true);
            result->AddReal(l.c_str(), k == kInputMouseRoomX ? x : y);
        } else if (k == kInputMouseWindowX || k == kInputMouseWindowY) {
            result->AddReal(l.c_str(), k == kInputMouseWindowX ? g_InputVariables.mouseX : g_InputVariables.mouseY);
        } else {
            three(false, false, false);
        }
    }
}

// The definition, its byte count and the flat buffers survive. Until ResizeInputBuffers runs
// again, BuildInputStruct refuses each player number as out of range.
void ResetInputs()
{
    g_RollbackInputs.mocks.clear();
    g_RollbackInputs.current.clear();
    g_RollbackInputs.previous.clear();
}
