// The graphics adapter the device draws on, as far as the OpenGL driver
// tells: the renderer's name, and on an X display (the window's connection
// and screen, given by the caller) through Mesa's renderer query the PCI
// vendor and device ids and the video memory. What the driver does not tell
// stays 0; without a device everything is empty.
#pragma once

#include <cstdint>
#include <string>

struct GpuAdapterInfo {
    std::string description;
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    uint32_t subsystemId = 0;
    uint32_t revision = 0;
    uint64_t dedicatedVideoMemory = 0;   // bytes
    uint64_t dedicatedSystemMemory = 0;  // bytes
    uint64_t sharedSystemMemory = 0;     // bytes
};

GpuAdapterInfo Gpu_GetAdapterInfo(void* x11Display, int32_t x11Screen);
