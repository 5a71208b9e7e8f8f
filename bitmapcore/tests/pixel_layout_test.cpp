// The pixel layout's sizes at the edges where they stop fitting, and which
// way its rows count.
#include "bitmapcore/pixel_layout.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace halvorn::gfx {
namespace {

TEST(PixelArrayBytes, IsTheStrideTimesTheHeightWhileItFits) {
  struct Case {
    int32_t width, height;
    uint64_t bytes;  // 0: no pixel array
  };
  const Case cases[] = {
      {1, 1, 4},  {2, 1, 8},  {3, 1, 12}, {4, 1, 12}, {5, 3, 48},  // each row padded to 4 bytes
      {0, 1, 0},  {1, 0, 0},  {-1, 5, 0}, {5, -1, 0}, {INT32_MIN, INT32_MIN, 0},
      {21845, 65535, 0xFFFF0000},  // rows of exactly 65536 bytes: the largest that fits 32 bits
      {21845, 65536, uint64_t{1} << 32},
      {INT32_MAX, INT32_MAX, RowStride(INT32_MAX) * INT32_MAX},  // fits 64 bits still
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const std::optional<size_t> bytes = PixelArrayBytes(c.width, c.height);
    if (c.bytes == 0 || c.bytes > SIZE_MAX) {
      EXPECT_EQ(bytes, std::nullopt);
    } else {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

TEST(PixelView, CountsRowsFromTheTopOrInMemoryOrder) {
  std::vector<uint8_t> memory(RowStride(2) * 3);
  const PixelView view{memory.data(), 2, 3, RowStride(2)};
  EXPECT_EQ(view.FromTop(0, 0), memory.data() + 2 * view.stride) << "the top row is the last in memory";
  EXPECT_EQ(view.FromTop(1, 2), memory.data() + kBytesPerPixel);
  EXPECT_EQ(view.InMemoryOrder(1, 2), memory.data() + 2 * view.stride + kBytesPerPixel);
  EXPECT_EQ(view.Bytes(), memory.size());
}

TEST(Intersect, ClipsInSixtyFourBitsWithoutOverflow) {
  const PixelBox picture{0, 0, 10, 8};
  EXPECT_TRUE(Intersect(picture, {INT32_MAX, 0, int64_t{INT32_MAX} + INT32_MAX, 8}).Empty());
  EXPECT_TRUE(Intersect(picture, {INT32_MIN, 2, int64_t{INT32_MIN} + 13, 5}).Empty());
  const PixelBox inside = Intersect(picture, PixelBox{-3, -3, 4, 4}.Moved(2, 1));
  EXPECT_EQ((std::vector<int64_t>{inside.left, inside.top, inside.right, inside.bottom}),
            (std::vector<int64_t>{0, 0, 6, 5}));
}

}  // namespace
}  // namespace halvorn::gfx
