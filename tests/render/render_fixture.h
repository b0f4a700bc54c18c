// One window and device for the whole test binary, and a frame reset to a
// known state before each drawing test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/d3d_texture.h"

constexpr int32_t kScreenWidth = 64;
constexpr int32_t kScreenHeight = 48;

struct ColourVertex {
    float x, y, z;
    uint32_t colour;
};

struct TexVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

// True once the window and device exist (opened on first call).
bool RenderTest_HasDevice();

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A pixel of a texture (the screen target by default) as 0xAABBGGRR.
uint32_t PixelAt(int32_t x, int32_t y, D3DTexture* texture = nullptr);
// Two triangles of format 24 covering the rectangle, drawn with the texture.
void QueueQuad(float x1, float y1, float x2, float y2, uint32_t colour, D3DTexture* texture = nullptr);
// Channels within a tolerance, for blended results.
::testing::AssertionResult NearColour(uint32_t actual, uint32_t expected, int tolerance = 2);
