// BMPImage end to end on real files: each case composes two small pictures and
// compares the saved file with a composition done pixel by pixel here. The
// export is linked in, so the test can also see that no object outlives a call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include "bitmapcore/graphics.h"
#include "bitmapcore/pixel_layout.h"
#include "halvorn/bmp_image.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/resident_memory.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// A picture as rows from the top, one 0xRRGGBB value a pixel.
struct Image {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  // The index is computed in int32 and not range-checked, so x and y must lie inside the picture.
  uint32_t& At(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y * width + x)]; }
  bool operator==(const Image&) const = default;
};

Image Filled(int32_t width, int32_t height, uint32_t colour) {
  return {width, height, std::vector<uint32_t>(static_cast<size_t>(width * height), colour)};
}

// A fixed seed gives the same picture on every run. The mask clears the top byte, which a 24-bit
// file has no room for.
Image Random(int32_t width, int32_t height, uint32_t seed) {
  std::mt19937 random(seed);
  Image image = Filled(width, height, 0);
  for (auto& pixel : image.pixels) pixel = random() & 0xFFFFFF;
  return image;
}

// The image as the library writes a 24-bit BMP file.
std::vector<uint8_t> FileOf(const Image& image) {
  halvorn::testing_support::Rows rows(static_cast<size_t>(image.height));
  for (size_t y = 0; y < rows.size(); ++y) {
    const auto start = image.pixels.begin() + static_cast<ptrdiff_t>(y * static_cast<size_t>(image.width));
    rows[y].assign(start, start + image.width);
  }
  return halvorn::testing_support::Bmp24File(image.width, image.height, halvorn::testing_support::PackRows(24, rows));
}

// The temporary stream closes at the end of the statement, so the file is complete before the
// export opens it.
void WriteBmp(const fs::path& path, const Image& image) {
  const std::vector<uint8_t> bytes = FileOf(image);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened yields an empty vector, which then fails a comparison with any
// expected picture.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The reference result: base is taken by value, so the caller's picture stays unchanged and can be
// used for further cases.
Image Compose(Image base, const Image& overlay, int32_t x, int32_t y, int32_t mode) {
  for (int32_t row = 0; row < overlay.height; ++row) {
    for (int32_t column = 0; column < overlay.width; ++column) {
      // Widened to 64 bits because x or y may be INT32_MAX, where adding a column or row would
      // overflow. With x = -2, overlay column 2 is the first to land, at base column 0.
      const int64_t tx = int64_t{x} + column, ty = int64_t{y} + row;
      if (tx < 0 || ty < 0 || tx >= base.width || ty >= base.height) continue;
      const uint32_t source = overlay.pixels[static_cast<size_t>(row * overlay.width + column)];
      uint32_t& target = base.At(static_cast<int32_t>(tx), static_cast<int32_t>(ty));
      // One AND on the packed value covers all three colour channels, as no bits carry between
      // them.
      target = mode == 1 ? target & source : source;
    }
  }
  return base;
}

class BmpImageExport : public testing::Test {
 protected:
  // Runs after each test body, even one cut short by a failed assertion, so a leaked object is
  // reported against the test that left it.
  void TearDown() override {
    EXPECT_EQ(halvorn::gfx::LiveGraphicsObjects(), 0u) << "every object is released on every path";
  }

  // Saving under a name already used replaces that file, which lets one test run many cases
  // through the same two inputs.
  fs::path Save(const std::string& name, const Image& image) {
    WriteBmp(dir_ / name, image);
    return dir_ / name;
  }
  // The temporary UTF-16 strings live until the whole call expression ends, so the pointers stay
  // valid while the export runs.
  static int32_t Run(const fs::path& base, const fs::path& overlay, int32_t x, int32_t y, int32_t mode,
                     const fs::path& out) {
    return BMPImage(base.u16string().c_str(), overlay.u16string().c_str(), x, y, mode, out.u16string().c_str());
  }
  // Compares whole files, so headers, row order and padding must match as well as the pixels. The
  // trace names the failing case, since many share these lines.
  void ExpectComposes(const Image& base, const Image& overlay, int32_t x, int32_t y, int32_t mode) {
    SCOPED_TRACE(testing::Message() << "overlay " << overlay.width << "x" << overlay.height << " at (" << x << ","
                                    << y << ") mode " << mode);
    const fs::path out = dir_ / "out.bmp";
    ASSERT_EQ(Run(Save("base.bmp", base), Save("overlay.bmp", overlay), x, y, mode, out), 999);
    EXPECT_EQ(ReadBytes(out), FileOf(Compose(base, overlay, x, y, mode)));
  }

  // Must stay declared before dir_, which is a reference obtained from it during construction;
  // members are initialised in declaration order.
  const halvorn::testing_support::ScratchFolder scratch_{"halvorn-compose"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(BmpImageExport, AndWithWhiteKeepsTheBaseAndWithBlackCutsARectangle) {
  const Image base = Random(7, 5, 1);
  ExpectComposes(base, Filled(3, 2, 0xFFFFFF), 2, 1, 1);
  ExpectComposes(base, Filled(3, 2, 0x000000), 2, 1, 1);
  // Only a 2x2 part lands, on columns 5 and 6 and rows 3 and 4 of the 7x5 base, so the AND is also
  // tested with clipping.
  ExpectComposes(base, Filled(4, 4, 0x000000), 5, 3, 1);
  ExpectComposes(base, Random(3, 3, 2), 1, 1, 1);
}

TEST_F(BmpImageExport, EveryOtherModeCopies) {
  // Only mode 1 selects AND; its neighbours and the int32 extremes must all fall back to copying.
  for (const int32_t mode : {0, 2, -1, INT32_MIN, INT32_MAX}) {
    ExpectComposes(Random(6, 4, 3), Random(3, 2, 4), 1, 1, mode);
  }
}

TEST_F(BmpImageExport, OverlayIsClippedToTheBase) {
  const Image base = Random(5, 3, 5);  // rows of 15 pixel bytes, stored in 16
  struct Case {
    int32_t width, height, x, y;
  };
  // Offsets shift which overlay pixels are used, not just where they land: at (-2, -2) the 3x3
  // overlay's pixel (2, 2) reaches base (0, 0), while at (4, 2) its pixel (0, 0) reaches the last
  // base pixel.
  const Case cases[] = {
      {9, 8, 0, 0},                 // larger than the base: its top-left part shows
      {3, 2, -2, 0},                // leftmost columns cut off
      {3, 2, 0, -1},                // top rows cut off
      {3, 3, -2, -2},               // one corner pixel lands
      {3, 2, 4, 2},                 // bottom-right corner
      {3, 2, 5, 0},                 // x at the base width: nothing lands
      {3, 2, 0, 3},                 // y at the base height: nothing lands
      {3, 2, -3, 0},                // wholly left
      {3, 2, INT32_MAX, INT32_MAX}, // far outside
      {3, 2, INT32_MIN, INT32_MIN},
  };
  for (const Case& c : cases) {
    // Where nothing lands a file is still expected, equal to the base, because both images did
    // load.
    for (const int32_t mode : {0, 1}) ExpectComposes(base, Random(c.width, c.height, 6), c.x, c.y, mode);
  }
}

TEST_F(BmpImageExport, WithoutBothImagesNoFileIsWrittenAndAnOldOneStays) {
  const fs::path base = Save("base.bmp", Random(4, 4, 7));
  const fs::path overlay = Save("overlay.bmp", Random(2, 2, 8));
  std::ofstream(dir_ / "text.bmp") << "not a bitmap";
  std::ofstream(dir_ / "old.bmp") << "previous content";
  const fs::path missing = dir_ / "missing.bmp";
  // Each side fails in turn, once as an absent file and once as a file that is no bitmap; the last
  // pair passes empty paths for both.
  const fs::path pairs[][2] = {{missing, overlay}, {base, missing}, {dir_ / "text.bmp", overlay},
                               {base, dir_ / "text.bmp"}, {"", ""}};
  for (const auto& pair : pairs) {
    // An existing output shows that the file isn't truncated before both images have loaded; the
    // second run shows that none is created.
    EXPECT_EQ(Run(pair[0], pair[1], 0, 0, 0, dir_ / "old.bmp"), 999);
    const std::string previous = "previous content";
    EXPECT_EQ(ReadBytes(dir_ / "old.bmp"), std::vector<uint8_t>(previous.begin(), previous.end()));
    EXPECT_EQ(Run(pair[0], pair[1], 0, 0, 0, dir_ / "new.bmp"), 999);
    EXPECT_FALSE(fs::exists(dir_ / "new.bmp"));
  }
  // Null pointers for all three paths must also end in the fixed result.
  EXPECT_EQ(BMPImage(nullptr, nullptr, 0, 0, 0, nullptr), 999);
}

TEST_F(BmpImageExport, AnUnopenableOutputIsSkipped) {
  const fs::path base = Save("base.bmp", Random(4, 4, 9));
  // The same file serves as base and overlay, so both images load and only opening the output can
  // fail. The result is 999 all the same, and the folder isn't created.
  EXPECT_EQ(Run(base, base, 0, 0, 1, dir_ / "missing-folder" / "out.bmp"), 999);
  EXPECT_FALSE(fs::exists(dir_ / "missing-folder"));
}

// The base is decoded straight into the output surface, so at its peak a call
// holds the output and the decoded overlay, not the base a second time.
TEST_F(BmpImageExport, HoldsTheBaseOnlyAsTheOutput) {
  constexpr int32_t kBaseWidth = 2000, kBaseHeight = 1500, kOverlaySide = 100;
  const fs::path base = Save("base.bmp", Random(kBaseWidth, kBaseHeight, 10));
  const fs::path overlay = Save("overlay.bmp", Random(kOverlaySide, kOverlaySide, 11));
  const fs::path out = dir_ / "out.bmp";
  Run(base, overlay, 10, 10, 1, out);  // what a first call sets up once is not counted
  const auto growth = halvorn::testing_support::PeakResidentGrowth([&] { Run(base, overlay, 10, 10, 1, out); });
  if (!growth) GTEST_SKIP() << "the peak resident memory cannot be measured here";
  // Rows of 6000 and 300 bytes need no padding, so this is 9,000,000 + 30,000 bytes. The limit of
  // about 9.93 million leaves room for small allocations, but a second copy of the base would take
  // about 18 million.
  const double held = static_cast<double>(*halvorn::gfx::PixelArrayBytes(kBaseWidth, kBaseHeight) +
                                          *halvorn::gfx::PixelArrayBytes(kOverlaySide, kOverlaySide));
  EXPECT_LE(static_cast<double>(*growth), 1.1 * held) << "the output surface and the overlay take " << held << " bytes";
}

TEST_F(BmpImageExport, ParallelCallsGiveTheFilesOfSerialCalls) {
  constexpr int kThreads = 8;
  std::vector<fs::path> serial, parallel;
  for (int i = 0; i < kThreads; ++i) {
    // Size and seed differ for each index, so a call that picked up another thread's picture would
    // give a different file.
    const fs::path base = Save("base" + std::to_string(i) + ".bmp", Random(40 + i, 30 + i, static_cast<uint32_t>(i)));
    const fs::path overlay = Save("overlay" + std::to_string(i) + ".bmp", Random(9, 7, static_cast<uint32_t>(100 + i)));
    serial.push_back(dir_ / ("serial" + std::to_string(i) + ".bmp"));
    parallel.push_back(dir_ / ("parallel" + std::to_string(i) + ".bmp"));
    // Index 0 places the overlay at (-4, -3) and is clipped, later ones move right and down, and
    // the mode alternates between copy and AND.
    Run(base, overlay, i * 3 - 4, i * 2 - 3, i % 2, serial.back());
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop changes it while threads run. The path
    // vector is shared by reference, but is complete by now and only read.
    threads.emplace_back([&, i] {
      // Repeating the call makes overlap between threads likely. Each thread overwrites its own
      // output, so the comparison sees the last round's file.
      for (int round = 0; round < 20; ++round) {
        Run(dir_ / ("base" + std::to_string(i) + ".bmp"), dir_ / ("overlay" + std::to_string(i) + ".bmp"), i * 3 - 4,
            i * 2 - 3, i % 2, parallel[static_cast<size_t>(i)]);
      }
    });
  }
  // All writers must finish before the files are read back, and before the vectors they refer to
  // go out of scope.
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(ReadBytes(parallel[static_cast<size_t>(i)]), ReadBytes(serial[static_cast<size_t>(i)])) << i;
  }
}

}  // namespace
