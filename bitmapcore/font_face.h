// One font object's scaled face: its own FreeType library and face over the
// process's shared copy of the font file, and the glyphs it has rendered.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bitmapcore/font_file.h"

namespace halvorn::gfx {

// An anti-aliased glyph: coverage 0 (none) to 255 (full), rows from the top.
struct Glyph {
  int32_t advance;  // pixels from this glyph's origin to the next one's
  int32_t left;     // from the origin to the coverage's left edge
  int32_t top;      // from the baseline up to the coverage's top row
  int32_t width;
  int32_t rows;
  std::vector<uint8_t> coverage;  // width × rows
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
  // none. Each glyph is rendered once per font object.
  const Glyph& GlyphFor(char32_t codePoint);

  static constexpr int32_t kDefaultCellHeight = 16;

 private:
  struct Library;
  FontFace() = default;
  Glyph Render(uint32_t glyphIndex);

  std::shared_ptr<const FontFile> file_;
  std::unique_ptr<Library> library_;
  int32_t cellHeight_ = 0;
  int32_t ascent_ = 0;
  // By glyph index, so the code points a face lacks share its one
  // missing-glyph shape.
  std::unordered_map<uint32_t, Glyph> glyphs_;
};

}  // namespace halvorn::gfx
