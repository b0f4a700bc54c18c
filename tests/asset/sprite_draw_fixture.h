// Sprites on the offscreen device: a page texture of coloured columns and a
// hand-built SPRT chunk whose frames are regions of that page, loaded into
// the sprite table. Pixels read back as 0xAABBGGRR.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "font_fixture.h"
#include "render/d3d_functions.h"
#include "render/render_state_manager.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "render_fixture.h"

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;
constexpr uint32_t kYellow = 0xFF00FFFFu, kCyan = 0xFFFFFF00u, kBlack = 0xFF000000u;

// One frame: its rectangle on the page and where it lies inside the frame.
struct PageFrame {
    int16_t x, y, w, h;
    int16_t xOffset = 0, yOffset = 0;
    int16_t texture = -1; // -1: the fixture's page
};

class SpriteDrawDevice : public DeviceTest {
protected:
    // Point sampling: frames sit side by side on the page, and scaled
    // frames must not pick up their neighbours' colours at the edges.
    void SetUp() override
    {
        DeviceTest::SetUp();
        RenderStateManager::SetSamplerState(0, 0, 0);
        RenderStateManager::SetSamplerState(0, 1, 0);
    }
    void TearDown() override
    {
        DeviceTest::TearDown();
        Sprite_ResetTable();
        GR_Texture_FreeAll();
    }

    // A page of `width` x `height` whose pixel colour comes from `colourAt`.
    template <typename F>
    int32_t MakePage(int32_t width, int32_t height, F colourAt)
    {
        std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t c = colourAt(x, y);
                std::memcpy(&rgba[(static_cast<size_t>(y) * width + x) * 4], &c, 4);
            }
        page = GR_Texture_Create(width, height, rgba.data(), rgba.size());
        return page;
    }

    // Loads one sprite of the given frame size and frames (entry offset 0
    // for a frame whose w is 0) as sprite 0 and returns it.
    CSprite* LoadSprite(const std::string& name, int32_t width, int32_t height, const std::vector<PageFrame>& frames)
    {
        std::vector<uint32_t> entries;
        for (const PageFrame& f : frames) {
            if (f.w == 0) {
                entries.push_back(0);
                continue;
            }
            image.Align4();
            entries.push_back(image.Pos());
            const int16_t texture = f.texture >= 0 ? f.texture : static_cast<int16_t>(page);
            for (int16_t v : {f.x, f.y, f.w, f.h, f.xOffset, f.yOffset, f.w, f.h, static_cast<int16_t>(width),
                              static_cast<int16_t>(height), texture})
                image.I16(v);
        }
        const uint32_t text = image.String(name);
        image.Align4();
        const uint32_t record = image.Pos();
        image.U32(text);
        for (int32_t v : {width, height, 0, width - 1, height - 1, 0, 1, 0, 1, 0, 0, 0, 0}) image.I32(v);
        image.U32(static_cast<uint32_t>(frames.size()));
        for (uint32_t e : entries) image.U32(e);
        image.U32(0);
        const uint32_t payload = image.Pos();
        image.U32(1);
        image.U32(record);
        const SpriteDataSource source{image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), false};
        std::string error;
        EXPECT_TRUE(SPRT_Load(source, payload, image.Pos() - payload, &error)) << error;
        return Sprite_Get(0);
    }

    static void Clear() { GR_D3D_Clear(kBlack, 1.0f, 0, 7); }
    static uint32_t Pixel(int32_t x, int32_t y)
    {
        BatchFlush();
        return PixelAt(x, y);
    }

    FontImage image;
    int32_t page = -1;
};
