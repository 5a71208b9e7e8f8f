// The row blit against a per-pixel reference over random rectangles, and the
// clip on its own at the edges that matter.
#include "bitmapcore/software/blit.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bitmapcore/pixel_layout.h"

namespace halvorn::gfx {
namespace {

// The pictures here are small: their sizes are a size_t on every target.
size_t Stride(int32_t width) { return static_cast<size_t>(RowStride(static_cast<uint64_t>(width))); }

// Owns its pixel bytes and the view a blit takes. The view holds a raw pointer into bytes, so a
// default copy still aims at the original's buffer until view.pixels is set again.
struct Picture {
  Picture(int32_t width, int32_t height, std::mt19937& random)
      : bytes(Stride(width) * static_cast<size_t>(height)), view{nullptr, width, height, Stride(width)} {
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
    view.pixels = bytes.data();
  }
  std::vector<uint8_t> bytes;
  PixelView view;
};

// One pixel at a time, straight from the definition: every destination pixel
// whose source pixel exists in the source is combined with it.
void ReferenceBlit(const PixelView& to, int32_t x, int32_t y, int32_t width, int32_t height, const PixelView& from,
                   int32_t sourceX, int32_t sourceY, BlitOperation operation) {
  // The counters are 64-bit, so the sums below are exact for any int32_t arguments. A zero or
  // negative width or height runs no iteration and leaves the target as it was.
  for (int64_t row = 0; row < height; ++row) {
    for (int64_t column = 0; column < width; ++column) {
      const int64_t tx = x + column, ty = y + row, fx = sourceX + column, fy = sourceY + row;
      if (tx < 0 || ty < 0 || tx >= to.width || ty >= to.height) continue;
      if (fx < 0 || fy < 0 || fx >= from.width || fy >= from.height) continue;
      for (int64_t channel = 0; channel < 3; ++channel) {
        // Row 0 is the top of the picture but the last row in memory, hence the flip: with height
        // 4, ty 0 lands in memory row 3 and ty 3 in row 0.
        uint8_t& target = to.pixels[static_cast<size_t>((to.height - 1 - ty) * static_cast<int64_t>(to.stride) +
                                                         tx * 3 + channel)];
        const uint8_t source = from.pixels[static_cast<size_t>(
            (from.height - 1 - fy) * static_cast<int64_t>(from.stride) + fx * 3 + channel)];
        target = operation == BlitOperation::Copy ? source : static_cast<uint8_t>(target & source);
      }
    }
  }
}

// The picture's pixel bytes, without the row padding, which is not part of it.
std::vector<uint8_t> PixelBytes(const Picture& picture) {
  std::vector<uint8_t> pixels;
  for (int32_t row = 0; row < picture.view.height; ++row) {
    const auto start = picture.bytes.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(row) * picture.view.stride);
    pixels.insert(pixels.end(), start, start + picture.view.width * 3);
  }
  return pixels;
}

TEST(Blit, MatchesThePerPixelReferenceOnRandomRectangles) {
  std::mt19937 random(20261221);
  // Gives values from -2 * range to 2 * range - 1: a range of 5 gives -10 to 9. Positions
  // therefore fall before, inside and past the picture, and sizes may be zero or negative.
  auto coordinate = [&](int32_t range) {
    return static_cast<int32_t>(random() % static_cast<uint32_t>(4 * range)) - 2 * range;
  };
  for (int round = 0; round < 3000; ++round) {
    // Every fourth round copies whole rows between pictures of one width.
    const bool wholeRows = round % 4 == 0;
    const int32_t toWidth = 1 + static_cast<int32_t>(random() % 9), toHeight = 1 + static_cast<int32_t>(random() % 7);
    const int32_t fromWidth = wholeRows ? toWidth : 1 + static_cast<int32_t>(random() % 9),
                  fromHeight = 1 + static_cast<int32_t>(random() % 7);
    Picture to(toWidth, toHeight, random), from(fromWidth, fromHeight, random);
    // The copy starts with the target's pixels, but its view must be aimed at its own buffer
    // first, or the reference would draw into the picture under test.
    Picture expected = to;
    expected.view.pixels = expected.bytes.data();
    const int32_t x = wholeRows ? 0 : coordinate(toWidth), y = coordinate(toHeight);
    const int32_t width = wholeRows ? toWidth + static_cast<int32_t>(random() % 3) : coordinate(fromWidth);
    const int32_t height = coordinate(fromHeight);
    const int32_t sourceX = wholeRows ? 0 : coordinate(fromWidth), sourceY = coordinate(fromHeight);
    // Whole-row rounds are multiples of four and so even: they test Copy alone, while And runs on
    // the odd rounds with random columns.
    const auto operation = round % 2 == 0 ? BlitOperation::Copy : BlitOperation::And;
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << width << "x" << height << " from (" << sourceX
                                    << "," << sourceY << ") to (" << x << "," << y << ")");
    ReferenceBlit(expected.view, x, y, width, height, from.view, sourceX, sourceY, operation);
    Blit(to.view, x, y, width, height, from.view, sourceX, sourceY, operation);
    ASSERT_EQ(PixelBytes(to), PixelBytes(expected));
  }
}

TEST(Blit, WithinOnePictureReadsTheSourceAsItWasBefore) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    Picture picture(8, 6, random);
    // Source and target are the same memory in the blit below, so the reference reads from this
    // untouched copy. A blit that overwrote source pixels before reading them would differ from
    // it.
    std::vector<uint8_t> before = picture.bytes;
    const PixelView original{before.data(), 8, 6, picture.view.stride};
    Picture expected = picture;
    expected.view.pixels = expected.bytes.data();
    // x runs from -3 to 4 and y from -2 to 3 around a source at (1, 1), so the rectangle moves in
    // all directions, onto itself, and over the edges.
    const int32_t x = static_cast<int32_t>(random() % 8) - 3, y = static_cast<int32_t>(random() % 6) - 2;
    const auto operation = round % 2 == 0 ? BlitOperation::Copy : BlitOperation::And;
    ReferenceBlit(expected.view, x, y, 6, 4, original, 1, 1, operation);
    Blit(picture.view, x, y, 6, 4, picture.view, 1, 1, operation);
    ASSERT_EQ(picture.bytes, expected.bytes) << "round " << round;
  }
}

TEST(ClipBlit, CutsAtEveryEdgeWithoutOverflow) {
  struct Case {
    const char* name;
    int32_t x, y, width, height, sourceX, sourceY;
    // Empty when nothing is left to draw. The values are position, source position and size, while
    // the inputs above give the size second. For x -2 and width 6, two columns fall off the left:
    // x becomes 0, sourceX 2 and width 4.
    std::optional<ClippedBlit> expected;
  };
  // With these limits, sums such as x + width can leave the range of int32_t. For x -1 and width
  // kMax, one column is cut and the source has 5 left, so the width is 5.
  constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
  // A 10 × 8 destination and a 6 × 4 source.
  const Case cases[] = {
      {"inside", 2, 3, 4, 2, 1, 1, ClippedBlit{2, 3, 1, 1, 4, 2}},
      {"negative x cuts the overlay's left columns", -2, 0, 6, 4, 0, 0, ClippedBlit{0, 0, 2, 0, 4, 4}},
      {"negative y cuts its top rows", 0, -3, 6, 4, 0, 0, ClippedBlit{0, 0, 0, 3, 6, 1}},
      {"past the right and bottom edges", 7, 6, 6, 4, 0, 0, ClippedBlit{7, 6, 0, 0, 3, 2}},
      {"larger than the source", 0, 0, 100, 100, 0, 0, ClippedBlit{0, 0, 0, 0, 6, 4}},
      {"negative source position", 0, 0, 6, 4, -1, -2, ClippedBlit{1, 2, 0, 0, 5, 2}},
      {"x at the width", 10, 0, 6, 4, 0, 0, std::nullopt},
      {"y at the height", 0, 8, 6, 4, 0, 0, std::nullopt},
      {"wholly left", -6, 0, 6, 4, 0, 0, std::nullopt},
      {"zero width", 0, 0, 0, 4, 0, 0, std::nullopt},
      {"negative height", 0, 0, 6, -4, 0, 0, std::nullopt},
      {"extreme positions", kMax, kMin, kMax, kMax, kMin, kMax, std::nullopt},
      {"extreme size from the origin", kMin, kMin, kMax, kMax, 0, 0, std::nullopt},
      {"extreme negative position, extreme size", -1, -1, kMax, kMax, 0, 0, ClippedBlit{0, 0, 1, 1, 5, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto clipped = ClipBlit(10, 8, c.x, c.y, c.width, c.height, 6, 4, c.sourceX, c.sourceY);
    // Must stop on a mismatch, as the checks below read both optionals. Past this line both are
    // set or both are empty.
    ASSERT_EQ(clipped.has_value(), c.expected.has_value());
    if (!clipped) continue;
    EXPECT_EQ(clipped->x, c.expected->x);
    EXPECT_EQ(clipped->y, c.expected->y);
    EXPECT_EQ(clipped->sourceX, c.expected->sourceX);
    EXPECT_EQ(clipped->sourceY, c.expected->sourceY);
    EXPECT_EQ(clipped->width, c.expected->width);
    EXPECT_EQ(clipped->height, c.expected->height);
  }
}

}  // namespace
}  // namespace halvorn::gfx
