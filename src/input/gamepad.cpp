/*
 * Holds the state of each pad, which is two samples of buttons, axes and hats plus options and a
 * mapping, and the table of slots the pads sit in. Each UpdateValues call moves the current sample
 * to the previous one, and the pressed and released tests compare the two. Connection changes are
 * posted as asynchronous events that carry the pad's slot. A pad should therefore be in the table
 * before its connection state is set.
 */
#include "input/gamepad.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/debug_console.h"
#include "data/async_request.h"
#include "data/ds_async_maps.h"
#include "input/controller_mapping.h"

namespace {

// Flag bits added to an index in button and axis codes. The first bit makes a button code read an
// axis and an axis code read a button; 0x8000 flips the sign of an axis code.
constexpr int32_t kAxisAsButton = 0x1000, kNegativeDirection = 0x2000, kAxisCodeExtra = 0x4000;
constexpr int32_t kNegateAxis = 0x8000;

// Plain pointers, null for an empty slot. Changing a slot or the count does not delete a pad, so
// whoever created it must still do so.
std::vector<CGamepad*> gamepadTable;

void PostConnectionEvent(const CGamepad* pad, bool connected)
{
    // The slot is looked up now, so a pad outside the table reports index -1.
    const int32_t map = DsMap_CreateFromTriples(2, "event_type", 0.0,
                                                connected ? "gamepad discovered" : "gamepad lost", "pad_index",
                                                static_cast<double>(Gamepad_SlotOf(pad)), nullptr);
    PostAsyncMapEvent(map, kGamepadSystemEventSubtype);
}

// An axis value read as a button value in one direction past the dead zone.
float AxisAsButton(float v, bool negative, float deadZone)
{
    // With a dead zone of 0.2, -0.7 read in the negative direction gives 0.7 and -0.1 gives 0.
    // Unlike AxisValue, the part past the dead zone is not stretched.
    if (negative) return v < -deadZone ? std::fabs(v) : 0.0f;
    return v > deadZone ? v : 0.0f;
}

} // namespace

CGamepad::CGamepad(int32_t buttonCount, int32_t axisCount, int32_t optionCount)
{
    Resize(buttonCount, axisCount, 0);
    SetOptionCount(optionCount);
}

CGamepad::~CGamepad()
{
    FreeOptions();
    FreeOwnMapping();
}

void CGamepad::Resize(int32_t buttonCount, int32_t axisCount)
{
    Resize(buttonCount, axisCount, m_hatCount);
}

// Negative counts become 0. Values at indexes that remain are kept, and added ones start at 0.
void CGamepad::Resize(int32_t buttonCount, int32_t axisCount, int32_t hatCount)
{
    m_buttonCount = buttonCount > 0 ? buttonCount : 0;
    m_axisCount = axisCount > 0 ? axisCount : 0;
    m_hatCount = hatCount > 0 ? hatCount : 0;
    m_previousButtons.resize(m_buttonCount);
    m_currentButtons.resize(m_buttonCount);
    m_currentAxes.resize(m_axisCount);
    m_previousAxes.resize(m_axisCount);
    m_currentHats.resize(m_hatCount);
    m_previousHats.resize(m_hatCount);
}

void CGamepad::UpdateValues(const float* buttons, const float* axes, const int32_t* hats)
{
    // The old sample must be saved before the new one is copied in, or no change would be visible.
    // A null array leaves that group's values unchanged, so both samples agree and no press or
    // release is seen. An array that is given must hold at least as many values as the pad's
    // count.
    m_previousButtons = m_currentButtons;
    m_previousAxes = m_currentAxes;
    m_previousHats = m_currentHats;
    if (buttons) std::copy_n(buttons, m_currentButtons.size(), m_currentButtons.begin());
    if (axes) std::copy_n(axes, m_currentAxes.size(), m_currentAxes.begin());
    if (hats) std::copy_n(hats, m_currentHats.size(), m_currentHats.begin());
}

void CGamepad::ResetValues()
{
    // Both samples are cleared, so a button held when the pad goes away does not show up as
    // released.
    for (auto* values : {&m_previousButtons, &m_currentButtons, &m_currentAxes, &m_previousAxes})
        std::fill(values->begin(), values->end(), 0.0f);
    for (auto* values : {&m_currentHats, &m_previousHats}) std::fill(values->begin(), values->end(), 0);
    for (GamepadOption& option : m_options) {
        std::free(option.name);
        // A null name marks the option slot as free, so AddOption can fill it again and FindOption
        // passes over it.
        option.name = nullptr;
        FreeRValue(&option.value);
        InitUndefined(option.value);
        option.changed = false;
    }
}

void CGamepad::SetConnected(bool connected)
{
    const bool old = m_connected;
    m_connected = connected;
    // Posted on a real change only; repeating the same state posts nothing, though each call with
    // false still clears the values.
    if (old != connected) PostConnectionEvent(this, connected);
    if (!connected) ResetValues();
}

bool CGamepad::CodeValue(int32_t code, bool current, float* value) const
{
    *value = 0.0f;
    if (code < 0) return false;
    if (code & kAxisAsButton) {
        const bool negative = (code & kNegativeDirection) != 0;
        // Code 0x3002 reads axis 2 in the negative direction: the flags are stripped and 2
        // remains. The 0x4000 bit is removed too and has no effect on the value.
        const int32_t axis = code & ~(kAxisAsButton | kAxisCodeExtra | kNegativeDirection);
        if (axis >= m_axisCount) return false;
        *value = AxisAsButton(current ? m_currentAxes[axis] : m_previousAxes[axis], negative, m_axisDeadZone);
        return true;
    }
    if (code >= m_buttonCount) return false;
    *value = current ? m_currentButtons[code] : m_previousButtons[code];
    return true;
}

bool CGamepad::ButtonDown(int32_t code) const
{
    float v;
    return CodeValue(code, true, &v) && v >= m_buttonThreshold;
}

bool CGamepad::ButtonPressed(int32_t code) const
{
    float now, before;
    if (!CodeValue(code, true, &now) || !CodeValue(code, false, &before)) return false;
    // A value exactly at the threshold counts as down. With a threshold of 0.5, going from 0.3 to
    // 0.6 is a press, while staying at 0.6 is neither a press nor a release.
    return now >= m_buttonThreshold && before < m_buttonThreshold;
}

bool CGamepad::ButtonReleased(int32_t code) const
{
    float now, before;
    if (!CodeValue(code, true, &now) || !CodeValue(code, false, &before)) return false;
    return now < m_buttonThreshold && before >= m_buttonThreshold;
}

float CGamepad::ButtonValue(int32_t code) const
{
    float v;
    // The result can be ignored because CodeValue stores 0 before it checks the code.
    CodeValue(code, true, &v);
    return v;
}

float CGamepad::AxisValue(int32_t code) const
{
    if (code < 0) return 0.0f;
    if (code & kAxisAsButton) {
        // A button read as an axis gives its raw value, without dead zone or sign.
        const int32_t button = code & ~kAxisAsButton;
        return button < m_buttonCount ? m_currentButtons[button] : 0.0f;
    }
    const float sign = (code & kNegateAxis) ? -1.0f : 1.0f;
    const int32_t axis = code & ~kNegateAxis;
    if (axis >= m_axisCount) return 0.0f;
    const float v = m_currentAxes[axis];
    const float d = m_axisDeadZone;
    if (d <= 0.0f) return v * sign;
    const float magnitude = std::fabs(v);
    if (magnitude < d) return 0.0f;
    const float direction = v >= 0.0f ? 1.0f : -1.0f;
    // Avoids dividing by zero when the dead zone covers the full range; a magnitude of 1 or more
    // still gives full deflection.
    if (d >= 1.0f) return direction * sign;
    // Stretches the rest of the range so that movement starts at 0 instead of jumping. With a dead
    // zone of 0.2, -0.6 becomes -(0.6 - 0.2) / 0.8 = -0.5, and 1 stays 1.
    return direction * (magnitude - d) / (1.0f - d) * sign;
}

int32_t CGamepad::HatValue(int32_t index) const
{
    return index >= 0 && index < m_hatCount ? m_currentHats[index] : 0;
}

void CGamepad::SetDescription(const char* text)
{
    if (!text || m_description == text) return;
    size_t length = std::strlen(text);
    if (length >= kGamepadDescriptionSize) {
        length = kGamepadDescriptionSize - 1;
        // Never cut a UTF-8 sequence in two.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    m_description.assign(text, length);
}

void CGamepad::SetGUIDText(const char* text)
{
    m_hasGuid = text != nullptr;
    m_guidText = text ? text : "";
}

void CGamepad::FreeOwnMapping()
{
    // A mapping parsed for this pad alone is deleted; one from the database is merely let go, as
    // other pads may share it.
    if (m_mapping && !m_mapping->ownedByDatabase) delete m_mapping;
    m_mapping = nullptr;
}

void CGamepad::FindMappingByGUID(const uint8_t guid[16], const std::string& systemGuid,
                                 const std::string& systemMapping)
{
    FreeOwnMapping();
    const std::string digits = ControllerMapping_GuidText(guid);
    SetGUIDText(digits.c_str());
    // Tries the pad's own GUID, then the system's GUID, then the system's mapping line. An entry
    // parsed from that line stays out of the database and belongs to this pad. The stored GUID
    // text remains the pad's own, whichever step succeeds.
    m_mapping = ControllerMapping_FindByGUID(guid);
    if (!m_mapping && !systemGuid.empty()) m_mapping = ControllerMapping_FindByGUIDText(systemGuid);
    if (!m_mapping && !systemMapping.empty()) m_mapping = ControllerMapping_Parse(systemMapping.c_str());
    if (!m_mapping) MainConsole->Output("No gamepad mapping found for GUID %s\n", digits.c_str());
}

void CGamepad::SetMappingFromString(const char* line)
{
    // The old mapping goes first, so a null or malformed line leaves the pad with none.
    FreeOwnMapping();
    m_mapping = ControllerMapping_Parse(line);
}

void CGamepad::ClearMapping()
{
    FreeOwnMapping();
}

bool CGamepad::GetMappingString(std::string* out) const
{
    if (!m_mapping) return false;
    *out = ControllerMapping_ToString(*m_mapping);
    return true;
}

void CGamepad::SetVibration(float left, float right)
{
    // Limits to 0..1, so 1.7 becomes 1; fmax also turns a NaN into 0.
    m_vibrationLeft = std::fmin(std::fmax(left, 0.0f), 1.0f);
    m_vibrationRight = std::fmin(std::fmax(right, 0.0f), 1.0f);
}

GamepadOption* CGamepad::FindOption(const char* name)
{
    if (!name) return nullptr;
    for (GamepadOption& option : m_options)
        if (option.name && strcasecmp(option.name, name) == 0) return &option;
    return nullptr;
}

bool CGamepad::SetOption(const char* name, const RValue* value)
{
    GamepadOption* option = FindOption(name);
    if (!option) return false;
    AssignRValue(&option->value, value);
    option->changed = true;
    return true;
}

void CGamepad::SetOptionCount(int32_t count)
{
    FreeOptions();
    m_options.resize(count > 0 ? static_cast<size_t>(count) : 0);
}

// Fills the first free slot and returns null when there is none. The array does not grow here, so
// pointers to options hold until the count is set again. Names are not checked for duplicates, and
// FindOption would return the first of two.
GamepadOption* CGamepad::AddOption(const char* name, const RValue* value)
{
    for (GamepadOption& option : m_options) {
        if (option.name) continue;
        option.name = strdup(name);
        CopyRValue(&option.value, value);
        option.changed = true;
        return &option;
    }
    return nullptr;
}

void CGamepad::FreeOptions()
{
    for (GamepadOption& option : m_options) {
        std::free(option.name);
        FreeRValue(&option.value);
    }
    m_options.clear();
}

int32_t Gamepad_GetCount()
{
    return static_cast<int32_t>(gamepadTable.size());
}

CGamepad** Gamepad_GetArray()
{
    return gamepadTable.data();
}

CGamepad* Gamepad_Get(int32_t slot)
{
    return slot >= 0 && slot < Gamepad_GetCount() ? gamepadTable[static_cast<size_t>(slot)] : nullptr;
}

int32_t Gamepad_SlotOf(const CGamepad* pad)
{
    for (size_t i = 0; i < gamepadTable.size(); ++i)
        if (gamepadTable[i] == pad) return static_cast<int32_t>(i);
    return -1;
}

void Gamepad_SetCount(int32_t count)
{
    MainConsole->Output("Attempting to set gamepadcount to %d\n", count);
    if (count < 0) count = 0;
    // Shrinking drops the pointers past the end, and growing adds empty slots.
    if (count != Gamepad_GetCount()) gamepadTable.resize(static_cast<size_t>(count), nullptr);
}

void Gamepad_SetSlot(int32_t slot, CGamepad* pad)
{
    if (slot >= 0 && slot < Gamepad_GetCount()) gamepadTable[static_cast<size_t>(slot)] = pad;
}

void Gamepad_ResendDiscovered()
{
    // Announces connected pads again without touching their state.
    for (CGamepad* pad : gamepadTable)
        if (pad && pad->IsConnected()) PostConnectionEvent(pad, true);
}

void Gamepad_DisconnectAll()
{
    for (CGamepad* pad : gamepadTable)
        if (pad && pad->IsConnected()) pad->SetConnected(false);
    // The first pass reports the connected pads as lost; this one also clears pads that were
    // already disconnected.
    for (CGamepad* pad : gamepadTable)
        if (pad) pad->ResetValues();
}
