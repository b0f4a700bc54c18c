// The PNG writer: the file it writes into the save area holds the given
// pixels (read back with libpng); an empty image is refused.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/load_save.h"
#include "render/png_write.h"

namespace {

TEST(PngWrite, FilesHoldTheirPixels)
{
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/zk_png_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    LoadSave_SetSandboxDisabled(true);
    const std::string file = (dir / "sub" / "shot.png").string();
    const std::vector<uint8_t> pixels = {255, 0, 0, 255, 0, 255, 0, 128};
    ASSERT_TRUE(write_png_file(file.c_str(), pixels.data(), 2, 1));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, file.c_str()), 0) << image.message;
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 1u);
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr), 0) << image.message;
    EXPECT_EQ(back, pixels);

    EXPECT_FALSE(write_png_file(file.c_str(), pixels.data(), 0, 1));
    LoadSave_SetSandboxDisabled(false);
    fs::remove_all(dir);
}

} // namespace
