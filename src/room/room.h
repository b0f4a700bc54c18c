// CRoom: one room as the game data describes it (a template, never played)
// or as it is played (a copy of its template, see room_copy.h): size, speed,
// colour, caption, eight legacy background slots and eight views, creation
// code, the lists of its running instances, its layers with their id maps,
// and the placed-instance and tile records it creates instances and tiles
// from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/hash_map.h"
#include "room/layer_records.h"
#include "room/instance_list.h"

class CInstance;
struct CCode;

struct RoomBackground {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    float x = 0.0f, y = 0.0f;
    bool tileH = true, tileV = true;
    float hspeed = 0.0f, vspeed = 0.0f;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
};

struct RoomView {
    bool visible = false;
    float viewX = 0.0f, viewY = 0.0f;
    float viewWidth = 640.0f, viewHeight = 480.0f;
    int32_t portX = 0, portY = 0;
    int32_t portWidth = 640, portHeight = 480;
    float angle = 0.0f;
    int32_t borderH = 32, borderV = 32;
    int32_t speedH = -1, speedV = -1;
    int32_t object = -1;
    int32_t surfaceId = -1;
    int32_t cameraId = -1;
};

struct RoomTile {
    float x = 0.0f, y = 0.0f;
    int32_t background = 0;
    int32_t left = 0, top = 0, width = 0, height = 0;
    float depth = 0.0f;
    int32_t id = 0;
    float xscale = 1.0f, yscale = 1.0f;
    int32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
    bool visible = true;
};

// A placed instance as the room describes it. Records read from the game
// data are copied out of the file; their creation code fields are positions
// in the room code table (Code_AddEntry).
struct RoomInstanceRecord {
    int32_t x = 0, y = 0;
    int32_t objectIndex = -1;
    int32_t id = 0;
    int32_t creationCode = -1;
    float xscale = 1.0f, yscale = 1.0f;
    float imageSpeed = 1.0f;
    int32_t imageIndex = 0;
    uint32_t colour = 0xFFFFFFFF;
    float angle = 0.0f;
    int32_t preCreationCode = -1;
};

struct RoomTileRecord {
    int32_t x = 0, y = 0;
    int32_t background = 0;
    int32_t left = 0, top = 0, width = 0, height = 0;
    int32_t depth = 0;
    int32_t id = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
};

class CRoom {
public:
    CRoom();
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // Restores the defaults; unlinks the instances, removes the layers.
    void Reset();
    // Tears the room down: clean-up events of its non-persistent instances
    // (layer-model games), then everything it owns.
    void Clear();
    void SetName(const char* text);
    void AddEffectLayer(int32_t layerId);

    int32_t tileCacheIndex = -1;
    char* caption = nullptr;
    int32_t speed = 30;
    int32_t width = 640, height = 480;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;
    bool showColour = true;
    RoomBackground backgrounds[8];
    bool viewsEnabled = false;
    bool clearViewBackground = false;
    bool clearDisplayBuffer = false;
    RoomView views[8];
    bool hasCreationCodeText = false;
    CCode* creationCode = nullptr;   // shared by copies, owned by the room table
    bool physicsEnabled = false;
    int32_t gravityX = 0, gravityY = 0;
    float pixelsToMetres = 0.0f;
    InstanceList activeInstances;
    InstanceList deactivatedInstances;
    std::vector<int32_t> createdInstanceIds;
    std::vector<RoomTile> tiles;
    int32_t tileRecordCount = 0;     // template rooms: the count of their tile records
    std::vector<RoomTileRecord> fileTiles;
    std::vector<RoomInstanceRecord> fileInstances;
    bool hasRecord = false;
    char* name = nullptr;
    bool ownsRecordCopy = false;
    LayerList layers;
    IntHashMap<CLayer*> layerById{128};
    IntHashMap<CLayerElement*> elementById{128};
    CLayerElement* lastElement = nullptr;
    IntHashMap<CLayerInstanceElement*> instanceElementById{128};
    std::vector<int32_t> activeSequenceElements;
    std::vector<int32_t> effectLayerIds;
};

// Globals of the room unit.
extern CRoom* CurrentRoom;

// What other subsystems are told of rooms: a played copy about to get its
// instances (its settings already copied), and a room being cleared.
struct RoomLifecycleHooks {
    void (*started)(CRoom* room) = nullptr;
    void (*cleared)(CRoom* room) = nullptr;
};
extern RoomLifecycleHooks g_RoomLifecycleHooks;
extern bool UseLayersAndCameras;
extern int32_t LastInstanceId;
extern int32_t LastTileId;
