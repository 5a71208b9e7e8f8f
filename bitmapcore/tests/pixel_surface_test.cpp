// The surface's headers and the BMP file it saves, byte for byte.
#include "bitmapcore/pixel_surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "bitmapcore/pixel_layout.h"
#include "tests/support/scratch_folder.h"

namespace halvorn::gfx {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Surface : public testing::Test {
 protected:
  void SetUp() override {
    display_ = OpenScreenContext(u"DISPLAY");
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(ReleaseGraphicsObject(display_));
    EXPECT_EQ(LiveGraphicsObjects(), 0u);
  }
  static void Release(const PixelSurface& surface) {
    EXPECT_TRUE(ReleaseGraphicsObject(surface.Context));
    if (surface.Bitmap != nullptr) {
      EXPECT_TRUE(ReleaseGraphicsObject(surface.Bitmap));
    }
  }
  std::vector<uint8_t> Save(const PixelSurface& surface) {
    WriteBmpFile(surface, (dir_ / "out.bmp").u16string());
    return ReadFile(dir_ / "out.bmp");
  }

  const testing_support::ScratchFolder scratch_{"halvorn-surface"};
  const fs::path& dir_ = scratch_.path();
  ContextHandle display_ = nullptr;
};

TEST_F(Surface, FourByTwoFileIsExact) {
  const PixelSurface surface = CreatePixelSurface(display_, 4, 2);
  ASSERT_NE(surface.Pixels, nullptr);
  const std::vector<uint8_t> expected = {
      0x42, 0x4D, 0x4E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00,  // file header
      0x28, 0x00, 0x00, 0x00,  // header size 40
      0x04, 0x00, 0x00, 0x00,  // width 4
      0x02, 0x00, 0x00, 0x00,  // height 2, bottom-up
      0x01, 0x00,              // planes
      0x18, 0x00,              // 24 bits per pixel
      0x00, 0x00, 0x00, 0x00,  // uncompressed
      0x18, 0x00, 0x00, 0x00,  // image size 24
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // resolution, colours used, important colours
  };
  std::vector<uint8_t> file = Save(surface);
  ASSERT_EQ(file.size(), 78u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 54), expected);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.end()), std::vector<uint8_t>(24, 0));
  Release(surface);
}

TEST_F(Surface, RowsArePaddedToTheStrideAndWrittenAsTheyLie) {
  struct Case {
    int32_t width, height;
    uint32_t stride, imageSize, fileSize;
  };
  const Case cases[] = {{1, 1, 4, 4, 58}, {2, 1, 8, 8, 62}, {3, 2, 12, 24, 78}, {4, 1, 12, 12, 66},
                        {5, 3, 16, 48, 102}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const PixelSurface surface = CreatePixelSurface(display_, c.width, c.height);
    ASSERT_NE(surface.Pixels, nullptr);
    EXPECT_EQ(RowStride(static_cast<uint64_t>(surface.Info.Width)), c.stride);
    EXPECT_EQ(surface.Info.ImageSize, c.imageSize);
    for (uint32_t i = 0; i < c.imageSize; ++i) surface.Pixels[i] = static_cast<uint8_t>(i + 1);
    const std::vector<uint8_t> file = Save(surface);
    ASSERT_EQ(file.size(), c.fileSize);
    uint32_t sizeField;
    std::memcpy(&sizeField, file.data() + 2, 4);
    EXPECT_EQ(sizeField, c.fileSize);
    EXPECT_EQ(0, std::memcmp(file.data() + 54, surface.Pixels, c.imageSize));
    Release(surface);
  }
}

TEST_F(Surface, UnusableSizesGiveNoPixelsAndNoFile) {
  struct Case {
    int32_t width, height;
  };
  // The last two would need file sizes beyond the 32-bit size fields.
  const Case cases[] = {{0, 5}, {5, 0}, {-1, 5}, {5, -1}, {INT32_MIN, INT32_MIN}, {65536, 65536}, {INT32_MAX, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const PixelSurface surface = CreatePixelSurface(display_, c.width, c.height);
    EXPECT_EQ(surface.Pixels, nullptr);
    EXPECT_EQ(surface.Bitmap, nullptr);
    WriteBmpFile(surface, (dir_ / "none.bmp").u16string());
    EXPECT_FALSE(fs::exists(dir_ / "none.bmp"));
    Release(surface);
  }
}

TEST_F(Surface, WriteReplacesAnExistingFileAndSkipsAnUnopenablePath) {
  std::ofstream(dir_ / "out.bmp") << std::string(1000, 'x');
  const PixelSurface surface = CreatePixelSurface(display_, 1, 1);
  EXPECT_EQ(Save(surface).size(), 58u);
  WriteBmpFile(surface, (dir_ / "missing-folder" / "out.bmp").u16string());
  EXPECT_FALSE(fs::exists(dir_ / "missing-folder"));
  Release(surface);
}

}  // namespace
}  // namespace halvorn::gfx
