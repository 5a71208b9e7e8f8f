// The graphics operations the bitmap libraries draw through: display and
// memory contexts, bitmaps, selection, bit-block transfer, the bitmap-file
// loader and object release. Objects are handles that must each be released
// once, a memory context before the bitmap selected into it; the owners of
// owned_graphics.h do that.
//
// On Windows these are the system's graphics device interface; elsewhere our
// own software objects, which also refuse what the system leaves undefined or
// lets pass (a released handle, a handle of the wrong kind, releasing a
// selected bitmap, drawing without a bitmap or font). Callers rely only on
// what both do. A transfer or a text is in the bitmap's pixels when its call
// returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace halvorn::gfx {

struct GraphicsContext;
struct GraphicsBitmap;
struct GraphicsFont;
using ContextHandle = GraphicsContext*;
using BitmapHandle = GraphicsBitmap*;
using FontHandle = GraphicsFont*;

// Raster operations of BlitRect.
inline constexpr uint32_t kSourceCopy = 0x00CC0020;  // destination = source
inline constexpr uint32_t kSourceAnd = 0x008800C6;   // destination = destination AND source

struct BitmapSize {
  int32_t width;
  int32_t height;
};

// Pixel coordinates from the top-left corner; right and bottom are exclusive.
struct TextRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// The one text format the layer draws: left-aligned from the top, lines
// broken only at line breaks, clipped to the rectangle, every character
// drawn as itself ("&" included).
inline constexpr uint32_t kTextFormatPlain = 0;

// The screen's context, the reference for memory contexts; null when `device`
// is not "DISPLAY".
ContextHandle OpenScreenContext(std::u16string_view device);

// A memory context that draws into the bitmap selected into it; `reference`
// may be null, for the screen.
ContextHandle CreateMemoryContext(ContextHandle reference);

// Selects `bitmap` into `context` and returns the bitmap it displaces (null
// when the selection failed; the system's layer returns the context's default
// bitmap, ours null, when none was selected). A bitmap can be selected into
// one context at a time.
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
// memory zero-filled and laid out as pixel_layout.h says; `pixels` receives
// the memory's address. Null, with `pixels` null, when the size is not
// positive or the memory cannot be had.
BitmapHandle CreateDibSection(ContextHandle context, int32_t width, int32_t height, uint8_t*& pixels);

// The picture of a bitmap file decoded straight into a DIB section such as
// CreateDibSection makes in `context`, so that it can be drawn on and saved
// without being held twice; `size` and `pixels` receive its size and the
// memory's address. Null, with `pixels` null, when LoadBitmapFile would give
// null.
BitmapHandle LoadDibSection(ContextHandle context, std::u16string_view path, BitmapSize& size, uint8_t*& pixels);

// A font whose character cells are `height` pixels high (the face's Windows
// ascent plus descent); a negative height is the em height instead, and 0 the
// default cell (16 pixels in our layer). Weight 600 and above picks the bold
// face, emboldening the regular one where the family has none. The face is
// fixed-pitch, never a proportional one: `face` or one drawn to its metrics
// where there is one, else another fixed-pitch face. Null when no such font
// can be had.
FontHandle CreateTextFont(int32_t height, int32_t weight, std::u16string_view face);

// Selects `font` into `context` for DrawTextRect and returns the font it
// displaces, as SelectIntoContext does for bitmaps.
FontHandle SelectIntoContext(ContextHandle context, FontHandle font);

// Draws `text` in black in the context's font into its bitmap: the first
// line's cell top at rect.top, each line's left at rect.left, lines started by
// LF, CR or CR LF, which draw nothing. Each line's cell is painted white
// first. Clipped to the rectangle and the bitmap. False when the context has
// no bitmap or no font, or the format is not kTextFormatPlain. A font object
// is drawn with by one thread at a time.
bool DrawTextRect(ContextHandle context, std::u16string_view text, const TextRect& rect, uint32_t format);

// Frees the object; false when it is not live, or is a bitmap or font still
// selected into a live context (which stays live).
bool ReleaseGraphicsObject(ContextHandle context);
bool ReleaseGraphicsObject(BitmapHandle bitmap);
bool ReleaseGraphicsObject(FontHandle font);

// How many objects are live in this process.
size_t LiveGraphicsObjects();

}  // namespace halvorn::gfx
