/*
 * Parses controller mapping text into entries, keeps them in a linked list searched by GUID,
 * writes them back as text, and reads standard inputs from raw pad state through an entry's
 * bindings. Loading a file passes its bytes to the block parser, which parses line by line and
 * adds each good entry to the list. A parsed entry belongs to the caller until it is added; from
 * then on the list owns it. The list is plain shared state without locking.
 */
#include "input/controller_mapping.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "core/debug_console.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/memory_manager.h"

namespace {

// The position of a name is its input number, so the order must agree with the MAPPING_INPUT
// constants. Each stick axis takes three places in a row: whole, positive half, negative half.
// Reading a stick relies on these + 1 and + 2 offsets.
constexpr const char* kInputNames[kMappingInputCount] = {
    "a",      "b",       "x",       "y",      "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger",
    "guide",  "start",   "leftstick", "rightstick", "dpup",   "dpdown",        "dpleft",      "dpright",
    "leftx",  "+leftx",  "-leftx",  "lefty",  "+lefty",       "-lefty",        "rightx",      "+rightx",
    "-rightx", "righty", "+righty", "-righty", "back",
};

ControllerMapping* databaseHead = nullptr;

int32_t FindInput(const std::string& key)
{
    // The sign is part of the key, so "+leftx" finds 17 while "leftx" finds 16.
    for (int32_t i = 0; i < kMappingInputCount; ++i)
        if (strcasecmp(kInputNames[i], key.c_str()) == 0) return i;
    return -1;
}

int32_t PlatformFromText(const std::string& value)
{
    const char* v = value.c_str();
    if (strcasecmp(v, "mac os x") == 0) return MAPPING_PLATFORM_MACOS;
    if (strcasecmp(v, "linux") == 0) return MAPPING_PLATFORM_LINUX;
    if (strcasecmp(v, "android") == 0) return MAPPING_PLATFORM_ANDROID;
    // Unknown platform text counts as Windows, as does a line without a platform field.
    return MAPPING_PLATFORM_WINDOWS;
}

// Decimal digits from p as far as they go (capped, so long runs cannot
// overflow); false when there is no digit.
bool ReadNumber(const char*& p, int32_t* out)
{
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    int64_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        // Once n reaches the cap it stops growing, but the remaining digits are still consumed, so
        // p ends behind the whole number. The largest n possible is below 2147483647 * 10, which
        // fits 64 bits.
        if (n < INT32_MAX) n = n * 10 + (*p - '0');
        ++p;
    }
    *out = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    return true;
}

// One binding value; false (binding left unbound) for an unknown form.
bool ParseValue(const std::string& value, MappingBinding* binding)
{
    // Built in a local copy, so a value that fails leaves the target binding as it was, even if an
    // earlier field of the same line had set it.
    MappingBinding b;
    const char* p = value.c_str();
    if (*p == '+') {
        b.flags = kMappingPositiveHalf;
        ++p;
    } else if (*p == '-') {
        b.flags = kMappingNegativeHalf;
        ++p;
    }
    // For a bare sign the letter is the terminating zero, which matches no form, and p is not read
    // again.
    const char letter = *p++;
    if (letter == 'a') {
        const char* digits = p;
        if (!ReadNumber(p, &b.index)) return false;
        // "+a2~" gives axis 2 with both the positive half and the inverted flag, 1 | 4 = 5. For
        // "a10~" the tilde is ignored because the axis has two digits.
        if (p - digits == 1 && *p == '~') b.flags |= kMappingInverted;
        b.type = MAPPING_AXIS;
    } else if (letter == 'b') {
        if (!ReadNumber(p, &b.index)) return false;
        b.type = MAPPING_BUTTON;
    } else if (letter == 'h') {
        // The hat number is a single digit: "h0.4" gives hat 0 with mask 4, while "h10.1" is
        // rejected.
        if (!std::isdigit(static_cast<unsigned char>(*p)) || p[1] != '.') return false;
        b.index = *p - '0';
        p += 2;
        if (!ReadNumber(p, &b.hatMask)) return false;
        b.type = MAPPING_HAT;
    } else {
        return false;
    }
    *binding = b;
    return true;
}

} // namespace

// Returns a new entry that the caller must delete or pass to ControllerMapping_Add. Bad fields do
// not reject the line; the bindings that could be read are kept.
ControllerMapping* ControllerMapping_Parse(const char* line)
{
    if (!line) return nullptr;
    const std::string text(line);
    const size_t first = text.find(',');
    if (first == std::string::npos) return nullptr;
    const size_t second = text.find(',', first + 1);
    if (second == std::string::npos) return nullptr;

    auto* entry = new ControllerMapping;
    entry->guid = text.substr(0, first);
    // For "G,Pad,a:b0" the commas are at 1 and 5, so the name starts at 2 and has 5 - 1 - 1 = 3
    // characters.
    entry->name = text.substr(first + 1, second - first - 1);
    size_t pos = second + 1;
    while (pos <= text.size()) {
        size_t end = text.find(',', pos);
        if (end == std::string::npos) end = text.size();
        const std::string field = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t colon = field.find(':');
        // A field without a colon ends the parse, and later fields are not looked at. The empty
        // field after a trailing comma ends a normal line this way.
        if (colon == std::string::npos) break;
        const std::string key = field.substr(0, colon);
        const std::string value = field.substr(colon + 1);
        if (strcasecmp(key.c_str(), "platform") == 0) {
            entry->platform = PlatformFromText(value);
            continue;
        }
        // Empty values and unknown keys are skipped silently; a known key with an unreadable value
        // is logged and the next field is tried.
        if (value.empty()) continue;
        const int32_t input = FindInput(key);
        if (input < 0) continue;
        if (!ParseValue(value, &entry->bindings[input]))
            MainConsole->Output("Unable to parse gamepad mapping value - %s", value.c_str());
    }
    return entry;
}

// The entry must not be in the list already: adding the head a second time would link it to
// itself, and a walk along the list would not end.
void ControllerMapping_Add(ControllerMapping* entry)
{
    entry->ownedByDatabase = true;
    entry->next = databaseHead;
    databaseHead = entry;
}

int32_t ControllerMapping_ParseBlock(const char* text, size_t length)
{
    int32_t added = 0;
    size_t pos = 0;
    while (pos < length) {
        // A line ends at a carriage return, a line feed or a zero byte, and a run of these is
        // skipped as one break. CRLF text, blank lines and zero-separated strings therefore work,
        // and the block needs no terminator of its own.
        size_t end = pos;
        while (end < length && text[end] != '\r' && text[end] != '\n' && text[end] != '\0') ++end;
        const std::string line(text + pos, end - pos);
        while (end < length && (text[end] == '\r' || text[end] == '\n' || text[end] == '\0')) ++end;
        pos = end;
        if (line.empty() || line[0] == '#') continue;
        if (ControllerMapping* entry = ControllerMapping_Parse(line.c_str())) {
            ControllerMapping_Add(entry);
            ++added;
        } else {
            MainConsole->Output("Unable to parse mapping string - %s\n", line.c_str());
        }
    }
    return added;
}

int32_t ControllerMapping_LoadFile(const char* name)
{
    std::string path;
    const std::string savePath = LoadSave_SavePath(name);
    // The file in the save area replaces the one beside the game; the two are not merged.
    if (!savePath.empty() && LoadSave_Exists(savePath.c_str())) {
        path = savePath;
    } else {
        const std::string readPath = LoadSave_ReadPath(name);
        if (readPath.empty() || !LoadSave_Exists(readPath.c_str())) return 0;
        path = readPath;
    }
    int32_t size = 0;
    uint8_t* data = LoadSave_ReadFile(path.c_str(), &size);
    if (!data) return 0;
    const int32_t added = ControllerMapping_ParseBlock(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    // The entries hold their own copies of the text, so the buffer can go back at once.
    MemoryManager::Free(data);
    return added;
}

std::string ControllerMapping_ToString(const ControllerMapping& entry)
{
    // The platform spellings match those PlatformFromText accepts regardless of case, so the
    // result can be parsed again.
    std::string out = entry.guid + "," + entry.name + ",platform:";
    switch (entry.platform) {
    case MAPPING_PLATFORM_MACOS: out += "Mac OS X"; break;
    case MAPPING_PLATFORM_ANDROID: out += "android"; break;
    case MAPPING_PLATFORM_LINUX: out += "linux"; break;
    default: out += "Windows"; break;
    }
    out += ",";
    for (int32_t i = 0; i < kMappingInputCount; ++i) {
        const MappingBinding& b = entry.bindings[i];
        if (b.type == MAPPING_UNBOUND) continue;
        out += kInputNames[i];
        out += ':';
        if (b.flags & kMappingPositiveHalf) out += '+';
        if (b.flags & kMappingNegativeHalf) out += '-';
        // The longest form is a hat with two 11-character numbers, 25 bytes with its terminator.
        char value[40];
        if (b.type == MAPPING_AXIS)
            std::snprintf(value, sizeof value, "a%d%s", b.index, (b.flags & kMappingInverted) ? "~" : "");
        else if (b.type == MAPPING_BUTTON)
            std::snprintf(value, sizeof value, "b%d", b.index);
        else
            std::snprintf(value, sizeof value, "h%d.%d", b.index, b.hatMask);
        out += value;
        out += ',';
    }
    return out;
}

std::string ControllerMapping_GuidText(const uint8_t guid[16])
{
    char digits[33];
    // Each call writes two digits and a terminator that the next call overwrites. The last one
    // starts at 30 and ends at 32, filling the 33 bytes exactly.
    for (int32_t i = 0; i < 16; ++i) std::snprintf(digits + 2 * i, 3, "%02x", guid[i]);
    return std::string(digits, 32);
}

ControllerMapping* ControllerMapping_FindByGUIDText(const std::string& digits)
{
    for (ControllerMapping* e = databaseHead; e; e = e->next)
        if ((e->platform == MAPPING_PLATFORM_WINDOWS || e->platform == MAPPING_PLATFORM_LINUX) &&
            strcasecmp(e->guid.c_str(), digits.c_str()) == 0)
            return e;
    return nullptr;
}

ControllerMapping* ControllerMapping_FindByGUID(const uint8_t guid[16])
{
    return ControllerMapping_FindByGUIDText(ControllerMapping_GuidText(guid));
}

ControllerMapping* ControllerMappingDb_Head()
{
    return databaseHead;
}

// Pads keep plain pointers to entries, and CGamepad::FreeOwnMapping reads through them, so pads
// must have dropped their mappings before this runs.
void ControllerMappingDb_Clear()
{
    while (databaseHead) {
        ControllerMapping* next = databaseHead->next;
        delete databaseHead;
        databaseHead = next;
    }
}

float getMappedPadValueForMappingInput(const ControllerMapping& entry, int32_t input, const float* axes,
                                       int32_t axisCount, const float* buttons, int32_t buttonCount,
                                       const int32_t* hats, int32_t hatCount)
{
    if (input < 0 || input >= kMappingInputCount) return 0.0f;
    int32_t candidates[3] = {input, -1, -1};
    int32_t count = 1;
    if (input == MAPPING_INPUT_LEFTX || input == MAPPING_INPUT_LEFTY || input == MAPPING_INPUT_RIGHTX ||
        input == MAPPING_INPUT_RIGHTY) {
        // The halves are tried before the whole axis. With "+leftx:+a0" and "-leftx:-a0" and axis
        // 0 at -0.5, the positive half is passed over, the negative half gives 0.5, and the result
        // is -0.5.
        candidates[0] = input + 1;
        candidates[1] = input + 2;
        candidates[2] = input;
        count = 3;
    }
    for (int32_t n = 0; n < count; ++n) {
        const int32_t c = candidates[n];
        const MappingBinding& b = entry.bindings[c];
        float d = 0.0f;
        switch (b.type) {
        case MAPPING_UNBOUND:
            continue;
        case MAPPING_AXIS: {
            if (b.index >= axisCount) break;
            float v = axes[b.index];
            // Inversion comes before the half is chosen, so "+a2~" answers to the raw negative
            // side: -0.6 becomes 0.6.
            if (b.flags & kMappingInverted) v = -v;
            if (b.flags & kMappingPositiveHalf) {
                if (v < 0.0f) continue;
                d = v;
            } else if (b.flags & kMappingNegativeHalf) {
                if (v > 0.0f) continue;
                // How far the axis is pushed into its negative half, 0..1.
                d = -v;
            } else {
                // A whole axis is moved from -1..1 to 0..1, so a trigger resting at -1 reads 0.
                // For sticks the return below undoes this: 0.5 becomes 0.75 and then 0.5 again.
                d = (v + 1.0f) * 0.5f;
            }
            break;
        }
        case MAPPING_BUTTON:
            d = b.index < buttonCount ? buttons[b.index] : 0.0f;
            break;
        case MAPPING_HAT:
            // One shared bit is enough, so a diagonal presses both directions: state 6 matches
            // mask 4 as well as mask 2.
            d = b.index < hatCount && (hats[b.index] & b.hatMask) != 0 ? 1.0f : 0.0f;
            break;
        default:
            MainConsole->Output("Unhandled pEntry->type (%d) in getMappedPadValueForMappingInput()\n", b.type);
            continue;
        }
        if (c == MAPPING_INPUT_LEFTX || c == MAPPING_INPUT_LEFTY || c == MAPPING_INPUT_RIGHTX ||
            c == MAPPING_INPUT_RIGHTY)
            return 2.0f * d - 1.0f;
        if (c == MAPPING_INPUT_LEFTX + 2 || c == MAPPING_INPUT_LEFTY + 2 || c == MAPPING_INPUT_RIGHTX + 2 ||
            c == MAPPING_INPUT_RIGHTY + 2)
            return -d;
        return d;
    }
    return 0.0f;
}

namespace {

void MarkUsed(const ControllerMapping& entry, int32_t type, uint8_t* used, int32_t length)
{
    if (length <= 0) return;
    // Marks from an earlier entry are cleared first. Indexes outside the array are passed over,
    // and two halves bound to one axis share a single mark.
    std::memset(used, 0, static_cast<size_t>(length));
    for (const MappingBinding& b : entry.bindings)
        if (b.type == type && b.index >= 0 && b.index < length) used[b.index] = 1;
}

} // namespace

void ControllerMapping_MarkUsedAxes(const ControllerMapping& entry, uint8_t* used, int32_t length)
{
    MarkUsed(entry, MAPPING_AXIS, used, length);
}

void ControllerMapping_MarkUsedButtons(const ControllerMapping& entry, uint8_t* used, int32_t length)
{
    MarkUsed(entry, MAPPING_BUTTON, used, length);
}
