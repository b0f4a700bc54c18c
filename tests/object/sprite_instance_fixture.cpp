/*
 * Implements the sprite part of the test fixture: services are installed once the base is set up,
 * sprites are parsed out of the built game image, and the global sprite state is cleared again
 * after the base has been torn down.
 */
#include "sprite_instance_fixture.h"

#include "asset/collision_options.h"
#include "asset/sprite_table.h"
#include "object/instance.h"
#include "object/sprite_services.h"

void SpriteInstanceTest::SetUp()
{
    ObjectGameTest::SetUp();
    SpriteServices_Install();
}

void SpriteInstanceTest::TearDown()
{
    ObjectGameTest::TearDown();
    Sprite_ResetTable();
    // This switch is global, so a test that turns it on would otherwise change the boxes in later
    // tests.
    UseIntegerBBox = false;
}

void SpriteInstanceTest::LoadWithSprites(GameBuilder& builder)
{
    LoadOrFail(builder);
    const BuiltChunk sprites = GameImage_FindChunk(m_image, "SPRT");
    ASSERT_NE(sprites.payload, 0u);
    SpriteDataSource source{m_image.data(), static_cast<uint32_t>(m_image.size()), builder.header.major >= 2};
    std::string error;
    ASSERT_TRUE(SPRT_Load(source, sprites.payload, sprites.length, &error)) << error;
}

SpriteDesc SpriteInstanceTest::MakeSprite(const std::string& name, int32_t w, int32_t h, int32_t xorigin,
                                          int32_t yorigin, std::vector<std::string> rows)
{
    SpriteDesc s;
    s.name = name;
    s.width = w;
    s.height = h;
    s.xorigin = xorigin;
    s.yorigin = yorigin;
    // Box edges are inclusive: a sprite 5 wide has its right edge at 4.
    s.bboxRight = w - 1;
    s.bboxBottom = h - 1;
    s.maskKind = rows.empty() ? 0 : 1;
    if (!rows.empty())
        s.masks.push_back(std::move(rows));
    return s;
}

CInstance* SpriteInstanceTest::Place(int32_t sprite, float x, float y)
{
    CInstance* i = Spawn(-1, x, y);
    i->SetSpriteIndex(sprite);
    return i;
}
