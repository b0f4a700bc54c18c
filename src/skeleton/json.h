// The skeleton runtime's own small JSON parser: one recursive-descent pass
// over a zero-terminated text into a tree of Json nodes, and lookups of an
// object's members by name (ASCII case-insensitive, first match wins).
// Lenient where the skeleton files need it (an unterminated string ends at
// the end of the text, trailing text is ignored, literals are matched by
// their first bytes), strict otherwise (no trailing commas, quoted keys).
// Nesting deeper than Json_MAX_DEPTH is refused rather than risking the
// stack. Never reads past the terminating zero.
#pragma once

enum {
    Json_False = 0,
    Json_True = 1,
    Json_NULL = 2,
    Json_Number = 3,
    Json_String = 4,
    Json_Array = 5,
    Json_Object = 6,
};

constexpr int Json_MAX_DEPTH = 512;

struct Json {
    Json* next;
    Json* child;
    int type;
    int size;
    char* valueString;
    int valueInt;
    float valueFloat;
    char* name;
};

// The root of the first value in the text, or null (see Json_getError).
Json* Json_create(const char* text);
// Frees the node, the nodes after it in its sibling chain and all descendants.
void Json_dispose(Json* node);
// Where the last failed parse stopped, or null.
const char* Json_getError();
Json* Json_getItem(Json* object, const char* name);
Json* Json_getItemAt(Json* object, int index);
// The member's field whatever its kind; the default only when it is absent.
const char* Json_getString(Json* object, const char* name, const char* defaultValue);
float Json_getFloat(Json* object, const char* name, float defaultValue);
int Json_getInt(Json* object, const char* name, int defaultValue);
