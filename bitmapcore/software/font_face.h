// One font object's scaled face: a FreeType face of its own while it lives,
// over the process's shared copy of the font file, and the glyphs it has met.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bitmapcore/software/font_file.h"
#include "bitmapcore/software/outline_coverage.h"

namespace halvorn::gfx {

// A glyph rendered whole, kept ready for blending black onto 24-bit pixels:
// for each pixel of its box, rows from the top, the share of the background
// that shows through (255 minus the coverage), once for each of the three
// channels.
struct GlyphBitmap {
  int32_t advance;  // pixels from this glyph's origin to the next one's
  int32_t left;     // from the origin to the coverage's left edge
  int32_t top;      // from the baseline up to the coverage's top row
  int32_t width;
  int32_t rows;
  std::vector<uint8_t> keep;  // 3 × width × rows
};

// What a font object knows of a glyph: how far it moves the pen, a box that
// holds all of its ink, and, when it is small enough to be rendered whole,
// its bitmap once it has been drawn.
struct Glyph {
  uint32_t index;
  int64_t advance;
  PixelBox ink;  // from the origin, y downwards; the bitmap's own box once rendered
  bool whole;
  std::shared_ptr<const GlyphBitmap> bitmap;
};

class FontFace {
 public:
  // Height > 0: the cell height (the face's Windows ascent plus descent) in
  // pixels; < 0: the em height; 0: kDefaultCellHeight. Null when no font can
  // be found or loaded.
  static std::unique_ptr<FontFace> Create(int32_t height, int32_t weight, std::u16string_view faceName);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // 64 bits: a negative height is an em, and the cell around it is larger.
  int64_t CellHeight() const { return cellHeight_; }
  int64_t Ascent() const { return ascent_; }
  // The glyph of a code point, measured but not rendered; the face's
  // missing-glyph shape when it has none. Lives as long as the font object.
  Glyph& GlyphFor(char32_t codePoint);
  // A whole glyph's bitmap, rendered when first asked for. Small ones are
  // rendered once per process, shared by every font object of the same file
  // and size, as a platform's font cache does.
  const GlyphBitmap& BitmapOf(Glyph& glyph);
  // The outline of a glyph, in pixels from its origin, y downwards; what is
  // drawn of a glyph too large to render whole, a part at a time.
  std::vector<OutlinePiece> OutlineOf(const Glyph& glyph);

  static constexpr int32_t kDefaultCellHeight = 16;
  // A glyph whose ink box holds more pixels than this is not rendered whole:
  // only the parts of it that are drawn, and they are not kept.
  static constexpr int64_t kMaxWholeGlyphPixels = int64_t{512} * 512;

 private:
  struct PooledFace;
  FontFace() = default;
  // Loads the glyph into the face's slot; false when the face has no such glyph.
  bool Load(uint32_t glyphIndex);
  Glyph Measure(uint32_t glyphIndex);
  std::shared_ptr<const GlyphBitmap> Render(uint32_t glyphIndex);
  std::shared_ptr<const GlyphBitmap> SharedBitmap(uint32_t glyphIndex);

  std::shared_ptr<const FontFile> file_;
  std::unique_ptr<PooledFace> face_;
  int64_t cellHeight_ = 0;
  int64_t ascent_ = 0;
  int64_t charSize_ = 0;  // the em size, 26.6 fixed point
  // Whether FreeType scales and hints the face to the em itself. Otherwise it
  // is set to one pixel per font unit, unhinted, and scaled by outlineScale_.
  bool hinted_ = true;
  double outlineScale_ = 1.0 / 64;  // pixels per unit of the slot's outline
  // By glyph index, so the code points a face lacks share its one
  // missing-glyph shape; the first 256 code points, most of any text, also
  // straight by code point.
  std::unordered_map<uint32_t, Glyph> glyphs_;
  static constexpr char32_t kDirectCodePoints = 256;
  Glyph* direct_[kDirectCodePoints] = {};
};

}  // namespace halvorn::gfx
