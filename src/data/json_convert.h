// Conversions between JSON trees and script values, structs, maps and lists.
//
// Script value -> JSON: numbers become doubles, int32 and refs ints, int64s an
// int, a double or (when neither carries them) the text "@i64@<hex>$i64$",
// bools booleans, strings strings, arrays arrays, structs objects of their
// set, non-method members (own members first, then each prototype's; a
// later member of the same name replaces an earlier one), undefined and null
// pointers null records, other pointers their "%p" text; values marked as
// nested maps or lists become objects and arrays of the structures they
// name. A container already being converted (one that contains itself)
// becomes null at the inner place. Nesting deeper than JsonMaxWriteDepth
// levels is written as null, with one console line per conversion, so deep
// script structures cannot exhaust the native stack.
//
// JSON -> script value: null becomes a null pointer value, booleans the
// numbers 1 and 0, numbers numbers, objects structs of class "___struct___",
// arrays arrays, int64 texts int64s, other strings strings. The map and list
// decoders make new maps and lists instead of structs and arrays, marking the
// nested ones in their parents.
//
// The converters that read or create maps and lists hold the DsMutex.
#pragma once

#include <cstdint>

#include "data/json_object.h"
#include "value/rvalue.h"

class ScriptObject;
class DsMap;

constexpr int32_t JsonMaxWriteDepth = 1024;

// Script value -> JSON value (a null pointer for JSON null); the caller owns it.
json_object* RValueToJsonObject(const RValue* value);
// A struct or method object -> new JSON object.
json_object* StructToJsonObject(ScriptObject* object);
// A map -> new JSON object (members in the map's storage order).
json_object* DsMapToJsonObject(DsMap* map);

// The JSON text of the map at an index. An index outside the map table or an
// empty slot leaves *text as it was; otherwise the old text is freed and
// *text receives a new text from the engine allocator (null when the writer
// fails), owned by the caller.
void DsMap_ToJsonString(int32_t index, char** text);
// The index of a new map holding the object of a JSON text (an empty map when
// the top-level value is not an object), or -1 when the text does not parse.
int32_t DsMap_FromJsonString(const char* text);

// JSON value -> script value (result is overwritten; it holds nothing counted).
void JsonToRValue(RValue* result, json_object* value);
void JsonObjectToStruct(RValue* result, json_object* object);
void JsonScalarToRValue(json_object* value, RValue* result);
// JSON object -> index of a new map (an empty map for anything else).
int32_t JsonObjectToDsMap(json_object* object);
// JSON array -> index of a new list (an empty list for anything else).
int32_t JsonArrayToDsList(json_object* array);
