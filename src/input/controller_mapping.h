// The controller mapping database: for a controller known by its 16-byte
// GUID, which raw button, axis or hat plays each of the 29 inputs of a
// standard gamepad. Mapping text holds one controller per line: GUID (32 hex
// digits), name, then comma-separated "key:value" fields; lines starting with
// "#" are comments. Values are an optional "+" or "-" (one half of the axis),
// then "a<axis>" (optionally "~", inverted, after a one-digit axis), "b<button>"
// or "h<hat>.<mask>". New entries go to the head of the list, so a lookup
// finds the most recent entry for a GUID first. Entries in the list are never
// removed while the game runs.
#pragma once

#include <cstdint>
#include <string>

enum MappingPlatform : int32_t {
    MAPPING_PLATFORM_WINDOWS = 0,
    MAPPING_PLATFORM_MACOS = 1,
    MAPPING_PLATFORM_ANDROID = 4,
    MAPPING_PLATFORM_LINUX = 6,
};

enum MappingBindingType : int32_t {
    MAPPING_UNBOUND = 0,
    MAPPING_AXIS = 1,
    MAPPING_BUTTON = 2,
    MAPPING_HAT = 3,
};

constexpr int32_t kMappingPositiveHalf = 1, kMappingNegativeHalf = 2, kMappingInverted = 4;

// Inputs: 0 a, 1 b, 2 x, 3 y, 4 leftshoulder, 5 rightshoulder, 6 lefttrigger,
// 7 righttrigger, 8 guide, 9 start, 10 leftstick, 11 rightstick, 12-15 dpup,
// dpdown, dpleft, dpright, 16-27 leftx, +leftx, -leftx, lefty, +lefty, -lefty,
// rightx, +rightx, -rightx, righty, +righty, -righty, 28 back.
constexpr int32_t kMappingInputCount = 29;
enum MappingInput : int32_t {
    MAPPING_INPUT_LEFTX = 16,
    MAPPING_INPUT_LEFTY = 19,
    MAPPING_INPUT_RIGHTX = 22,
    MAPPING_INPUT_RIGHTY = 25,
    MAPPING_INPUT_BACK = 28,
};

struct MappingBinding {
    int32_t type = MAPPING_UNBOUND;
    int32_t index = -1;
    int32_t hatMask = -1;
    int32_t flags = 0;
};

struct ControllerMapping {
    ControllerMapping* next = nullptr;
    std::string guid;
    std::string name;
    int32_t platform = MAPPING_PLATFORM_WINDOWS;
    bool ownedByDatabase = false;
    MappingBinding bindings[kMappingInputCount];
};

// One mapping line; null when it has no GUID and name (two commas). The entry
// is not put into the database.
ControllerMapping* ControllerMapping_Parse(const char* line);
// Every non-comment line of a text block into the database; lines that do not
// parse are logged. Returns the number added.
int32_t ControllerMapping_ParseBlock(const char* text, size_t length);
// Puts a parsed entry at the head of the database (the database owns it then).
void ControllerMapping_Add(ControllerMapping* entry);
// A mapping file from the save area, else from beside the game; nothing when missing.
int32_t ControllerMapping_LoadFile(const char* name);
// GUID, name, platform, then every bound input, each field ending in ",".
std::string ControllerMapping_ToString(const ControllerMapping& entry);
// 32 lowercase hex digits of a GUID.
std::string ControllerMapping_GuidText(const uint8_t guid[16]);
// The first Windows or Linux entry of the database whose GUID equals these
// digits (without regard to case); null when there is none. The two
// platforms write a controller's GUID differently, so a pad is looked up by
// the GUID of each form.
ControllerMapping* ControllerMapping_FindByGUIDText(const std::string& digits);
ControllerMapping* ControllerMapping_FindByGUID(const uint8_t guid[16]);
ControllerMapping* ControllerMappingDb_Head();
// Frees every database entry (the end of the program and tests).
void ControllerMappingDb_Clear();

// The value of a standard input read through the mapping from raw state:
// sticks -1..1, buttons and triggers 0..1; 0 when no binding applies.
float getMappedPadValueForMappingInput(const ControllerMapping& entry, int32_t input, const float* axes,
                                       int32_t axisCount, const float* buttons, int32_t buttonCount,
                                       const int32_t* hats, int32_t hatCount);
// Clear `used` and mark every raw index that a binding of the type names.
void ControllerMapping_MarkUsedAxes(const ControllerMapping& entry, uint8_t* used, int32_t length);
void ControllerMapping_MarkUsedButtons(const ControllerMapping& entry, uint8_t* used, int32_t length);

// The mapping text built into the program.
extern const char* const kBuiltinControllerMappings;
