// The graphics operations the bitmap libraries draw through: display and
// memory contexts, bitmaps, selection, bit-block transfer, the bitmap-file
// loader and object release. Objects are handles that must each be released
// once, a memory context before the bitmap selected into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace halvorn::gfx {

struct GraphicsContext;
struct GraphicsBitmap;
using ContextHandle = GraphicsContext*;
using BitmapHandle = GraphicsBitmap*;

// Raster operations of BlitRect.
inline constexpr uint32_t kSourceCopy = 0x00CC0020;  // destination = source
inline constexpr uint32_t kSourceAnd = 0x008800C6;   // destination = destination AND source

struct BitmapSize {
  int32_t width;
  int32_t height;
};

// The screen's context, the reference for memory contexts; null when `device`
// is not "DISPLAY".
ContextHandle OpenScreenContext(std::u16string_view device);

// A memory context that draws into the bitmap selected into it; `reference`
// may be null, for the screen.
ContextHandle CreateMemoryContext(ContextHandle reference);

// Selects `bitmap` into `context` and returns the bitmap it displaces (null
// when none was selected, or when the selection failed). A bitmap can be
// selected into one context at a time.
BitmapHandle SelectIntoContext(ContextHandle context, BitmapHandle bitmap);

// The picture of a bitmap file, as a 24-bit bitmap; null when the file cannot
// be read or is not a bitmap the loader reads.
BitmapHandle LoadBitmapFile(std::u16string_view path);

// False, leaving `size` untouched, when `bitmap` is not a live bitmap.
bool GetBitmapSize(BitmapHandle bitmap, BitmapSize& size);

// Combines the width × height rectangle at (sourceX, sourceY) of the source
// context's bitmap into the destination context's bitmap at (x, y), both from
// the top-left corner, clipped to both bitmaps. False when a context has no
// bitmap or the operation is not one of the two above.
bool BlitRect(ContextHandle destination, int32_t x, int32_t y, int32_t width, int32_t height,
              ContextHandle source, int32_t sourceX, int32_t sourceY, uint32_t rasterOperation);

// A 24-bit bottom-up device-independent bitmap of the given size, its pixel
// memory zero-filled, with rows of RowStride24(width) bytes; `pixels` receives
// the memory's address. Null, with `pixels` null, when the size is not
// positive or the memory cannot be had.
BitmapHandle CreateDibSection(ContextHandle context, int32_t width, int32_t height, uint8_t*& pixels);

// Frees the object; false when it is not live, or is a bitmap still selected
// into a live context (which stays live).
bool ReleaseGraphicsObject(ContextHandle context);
bool ReleaseGraphicsObject(BitmapHandle bitmap);

// How many objects are live in this process.
size_t LiveGraphicsObjects();

}  // namespace halvorn::gfx
