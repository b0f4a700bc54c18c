// Layer and element records of rooms that use layers, their defaults, ids,
// and the free-list pools every layer and element comes from.
//
// A room holds a depth-sorted list of CLayer; each layer a list of elements
// of eight kinds. Records are never allocated one by one in steady state:
// each record type has a pool that refills itself by doubling. Layer ids come
// from a counter that never repeats and never meets an id read from room data
// (NewLayerId); element ids from a second counter. Names of records read from
// the game data point into the loaded file and are never freed.
#pragma once

#include <cstdint>

#include "room/intrusive_list.h"
#include "value/rvalue.h"

class CInstance;
struct CLayer;

enum LayerElementKind : int32_t {
    ELEMENT_NONE = 0,
    ELEMENT_BACKGROUND = 1,
    ELEMENT_INSTANCE = 2,
    ELEMENT_LEGACY_TILES = 3,
    ELEMENT_SPRITE = 4,
    ELEMENT_TILEMAP = 5,
    ELEMENT_PARTICLES = 6,
    ELEMENT_TILE = 7,
    ELEMENT_SEQUENCE = 8,
};

struct CLayerElement {
    int32_t kind = ELEMENT_NONE;
    int32_t id = -1;
    bool instantiated = false;
    const char* name = nullptr;
    CLayer* layer = nullptr;
    CLayerElement* next = nullptr;
    CLayerElement* prev = nullptr;
};

struct LayerBackgroundData {
    bool visible = false;
    bool foreground = false;
    int32_t spriteIndex = 0;
    bool htiled = false;
    bool vtiled = false;
    float xscale = 1.0f;
    float yscale = 1.0f;
    bool stretch = false;
    uint32_t blend = 0;
    float alpha = 0.0f;
    float imageIndex = 0.0f;
    float imageSpeed = 0.0f;
    int32_t speedType = 0;
};

struct CLayerBackgroundElement : CLayerElement {
    LayerBackgroundData* data = nullptr;
};

struct CLayerInstanceElement : CLayerElement {
    int32_t instanceId = -1;
    CInstance* instance = nullptr;
};

struct CLayerLegacyTilesElement : CLayerElement {
    int32_t tileCount = 0;
};

struct CLayerSpriteElement : CLayerElement {
    int32_t spriteIndex = -1;
    float sequencePosition = 0.0f;
    float sequenceDirection = 1.0f;
    float imageIndex = 0.0f;
    float imageSpeed = 1.0f;
    int32_t speedType = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float angle = 0.0f;
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
};

struct CLayerTilemapElement : CLayerElement {
    int32_t tilesetIndex = -1;
    float x = 0.0f;
    float y = 0.0f;
    int32_t width = 0;
    int32_t height = 0;
    float frame = 0.0f;
    uint32_t* tiles = nullptr;   // width x height words, row by row
    uint32_t tileMask = 0x7FFFFFFF;
};

struct CLayerParticleElement : CLayerElement {
    int32_t systemId = -1;
};

struct CLayerTileElement : CLayerElement {
    bool visible = false;
    int32_t spriteIndex = -1;
    float x = 0.0f;
    float y = 0.0f;
    int32_t width = 0;
    int32_t height = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float angle = 0.0f;
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1.0f;
    int32_t left = 0;
    int32_t top = 0;
};

struct CLayerSequenceElement : CLayerElement {
    int32_t sequenceIndex = -1;
    int32_t instanceSlot = -1;
    float speedScale = 1.0f;
    int32_t speedType = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float angle = 0.0f;
    uint32_t blend = 0xFFFFFFFF;
    float alpha = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float headPosition = 0.0f;
    uint32_t changeFlags = 0;
};

struct LayerEffectParam {
    char* name = nullptr;
    int32_t type = 0;     // 1 floats, 4 strings
    int32_t count = 0;
    void* values = nullptr;   // count floats, or count owned texts
};

struct LayerEffectInfo {
    char* effectType = nullptr;
    int32_t paramCount = 0;
    LayerEffectParam* params = nullptr;
    bool affectsSingleLayer = false;

    static LayerEffectInfo* Copy(const LayerEffectInfo* source);
    static void Destroy(LayerEffectInfo* info);
};

using ElementList = IntrusiveList<CLayerElement>;

struct CLayer {
    int32_t id = -1;
    int32_t depth = 0;
    float x = 0.0f, y = 0.0f;
    float hspeed = 0.0f, vspeed = 0.0f;
    bool visible = true;
    bool destroying = false;
    bool dynamic = false;
    const char* name = nullptr;
    RValue beginScript{{-1.0}, 0, VALUE_REAL};
    RValue endScript{{-1.0}, 0, VALUE_REAL};
    bool effectActive = true;
    bool effectEnabled = true;
    RValue effect{{0.0}, 0, VALUE_UNDEFINED};
    LayerEffectInfo* effectInfo = nullptr;
    int32_t shader = -1;
    ElementList elements;
    CLayer* next = nullptr;
    CLayer* prev = nullptr;

    // Frees an owned old name and stores an owned copy of text (or null).
    void SetName(const char* text);
    // True for a method object, or a non-object that converts to an index >= 0.
    bool HasBeginScript() const;
    bool HasEndScript() const;
};

using LayerList = IntrusiveList<CLayer>;

// Pools.
void LayerPools_Init();
void LayerPools_Shutdown();
CLayer* AllocLayer();
void ReleaseLayer(CLayer* layer);
CLayerElement* AllocElement(int32_t kind);
// Resets an element's head and kind data and gives it back to its pool; the
// caller has unlinked it and freed its side records.
void ReleaseElement(CLayerElement* element);
// Free records in a kind's pool (for tests of the refill rule); kind 0 = layers.
int32_t LayerPool_FreeCount(int32_t kind);

// The loaded game data's bounds, and whether a pointer lies inside them
// (texts there are not owned).
void Layer_SetGameData(const uint8_t* image, uint32_t size);
bool Layer_IsInGameData(const void* p);

// Ids and the layer system's globals.
namespace LayerManager {
int32_t NewLayerId();
int32_t NewElementId();
int32_t GetHighestRoomLayerId();
void SetHighestRoomLayerId(int32_t id);
CInstance* GetScriptInstance();
void SetScriptInstance(CInstance* instance);
uint32_t GetGlobalTileMask();
void SetGlobalTileMask(uint32_t mask);
void SetTargetRoom(int32_t roomIndex);
int32_t GetTargetRoomIndex();
bool IsDrawDepthForced();
void SetDrawDepthForced(bool forced);
float GetForcedDrawDepth();
void SetForcedDrawDepth(float depth);
} // namespace LayerManager
