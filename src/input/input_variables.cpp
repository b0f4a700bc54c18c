/*
 * Exposes the mouse and keyboard values in g_InputVariables to scripts as built-in variables.
 * Getters read the frame half, so a value set by a script is seen at once. The setters for the
 * last key, last character and typed text also write the event side, which lets the value survive
 * the next latch; those for mouse buttons and the current key write the frame half alone and last
 * only until that latch. RegisterInputVariables ties each name to its functions.
 */
#include "input/input_variables.h"

#include <cstring>
#include <string>

#include "input/input_state.h"
#include "input/view_port_table.h"
#include "value/rvalue.h"
#include "vm/builtin_var_util.h"
#include "vm/builtin_variables.h"

namespace {

// The mouse position: in room coordinates while a room runs (through the
// views), else in window coordinates.
double MouseAxis(bool vertical)
{
    if (ViewMapping_HasRoom()) {
        int32_t x = 0, y = 0;
        WindowToRoom(g_InputVariables.mouseX, g_InputVariables.mouseY, &x, &y);
        return vertical ? y : x;
    }
    return vertical ? g_InputVariables.mouseY : g_InputVariables.mouseX;
}

bool GV_MouseX(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, MouseAxis(false));
}

bool GV_MouseY(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, MouseAxis(true));
}

bool GV_MouseButton(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_InputVariables.mouseButton);
}

bool SV_MouseButton(CInstance*, int32_t, RValue* value)
{
    const int32_t v = VarRoundInt(VarNumber(value));
    // Other values, 0 included, are ignored without an error, so a script cannot set the button to
    // none this way.
    if (v >= 1 && v <= 5) g_InputVariables.mouseButton = v;
    return true;
}

bool GV_MouseLastButton(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_InputVariables.mouseLastButton);
}

bool SV_MouseLastButton(CInstance*, int32_t, RValue* value)
{
    const int32_t v = VarRoundInt(VarNumber(value));
    if (v >= 1 && v <= 5) g_InputVariables.mouseLastButton = v;
    return true;
}

bool GV_KeyboardKey(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_InputVariables.keyHeld);
}

bool SV_KeyboardKey(CInstance*, int32_t, RValue* value)
{
    const int32_t v = VarRoundInt(VarNumber(value));
    // Here 0 is accepted, so a script can clear the current key for the rest of the frame.
    if (v >= 0 && v <= 255) g_InputVariables.keyHeld = v;
    return true;
}

bool GV_KeyboardLastKey(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_InputVariables.lastKey);
}

bool SV_KeyboardLastKey(CInstance*, int32_t, RValue* value)
{
    const int32_t v = VarRoundInt(VarNumber(value));
    g_InputVariables.lastKey = v;
    g_InputVariables.lastKeyCopy = v;
    // With the event-side key at 0, the next latch makes keyboard_key 0 as well, unless a key-down
    // arrives first.
    g_InputVariables.keyDown = 0;
    return true;
}

// Appends the UTF-8 form of one code point (1 to 4 bytes).
void PutUtf8(std::string& out, uint32_t c)
{
    // The first byte tells the length and each further byte carries six bits. 0xE9 becomes C3 A9,
    // and 0x20AC becomes E2 82 AC.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | ((c >> 18) & 0x07));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads one code point at p (never past the terminator); advances p.
uint32_t NextUtf8(const unsigned char*& p)
{
    const uint32_t b = *p++;
    int extra = 0;
    uint32_t c = b;
    if ((b & 0xE0) == 0xC0) {
        extra = 1;
        c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        c = b & 0x07;
    }
    // Takes in up to `extra` continuation bytes: E2 82 AC starts with 2, grows to 0x82 and ends as
    // 0x20AC. The terminator is not a continuation byte, so a sequence cut short stops in front of
    // it and yields the bits read so far.
    for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i) c = (c << 6) | (*p++ & 0x3F);
    return c;
}

bool GV_KeyboardLastChar(CInstance*, int32_t, RValue* result)
{
    std::string text;
    // A last character of 0 appends a NUL byte, at which the C string ends, so the script gets an
    // empty string.
    PutUtf8(text, static_cast<uint32_t>(g_InputVariables.lastChar));
    CreateStringRValue(result, text.c_str());
    return true;
}

bool SV_KeyboardLastChar(CInstance*, int32_t, RValue* value)
{
    // Anything but a non-empty string leaves the last character as it was.
    if (KindOf(*value) != VALUE_STRING || value->pRefString == nullptr || value->pRefString->text == nullptr ||
        value->pRefString->text[0] == 0)
        return true;
    const int32_t c = static_cast<signed char>(value->pRefString->text[0]);
    g_InputVariables.lastChar = c;
    g_InputVariables.lastCharCopy = c;
    return true;
}

bool GV_KeyboardString(CInstance*, int32_t, RValue* result)
{
    std::string text;
    // Both tests are needed: the length is shared with the event side and may already count
    // characters typed since the latch. With "ab" latched and a third character typed, the length
    // is 3 but the terminator at index 2 ends the loop.
    for (int32_t i = 0; i < g_InputVariables.keyboardStringLength && g_InputVariables.keyboardString[i] != 0; ++i)
        PutUtf8(text, g_InputVariables.keyboardString[i]);
    CreateStringRValue(result, text.c_str());
    return true;
}

// Replaces the typed text in both halves. A value that is not a string empties it, and text beyond
// 1024 characters is cut off.
bool SV_KeyboardString(CInstance*, int32_t, RValue* value)
{
    InputVariableState& in = g_InputVariables;
    int32_t n = 0;
    if (KindOf(*value) == VALUE_STRING && value->pRefString != nullptr && value->pRefString->text != nullptr) {
        const auto* p = reinterpret_cast<const unsigned char*>(value->pRefString->text);
        while (*p != 0 && n < KEYBOARD_STRING_MAX) in.keyboardString[n++] = NextUtf8(p);
    }
    // The loop stops at 1024 at the latest, which leaves the last of the 1025 entries for this
    // terminator.
    in.keyboardString[n] = 0;
    in.keyboardStringLength = n;
    // Without this copy the next latch would put the old text back; with it, further typing is
    // appended to the new text.
    std::memcpy(in.keyboardStringCopy, in.keyboardString, sizeof in.keyboardString);
    return true;
}

} // namespace

// The mouse position is registered without setters, as it follows the window's pointer.
void RegisterInputVariables()
{
    AddBuiltinVariable("mouse_x", GV_MouseX, nullptr);
    AddBuiltinVariable("mouse_y", GV_MouseY, nullptr);
    AddBuiltinVariable("mouse_button", GV_MouseButton, SV_MouseButton);
    AddBuiltinVariable("mouse_lastbutton", GV_MouseLastButton, SV_MouseLastButton);
    AddBuiltinVariable("keyboard_key", GV_KeyboardKey, SV_KeyboardKey);
    AddBuiltinVariable("keyboard_lastkey", GV_KeyboardLastKey, SV_KeyboardLastKey);
    AddBuiltinVariable("keyboard_lastchar", GV_KeyboardLastChar, SV_KeyboardLastChar);
    AddBuiltinVariable("keyboard_string", GV_KeyboardString, SV_KeyboardString);
}
