/*
 * Backs a script struct whose properties read and write a sprite's nine-slice values. The
 * accessors reach the values through Block(), which picks the attached sprite's block or the
 * struct's own copy at the moment of the call. The map links a sprite index to its struct, while
 * the struct's sprite and record fields link back, so attaching, detaching and freeing must keep
 * both sides in step. A link that no longer matches its sprite is dropped when a lookup comes
 * across it.
 */
#include "asset/nine_slice_object.h"

#include <unordered_map>

#include "asset/sprite_table.h"
#include "core/debug_console.h"
#include "lib/builtin_support.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/value_conversions.h"

namespace {

constexpr int32_t MODE_COUNT = 5;

ScriptObject* g_NineSlicePrototype = nullptr;
// Sprite index -> the struct standing for that sprite's nine-slice. A struct
// leaves the map when it is freed; the sprite keeps its values.
std::unordered_map<int32_t, NineSlice*> g_SpriteSlices;

// Null for a stale link as well as for none: the index must still lead to the record seen at
// attach time, and that sprite must still have a nine-slice.
CSprite* AttachedSprite(const NineSlice& slice)
{
    if (slice.sprite < 0) return nullptr;
    CSprite* sprite = Sprite_Get(slice.sprite);
    return (sprite != nullptr && sprite == slice.record && sprite->has_nineslice) ? sprite : nullptr;
}

int64_t IndexOf(RValue** args, int slot)
{
    return args[slot]->v64;
}

bool RefuseIndex(RValue** args, int slot)
{
    // Getters find the index in args[0], setters in args[1] behind the new value; a plain access
    // carries ARRAY_INDEX_WHOLE.
    if (IndexOf(args, slot) == ARRAY_INDEX_WHOLE) return false;
    RaiseRuntimeError("trying to index a property which is not an array");
    return true;
}

bool BadModeIndex(int64_t index)
{
    if (index >= 0 && index < MODE_COUNT) return false;
    RaiseRuntimeError("trying to access index %d from an array with %d elements", static_cast<int32_t>(index),
                      MODE_COUNT);
    return true;
}

NineSliceBlock& BlockOf(ScriptObject* self)
{
    return static_cast<NineSlice*>(self)->Block();
}

template <int32_t NineSliceBlock::*Field>
void GetBorder(ScriptObject* self, ScriptObject*, RValue* result, int32_t, RValue** args)
{
    if (RefuseIndex(args, 0)) return;
    SetResultReal(*result, BlockOf(self).*Field);
}

template <int32_t NineSliceBlock::*Field>
void SetBorder(ScriptObject* self, ScriptObject*, RValue*, int32_t, RValue** args)
{
    if (RefuseIndex(args, 1)) return;
    BlockOf(self).*Field = RValueToInt32(args[0]);
}

void GetEnabled(ScriptObject* self, ScriptObject*, RValue* result, int32_t, RValue** args)
{
    if (RefuseIndex(args, 0)) return;
    SetResultReal(*result, BlockOf(self).enabled ? 1.0 : 0.0);
}

void SetEnabled(ScriptObject* self, ScriptObject*, RValue*, int32_t, RValue** args)
{
    if (RefuseIndex(args, 1)) return;
    BlockOf(self).enabled = RValueToBool(args[0]);
}

void GetTileMode(ScriptObject* self, ScriptObject*, RValue* result, int32_t, RValue** args)
{
    const NineSliceBlock& block = BlockOf(self);
    const int64_t index = IndexOf(args, 0);
    if (index == ARRAY_INDEX_WHOLE) {
        // The array is new and holds copies, so editing it changes nothing until a script assigns
        // it back.
        RefArray* array = SetResultNewArray(*result);
        for (int32_t mode : block.tileModes) {
            RValue v;
            InitReal(v, mode);
            array->Push(&v);
        }
        return;
    }
    if (BadModeIndex(index)) return;
    SetResultReal(*result, block.tileModes[index]);
}

void SetTileMode(ScriptObject* self, ScriptObject*, RValue*, int32_t, RValue** args)
{
    NineSliceBlock& block = BlockOf(self);
    const int64_t index = IndexOf(args, 1);
    if (index != ARRAY_INDEX_WHOLE) {
        if (BadModeIndex(index)) return;
        block.tileModes[index] = RValueToInt32(args[0]);
        return;
    }
    const RValue* value = args[0];
    // A value that is not an array is ignored without an error.
    if (KindOf(*value) != VALUE_ARRAY || value->pObj == nullptr) return;
    const auto* array = static_cast<const RefArray*>(value->pObj);
    if (array->length > 0 && array->items == nullptr) {
        RaiseRuntimeError("Invalid array passed to tilemode property");
        return;
    }
    // Tested before the first write, so a short array leaves all five modes as they were. Elements
    // past the fifth are ignored.
    if (array->length < MODE_COUNT) {
        RaiseRuntimeError("Array passed to tilemode property is too small - should have %d elements", MODE_COUNT);
        return;
    }
    for (int32_t i = 0; i < MODE_COUNT; ++i) {
        // Modes are corrected one by one: 0, 1, 7, 2, 4 is stored as 0, 1, 0, 2, 4.
        int32_t mode = RValueToInt32(&array->items[i]);
        if (mode < 0 || mode > 4) {
            MainConsole->Output("Invalid mode (%d) passed to tilemode property in nineslice, defaulting to stretch mode\n",
                                mode);
            mode = 0;
        }
        block.tileModes[i] = mode;
    }
}

// The property table holds untyped pointers, so the compiler cannot check an accessor's signature
// there; accessors must keep the five parameters they share.
template <typename F>
void* Fn(F f)
{
    return reinterpret_cast<void*>(f);
}

void Unlink(NineSlice* slice)
{
    if (slice->sprite < 0) return;
    auto it = g_SpriteSlices.find(slice->sprite);
    // The entry may belong to another struct by now, and that one must stay linked.
    if (it != g_SpriteSlices.end() && it->second == slice) g_SpriteSlices.erase(it);
}

} // namespace

NineSlice::NineSlice()
{
    objectKind = OBJECT_KIND_NINESLICE;
    className = "NineSlice";
    RegisterNewObject(this);
    const StructTypeProperty properties[] = {
        {"left", Fn(GetBorder<&NineSliceBlock::left>), Fn(SetBorder<&NineSliceBlock::left>)},
        {"top", Fn(GetBorder<&NineSliceBlock::top>), Fn(SetBorder<&NineSliceBlock::top>)},
        {"right", Fn(GetBorder<&NineSliceBlock::right>), Fn(SetBorder<&NineSliceBlock::right>)},
        {"bottom", Fn(GetBorder<&NineSliceBlock::bottom>), Fn(SetBorder<&NineSliceBlock::bottom>)},
        {"enabled", Fn(GetEnabled), Fn(SetEnabled)},
        {"tilemode", Fn(GetTileMode), Fn(SetTileMode)},
    };
    // The last argument must equal the number of table rows.
    InitStructType(this, &g_NineSlicePrototype, "NineSlice", "NineSlicePrototype", properties, 6);
}

void NineSlice::Free(bool deferred)
{
    PreFree();
    ThreadFree(deferred, nullptr);
}

void NineSlice::ThreadFree(bool deferred, GCDecrefList* decrefList)
{
    // Must precede the delete, or the map would keep a dangling pointer for
    // NineSlice_EnumerateAttached to hand out.
    Unlink(this);
    FreeProperties(deferred, decrefList);
    delete this;
}

NineSliceBlock& NineSlice::Block()
{
    CSprite* attached = AttachedSprite(*this);
    if (attached == nullptr) return own;
    // Refreshing the own copy on access leaves the struct values to fall back on once the sprite
    // is gone.
    own = attached->nineslice;
    return attached->nineslice;
}

NineSlice* NineSlice_Find(int32_t spriteIndex)
{
    auto it = g_SpriteSlices.find(spriteIndex);
    if (it == g_SpriteSlices.end()) return nullptr;
    if (AttachedSprite(*it->second) == nullptr) {
        // The struct is marked detached through the iterator, so this has to happen before the
        // erase invalidates it.
        it->second->sprite = -1;
        g_SpriteSlices.erase(it);
        return nullptr;
    }
    return it->second;
}

NineSlice* NineSlice_ForSprite(int32_t spriteIndex)
{
    CSprite* sprite = Sprite_Get(spriteIndex);
    if (sprite == nullptr) return nullptr;
    if (NineSlice* found = NineSlice_Find(spriteIndex)) return found;
    auto* slice = new NineSlice();
    // Attaching writes the struct's values over the sprite's, so the new struct first takes over
    // what the sprite already has.
    if (sprite->has_nineslice) slice->own = sprite->nineslice;
    NineSlice_Attach(spriteIndex, slice);
    return slice;
}

void NineSlice_Attach(int32_t spriteIndex, NineSlice* slice)
{
    CSprite* sprite = Sprite_Get(spriteIndex);
    if (sprite == nullptr) return;
    // Copied by value because Block() may refer to this very sprite's block, which the detach
    // below resets.
    const NineSliceBlock values = slice->Block();
    NineSlice_Detach(spriteIndex);
    sprite->nineslice = values;
    sprite->has_nineslice = true;
    // A struct still standing for another sprite only lends its values: attaching sprite 3's
    // struct to sprite 5 copies the numbers, and the struct keeps acting on sprite 3.
    if (slice->sprite >= 0 && AttachedSprite(*slice) != nullptr) return;
    Unlink(slice);
    slice->sprite = spriteIndex;
    slice->record = sprite;
    g_SpriteSlices[spriteIndex] = slice;
}

void NineSlice_Detach(int32_t spriteIndex)
{
    if (NineSlice* old = NineSlice_Find(spriteIndex)) {
        // Saved before the sprite's block is reset below; the lookup also needs has_nineslice
        // still set, or it would treat the link as stale.
        old->own = old->Block();
        old->sprite = -1;
        g_SpriteSlices.erase(spriteIndex);
    }
    if (CSprite* sprite = Sprite_Get(spriteIndex)) {
        sprite->has_nineslice = false;
        sprite->nineslice = NineSliceBlock{};
    }
}

void NineSlice_EnumerateAttached(void (*add)(ScriptObject* object))
{
    // The callback must not attach, detach or free structs, since changing the map would upset
    // this loop.
    for (const auto& [index, slice] : g_SpriteSlices) add(slice);
}
