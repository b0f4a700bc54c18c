// Feeds arbitrary bytes to what a game does with a buffer it loaded from a
// file: inflating it, decoding it as base64 text and reading typed values
// from it (the value types chosen by the bytes themselves). None of it may
// crash or read outside the buffer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "data/buffer.h"
#include "fuzz_guard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > INT32_MAX) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    IBuffer loaded(bytes.data(), int32_t(size), buffer_fixed, 1, false);
    loaded.usedSize = int32_t(size);
    FuzzGuarded([&] {
        int32_t inflatedSize = 0;
        MemoryManager::Free(loaded.Decompress(&inflatedSize));
        const std::string text(bytes.begin(), bytes.end());
        IBuffer decoded(16, buffer_grow, 1);
        decoded.FromBase64(text.c_str(), 0, -1);
        for (size_t i = 0; i < size && loaded.position < loaded.size; ++i) {
            RValue value;
            InitReal(value, 0);
            loaded.Read(1 + bytes[i] % 13, &value);
            FreeRValue(&value);
        }
    });
    return 0;
}
