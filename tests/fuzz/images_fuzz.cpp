// Feeds arbitrary bytes to the image decoders: the PNG, JPEG and GIF files a
// game adds as sprites from its included files, and the texture pages of a
// game file (PNG and the engine's own plain and packed page formats), each
// page then halved as a scaled texture is. Every decoder looks at the same
// bytes and refuses what it cannot read; none may crash, read or write
// outside its buffers or keep memory.
#include <cstddef>
#include <cstdint>

#include "core/memory_manager.h"
#include "fuzz_guard.h"
#include "render/image_decode.h"
#include "render/png_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int32_t width = 0, height = 0;
    ReadPNGHeader(data, size, &width, &height);
    g_TextureScale = 4;
    if (uint8_t* page = LoadPNGImage(data, size, &width, &height)) HalveByTextureScale(page, &width, &height);
    FreePNGImage();
    if (uint8_t* page = DecodeQOI(data, size, &width, &height)) {
        HalveByTextureScale(page, &width, &height);
        MemoryManager::Free(page);
    }
    FuzzGuarded([&] { MemoryManager::Free(ReadJPEG(data, size, &width, &height)); });
    MemoryManager::Free(ReadGIF(data, size, &width, &height));
    return 0;
}
