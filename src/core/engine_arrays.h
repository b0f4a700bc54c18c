// The engine's growable arrays. Storage comes from the memory manager and
// is resized in place with MemoryManager::Realloc, so new entries arrive
// zeroed; arrays grow to exactly the length asked for.
//
// cARRAY_MEMORY<T>     plain values with a 32-bit length. For char* the
//                      strings the manager owns are released when the length
//                      is set to 0 (text that points into the loaded game
//                      data is only forgotten).
// cArray<T>            pointers that the array only refers to; FreeElement
//                      clears an entry.
// cARRAY_STRUCTURE<T>  pointers the array owns: FreeElement deletes the
//                      element; Clear and destruction free every element.
// SlotArray<T>         pointer table that reuses null slots, so indices
//                      handed out stay stable.
//
// A failed resize leaves an array as it was (the memory manager reports the
// failure). Indices outside an array are ignored by Set and read as zero or
// null by Get.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/memory_manager.h"

template <typename T>
class cARRAY_MEMORY {
    static_assert(std::is_trivially_copyable_v<T>, "cARRAY_MEMORY holds plain values");

public:
    cARRAY_MEMORY() = default;
    ~cARRAY_MEMORY() { setLength(0); }
    cARRAY_MEMORY(const cARRAY_MEMORY&) = delete;
    cARRAY_MEMORY& operator=(const cARRAY_MEMORY&) = delete;

    void setLength(int32_t n) {
        if (n <= 0) {
            if (items != nullptr) {
                if constexpr (std::is_same_v<T, char*>)
                    for (int32_t i = 0; i < length; ++i) FreeAt(i);
                MemoryManager::Free(items);
            }
            items = nullptr;
            length = 0;
            return;
        }
        if (n == length) return;
        T* resized = static_cast<T*>(MemoryManager::Realloc(items, static_cast<uint64_t>(n) * sizeof(T)));
        if (resized == nullptr) return;
        items = resized;
        length = n;
    }

    // Grows by one and stores value at index (0..length), moving the later
    // entries up.
    void InsertAt(int32_t index, T value) {
        if (index < 0 || index > length) return;
        const int32_t old = length;
        setLength(old + 1);
        if (length != old + 1) return;
        for (int32_t i = old; i > index; --i) items[i] = items[i - 1];
        items[index] = value;
    }

    T Get(int32_t index) const { return (index >= 0 && index < length) ? items[index] : T{}; }
    void Set(int32_t index, T value) {
        if (index >= 0 && index < length) items[index] = value;
    }

    // Releases the string at index when the manager owns it; clears the entry.
    void FreeAt(int32_t index)
        requires std::is_same_v<T, char*>
    {
        if (index < 0 || index >= length) return;
        if (items[index] != nullptr && MemoryManager::IsAllocated(items[index])) MemoryManager::Free(items[index]);
        items[index] = nullptr;
    }

    int32_t length = 0;
    T* items = nullptr;
};

template <typename T>
class cArray {
public:
    cArray() = default;
    virtual ~cArray() { Release(); }
    cArray(const cArray&) = delete;
    cArray& operator=(const cArray&) = delete;

    // Clears the entry; false when index is past the end.
    virtual bool FreeElement(uint64_t index) {
        if (index >= count || items == nullptr) return false;
        items[index] = nullptr;
        return true;
    }

    // Shrinking calls FreeElement for every dropped index in ascending
    // order first; growing adds null entries.
    void setLength(uint64_t n) {
        if (n == count) return;
        for (uint64_t i = n; i < count; ++i) FreeElement(i);
        if (n == 0) {
            Release();
            return;
        }
        T** resized = static_cast<T**>(MemoryManager::Realloc(items, n * sizeof(T*)));
        if (resized == nullptr) return;
        items = resized;
        for (uint64_t i = count; i < n; ++i) items[i] = nullptr;
        count = n;
    }

    // Grows by one and stores element at index (0..count), moving the later
    // entries up.
    void InsertAt(uint64_t index, T* element) {
        if (index > count) return;
        const uint64_t old = count;
        setLength(old + 1);
        if (count != old + 1) return;
        for (uint64_t i = old; i > index; --i) items[i] = items[i - 1];
        items[index] = element;
    }

    T* Get(uint64_t index) const { return index < count ? items[index] : nullptr; }
    void Set(uint64_t index, T* element) {
        if (index < count) items[index] = element;
    }

    uint64_t count = 0;
    T** items = nullptr;

protected:
    void Release() {
        MemoryManager::Free(items);
        items = nullptr;
        count = 0;
    }
};

template <typename T>
class cARRAY_STRUCTURE : public cArray<T> {
public:
    cARRAY_STRUCTURE() = default;
    ~cARRAY_STRUCTURE() override { Clear(); }

    // Deletes the element and clears the entry.
    bool FreeElement(uint64_t index) override {
        if (index >= this->count || this->items == nullptr) return false;
        delete this->items[index];
        this->items[index] = nullptr;
        return true;
    }

    // Frees every element in ascending order and releases the storage.
    void Clear() {
        if (this->count == 0) return;
        for (uint64_t i = 0; i < this->count; ++i) FreeElement(i);
        this->Release();
    }
};

template <typename T>
class SlotArray {
public:
    static constexpr int32_t kGrowStep = 8;

    SlotArray() = default;
    ~SlotArray() { SetCapacity(0); }
    SlotArray(const SlotArray&) = delete;
    SlotArray& operator=(const SlotArray&) = delete;

    void SetCapacity(int32_t n) {
        if (n == capacity) return;
        if (n <= 0) {
            MemoryManager::Free(items);
            items = nullptr;
            capacity = count = 0;
            return;
        }
        T** resized = static_cast<T**>(MemoryManager::Realloc(items, static_cast<uint64_t>(n) * sizeof(T*)));
        if (resized == nullptr) return;
        items = resized;
        for (int32_t i = capacity; i < n; ++i) items[i] = nullptr;
        capacity = n;
        if (count > n) count = n;
    }

    // Stores the pointer in the first null slot below count, else at count
    // (growing by the grow step when full). Returns the index, or -1 when
    // the table could not grow.
    int32_t Add(T* element) {
        int32_t index = 0;
        while (index < count && items[index] != nullptr) ++index;
        if (index == capacity) {
            SetCapacity(capacity + growStep);
            if (index >= capacity) return -1;
        }
        items[index] = element;
        if (index + 1 > count) count = index + 1;
        return index;
    }

    T* Get(int32_t index) const { return (index >= 0 && index < count) ? items[index] : nullptr; }
    // Storing null frees the slot for the next Add.
    void Set(int32_t index, T* element) {
        if (index >= 0 && index < count) items[index] = element;
    }

    int32_t capacity = 0;
    int32_t count = 0;
    int32_t growStep = kGrowStep;
    T** items = nullptr;
};
