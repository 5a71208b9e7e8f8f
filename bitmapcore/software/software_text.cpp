// The layer's fonts and text drawing: FreeType faces found through
// fontconfig, anti-aliased glyphs blended in black onto the 24-bit bitmap.
#include <algorithm>
#include <cstring>
#include <new>

#include "bitmapcore/software/font_face.h"
#include "bitmapcore/software/software_objects.h"
#include "common/unicode.h"

namespace halvorn::gfx {

GraphicsFont::GraphicsFont(std::unique_ptr<FontFace> fontFace) : GraphicsObject(kKind), face(std::move(fontFace)) {}
GraphicsFont::~GraphicsFont() = default;

namespace {

constexpr uint8_t kWhite = 0xFF;

// Whether every byte is white; the loop over all of them, with no early
// exit, vectorises.
bool IsWhite(const uint8_t* bytes, size_t count) {
  uint8_t all = kWhite;
  for (size_t i = 0; i < count; ++i) all &= bytes[i];
  return all == kWhite;
}

// Paints the box white where it is not white already: a picture is mostly
// white where text is drawn, and reading a row costs less than writing it.
void PaintWhite(const PixelView& view, const PixelBox& box) {
  if (box.Empty()) return;
  const auto bytes = static_cast<size_t>(box.right - box.left) * kBytesPerPixel;
  for (int64_t y = box.top; y < box.bottom; ++y) {
    uint8_t* row = view.FromTop(box.left, y);
    if (!IsWhite(row, bytes)) std::fill_n(row, bytes, kWhite);
  }
}

// Black text over the background: each channel keeps the share of itself the
// glyph does not cover, rounded: ((t + (t >> 8)) >> 8) with t = v * keep + 128
// is v * keep / 255 to the nearest integer, and the loop over a row's bytes
// vectorises.
void BlendRow(uint8_t* pixel, const uint8_t* keep, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) {
    const unsigned shown = pixel[i] * unsigned{keep[i]} + 128u;
    pixel[i] = static_cast<uint8_t>((shown + (shown >> 8)) >> 8);
  }
}

// What blending onto white gives: the keep values themselves. A glyph's rows
// are short, so they are copied in fixed-size pieces, the last one ending at
// the row's end and overlapping the one before it: a call to copy a variable
// count costs more than the copy.
void CopyRow(uint8_t* pixel, const uint8_t* keep, size_t bytes) {
  if (bytes >= 16) {
    for (size_t i = 0; i + 16 < bytes; i += 16) std::memcpy(pixel + i, keep + i, 16);
    std::memcpy(pixel + bytes - 16, keep + bytes - 16, 16);
  } else if (bytes >= 8) {
    std::memcpy(pixel, keep, 8);
    std::memcpy(pixel + bytes - 8, keep + bytes - 8, 8);
  } else {
    std::copy_n(keep, bytes, pixel);
  }
}

// Blends coverage in and returns the box it drew into. Over white the share
// kept is the keep value itself, so the rows that lie wholly within `white`,
// a box still as it was painted, are copied instead.
PixelBox Blend(const PixelView& view, const PixelBox& clip, const PixelBox& white, const CoverageTile& coverage) {
  const PixelBox box = Intersect(coverage.box, clip);
  if (box.Empty()) return box;
  const bool columnsOnWhite = white.left <= box.left && box.right <= white.right;
  const auto bytes = static_cast<size_t>(box.right - box.left) * kBytesPerPixel;
  const auto width = coverage.box.right - coverage.box.left;
  for (int64_t y = box.top; y < box.bottom; ++y) {
    const uint8_t* keep =
        coverage.keep + static_cast<size_t>((y - coverage.box.top) * width + (box.left - coverage.box.left)) * kBytesPerPixel;
    uint8_t* pixel = view.FromTop(box.left, y);
    if (columnsOnWhite && y >= white.top && y < white.bottom) {
      CopyRow(pixel, keep, bytes);
    } else {
      BlendRow(pixel, keep, bytes);
    }
  }
  return box;
}

// Draws a glyph with its origin at (originX, baseline) and returns the box it
// drew into. Only a glyph whose ink meets the clip is rendered; one too large
// to render whole is rendered only where it meets the clip.
PixelBox DrawGlyph(const PixelView& view, const PixelBox& clip, const PixelBox& white, FontFace& font, Glyph& glyph,
                   int64_t originX, int64_t baseline) {
  const PixelBox ink = Intersect({originX + glyph.ink.left, baseline + glyph.ink.top, originX + glyph.ink.right,
                                  baseline + glyph.ink.bottom},
                                 clip);
  if (ink.Empty()) return ink;
  if (glyph.whole) {
    const GlyphBitmap& bitmap = font.BitmapOf(glyph);
    const int64_t left = originX + bitmap.left, top = baseline - bitmap.top;
    return Blend(view, clip, white, {{left, top, left + bitmap.width, top + bitmap.rows}, bitmap.keep.data()});
  }
  CoverOutline(font.OutlineOf(glyph), originX, baseline, ink,
               [&](const CoverageTile& tile) { Blend(view, clip, white, tile); });
  return ink;
}

bool IsLineBreak(char16_t unit) { return unit == u'\n' || unit == u'\r'; }

// One line, from its start to its line break or the end of the text. Glyphs
// that cannot reach the clip are neither measured nor rendered: a glyph's ink
// starts at most a cell's height left of its origin.
void DrawLine(const PixelView& view, const PixelBox& clip, FontFace& font, std::u16string_view line, int64_t left,
              int64_t cellTop) {
  const int64_t cellBottom = cellTop + font.CellHeight();
  const int64_t reach = font.CellHeight();
  if (cellBottom + reach <= clip.top || line.empty()) return;
  // Opaque drawing: the line's cell is painted with the background first, as
  // far as its text runs. What of it lies right of every glyph drawn so far is
  // still white.
  int64_t right = left;
  for (size_t i = 0; i < line.size() && right < clip.right;) right += font.GlyphFor(NextCodePoint(line, i)).advance;
  PixelBox white = Intersect({left, cellTop, right, cellBottom}, clip);
  PaintWhite(view, white);
  int64_t penX = left;
  const int64_t baseline = cellTop + font.Ascent();
  for (size_t i = 0; i < line.size() && penX < clip.right + reach;) {
    Glyph& glyph = font.GlyphFor(NextCodePoint(line, i));
    const PixelBox drawn = DrawGlyph(view, clip, white, font, glyph, penX, baseline);
    if (!drawn.Empty()) white.left = std::max(white.left, drawn.right);
    penX += glyph.advance;
  }
}

}  // namespace

// The layer's operations report failure by their result only: memory that
// cannot be had fails the one operation, and the caller still releases
// everything it holds.
FontHandle CreateTextFont(int32_t height, int32_t weight, std::u16string_view face) {
  try {
    auto fontFace = FontFace::Create(height, weight, face);
    if (fontFace == nullptr) return nullptr;
    return Registry().Add(std::unique_ptr<GraphicsFont>(new (std::nothrow) GraphicsFont(std::move(fontFace))));
  } catch (...) {
    return nullptr;
  }
}

FontHandle SelectIntoContext(ContextHandle context, FontHandle font) {
  return Registry().With(context, [&](const LockHeld& held, GraphicsContext* live) -> FontHandle {
    GraphicsFont* liveFont = Registry().Find(held, font);
    if (live == nullptr || liveFont == nullptr) return nullptr;
    FontHandle displaced = live->font;
    live->font = liveFont;
    return displaced;
  });
}

bool DrawTextRect(ContextHandle context, std::u16string_view text, const TextRect& rect, uint32_t format) {
  if (format != kTextFormatPlain) return false;
  PixelView view{};
  FontFace* font = nullptr;
  const bool ready = Registry().With(context, [&](const LockHeld&, const GraphicsContext* live) {
    if (live == nullptr || live->selected == nullptr || live->font == nullptr) return false;
    view = live->selected->View();
    font = live->font->face.get();
    return true;
  });
  if (!ready) return false;
  // Where drawing may land: the rectangle within the bitmap.
  const PixelBox clip = Intersect({rect.left, rect.top, rect.right, rect.bottom}, view.Bounds());
  if (clip.Empty()) return true;

  int64_t cellTop = rect.top;
  size_t start = 0;
  try {
    while (start <= text.size() && cellTop < clip.bottom) {
      size_t end = start;
      while (end < text.size() && !IsLineBreak(text[end])) ++end;
      DrawLine(view, clip, *font, text.substr(start, end - start), rect.left, cellTop);
      if (end == text.size()) break;
      // CR LF is one line break.
      const bool crLf = text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n';
      end += crLf ? 2u : 1u;
      start = end;
      cellTop += font->CellHeight();
    }
  } catch (...) {
    return false;  // no memory for a glyph: the text is drawn as far as it got
  }
  return true;
}

bool ReleaseGraphicsObject(FontHandle font) {
  return Registry().With(font, [](const LockHeld& held, GraphicsFont* live) {
    if (live == nullptr) return false;
    const bool selected = Registry().Any(held, [live](const GraphicsObject& object) {
      return object.kind == GraphicsObject::Kind::Context && static_cast<const GraphicsContext&>(object).font == live;
    });
    if (selected) return false;
    Registry().Remove(held, live);
    return true;
  });
}

}  // namespace halvorn::gfx
