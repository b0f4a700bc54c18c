// The map builders through which other subsystems hand asynchronous results
// to the game, and the map and list services of the runner-services table
// that extension code calls. The services never let a script error unwind
// into the caller's frames: a bad index is reported on the console instead.
#pragma once

#include <cstdint>

// Creates a map from count triples {const char* key, double number, const
// char* text or null} (a string value when the text is given, else the
// number) and stores it in the lowest free map slot; returns the index.
extern "C" int32_t DsMap_CreateFromTriples(int32_t count, ...);
extern "C" bool DsMap_AddString(int32_t map, const char* key, const char* value);
extern "C" bool Ext_DsMapAddReal(int32_t map, const char* key, double value);
extern "C" int32_t Ext_DsListCreate();
extern "C" void Ext_DsMapAddList(int32_t map, const char* key, int32_t list);
extern "C" void Ext_DsListAddMap(int32_t list, int32_t map);
extern "C" void Ext_DsMapClear(int32_t map);
extern "C" void Ext_DsListClear(int32_t list);
extern "C" void Ext_DsListAddInt64(int32_t list, int64_t value);
