// Gamepads: one CGamepad per slot of the gamepad table, holding a
// controller's button, axis and hat values of this frame and the last, its
// button threshold and axis dead zone, description, GUID text and controller
// mapping, vibration levels and named options. The back-ends fill and update
// the slots; slots never move, a controller that comes and goes is its slot's
// pad being connected and disconnected, which posts the asynchronous system
// event "gamepad discovered" or "gamepad lost" with the slot as "pad_index".
//
// Input codes: a button code without bit 0x1000 is a button index; with bit
// 0x1000 it reads an axis as a button (axis = code without 0x1000, 0x2000 and
// 0x4000; 0x2000 picks the negative direction). An axis code is an axis index,
// with bit 0x8000 negating the result; with bit 0x1000 it reads a button as
// an axis. Negative and out-of-range codes read as false or 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "value/rvalue.h"

struct ControllerMapping;

constexpr int32_t kGamepadSystemEventSubtype = 75;
constexpr size_t kGamepadDescriptionSize = 512;

struct GamepadOption {
    char* name = nullptr;   // null: a free record
    RValue value{{.v64 = 0}, 0, VALUE_UNDEFINED};
    bool changed = false;
};

class CGamepad {
public:
    CGamepad(int32_t buttonCount, int32_t axisCount, int32_t optionCount = 0);
    ~CGamepad();
    CGamepad(const CGamepad&) = delete;
    CGamepad& operator=(const CGamepad&) = delete;

    void Resize(int32_t buttonCount, int32_t axisCount);
    void Resize(int32_t buttonCount, int32_t axisCount, int32_t hatCount);
    // previous := current, then current := the given values (null: unchanged).
    void UpdateValues(const float* buttons, const float* axes, const int32_t* hats = nullptr);
    // Zeroes every value and frees every option record.
    void ResetValues();
    // Posts the event when the state changes; a disconnect always resets the values.
    void SetConnected(bool connected);
    bool IsConnected() const { return m_connected; }

    bool ButtonDown(int32_t code) const;
    bool ButtonPressed(int32_t code) const;
    bool ButtonReleased(int32_t code) const;
    float ButtonValue(int32_t code) const;
    float AxisValue(int32_t code) const;
    int32_t HatValue(int32_t index) const;
    int32_t ButtonCount() const { return m_connected ? m_buttonCount : 0; }
    int32_t AxisCount() const { return m_connected ? m_axisCount : 0; }
    int32_t HatCount() const { return m_connected ? m_hatCount : 0; }

    const char* GetDescription() const { return m_description.c_str(); }
    // Copies at most 511 bytes (cut at a character boundary); null is ignored.
    void SetDescription(const char* text);
    float GetButtonThreshold() const { return m_buttonThreshold; }
    void SetButtonThreshold(float value) { m_buttonThreshold = value; }
    float GetAxisDeadZone() const { return m_axisDeadZone; }
    void SetAxisDeadZone(float value) { m_axisDeadZone = value; }
    const char* GetGUIDText() const { return m_hasGuid ? m_guidText.c_str() : nullptr; }
    void SetGUIDText(const char* text);

    // Keeps the GUID's text and takes the database's entry for it; else the
    // entry for the GUID the system gives the device (`systemGuid`, 32 hex
    // digits, may be empty); else the system's own mapping line for the
    // device (`systemMapping`, may be empty), which the pad then owns.
    void FindMappingByGUID(const uint8_t guid[16], const std::string& systemGuid, const std::string& systemMapping);
    // Takes a mapping of its own parsed from the line (none when it does not parse).
    void SetMappingFromString(const char* line);
    void ClearMapping();
    const ControllerMapping* GetMapping() const { return m_mapping; }
    // The mapping as text; false without a mapping.
    bool GetMappingString(std::string* out) const;

    void SetVibration(float left, float right);
    float GetVibrationLeft() const { return m_vibrationLeft; }
    float GetVibrationRight() const { return m_vibrationRight; }

    // Options, named without regard to case.
    GamepadOption* FindOption(const char* name);
    bool SetOption(const char* name, const RValue* value);
    void SetOptionCount(int32_t count);
    // Takes the first free record for the name and stores a copy of the value.
    GamepadOption* AddOption(const char* name, const RValue* value);

private:
    void FreeOwnMapping();
    void FreeOptions();
    // Button value of a code in the current (or previous) frame; false when
    // the code names nothing.
    bool CodeValue(int32_t code, bool current, float* value) const;

    bool m_connected = false;
    int32_t m_buttonCount = 0, m_axisCount = 0, m_hatCount = 0;
    std::vector<float> m_previousButtons, m_currentButtons;
    std::vector<float> m_currentAxes, m_previousAxes;
    std::vector<int32_t> m_currentHats, m_previousHats;
    ControllerMapping* m_mapping = nullptr;
    std::string m_guidText;
    bool m_hasGuid = false;
    float m_buttonThreshold = 0.5f;
    float m_axisDeadZone = 0.0f;
    float m_vibrationLeft = 0.0f, m_vibrationRight = 0.0f;
    std::string m_description;
    std::vector<GamepadOption> m_options;
};

// The gamepad table.
int32_t Gamepad_GetCount();
CGamepad** Gamepad_GetArray();
// The pad of a slot; null outside the table or for an empty slot.
CGamepad* Gamepad_Get(int32_t slot);
// Slot of a pad in the table, -1 when it is not there.
int32_t Gamepad_SlotOf(const CGamepad* pad);
// Resizes the table (new slots empty); the pads of dropped slots are not freed.
void Gamepad_SetCount(int32_t count);
void Gamepad_SetSlot(int32_t slot, CGamepad* pad);
// "gamepad discovered" again for every connected pad (game restart).
void Gamepad_ResendDiscovered();
// Every connected pad is disconnected with its event, then every pad reset.
void Gamepad_DisconnectAll();
