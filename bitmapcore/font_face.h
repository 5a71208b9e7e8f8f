// One font object's scaled face: a FreeType face of its own while it lives,
// over the process's shared copy of the font file, and the glyphs it has
// rendered.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bitmapcore/font_file.h"

namespace halvorn::gfx {

// An anti-aliased glyph, kept ready for blending black onto 24-bit pixels:
// for each pixel of its box, rows from the top, the share of the background
// that shows through (255 minus the coverage), once for each of the three
// channels.
struct Glyph {
  int32_t advance;  // pixels from this glyph's origin to the next one's
  int32_t left;     // from the origin to the coverage's left edge
  int32_t top;      // from the baseline up to the coverage's top row
  int32_t width;
  int32_t rows;
  std::vector<uint8_t> keep;  // 3 × width × rows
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

  int32_t CellHeight() const { return cellHeight_; }
  int32_t Ascent() const { return ascent_; }
  // The glyph of a code point; the face's missing-glyph shape when it has
  // none. Small glyphs are rendered once per process, shared by every font
  // object of the same file and size, as a platform's font cache does.
  const Glyph& GlyphFor(char32_t codePoint);

  static constexpr int32_t kDefaultCellHeight = 16;

 private:
  struct PooledFace;
  FontFace() = default;
  std::shared_ptr<const Glyph> Render(uint32_t glyphIndex);
  std::shared_ptr<const Glyph> SharedGlyph(uint32_t glyphIndex);

  std::shared_ptr<const FontFile> file_;
  std::unique_ptr<PooledFace> face_;
  int32_t cellHeight_ = 0;
  int32_t ascent_ = 0;
  int64_t charSize_ = 0;  // the em size set on the face, 26.6 fixed point
  // By glyph index, so the code points a face lacks share its one
  // missing-glyph shape; the first 256 code points, most of any text, also
  // straight by code point.
  std::unordered_map<uint32_t, std::shared_ptr<const Glyph>> glyphs_;
  static constexpr char32_t kDirectCodePoints = 256;
  const Glyph* direct_[kDirectCodePoints] = {};
};

}  // namespace halvorn::gfx
