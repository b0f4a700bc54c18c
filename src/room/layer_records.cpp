/*
 * Hands out layer, element and legacy tile block records from one free list per record type, and
 * holds the id counters and settings shared by layer code. An allocation sets up the pools on
 * first use and takes a record. A release frees what a layer owns, resets the record to its
 * defaults and puts it back on its list. Layer names may point into the game data image, so each
 * place that frees one first tests for that. The effect and legacy tile tables are allocated
 * separately from the pools and are deep-copied.
 */
#include "room/layer_records.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include <string>
#include <unordered_set>

#include "core/memory_manager.h"
#include "object/instance.h"
#include "object/object_table.h"
#include "room/layer_gc_proxy.h"
#include "value/rvalue.h"
#include "value/script_object.h"
#include "value/value_conversions.h"

namespace {

// A free list of one record type. Taking from an empty pool adds growCount
// fresh records and doubles growCount, so the first take adds the initial
// count; records are never returned to the memory manager before shutdown.
template <typename T>
struct LayerPool {
    // Elements link through their head's fields, layers through their own.
    using Node = std::conditional_t<std::is_base_of_v<CLayerElement, T>, CLayerElement, T>;
    IntrusiveList<Node> free;
    // Number of records the next Refill adds, not the number the pool owns.
    int32_t growCount = 0;
    int32_t initialCount = 0;
    // Every block allocated for the pool, freed at shutdown.
    T** blocks = nullptr;
    int32_t blockCount = 0;

    // Only sets the sizes; memory is first allocated by the Take that finds the list empty.
    void Init(int32_t initial) { growCount = initialCount = initial; }

    void Refill()
    {
        T* block = static_cast<T*>(MemoryManager::Alloc(sizeof(T) * static_cast<uint64_t>(growCount), true));
        // The block array grows by one pointer per refill. Existing blocks are not moved, so
        // pointers to records already handed out stay valid.
        blocks = static_cast<T**>(MemoryManager::Realloc(blocks, sizeof(T*) * static_cast<uint64_t>(blockCount + 1)));
        blocks[blockCount++] = block;
        for (int32_t i = 0; i < growCount; ++i)
            free.PushFront(new (&block[i]) T{});
        // With an initial count of 32, the first refill adds 32 records and the second 64, for 96
        // in all, so refills get rarer as use grows.
        growCount *= 2;
    }

    T* Take()
    {
        if (free.count == 0) Refill();
        T* record = static_cast<T*>(free.first);
        free.Unlink(record);
        // The record leaves with no links, so its new owner can put it on a layer or room list
        // without reaching back into the pool.
        record->next = record->prev = nullptr;
        return record;
    }

    // The caller must reset the record first, because Take changes nothing but the links and the
    // next user gets the other fields as they are here.
    void Give(T* record) { free.PushFront(record); }

    void Shutdown()
    {
        // Frees whole blocks without visiting the records, so every pointer into the pool is
        // invalid afterwards, including those to records still in use.
        for (int32_t i = 0; i < blockCount; ++i)
            MemoryManager::Free(blocks[i]);
        MemoryManager::Free(blocks);
        *this = LayerPool{};
    }
};

LayerPool<CLayer> g_LayerPool;
LayerPool<CLayerBackgroundElement> g_BackgroundPool;
LayerPool<CLayerInstanceElement> g_InstancePool;
LayerPool<CLayerLegacyTilesElement> g_LegacyTilesPool;
LayerPool<CLayerSpriteElement> g_SpritePool;
LayerPool<CLayerTilemapElement> g_TilemapPool;
LayerPool<CLayerParticleElement> g_ParticlePool;
LayerPool<CLayerTileElement> g_TilePool;
LayerPool<CLayerSequenceElement> g_SequencePool;
LayerPool<LegacyTileBlock> g_LegacyTileBlockPool;

// Cleared at shutdown, so the next allocation sets the pools up again.
bool g_PoolsInitialised = false;
int32_t g_LayerIdCounter = 0;
// Lower bound for new layer ids, set from outside so that NewLayerId stays above the ids rooms
// already use.
int32_t g_HighestRoomLayerId = 0;
int32_t g_ElementIdCounter = 0;
CInstance* g_ScriptInstance = nullptr;
// Starts with every bit set except the top one, and LayerPools_Init puts it back to this value.
uint32_t g_GlobalTileMask = 0x7FFFFFFF;
int32_t g_TargetRoom = -1;
bool g_DrawDepthForced = false;
float g_ForcedDrawDepth = 0.0f;

// Element pools hold the kind's record; the head is their common prefix.
template <typename T>
CLayerElement* TakeElement(LayerPool<T>& pool, int32_t kind)
{
    T* element = pool.Take();
    // The kind must be set on every take, since GiveElement wipes it and ReleaseElement later
    // chooses the pool by it.
    element->kind = kind;
    return element;
}

template <typename T>
void GiveElement(LayerPool<T>& pool, CLayerElement* element)
{
    // The cast is valid only if the element came from this same pool, which the switch on kind in
    // ReleaseElement ensures. The reset must come before Give, because it also clears the link
    // fields that Give fills in.
    T* record = static_cast<T*>(element);
    *record = T{};
    pool.Give(record);
}

// A script is either a method object or a number of 0 or more. A value of -1 means none, and so
// does an object that is null or not a method.
bool HasScript(const RValue& v)
{
    if (KindOf(v) == VALUE_OBJECT)
        return v.pObj != nullptr && v.pObj->objectKind == OBJECT_KIND_METHOD;
    return RValueToInt32(&v) >= 0;
}

} // namespace

namespace {
const uint8_t* g_GameDataBase = nullptr;
uint32_t g_GameDataSize = 0;
} // namespace

void Layer_SetGameData(const uint8_t* image, uint32_t size)
{
    g_GameDataBase = image;
    g_GameDataSize = size;
}

// Answers false until an image has been set. Text inside the image is not a separate allocation,
// so callers use this test to decide whether a name may be passed to MemoryManager::Free.
bool Layer_IsInGameData(const void* p)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return g_GameDataBase != nullptr && b >= g_GameDataBase && b <= g_GameDataBase + g_GameDataSize;
}

void CLayer::SetName(const char* text)
{
    if (name && !Layer_IsInGameData(name)) MemoryManager::Free(const_cast<char*>(name));
    // The layer owns this copy, so the caller's text need not outlive the call.
    name = StrDup(text);
}

bool CLayer::HasBeginScript() const { return HasScript(beginScript); }
bool CLayer::HasEndScript() const { return HasScript(endScript); }

// Copies every string and value array, so source and copy can be destroyed independently. Null
// gives null.
LayerEffectInfo* LayerEffectInfo::Copy(const LayerEffectInfo* source)
{
    if (!source) return nullptr;
    auto* info = static_cast<LayerEffectInfo*>(MemoryManager::Alloc(sizeof(LayerEffectInfo), true));
    info->effectType = StrDup(source->effectType);
    info->paramCount = source->paramCount;
    info->affectsSingleLayer = source->affectsSingleLayer;
    if (source->paramCount > 0) {
        info->params = static_cast<LayerEffectParam*>(
            MemoryManager::Alloc(sizeof(LayerEffectParam) * static_cast<uint64_t>(source->paramCount), true));
        for (int32_t i = 0; i < source->paramCount; ++i) {
            const LayerEffectParam& s = source->params[i];
            LayerEffectParam& d = info->params[i];
            d.name = StrDup(s.name);
            d.type = s.type;
            d.count = s.count;
            // Name, type and count are already copied at this point; only the value array is
            // skipped when there is nothing to read.
            if (s.count <= 0 || !s.values) continue;
            // Values of type 4 are an array of string pointers. Copying the pointers alone would
            // make both infos free the same strings in Destroy.
            if (s.type == 4) {
                char** texts = static_cast<char**>(MemoryManager::Alloc(sizeof(char*) * static_cast<uint64_t>(s.count), true));
                for (int32_t k = 0; k < s.count; ++k)
                    texts[k] = StrDup(static_cast<char**>(s.values)[k]);
                d.values = texts;
            } else {
                // Type 3 takes one byte per value and the remaining types four, so 5 values need 5
                // bytes for type 3 and 20 for the others.
                const uint64_t bytes = static_cast<uint64_t>(s.count) * (s.type == 3 ? 1u : 4u);
                d.values = MemoryManager::Alloc(bytes);
                std::memcpy(d.values, s.values, bytes);
            }
        }
    }
    return info;
}

// Works from the inside out: strings before the array that holds their pointers, then the
// parameters, then the info itself. Type 4 must be treated here just as it is in Copy.
void LayerEffectInfo::Destroy(LayerEffectInfo* info)
{
    if (!info) return;
    MemoryManager::Free(info->effectType);
    for (int32_t i = 0; i < info->paramCount; ++i) {
        LayerEffectParam& p = info->params[i];
        MemoryManager::Free(p.name);
        if (p.type == 4 && p.values)
            for (int32_t k = 0; k < p.count; ++k)
                MemoryManager::Free(static_cast<char**>(p.values)[k]);
        MemoryManager::Free(p.values);
    }
    MemoryManager::Free(info->params);
    MemoryManager::Free(info);
}

void LayerPools_Init()
{
    // Repeated calls must do nothing, because every allocation function calls this and a second
    // Init would reset the growth sizes and the tile mask.
    if (g_PoolsInitialised) return;
    g_LayerPool.Init(32);
    g_BackgroundPool.Init(32);
    g_InstancePool.Init(256);
    g_LegacyTilesPool.Init(32);
    g_SpritePool.Init(64);
    g_TilemapPool.Init(32);
    g_ParticlePool.Init(32);
    g_TilePool.Init(1024);
    g_SequencePool.Init(32);
    g_LegacyTileBlockPool.Init(32);
    g_PoolsInitialised = true;
    g_GlobalTileMask = 0x7FFFFFFF;
}

void LayerPools_Shutdown()
{
    if (!g_PoolsInitialised) return;
    // Has to run before g_LayerPool.Shutdown, which frees the memory these records lie in.
    for (CLayer* layer = g_LayerPool.free.first; layer; layer = layer->next) {
        if (layer->name && !Layer_IsInGameData(layer->name)) MemoryManager::Free(const_cast<char*>(layer->name));
        LayerEffectInfo::Destroy(layer->effectInfo);
        if (layer->gcProxy) layer->gcProxy->Detach();
    }
    g_LayerPool.Shutdown();
    g_BackgroundPool.Shutdown();
    g_InstancePool.Shutdown();
    g_LegacyTilesPool.Shutdown();
    g_SpritePool.Shutdown();
    g_TilemapPool.Shutdown();
    g_ParticlePool.Shutdown();
    g_TilePool.Shutdown();
    g_SequencePool.Shutdown();
    g_LegacyTileBlockPool.Shutdown();
    // Only the pointer is dropped here; the instance itself is not destroyed. The id counters are
    // left alone, so ids go on rising after a new start.
    g_ScriptInstance = nullptr;
    g_PoolsInitialised = false;
}

CLayer* AllocLayer()
{
    LayerPools_Init();
    return g_LayerPool.Take();
}

// The layer must already be off its room's list, since the reset clears its links. Everything it
// owns is freed before that reset, which would otherwise overwrite the last pointers to it.
void ReleaseLayer(CLayer* layer)
{
    if (!layer) return;
    if (layer->name && !Layer_IsInGameData(layer->name)) MemoryManager::Free(const_cast<char*>(layer->name));
    LayerEffectInfo::Destroy(layer->effectInfo);
    // The proxy is detached before the record is reused, so it does not end up referring to a
    // different layer.
    if (layer->gcProxy) layer->gcProxy->Detach();
    FreeRValue(&layer->beginScript);
    FreeRValue(&layer->endScript);
    FreeRValue(&layer->effect);
    *layer = CLayer{};
    g_LayerPool.Give(layer);
}

CLayerElement* AllocElement(int32_t kind)
{
    LayerPools_Init();
    switch (kind) {
    case ELEMENT_BACKGROUND: return TakeElement(g_BackgroundPool, kind);
    case ELEMENT_INSTANCE: return TakeElement(g_InstancePool, kind);
    case ELEMENT_LEGACY_TILES: return TakeElement(g_LegacyTilesPool, kind);
    case ELEMENT_SPRITE: return TakeElement(g_SpritePool, kind);
    case ELEMENT_TILEMAP: return TakeElement(g_TilemapPool, kind);
    case ELEMENT_PARTICLES: return TakeElement(g_ParticlePool, kind);
    case ELEMENT_TILE: return TakeElement(g_TilePool, kind);
    case ELEMENT_SEQUENCE: return TakeElement(g_SequencePool, kind);
    // An unknown kind has no pool and gives null, so callers with a kind read from data must test
    // the result.
    default: return nullptr;
    }
}

// Picks the pool from the element's kind, so kind must not change between AllocElement and this
// call.
void ReleaseElement(CLayerElement* element)
{
    if (!element) return;
    switch (element->kind) {
    case ELEMENT_BACKGROUND: GiveElement(g_BackgroundPool, element); break;
    case ELEMENT_INSTANCE: GiveElement(g_InstancePool, element); break;
    case ELEMENT_LEGACY_TILES: GiveElement(g_LegacyTilesPool, element); break;
    case ELEMENT_SPRITE: GiveElement(g_SpritePool, element); break;
    case ELEMENT_TILEMAP: GiveElement(g_TilemapPool, element); break;
    case ELEMENT_PARTICLES: GiveElement(g_ParticlePool, element); break;
    case ELEMENT_TILE: GiveElement(g_TilePool, element); break;
    case ELEMENT_SEQUENCE: GiveElement(g_SequencePool, element); break;
    default: break;
    }
}

LegacyTileBlock* AllocLegacyTileBlock()
{
    LayerPools_Init();
    return g_LegacyTileBlockPool.Take();
}

void ReleaseLegacyTileBlock(LegacyTileBlock* block)
{
    if (!block) return;
    *block = LegacyTileBlock{};
    g_LegacyTileBlockPool.Give(block);
}

// Header and records share one allocation, with the records starting right after the header, so a
// single Free releases both. A negative count is treated as 0.
LegacyTileSource* LegacyTileSource::Create(int32_t n)
{
    n = std::max(n, 0);
    const uint64_t bytes = sizeof(LegacyTileSource) + sizeof(LegacyTileRecord) * static_cast<uint64_t>(n);
    auto* table = static_cast<LegacyTileSource*>(MemoryManager::Alloc(bytes, true));
    table->count = n;
    table->records = reinterpret_cast<LegacyTileRecord*>(table + 1);
    for (int32_t i = 0; i < n; ++i) new (&table->records[i]) LegacyTileRecord{};
    return table;
}

LegacyTileSource* LegacyTileSource::Copy(const LegacyTileSource* source)
{
    if (!source) return nullptr;
    LegacyTileSource* table = Create(source->count);
    // Only the records are copied, not the header, so the new table's records pointer keeps
    // pointing into its own block.
    std::copy(source->records, source->records + source->count, table->records);
    return table;
}

void LegacyTileSource::Destroy(LegacyTileSource* table)
{
    MemoryManager::Free(table);
}

// Counts records waiting on the free list, not those in use. Kind 0 stands for the layer pool:
// after the very first AllocLayer it answers 31, as 32 were added and one was taken. It does not
// set up the pools, so before that it answers 0.
int32_t LayerPool_FreeCount(int32_t kind)
{
    switch (kind) {
    case kLegacyTileBlockPool: return g_LegacyTileBlockPool.free.count;
    case 0: return g_LayerPool.free.count;
    case ELEMENT_BACKGROUND: return g_BackgroundPool.free.count;
    case ELEMENT_INSTANCE: return g_InstancePool.free.count;
    case ELEMENT_LEGACY_TILES: return g_LegacyTilesPool.free.count;
    case ELEMENT_SPRITE: return g_SpritePool.free.count;
    case ELEMENT_TILEMAP: return g_TilemapPool.free.count;
    case ELEMENT_PARTICLES: return g_ParticlePool.free.count;
    case ELEMENT_TILE: return g_TilePool.free.count;
    case ELEMENT_SEQUENCE: return g_SequencePool.free.count;
    default: return 0;
    }
}

const char* LayerElement_KeepName(const char* text)
{
    if (!text) return nullptr;
    static std::unordered_set<std::string> kept;
    // Equal texts share one stored string, and nothing is erased from the set. Its elements do not
    // move when it grows, so a returned pointer stays valid as more names are added.
    return kept.insert(text).first->c_str();
}

namespace LayerManager {

int32_t NewLayerId()
{
    // Taking the larger of the two counters first skips the ids used by rooms. With a counter of 5
    // and a highest room id of 12 the next ids are 13 and 14.
    g_LayerIdCounter = std::max(g_LayerIdCounter, g_HighestRoomLayerId) + 1;
    return g_LayerIdCounter;
}

// Gives the value before the increment, so the first element id is 0, whereas layer ids begin at 1
// or higher unless the room maximum is negative.
int32_t NewElementId() { return g_ElementIdCounter++; }
int32_t GetHighestRoomLayerId() { return g_HighestRoomLayerId; }
void SetHighestRoomLayerId(int32_t id) { g_HighestRoomLayerId = id; }
CInstance* GetScriptInstance() { return g_ScriptInstance; }

// Created on first request and then shared by all callers until ForgetScriptInstance or a pool
// shutdown clears the pointer, after which the next call creates another.
CInstance* EnsureScriptInstance()
{
    if (!g_ScriptInstance) g_ScriptInstance = CInstance::Create(0.0f, 0.0f, 0, g_InternalObjectIndex, false);
    return g_ScriptInstance;
}

void ForgetScriptInstance()
{
    g_ScriptInstance = nullptr;
}
uint32_t GetGlobalTileMask() { return g_GlobalTileMask; }
void SetGlobalTileMask(uint32_t mask) { g_GlobalTileMask = mask; }
void SetTargetRoom(int32_t roomIndex) { g_TargetRoom = roomIndex; }
int32_t GetTargetRoomIndex() { return g_TargetRoom; }
bool IsDrawDepthForced() { return g_DrawDepthForced; }
void SetDrawDepthForced(bool forced) { g_DrawDepthForced = forced; }
float GetForcedDrawDepth() { return g_ForcedDrawDepth; }
// The limit is applied here as well, so a caller that does not clamp still cannot store a depth
// outside -16000 to 16000. Whether the depth is used is a separate flag.
void SetForcedDrawDepth(float depth) { g_ForcedDrawDepth = std::clamp(depth, -16000.0f, 16000.0f); }

} // namespace LayerManager
