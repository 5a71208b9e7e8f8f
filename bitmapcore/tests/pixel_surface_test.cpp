// The surface's headers and the BMP file it saves, byte for byte, and a
// surface loaded from a bitmap file against one the picture is copied onto.
#include "bitmapcore/pixel_surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "bitmapcore/owned_graphics.h"
#include "bitmapcore/pixel_layout.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/scratch_folder.h"

namespace halvorn::gfx {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector rather
// than an error, so a missing file shows up in the callers' size checks.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test one screen context and a scratch folder. A test's own surfaces and contexts are
// locals of its body, so they are destroyed before TearDown counts the live objects.
class Surface : public testing::Test {
 protected:
  void SetUp() override {
    display_ = OpenScreenContext(u"DISPLAY");
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    // The display goes first, so that a count of zero means the test left no object behind.
    EXPECT_TRUE(ReleaseGraphicsObject(display_));
    EXPECT_EQ(LiveGraphicsObjects(), 0u);
  }
  // Each call overwrites the same out.bmp and returns a copy of its bytes, so the results of two
  // calls can be compared with each other.
  std::vector<uint8_t> Save(const PixelSurface& surface) {
    WriteBmpFile(surface, (dir_ / "out.bmp").u16string());
    return ReadFile(dir_ / "out.bmp");
  }

  const testing_support::ScratchFolder scratch_{"halvorn-surface"};
  // Must stay declared after scratch_: members are initialised in declaration order, and this one
  // calls scratch_.path().
  const fs::path& dir_ = scratch_.path();
  ContextHandle display_ = nullptr;
};

TEST_F(Surface, FourByTwoFileIsExact) {
  const PixelSurface surface = CreatePixelSurface(display_, 4, 2);
  ASSERT_NE(surface.Pixels, nullptr);
  // A row of 4 pixels is 12 bytes and needs no padding, so 2 rows make 24 bytes (0x18). They start
  // at 54 (0x36), after the 14-byte file header and the 40-byte info header, and end the file at
  // 78 (0x4E).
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
  // A new surface's pixels are all zero.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.end()), std::vector<uint8_t>(24, 0));
}

TEST_F(Surface, RowsArePaddedToTheStrideAndWrittenAsTheyLie) {
  struct Case {
    int32_t width, height;
    uint32_t stride, imageSize, fileSize;
  };
  // For 5x3, a row's 15 bytes are padded to 16, three rows make 48, and the headers' 54 bring the
  // file to 102.
  const Case cases[] = {{1, 1, 4, 4, 58}, {2, 1, 8, 8, 62}, {3, 2, 12, 24, 78}, {4, 1, 12, 12, 66},
                        {5, 3, 16, 48, 102}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const PixelSurface surface = CreatePixelSurface(display_, c.width, c.height);
    ASSERT_NE(surface.Pixels, nullptr);
    EXPECT_EQ(RowStride(static_cast<uint64_t>(surface.Info.Width)), c.stride);
    EXPECT_EQ(surface.Info.ImageSize, c.imageSize);
    // The values run from 1 to at most 48, so no byte is zero and none repeats. A writer that
    // cleared the padding or reordered the rows would fail the comparison below.
    for (uint32_t i = 0; i < c.imageSize; ++i) surface.Pixels[i] = static_cast<uint8_t>(i + 1);
    const std::vector<uint8_t> file = Save(surface);
    ASSERT_EQ(file.size(), c.fileSize);
    uint32_t sizeField;
    // The file size field sits at offset 2, which is not aligned for a 32-bit read, hence the
    // copy.
    std::memcpy(&sizeField, file.data() + 2, 4);
    EXPECT_EQ(sizeField, c.fileSize);
    EXPECT_EQ(0, std::memcmp(file.data() + 54, surface.Pixels, c.imageSize));
  }
}

// At 65536x65536 a row takes 196608 bytes and the array about 12.9 billion. At INT32_MAX x 1 the
// single row takes about 6.4 billion. Both exceed the 4294967295 that a 32-bit field can hold.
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
    EXPECT_EQ(surface.Bitmap(), nullptr);
    WriteBmpFile(surface, (dir_ / "none.bmp").u16string());
    EXPECT_FALSE(fs::exists(dir_ / "none.bmp"));
  }
}

TEST_F(Surface, WriteReplacesAnExistingFileAndSkipsAnUnopenablePath) {
  // Longer than the 58 bytes written next: if the old file were not truncated, its size would stay
  // 1000.
  std::ofstream(dir_ / "out.bmp") << std::string(1000, 'x');
  const PixelSurface surface = CreatePixelSurface(display_, 1, 1);
  EXPECT_EQ(Save(surface).size(), 58u);
  WriteBmpFile(surface, (dir_ / "missing-folder" / "out.bmp").u16string());
  EXPECT_FALSE(fs::exists(dir_ / "missing-folder"));
}

TEST_F(Surface, OwnersReleaseEachObjectOnceWhateverMovedThem) {
  {
    OwnedContext first(CreateMemoryContext(display_));
    OwnedContext second(CreateMemoryContext(display_));
    const ContextHandle kept = second.Get();
    first = std::move(second);  // releases the first context
    EXPECT_EQ(first.Get(), kept);
    EXPECT_EQ(second.Get(), nullptr);
    OwnedContext& same = first;
    // An assignment that released its target before taking the source's object would lose the
    // object here.
    first = std::move(same);
    EXPECT_EQ(first.Get(), kept) << "moved onto itself, it keeps its object";

    PixelSurface moved = CreatePixelSurface(display_, 3, 2);
    // The source must give up its handles, or both destructors would release the same context and
    // bitmap.
    const PixelSurface surface(std::move(moved));
    EXPECT_EQ(moved.Pixels, nullptr) << "the pixels go with their bitmap";
    EXPECT_EQ(moved.Bitmap(), nullptr);
    EXPECT_EQ(moved.Context(), nullptr);
    EXPECT_EQ(Save(surface).size(), 54u + 2 * 12);
    EXPECT_EQ(LiveGraphicsObjects(), 4u) << "the display, one context and the surface's context and bitmap";
  }
  EXPECT_EQ(LiveGraphicsObjects(), 1u) << "the display only";
}

// Bitmap files of the kinds that differ in how their pixels reach the surface:
// read as they lie (padding that is not zero, top-down rows, a pixel array
// not at 54) or converted (palette, run lengths, bit fields, core header).
std::vector<testing_support::Bytes> LoadableFiles() {
  using namespace testing_support::bmp_codes;
  // Fills in the header fields only; each file below adds its own pixels and, where it needs them,
  // a palette or masks.
  const auto file = [](uint32_t headerSize, int32_t width, int32_t height, uint32_t bitCount, uint32_t compression) {
    testing_support::BmpBuilder bmp;
    bmp.headerSize = headerSize;
    bmp.width = width;
    bmp.height = height;
    bmp.bitCount = bitCount;
    bmp.compression = compression;
    return bmp;
  };
  const testing_support::Rows colours = {{0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0},
                                         {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F},
                                         {0xFFFFFF, 0x000000, 0x123456, 0x654321, 0xABCDEF}};
  testing_support::BmpBuilder padded = file(kInfoHeader, 5, 3, 24, kBiRgb);
  // Five pixels take 15 bytes, so each row ends in one padding byte of 0xAB.
  padded.pixels = testing_support::PackRows(24, colours, false, 0xAB);
  testing_support::BmpBuilder topDown = file(kV5Header, 5, -3, 24, kBiRgb);
  // The rows are packed from the top to agree with the header's negative height.
  topDown.pixels = testing_support::PackRows(24, colours, true);
  testing_support::BmpBuilder indexed = file(kInfoHeader, 3, 2, 8, kBiRgb);
  indexed.palette = {0x112233, 0x445566, 0x778899};
  indexed.pixels = testing_support::PackRows(8, {{0, 1, 2}, {2, 2, 1}});
  // Colour 0 is not black, so the pixels no code reaches are not zero.
  testing_support::BmpBuilder runLength = file(kInfoHeader, 4, 2, 4, kBiRle4);
  runLength.palette = {0x00FF00, 0xFF0000};
  // A run of two pixels of colour 1, an end of line, then the end of the bitmap: six of the eight
  // pixels are reached by no code.
  runLength.pixels = {2, 0x11, 0, 0, 0, 1};
  testing_support::BmpBuilder masked = file(kInfoHeader, 2, 2, 16, kBiBitFields);
  // Five bits of red, six of green and five of blue; the pixels below are each channel at its full
  // value, then white.
  masked.masks = {0xF800, 0x07E0, 0x001F};
  masked.pixels = testing_support::PackRows(16, {{0xF800, 0x07E0}, {0x001F, 0xFFFF}});
  testing_support::BmpBuilder core = file(kCoreHeader, 9, 1, 1, kBiRgb);
  core.palette = {0x000000, 0xFFFFFF};
  // Nine one-bit pixels spill into a second byte, so the last pixel is that byte's top bit.
  core.pixels = testing_support::PackRows(1, {{1, 0, 1, 1, 0, 0, 1, 0, 1}});
  return {padded.Build(), topDown.Build(), indexed.Build(), runLength.Build(), masked.Build(), core.Build()};
}

// Takes each file down two routes, loading it straight into a surface and blitting the loaded
// bitmap onto a new one, and expects the same header and saved bytes, row padding included.
TEST_F(Surface, ALoadedSurfaceIsAFreshOneWithThePictureCopiedOnto) {
  const fs::path path = dir_ / "in.bmp";
  for (const testing_support::Bytes& file : LoadableFiles()) {
    SCOPED_TRACE(testing::Message() << "file of " << file.size() << " bytes");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before it is loaded.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
    const PixelSurface loaded = LoadPixelSurface(display_, path.u16string());
    ASSERT_NE(loaded.Pixels, nullptr);

    const BitmapContext picture(OwnedContext(CreateMemoryContext(nullptr)),
                                OwnedBitmap(LoadBitmapFile(path.u16string())));
    BitmapSize size = {0, 0};
    // The height must come back positive for the top-down file too, since CreatePixelSurface gives
    // no pixels for a height of -3.
    ASSERT_TRUE(GetBitmapSize(picture.Bitmap(), size));
    const PixelSurface copied = CreatePixelSurface(display_, size.width, size.height);
    ASSERT_TRUE(BlitRect(copied.Context(), 0, 0, size.width, size.height, picture.Context(), 0, 0, kSourceCopy));

    EXPECT_EQ(std::memcmp(&loaded.Info, &copied.Info, sizeof loaded.Info), 0);
    EXPECT_EQ(Save(loaded), Save(copied));
  }
}

TEST_F(Surface, AFileThatCannotBeLoadedGivesNoPixelsAndNoFile) {
  // These 12 bytes are fewer than the 14 of a bitmap's file header.
  std::ofstream(dir_ / "text.bmp") << "not a bitmap";
  // A path with no file, a file that is not a bitmap, and a folder.
  for (const fs::path& path : {dir_ / "missing.bmp", dir_ / "text.bmp", dir_}) {
    SCOPED_TRACE(path);
    const PixelSurface surface = LoadPixelSurface(display_, path.u16string());
    EXPECT_EQ(surface.Pixels, nullptr);
    EXPECT_EQ(surface.Bitmap(), nullptr);
    WriteBmpFile(surface, (dir_ / "none.bmp").u16string());
    EXPECT_FALSE(fs::exists(dir_ / "none.bmp"));
  }
}

}  // namespace
}  // namespace halvorn::gfx
