/*
 * Keeps the reference counts behind script values and builds the text holders they point to.
 * Retaining a value counts a string or array up and passes arrays and objects to the collector's
 * barrier; releasing counts both down, and a string's holder is freed here at its last reference,
 * an array never is. A holder's spare room is stored nowhere but worked out from its text length,
 * so New and the in-place edits must agree on HolderBlockSize. Concat tries those edits before it
 * pays for a new block.
 */
#include "value/rvalue.h"

#include <bit>
#include <cstring>

#include "core/memory_manager.h"
#include "value/gc_barrier.h"
#include "value/ref_array.h"

int64_t ArrayOwnerToken = 0;

void CopyRValueSlow(RValue* dest, const RValue* src)
{
    dest->ptr = src->ptr;
    RetainRValueSlow(src);
}

void RetainRValueSlow(const RValue* v)
{
    switch (v->kind & KIND_MASK) {
    case VALUE_STRING:
        if (v->pRefString != nullptr) v->pRefString->AddRef();
        break;
    case VALUE_ARRAY: {
        RefArray* array = v->pRefArray;
        if (array != nullptr) {
            array->refCount.fetch_add(1, std::memory_order_relaxed);
            if (array->owner == 0) array->owner = ArrayOwnerToken;
            GCWriteBarrier(GCOwnerTop(), array);
        }
        break;
    }
    case VALUE_OBJECT:
        if (v->pObj != nullptr) GCWriteBarrier(GCOwnerTop(), v->pObj);
        break;
    default:
        break;
    }
}

void FreeRValueSlow(RValue* v)
{
    switch (v->kind & KIND_MASK) {
    case VALUE_STRING:
        if (v->pRefString != nullptr) RefString::Release(v->pRefString);
        v->pRefString = nullptr;
        break;
    case VALUE_ARRAY:
        if (v->pRefArray != nullptr) {
            // The count may reach 0 here without the array being deleted, and the payload pointer
            // stays in place.
            v->pRefArray->refCount.fetch_sub(1, std::memory_order_acq_rel);
            if (v->pRefArray->owner == 0) v->pRefArray->owner = ArrayOwnerToken;
        }
        break;
    case VALUE_PTR:
        if ((v->flags & RVF_OWNED_PTR) != 0 && v->pOwned != nullptr) {
            OwnedPointee* pointee = v->pOwned;
            // Cleared before the delete, so that a destructor that reaches this value again finds
            // nothing left to delete.
            v->pOwned = nullptr;
            delete pointee;
        }
        break;
    default:
        break;
    }
}

namespace {

// The block of a holder whose text has length bytes (and its terminating zero).
size_t HolderBlockSize(size_t length)
{
    const size_t need = sizeof(RefString) + length + 1;
    // A 20-byte text needs 16 + 20 + 1 = 37 bytes and gets a 64-byte block, which leaves 27 spare;
    // a 600-byte text gets exactly 617 and has none.
    return need <= 512 ? std::bit_ceil(need) : need;
}

// Whether length more bytes fit the block of a holder only its caller holds.
bool HasRoomFor(RefString* holder, size_t length)
{
    // Acquire: a reference another thread dropped just now was done reading the text.
    if (holder->text != reinterpret_cast<const char*>(holder + 1) || holder->length < 0 ||
        holder->refCount.load(std::memory_order_acquire) != 1)
        return false;
    const size_t old = static_cast<size_t>(holder->length);
    // Growth stops at the block computed from the current length, so the longer text computes the
    // same block again: 20 bytes can grow to 47 (16 + 47 + 1 = 64), and from there nothing more
    // fits.
    return sizeof(RefString) + old + length + 1 <= HolderBlockSize(old);
}

}  // namespace

RefString* RefString::New(size_t length)
{
    auto* holder = static_cast<RefString*>(MemoryManager::Alloc(HolderBlockSize(length), false));
    char* text = reinterpret_cast<char*>(holder + 1);
    text[length] = '\0';
    holder->text = text;
    holder->refCount.store(1, std::memory_order_relaxed);
    holder->length = static_cast<int32_t>(length);
    return holder;
}

void RefString::Release(RefString* holder)
{
    // The last reference may be dropped on the collector's worker thread while
    // the main thread copies the value elsewhere; the atomic decrement orders both.
    if (holder->refCount.load(std::memory_order_relaxed) == RefString::kLastingCount) return;
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    if (holder->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    const char* text = holder->text;
    // A text is freed by itself only when the holder owns it and it lies in a block of its own;
    // one placed right after the holder goes with the holder.
    if (holder->length >= 0 && text != nullptr && text != reinterpret_cast<const char*>(holder + 1))
        MemoryManager::Free(const_cast<char*>(text));
    MemoryManager::Free(holder);
}

bool RefString::AppendInPlace(RefString* holder, const char* more, size_t length)
{
    if (!HasRoomFor(holder, length)) return false;
    char* text = reinterpret_cast<char*>(holder + 1);
    const size_t old = static_cast<size_t>(holder->length);
    std::memcpy(text + old, more, length);
    text[old + length] = '\0';
    holder->length = static_cast<int32_t>(old + length);
    return true;
}

bool RefString::PrependInPlace(RefString* holder, const char* more, size_t length)
{
    if (!HasRoomFor(holder, length)) return false;
    char* text = reinterpret_cast<char*>(holder + 1);
    const size_t old = static_cast<size_t>(holder->length);
    // The ranges can overlap, hence memmove, and the extra byte takes the terminator along.
    // Putting "ab" before "cd" moves 3 bytes to offset 2, then fills offsets 0 and 1.
    std::memmove(text + length, text, old + 1);
    std::memcpy(text, more, length);
    holder->length = static_cast<int32_t>(old + length);
    return true;
}

RefString* RefString::MoveLower(RefString* holder)
{
    // Acquire, as for appending in place: a reference the collector's worker
    // dropped just now was done reading the text. A count of 1 is the
    // caller's alone; no other thread can take another through it.
    if (holder->text != reinterpret_cast<const char*>(holder + 1) || holder->length < 0 ||
        holder->refCount.load(std::memory_order_acquire) != 1)
        return nullptr;
    auto* lower = static_cast<RefString*>(MemoryManager::MoveLower(holder));
    if (lower == nullptr) return nullptr;
    char* text = reinterpret_cast<char*>(lower + 1);
    std::memcpy(text, holder + 1, static_cast<size_t>(holder->length) + 1);
    // The pointer has to be set afresh, as the old one leads into the block being left.
    lower->text = text;
    lower->refCount.store(1, std::memory_order_relaxed);
    lower->length = holder->length;
    return lower;
}

RefString* RefString::Join(const RefString* a, const RefString* b)
{
    const size_t la = a ? a->TextLength() : 0, lb = b ? b->TextLength() : 0;
    RefString* s = New(la + lb);
    if (la != 0) std::memcpy(const_cast<char*>(s->text), a->text, la);
    if (lb != 0) std::memcpy(const_cast<char*>(s->text) + la, b->text, lb);
    return s;
}

RefString* RefString::Concat(RefString* a, RefString* b)
{
    if (a != nullptr && b != nullptr) {
        // Appending is tried first because it copies only b's text, while prepending also shifts
        // all of b's. If a and b are the same holder, the caller's two references make its count
        // at least 2, so both edits refuse and Join reads the text undisturbed.
        if (b->text != nullptr && AppendInPlace(a, b->text, b->TextLength())) {
            Release(b);
            return a;
        }
        if (a->text != nullptr && PrependInPlace(b, a->text, a->TextLength())) {
            Release(a);
            return b;
        }
    }
    RefString* s = Join(a, b);
    if (a != nullptr) Release(a);
    if (b != nullptr) Release(b);
    return s;
}

RefString* RefString::Copy(const char* text, size_t length)
{
    RefString* holder = New(length);
    if (length != 0) std::memcpy(const_cast<char*>(holder->text), text, length);
    return holder;
}

RefString* RefString::NewTextless()
{
    auto* holder = static_cast<RefString*>(MemoryManager::Alloc(sizeof(RefString), false));
    holder->text = nullptr;
    holder->refCount.store(1, std::memory_order_relaxed);
    holder->length = 0;
    return holder;
}

static RefString* NewHolder(const char* text)
{
    return text == nullptr ? RefString::NewTextless() : RefString::Copy(text, std::strlen(text));
}

void SetStringRValue(RValue* v, const char* text)
{
    // The old value is released before the new text is read, so text must not point into the
    // string v holds.
    FreeRValue(v);
    v->flags = 0;
    v->pRefString = NewHolder(text);
    v->kind = VALUE_STRING;
}

void CreateStringRValue(RValue* v, const char* text)
{
    // Neither an old payload nor the flags are touched: v must hold nothing counted, and its flags
    // are the caller's to set.
    v->pRefString = NewHolder(text);
    v->kind = VALUE_STRING;
}

const char* GetStringOrEmpty(const RValue* v)
{
    if ((v->kind & KIND_MASK) != VALUE_STRING || v->pRefString == nullptr) return "";
    return v->pRefString->text;
}
