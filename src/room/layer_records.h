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
class LayerGCProxy;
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

// A legacy tile as the room data gives it (twelve 32-bit words).
struct LegacyTileRecord {
    int32_t x = 0, y = 0;
    int32_t index = 0;
    int32_t left = 0, top = 0, width = 0, height = 0;
    int32_t depth = 0;
    int32_t id = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;   // blend in the low 24 bits, alpha in the top byte
};

// The source records of a legacy-tiles element: one allocation holding the
// count and the records.
struct LegacyTileSource {
    int32_t count = 0;
    LegacyTileRecord* records = nullptr;

    // A table for n records (all defaults).
    static LegacyTileSource* Create(int32_t n);
    static LegacyTileSource* Copy(const LegacyTileSource* source);
    static void Destroy(LegacyTileSource* table);
};

// A legacy tile as drawn.
struct LegacyTile {
    float x = 0.0f, y = 0.0f;
    int32_t index = 0;
    int32_t left = 0, top = 0, width = 0, height = 0;
    float depth = 0.0f;
    int32_t id = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t blend = 0;
    float alpha = 0.0f;
    bool visible = false;
};

// 32 run-time tiles; blocks come from their own pool.
struct LegacyTileBlock {
    static constexpr int32_t kSlots = 32;
    LegacyTile slots[kSlots];
    int32_t count = 0;
    LegacyTileBlock* next = nullptr;
    LegacyTileBlock* prev = nullptr;
};

struct CLayerLegacyTilesElement : CLayerElement {
    LegacyTileSource* source = nullptr;   // owned
    int32_t tileCount = 0;
    IntrusiveList<LegacyTileBlock> blocks;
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
    // Created at the first object stored in a script or the effect.
    LayerGCProxy* gcProxy = nullptr;

    // Frees an owned old name and stores an owned copy of text (or null).
    void SetName(const char* text);
    // Store a script reference: a number, a bool or a method; anything else
    // raises "<layer_script_begin|layer_script_end> :: invalid script
    // reference" and is stored all the same when the error returns.
    void SetBeginScript(const RValue* value);
    void SetEndScript(const RValue* value);
    // Stores any value (an effect object, or undefined to clear it).
    void SetFX(const RValue* value);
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
LegacyTileBlock* AllocLegacyTileBlock();
// Clears a block and gives it back to its pool; the caller has unlinked it.
void ReleaseLegacyTileBlock(LegacyTileBlock* block);
// Resets an element's head and kind data and gives it back to its pool; the
// caller has unlinked it and freed its side records.
void ReleaseElement(CLayerElement* element);
// Free records in a kind's pool (for tests of the refill rule); kind 0 =
// layers, kLegacyTileBlockPool = tile blocks.
inline constexpr int32_t kLegacyTileBlockPool = 9;
int32_t LayerPool_FreeCount(int32_t kind);

// The loaded game data's bounds, and whether a pointer lies inside them
// (texts there are not owned).
void Layer_SetGameData(const uint8_t* image, uint32_t size);
bool Layer_IsInGameData(const void* p);
// Element names are shared by element copies and never freed: a name that
// does not lie in the game data (one read from a saved game) is kept here
// once for the rest of the run.
const char* LayerElement_KeepName(const char* text);

// Ids and the layer system's globals.
namespace LayerManager {
int32_t NewLayerId();
int32_t NewElementId();
int32_t GetHighestRoomLayerId();
void SetHighestRoomLayerId(int32_t id);
// The layer scripts' instance (of the internal object, at (0, 0)): made on
// first need; the collector keeps it as an engine root while the room runs,
// and forgetting it (at room end) lets the collector free it.
CInstance* GetScriptInstance();
CInstance* EnsureScriptInstance();
void ForgetScriptInstance();
uint32_t GetGlobalTileMask();
void SetGlobalTileMask(uint32_t mask);
void SetTargetRoom(int32_t roomIndex);
int32_t GetTargetRoomIndex();
bool IsDrawDepthForced();
void SetDrawDepthForced(bool forced);
float GetForcedDrawDepth();
void SetForcedDrawDepth(float depth);
} // namespace LayerManager
