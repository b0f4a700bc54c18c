// Feeds arbitrary bytes to the reader of the value records that game saves
// hold (numbers, texts, nested arrays, 64-bit values): record after record
// is read until the bytes run out, never crashing, nesting without bound or
// reading outside them. The arrays read belong to the collector, as in a
// game, which collects after each input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/buffer.h"
#include "fuzz_guard.h"
#include "value/value_serialise.h"
#include "vm/gc_collector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool collecting = [] {
        GCSetEnabled(true);
        return true;
    }();
    (void)collecting;
    if (size > INT32_MAX) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    IBuffer save(bytes.data(), int32_t(size), buffer_fixed, 1, false);
    save.usedSize = int32_t(size);
    FuzzGuarded([&] {
        for (int records = 0; records < 256 && save.BytesLeft() > 0; ++records) {
            RValue value;
            InitUndefined(value);
            DeserialiseRValue(&value, &save);
            FreeRValue(&value);
        }
    });
    GCCollectAll();
    return 0;
}
