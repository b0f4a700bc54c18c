// What sequences need of the rooms they play in, which sit above them: the
// room code installs its functions with SequenceServices_Set at start-up.
// Until then instance tracks make no instances, neither an instance nor a
// sequence instance has a room element and no sequence hears a broadcast.
#pragma once

#include <cstdint>

class CInstance;
class ScriptObject;

struct SequenceServices {
    // A new instance of an object for an instance track, owned by `owner`,
    // on the layer with that id (-1: at depth 0); null when none was made.
    CInstance* (*createInstance)(int32_t objectIndex, int32_t layerId, ScriptObject* owner) = nullptr;
    // Destroys an instance a track made.
    void (*destroyInstance)(CInstance* instance) = nullptr;
    // The id of the instance's layer element in the current room; -1 when none.
    int32_t (*instanceElementId)(const CInstance* instance) = nullptr;
    // The id of the current room's sequence element that plays the sequence
    // instance with that index, `cached` when that element still does; -1
    // when none does (or there is no room).
    int32_t (*playingElementId)(int32_t instanceIndex, int32_t cached) = nullptr;
    // Runs the sequence method of an event for every playing sequence
    // element of the current room (room/sequence_update.h).
    void (*performSequenceEvents)(int32_t type, int32_t subtype) = nullptr;
};

void SequenceServices_Set(const SequenceServices& services);
const SequenceServices& SequenceServices_Get();
