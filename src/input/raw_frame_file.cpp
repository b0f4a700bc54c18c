/*
 * Saves and restores one frame of input as a fixed byte record. Reading and writing both go
 * through a local buffer and the same offsets, so a field moved or resized there changes both
 * directions and breaks existing recordings. The values come from and return to g_InputVariables
 * and g_InputFrame.
 */
#include "input/raw_frame_file.h"

#include <cstring>

#include "input/input_state.h"

namespace {

// Byte offsets of the record's fields.
enum : size_t {
    kLastChar = 0,
    // The string has 4104 - 4 = 4100 bytes, room for 1025 four-byte entries. Both loops include
    // index KEYBOARD_STRING_MAX, so that constant cannot exceed 1024 without running into the next
    // field.
    kString = 4,
    kLastKey = 4104,
    kKey = 4108,
    kKeyDown = 4112,
    kKeyReleased = 4368,
    kKeyPressed = 4624,
    kLastButton = 4880,
    kButton = 4920,
    kMouseDown = 4960,
    kMouseReleased = 5010,
    kMousePressed = 5060,
    kWheelUp = 5110,
    kWheelDown = 5120,
    // 5130-5137: the screen cursor, not tracked here, written as 0.
    kDevice0X = 5138,
    kDevice0Y = 5142,
};

void PutI32(uint8_t* record, size_t at, int32_t v)
{
    // Shifting an unsigned copy gives the same bytes on every host: 258 is stored as 2, 1, 0, 0.
    const auto u = static_cast<uint32_t>(v);
    for (size_t i = 0; i < 4; ++i) record[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t GetI32(const uint8_t* record, size_t at)
{
    uint32_t u = 0;
    // The byte is widened to unsigned before the shift, as a promoted int moved left by 24 could
    // reach its sign bit.
    for (size_t i = 0; i < 4; ++i) u |= static_cast<uint32_t>(record[at + i]) << (8 * i);
    return static_cast<int32_t>(u);
}

// Flag bytes read back as 0 or 1.
void GetFlags(uint8_t* flags, const uint8_t* record, size_t at, size_t count)
{
    for (size_t i = 0; i < count; ++i) flags[i] = record[at + i] != 0;
}

} // namespace

bool IO_ReadFrameRecord(std::FILE* file)
{
    uint8_t record[kRawFrameRecordSize];
    // The record is read whole before any field is assigned, so a short read leaves the input
    // state untouched.
    if (!file || std::fread(record, 1, sizeof record, file) != sizeof record) return false;
    InputVariableState& v = g_InputVariables;
    InputFrameState& f = g_InputFrame;
    v.lastChar = GetI32(record, kLastChar);
    int32_t length = 0;
    for (int32_t i = 0; i <= KEYBOARD_STRING_MAX; ++i) {
        v.keyboardString[i] = static_cast<uint32_t>(GetI32(record, kString + 4 * i));
        // The length grows only while no earlier entry was zero, so it stops at the first zero: a,
        // b, 0, c gives 2, though c is still stored.
        if (v.keyboardString[i] != 0 && length == i) ++length;
    }
    v.keyboardString[KEYBOARD_STRING_MAX] = 0;
    // If even the last entry was nonzero the count is one too high, because that entry has just
    // been overwritten by the terminator.
    v.keyboardStringLength = length < KEYBOARD_STRING_MAX ? length : KEYBOARD_STRING_MAX;
    v.lastKey = GetI32(record, kLastKey);
    v.keyHeld = GetI32(record, kKey);
    GetFlags(f.keyDown, record, kKeyDown, kInputKeyCount);
    GetFlags(f.keyReleased, record, kKeyReleased, kInputKeyCount);
    GetFlags(f.keyPressed, record, kKeyPressed, kInputKeyCount);
    // Only device 0 has a live button; the other devices' values are zero.
    v.mouseLastButton = GetI32(record, kLastButton);
    v.mouseButton = GetI32(record, kButton);
    GetFlags(&f.mouseDown[0][0], record, kMouseDown, sizeof f.mouseDown);
    GetFlags(&f.mouseReleased[0][0], record, kMouseReleased, sizeof f.mouseReleased);
    GetFlags(&f.mousePressed[0][0], record, kMousePressed, sizeof f.mousePressed);
    GetFlags(f.wheelUp, record, kWheelUp, kInputDeviceCount);
    GetFlags(f.wheelDown, record, kWheelDown, kInputDeviceCount);
    f.mouseX[0] = v.mouseX = GetI32(record, kDevice0X);
    f.mouseY[0] = v.mouseY = GetI32(record, kDevice0Y);
    return true;
}

void IO_WriteFrameRecord(std::FILE* file)
{
    if (!file) return;
    // Zeroing covers the bytes no field fills: the other devices' buttons and the screen cursor.
    uint8_t record[kRawFrameRecordSize] = {};
    const InputVariableState& v = g_InputVariables;
    const InputFrameState& f = g_InputFrame;
    PutI32(record, kLastChar, v.lastChar);
    for (int32_t i = 0; i <= KEYBOARD_STRING_MAX; ++i)
        PutI32(record, kString + 4 * i, static_cast<int32_t>(v.keyboardString[i]));
    PutI32(record, kLastKey, v.lastKey);
    PutI32(record, kKey, v.keyHeld);
    std::memcpy(record + kKeyDown, f.keyDown, kInputKeyCount);
    std::memcpy(record + kKeyReleased, f.keyReleased, kInputKeyCount);
    std::memcpy(record + kKeyPressed, f.keyPressed, kInputKeyCount);
    PutI32(record, kLastButton, v.mouseLastButton);
    PutI32(record, kButton, v.mouseButton);
    std::memcpy(record + kMouseDown, f.mouseDown, sizeof f.mouseDown);
    std::memcpy(record + kMouseReleased, f.mouseReleased, sizeof f.mouseReleased);
    std::memcpy(record + kMousePressed, f.mousePressed, sizeof f.mousePressed);
    std::memcpy(record + kWheelUp, f.wheelUp, kInputDeviceCount);
    std::memcpy(record + kWheelDown, f.wheelDown, kInputDeviceCount);
    PutI32(record, kDevice0X, v.mouseX);
    PutI32(record, kDevice0Y, v.mouseY);
    std::fwrite(record, 1, sizeof record, file);
    // Flushing each frame hands the record to the system at once, so a run that ends abruptly
    // keeps the frames before it.
    std::fflush(file);
}
