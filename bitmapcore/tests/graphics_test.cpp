// The layer's objects: what each operation does with live, released and
// mismatched handles, and that nothing is left alive.
#include "bitmapcore/graphics.h"

#include <gtest/gtest.h>

#include "bitmapcore/software/pixel_memory.h"
#include "bitmapcore/pixel_surface.h"

namespace halvorn::gfx {
namespace {

// Drives handles through valid, repeated and mismatched calls, then relies on TearDown to compare
// the live object count with zero. That count spans tests, so an object left behind by one would
// also disturb the next. Release order matters: a bitmap selected into a context cannot be
// released, so contexts go before the bitmaps they hold. The PixelMemory test works without the
// fixture and checks the address, zeroing and size limits of raw blocks.
class Graphics : public testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(LiveGraphicsObjects(), 0u); }
};

TEST_F(Graphics, ObjectsAreCountedUntilReleasedOnce) {
  const ContextHandle display = OpenScreenContext(u"DISPLAY");
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(OpenScreenContext(u"PRINTER"), nullptr);
  const ContextHandle memory = CreateMemoryContext(display);
  const ContextHandle screenCompatible = CreateMemoryContext(nullptr);
  // Three are live: display, memory and screenCompatible. The refused PRINTER context adds nothing
  // to the count.
  EXPECT_EQ(LiveGraphicsObjects(), 3u);
  EXPECT_TRUE(ReleaseGraphicsObject(memory));
  EXPECT_FALSE(ReleaseGraphicsObject(memory)) << "a second release is refused";
  EXPECT_EQ(CreateMemoryContext(memory), nullptr) << "a released reference is refused";
  EXPECT_TRUE(ReleaseGraphicsObject(screenCompatible));
  EXPECT_TRUE(ReleaseGraphicsObject(display));
}

TEST_F(Graphics, ASelectedBitmapOutlivesItsContext) {
  const ContextHandle context = CreateMemoryContext(nullptr);
  uint8_t* pixels = nullptr;
  const BitmapHandle first = CreateDibSection(context, 2, 2, pixels);
  ASSERT_NE(pixels, nullptr);
  const BitmapHandle second = CreateDibSection(context, 3, 1, pixels);
  EXPECT_EQ(SelectIntoContext(context, first), nullptr);
  EXPECT_EQ(SelectIntoContext(context, second), first) << "selection returns the displaced bitmap";
  EXPECT_FALSE(ReleaseGraphicsObject(second)) << "a selected bitmap is not released";
  // Selecting second displaced first, so first can go while the context is still alive.
  EXPECT_TRUE(ReleaseGraphicsObject(first));

  const ContextHandle other = CreateMemoryContext(nullptr);
  // Null means that nothing was displaced, but a refused selection returns null as well, as the
  // next line shows.
  EXPECT_EQ(SelectIntoContext(other, second), nullptr);
  EXPECT_EQ(SelectIntoContext(other, first), nullptr) << "a released bitmap cannot be selected";
  EXPECT_TRUE(ReleaseGraphicsObject(other));
  EXPECT_TRUE(ReleaseGraphicsObject(context));
  EXPECT_TRUE(ReleaseGraphicsObject(second)) << "released once no live context holds it";
}

TEST_F(Graphics, HandlesOfTheWrongKindOrStateAreRefused) {
  const ContextHandle context = CreateMemoryContext(nullptr);
  uint8_t* pixels = nullptr;
  const BitmapHandle bitmap = CreateDibSection(context, 4, 4, pixels);
  // The -1 values are markers: they show below that a refused call leaves the output untouched.
  BitmapSize size{-1, -1};
  EXPECT_FALSE(GetBitmapSize(reinterpret_cast<BitmapHandle>(context), size));
  // The handle is live but of another kind. Had this call released the bitmap, GetBitmapSize below
  // would fail.
  EXPECT_FALSE(ReleaseGraphicsObject(reinterpret_cast<ContextHandle>(bitmap)));
  EXPECT_EQ(size.width, -1);
  ASSERT_TRUE(GetBitmapSize(bitmap, size));
  EXPECT_EQ(size.width, 4);
  EXPECT_EQ(size.height, 4);

  const ContextHandle empty = CreateMemoryContext(nullptr);
  SelectIntoContext(context, bitmap);
  EXPECT_FALSE(BlitRect(context, 0, 0, 1, 1, empty, 0, 0, kSourceCopy)) << "the source has no bitmap";
  EXPECT_FALSE(BlitRect(empty, 0, 0, 1, 1, context, 0, 0, kSourceCopy)) << "the destination has no bitmap";
  EXPECT_FALSE(BlitRect(context, 0, 0, 1, 1, context, 0, 0, 0x00EE0086)) << "an operation we do not do";
  // Source and destination may be the same context; this success also shows that the refusals
  // above were not caused by the context itself.
  EXPECT_TRUE(BlitRect(context, 0, 0, 1, 1, context, 1, 1, kSourceAnd));
  EXPECT_EQ(CreateDibSection(context, 0, 1, pixels), nullptr);
  // pixels still held the 4 × 4 bitmap's address, so a failed creation has to write null over it.
  EXPECT_EQ(pixels, nullptr);

  EXPECT_TRUE(ReleaseGraphicsObject(empty));
  EXPECT_TRUE(ReleaseGraphicsObject(context));
  EXPECT_TRUE(ReleaseGraphicsObject(bitmap));
}

TEST_F(Graphics, LoadingAMissingOrForeignFileGivesNoBitmap) {
  EXPECT_EQ(LoadBitmapFile(u"/nonexistent/picture.bmp"), nullptr);
  EXPECT_EQ(LoadBitmapFile(u""), nullptr);
  EXPECT_EQ(LoadBitmapFile(u"/proc/self/status"), nullptr);
}

TEST(PixelMemory, BlocksStartTheirPhasePastA64ByteBoundaryAndLargeOnesPastAHugePage) {
  // Up to 32 MB a heap block; above it, mapped pages where only the start on
  // a 2 MB boundary lets the kernel use huge pages. Either way the phase is
  // where the block starts past a 64-byte boundary.
  constexpr size_t kHugePage = size_t{2} << 20;
  constexpr size_t kHeapLimit = size_t{32} << 20;
  struct Case {
    size_t size, phase;
  };
  // The sizes sit on both sides of the heap limit, which itself still counts as heap. The last
  // phase exceeds the modulus: 69 % 64 leaves 5.
  const Case cases[] = {{1, 0},          {1000, 54},          {(size_t{1} << 20) + 1, 54}, {2400054, 54},
                        {kHeapLimit, 63}, {kHeapLimit + 1, 54}, {kHeapLimit + kHugePage, 64 + 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const PixelMemory memory(c.size, c.phase);
    ASSERT_NE(memory.data(), nullptr);
    EXPECT_EQ(memory.size(), c.size);
    EXPECT_EQ(memory.data()[0], 0);
    EXPECT_EQ(memory.data()[c.size - 1], 0);
    memory.data()[c.size - 1] = 1;  // the last byte is ours, not the guard page's
    const auto address = reinterpret_cast<uintptr_t>(memory.data());
    EXPECT_EQ(address % PixelMemory::kPhaseModulus, c.phase % PixelMemory::kPhaseModulus);
    if (c.size > kHeapLimit) {
      // Stricter than the check above, as 64 divides 2 MB: with phase 69 the block starts exactly
      // 5 bytes past a huge page boundary.
      EXPECT_EQ(address % kHugePage, c.phase % PixelMemory::kPhaseModulus);
    }
  }
  EXPECT_EQ(PixelMemory(0, 0).data(), nullptr);
  // Rounding this size up to whole pages would wrap to a small number, so the request has to fail.
  EXPECT_EQ(PixelMemory(SIZE_MAX - 100, 0).data(), nullptr) << "no size wraps around";
}

}  // namespace
}  // namespace halvorn::gfx
