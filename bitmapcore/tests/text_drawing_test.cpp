// The layer's fonts and text drawing on a small bitmap. Glyph shapes depend on
// the FreeType version, so pictures are compared with other drawings of the
// same glyphs (a line break against a second call one cell lower) and judged
// by which bytes changed, not by exact pixels.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bitmapcore/software/font_face.h"
#include "bitmapcore/software/font_file.h"
#include "bitmapcore/graphics.h"
#include "bitmapcore/software/outline_coverage.h"
#include "bitmapcore/pixel_layout.h"

namespace halvorn::gfx {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kBold = 700;
constexpr char16_t kFace[] = u"Courier New";
// The cell's share of the em in Courier New and the faces metric-compatible
// with it: Windows ascent 1705 plus descent 615, of 2048 units per em.
constexpr int32_t kUnitsPerEm = 2048;
constexpr int32_t kWinAscent = 1705;
constexpr int32_t kCellUnits = 2320;
constexpr int32_t kAdvanceUnits = 1229;  // every glyph's, the face being monospace
// The full block fills the advance, from the Windows ascent down to this far
// below the baseline.
constexpr int32_t kBlockDescentUnits = 445;

// 62 pixels of 3 bytes are 186 bytes, so each row has 2 bytes of padding that
// drawing must never touch.
constexpr int32_t kWidth = 62;
constexpr int32_t kHeight = 64;
constexpr size_t kStride = 188;
constexpr int32_t kCell = 20;

class TextDrawing : public testing::Test {
 protected:
  void SetUp() override {
    context_ = CreateMemoryContext(nullptr);
    bitmap_ = CreateDibSection(context_, kWidth, kHeight, pixels_);
    ASSERT_NE(pixels_, nullptr);
    SelectIntoContext(context_, bitmap_);
    font_ = CreateTextFont(kCell, kBold, kFace);
    ASSERT_NE(font_, nullptr);
    EXPECT_EQ(SelectIntoContext(context_, font_), nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(ReleaseGraphicsObject(context_));
    EXPECT_TRUE(ReleaseGraphicsObject(bitmap_));
    EXPECT_TRUE(ReleaseGraphicsObject(font_));
    EXPECT_EQ(LiveGraphicsObjects(), 0u);
  }

  void Fill(uint8_t value) { std::fill_n(pixels_, kStride * kHeight, value); }
  Bytes Pixels() const { return {pixels_, pixels_ + kStride * kHeight}; }
  // The byte offset of a pixel's first channel, from the top-left corner.
  static size_t At(int32_t x, int32_t y) {
    return static_cast<size_t>(kHeight - 1 - y) * kStride + static_cast<size_t>(x) * 3;
  }
  void Draw(std::u16string_view text, TextRect rect) {
    EXPECT_TRUE(DrawTextRect(context_, text, rect, kTextFormatPlain));
  }
  // The pixels after drawing each text at its top on a white bitmap.
  Bytes Drawn(const std::vector<std::pair<std::u16string, int32_t>>& lines) {
    Fill(0xFF);
    for (const auto& [text, top] : lines) Draw(text, {2, top, kWidth, kHeight});
    return Pixels();
  }

  ContextHandle context_ = nullptr;
  BitmapHandle bitmap_ = nullptr;
  FontHandle font_ = nullptr;
  uint8_t* pixels_ = nullptr;
};

TEST(TextFont, CourierNewBoldIsABoldMonospaceFace) {
  const auto bold = FindFontFile(kFace, kBold);
  ASSERT_NE(bold, nullptr);
  EXPECT_NE(bold->path.find("Mono"), std::string::npos) << bold->path;
  EXPECT_NE(bold->path.find("Bold"), std::string::npos) << bold->path;
  EXPECT_FALSE(bold->embolden) << "a face drawn bold, not a regular one made heavier";
  const auto regular = FindFontFile(kFace, 400);
  ASSERT_NE(regular, nullptr);
  EXPECT_EQ(regular->path.find("Bold"), std::string::npos) << regular->path;
}

TEST(TextFont, CellHeights) {
  struct Case {
    int32_t height;
    int64_t cell;
  };
  const Case cases[] = {
      {20, 20}, {1, 1}, {100, 100},                       // the cell height itself
      {4641, 4641}, {1000000, 1000000}, {INT32_MAX, INT32_MAX},  // at any size
      {0, FontFace::kDefaultCellHeight},                  // the default cell
      {-kUnitsPerEm, kCellUnits}, {-20, 23}, {-1, 1},     // the em height: 20 × 2320 / 2048 = 22.7
      {-4097, 4641}, {INT32_MIN, int64_t{kCellUnits} << 20},  // a cell beyond 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    const auto font = FontFace::Create(c.height, kBold, kFace);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->CellHeight(), c.cell);
  }
  // An em of 2048 pixels makes a pixel of each font unit, one of 2^31 pixels
  // 2^20 pixels of each.
  for (const int shift : {0, 20}) {
    const auto em = FontFace::Create(shift == 0 ? -kUnitsPerEm : INT32_MIN, kBold, kFace);
    ASSERT_NE(em, nullptr);
    EXPECT_EQ(em->Ascent(), int64_t{kWinAscent} << shift);
    EXPECT_EQ(em->GlyphFor(U' ').advance, int64_t{kAdvanceUnits} << shift);
  }
}

TEST(TextFont, FontsAliveAtOnceDrawWithFacesOfTheirOwn) {
  // Glyphs this large are not shared between font objects: each font object
  // renders them with its face, at its size. The first font object's face is
  // given back for the next ones to take.
  ASSERT_NE(FontFace::Create(20, kBold, kFace), nullptr);
  const auto large = FontFace::Create(600, kBold, kFace);
  ASSERT_NE(large, nullptr);
  const GlyphBitmap alone = large->BitmapOf(large->GlyphFor(U'W'));
  ASSERT_GT(alone.keep.size(), 64u << 10);
  auto small = FontFace::Create(20, kBold, kFace);
  ASSERT_NE(small, nullptr);
  EXPECT_LT(small->BitmapOf(small->GlyphFor(U'W')).rows, alone.rows / 10);
  const GlyphBitmap& beside = large->BitmapOf(large->GlyphFor(U'M'));
  EXPECT_GT(beside.rows, alone.rows / 2) << "drawn at its own size, not at the other font's";
  // A face given back and taken again is set to its new font object's size.
  small.reset();
  const auto again = FontFace::Create(600, kBold, kFace);
  ASSERT_NE(again, nullptr);
  const GlyphBitmap& redrawn = again->BitmapOf(again->GlyphFor(U'W'));
  EXPECT_EQ(redrawn.keep, alone.keep);
  EXPECT_EQ(redrawn.advance, alone.advance);
}

TEST(TextFont, AnOutlineDrawnAPartAtATimeMatchesTheWholeGlyph) {
  // A glyph too large to render whole is drawn from its outline, tile by tile
  // and only where it meets the clip. Drawn that way, glyphs that FreeType
  // renders whole come out the same but for the rounding of their edges.
  const auto font = FontFace::Create(600, kBold, kFace);
  ASSERT_NE(font, nullptr);
  for (const char32_t codePoint : {U'g', U'@', U'W', U'&', U'\u00C0', U'\u2588'}) {
    SCOPED_TRACE(static_cast<uint32_t>(codePoint));
    Glyph& glyph = font->GlyphFor(codePoint);
    const GlyphBitmap& whole = font->BitmapOf(glyph);
    const PixelBox box{whole.left, -whole.top, whole.left + whole.width, whole.rows - whole.top};
    ASSERT_GT(box.bottom - box.top, 256) << "a tile's side: the glyph spans two";
    // A region whose edges cut through the glyph.
    const PixelBox region{box.left + 7, box.top + 11, box.right - 3, box.bottom - 5};
    int64_t pixels = 0, totalDifference = 0;
    int largest = 0;
    CoverOutline(font->OutlineOf(glyph), 0, 0, region, [&](const CoverageTile& tile) {
      const int64_t width = tile.box.right - tile.box.left;
      for (int64_t y = tile.box.top; y < tile.box.bottom; ++y) {
        for (int64_t x = tile.box.left; x < tile.box.right; ++x) {
          const uint8_t drawn = tile.keep[((y - tile.box.top) * width + x - tile.box.left) * 3];
          const uint8_t rendered = whole.keep[static_cast<size_t>(((y - box.top) * whole.width + x - box.left) * 3)];
          const int difference = std::abs(drawn - rendered);
          largest = std::max(largest, difference);
          totalDifference += difference;
          ++pixels;
        }
      }
    });
    EXPECT_EQ(pixels, (region.right - region.left) * (region.bottom - region.top));
    EXPECT_LE(largest, 32) << "no edge off by more than an eighth of a pixel";
    EXPECT_LT(static_cast<double>(totalDifference) / static_cast<double>(pixels), 0.25) << "no edge shifted";
  }
}

// Text2BMP's 60 lines on a 100 × 100 bitmap, line k at top k × height + 1 as
// it places them, under an address-space limit of 512 MiB. Each line is a
// full block and 998 characters more, hundreds of them different, as a text
// in several scripts has. Exits 0 when every line was drawn and the blocks
// show, 1 when a drawing failed, 2 when the blocks do not show.
[[noreturn]] void DrawSixtyLinesUnderAddressLimit(int32_t height) {
  const rlimit limit{rlim_t{512} << 20, rlim_t{512} << 20};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
  std::u16string line = u"\u2588";
  for (char16_t unit = u'!'; line.size() < 999; ++unit) line.push_back(unit);  // Latin, Greek, Cyrillic, ...
  constexpr int32_t kSide = 100;
  const ContextHandle context = CreateMemoryContext(nullptr);
  uint8_t* pixels = nullptr;
  const BitmapHandle bitmap = CreateDibSection(context, kSide, kSide, pixels);
  const FontHandle font = CreateTextFont(height, kBold, kFace);
  SelectIntoContext(context, bitmap);
  SelectIntoContext(context, font);
  if (pixels == nullptr || font == nullptr) std::_Exit(1);
  const auto stride = static_cast<size_t>(RowStride(kSide));
  std::fill_n(pixels, stride * kSide, 0xFF);
  for (int64_t k = 0; k < 60; ++k) {
    const auto top = static_cast<int32_t>(std::clamp<int64_t>(k * height + 1, INT32_MIN, INT32_MAX));
    if (!DrawTextRect(context, line, {1, top, kSide, kSide}, kTextFormatPlain)) std::_Exit(1);
  }
  std::_Exit(pixels[stride * 50 + 50 * 3] == 0 ? 0 : 2);
}

TEST(TextFont, AnyLineHeightCostsNoMoreThanItsPicture) {
#if defined(HALVORN_SANITIZED)
  GTEST_SKIP() << "a sanitizer's shadow memory takes terabytes of address space: no limit leaves room";
#endif
  for (const int32_t height : {INT32_MAX, 1000000, 4641, 4640, 900, -4097, -1000000, INT32_MIN + 1, INT32_MIN}) {
    SCOPED_TRACE(height);
    EXPECT_EXIT(DrawSixtyLinesUnderAddressLimit(height), testing::ExitedWithCode(0), "");
  }
}

TEST_F(TextDrawing, EachLineBreakStartsTheNextLineOneCellLower) {
  const Bytes twoLines = Drawn({{u"Ab", 3}, {u"Cd", 3 + kCell}});
  const Bytes skipped = Drawn({{u"Ab", 3}, {u"Cd", 3 + 2 * kCell}});
  ASSERT_NE(twoLines, Drawn({})) << "the text has ink";
  struct Case {
    const char16_t* text;
    const Bytes& expected;
  };
  const Case cases[] = {
      {u"Ab\nCd", twoLines},   {u"Ab\rCd", twoLines},   {u"Ab\r\nCd", twoLines},  // one break each
      {u"Ab\n\rCd", skipped},  {u"Ab\n\nCd", skipped},  {u"Ab\r\r\nCd", skipped}, // two breaks
      {u"Ab\r\n\r\nCd", skipped},
      {u"Ab\nCd\n", twoLines}, {u"Ab\r\nCd\r\n", twoLines},  // a break at the end draws nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::u16string_view(c.text).size());
    EXPECT_EQ(Drawn({{c.text, 3}}), c.expected);
  }
}

TEST_F(TextDrawing, NothingLandsOutsideTheRectangle) {
  // The underscore's outline starts left of its origin; the capitals with an
  // accent reach the cell's top, and past it where hinting rounds them up.
  const auto face = FontFace::Create(kCell, kBold, kFace);
  ASSERT_NE(face, nullptr);
  ASSERT_LT(face->BitmapOf(face->GlyphFor(U'_')).left, 0);
  ASSERT_GE(face->BitmapOf(face->GlyphFor(U'\u00C0')).top, face->Ascent());

  struct Case {
    const char16_t* text;
    TextRect rect;
    bool draws;
  };
  const Case cases[] = {
      {u"_\u00C0Wg\u00C0", {5, 6, 30, 20}, true},  // cut on all four sides
      {u"\u00C0\u00C0\u00C0", {9, 30, 40, 60}, true},
      {u"_\n_", {20, 10, 40, 64}, true},
      {u"WWWWWW\nWWWWWW\nWWWWWW", {50, 45, kWidth, kHeight}, true},  // the bitmap's bottom-right corner
      {u"WWWWWWWWWW", {-5, -7, 200, 200}, true},                     // larger than the bitmap
      {u"WW", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, false},  // the text lies far above and left
      {u"WW", {INT32_MAX - 3, INT32_MAX - 3, INT32_MAX, INT32_MAX}, false},
      {u"WW", {30, 30, 10, 40}, false},  // empty: right before left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rect.left << "," << c.rect.top << "," << c.rect.right << ","
                                    << c.rect.bottom);
    // A pattern rather than one colour, so that any write shows.
    for (size_t i = 0; i < kStride * kHeight; ++i) pixels_[i] = static_cast<uint8_t>(i * 37 % 251);
    const Bytes before = Pixels();
    Draw(c.text, c.rect);
    const Bytes after = Pixels();
    for (int32_t y = 0; y < kHeight; ++y) {
      for (size_t i = 0; i < kStride; ++i) {
        const auto x = static_cast<int32_t>(i / 3);
        const bool inside = i < kWidth * 3u && x >= c.rect.left && x < c.rect.right && y >= c.rect.top &&
                            y < c.rect.bottom;
        const size_t offset = static_cast<size_t>(kHeight - 1 - y) * kStride + i;
        if (!inside) {
          ASSERT_EQ(after[offset], before[offset]) << "x " << x << " y " << y;
        }
      }
    }
    EXPECT_EQ(after != before, c.draws);
  }
}

TEST_F(TextDrawing, TextReachesTheBitmapsEdgesButNotPastThem) {
  // Full blocks fill their cells: lines whose cells start above, left of
  // and below the bitmap, in a rectangle larger than it.
  Fill(0xFF);
  Draw(u"\u2588\u2588\u2588\u2588\u2588\u2588\u2588\n\u2588\n\u2588\n\u2588", {-5, -7, 200, 200});
  const Bytes drawn = Pixels();
  const auto isInk = [&](int32_t x, int32_t y) { return drawn[At(x, y)] != 0xFF; };
  EXPECT_TRUE(isInk(0, 0));
  EXPECT_TRUE(isInk(kWidth - 1, 0));
  EXPECT_TRUE(isInk(0, kHeight - 1));
  for (size_t row = 0; row < kHeight; ++row) {
    EXPECT_EQ(drawn[row * kStride + kStride - 2], 0xFF);
    EXPECT_EQ(drawn[row * kStride + kStride - 1], 0xFF) << "row padding stays as it was";
  }
  // The first line's cell starts at the rectangle's top, its text at the left.
  Fill(0xFF);
  Draw(u"\u2588", {7, 9, kWidth, kHeight});
  EXPECT_NE(Pixels()[At(7, 9)], 0xFF);
  EXPECT_EQ(Pixels()[At(7, 8)], 0xFF);
  EXPECT_EQ(Pixels()[At(6, 9)], 0xFF);
}

TEST_F(TextDrawing, TextCutAtTheRightEdgeKeepsTheInkLeftOfIt) {
  // Cut at every column, the text draws what it draws uncut left of the cut:
  // a glyph whose origin lies at or past the edge is drawn while its ink can
  // reach in (the underscore's starts left of its origin), and a bold glyph's
  // ink that overhangs its cell is kept up to the edge.
  const std::u16string text = u"_W_g_\u00C0_m_@_";
  const auto face = FontFace::Create(kCell, kBold, kFace);
  ASSERT_NE(face, nullptr);
  ASSERT_LT(face->BitmapOf(face->GlyphFor(U'_')).left, 0);
  ASSERT_GT(2 + static_cast<int64_t>(text.size()) * face->GlyphFor(U'_').advance, kWidth) << "runs past the bitmap";
  const Bytes whole = Drawn({{text, 3}});
  for (int32_t right = 3; right <= kWidth; ++right) {
    SCOPED_TRACE(right);
    Fill(0xFF);
    Draw(text, {2, 3, right, kHeight});
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const size_t at = At(x, y);
        ASSERT_EQ(pixels_[at], x < right ? whole[at] : 0xFF) << "x " << x << " y " << y;
      }
    }
  }
}

TEST_F(TextDrawing, LinesAboveTheTopEdgeDrawWhatReachesIn) {
  // Drawn from above the bitmap, the lines show what they show in a taller
  // bitmap whose top lies that much higher: a line whose cell ends above the
  // edge is still drawn while its descenders can reach in.
  constexpr int32_t kAbove = 3 * kCell;
  const ContextHandle tall = CreateMemoryContext(nullptr);
  uint8_t* tallPixels = nullptr;
  const BitmapHandle tallBitmap = CreateDibSection(tall, kWidth, kHeight + kAbove, tallPixels);
  ASSERT_NE(tallPixels, nullptr);
  SelectIntoContext(tall, tallBitmap);
  SelectIntoContext(tall, font_);
  const std::u16string text = u"g_\ny\u00C0\nWj\nQg";
  for (int32_t top = -kAbove; top <= 0; ++top) {
    SCOPED_TRACE(top);
    std::fill_n(tallPixels, kStride * (kHeight + kAbove), 0xFF);
    EXPECT_TRUE(DrawTextRect(tall, text, {2, top + kAbove, kWidth, kHeight + kAbove}, kTextFormatPlain));
    Fill(0xFF);
    Draw(text, {2, top, kWidth, kHeight});
    // Rows are stored bottom-up: the bitmap's rows are the tall one's first.
    ASSERT_TRUE(std::equal(pixels_, pixels_ + kStride * kHeight, tallPixels));
  }
  EXPECT_TRUE(ReleaseGraphicsObject(tall));
  EXPECT_TRUE(ReleaseGraphicsObject(tallBitmap));
}

TEST_F(TextDrawing, CellsAreLineHeightHighAtEverySize) {
  // A full block, placed so that its bottom-right corner should fall at
  // (31, 32): where its bottom lies beyond 32 bits, with the bitmap inside
  // its rows instead. Pixels 2 or more inside its edges are black, those 2 or
  // more outside them white; hinting moves small blocks' edges by a pixel.
  constexpr double kCornerX = 31, kCornerY = 32, kMargin = 2;
  struct Case {
    int32_t height;
    bool bottomInView;
  };
  const Case cases[] = {{kCell, true},     {900, true},       {4640, true},     {4641, true},    {1000000, true},
                        {INT32_MAX, true}, {-4097, true},     {-1000000, true}, {INT32_MIN, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    const FontHandle font = CreateTextFont(c.height, kBold, kFace);
    ASSERT_NE(font, nullptr);
    SelectIntoContext(context_, font);
    const double em = c.height > 0 ? c.height * double{kUnitsPerEm} / kCellUnits : -static_cast<double>(c.height);
    const double unit = em / kUnitsPerEm;
    const auto ascent = static_cast<double>(std::llround(kWinAscent * unit));
    const double right = kAdvanceUnits * unit, bottom = ascent + kBlockDescentUnits * unit;
    const auto left = static_cast<int32_t>(kCornerX - std::round(right));
    const auto top = static_cast<int32_t>(c.bottomInView ? kCornerY - std::round(bottom) : -std::round(ascent / 2));
    Fill(0xFF);
    Draw(u"\u2588", {left, top, kWidth, kHeight});
    const double inkLeft = left, inkTop = top + ascent - kWinAscent * unit;
    const double inkRight = left + right, inkBottom = top + bottom;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const bool inside = x >= inkLeft + kMargin && x + 1 <= inkRight - kMargin && y >= inkTop + kMargin &&
                            y + 1 <= inkBottom - kMargin;
        const bool outside = x + 1 <= inkLeft - kMargin || x >= inkRight + kMargin || y + 1 <= inkTop - kMargin ||
                             y >= inkBottom + kMargin;
        if (inside || outside) {
          ASSERT_EQ(pixels_[At(x, y)], inside ? 0 : 0xFF) << "x " << x << " y " << y;
        }
      }
    }
    SelectIntoContext(context_, font_);
    EXPECT_TRUE(ReleaseGraphicsObject(font));
  }
}

TEST_F(TextDrawing, TheLineIsPaintedWhiteWhereTheTextRuns) {
  const auto face = FontFace::Create(kCell, kBold, kFace);
  ASSERT_NE(face, nullptr);
  const int64_t runEnd = 4 + 3 * face->GlyphFor(U'A').advance;
  const TextRect rect{4, 5, kWidth, kHeight};
  // After an empty line, whose cell is not painted, the accent reaches a row
  // into that cell, where only its ink may change the pixels.
  ASSERT_GT(face->BitmapOf(face->GlyphFor(U'\u00C0')).top, face->Ascent());
  struct Case {
    const char16_t* text;
    int32_t runTop;
  };
  for (const Case& c : {Case{u"A B", rect.top}, Case{u"\n\u00C0 B", rect.top + kCell}}) {
    SCOPED_TRACE(c.runTop);
    Fill(0xFF);
    Draw(c.text, rect);
    const Bytes onWhite = Pixels();
    Fill(0x00);
    Draw(c.text, rect);
    const Bytes onBlack = Pixels();
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const size_t at = At(x, y);
        const bool inRun = x >= rect.left && x < runEnd && y >= c.runTop && y < c.runTop + kCell;
        for (size_t channel = 0; channel < 3; ++channel) {
          ASSERT_EQ(onBlack[at + channel], inRun ? onWhite[at + channel] : 0) << "x " << x << " y " << y;
        }
      }
    }
  }
}

TEST_F(TextDrawing, ARunRowWhiteButForOneByteIsPaintedWhiteToo) {
  // Rows already white are left as they are; one dark byte at either end of
  // a row of the run is enough for the row to be painted.
  const auto face = FontFace::Create(kCell, kBold, kFace);
  ASSERT_NE(face, nullptr);
  const int32_t runEnd = 4 + 3 * static_cast<int32_t>(face->GlyphFor(U'A').advance);
  const TextRect rect{4, 5, kWidth, kHeight};
  Fill(0xFF);
  Draw(u"A B", rect);
  const Bytes onWhite = Pixels();
  Fill(0xFF);
  for (int32_t y = rect.top; y < rect.top + kCell; ++y) {
    pixels_[y % 2 == 0 ? At(rect.left, y) : At(runEnd - 1, y) + 2] = 0x00;
  }
  Draw(u"A B", rect);
  EXPECT_EQ(Pixels(), onWhite);
}

TEST_F(TextDrawing, EachGlyphKeepsTheInkOfTheOnesBeforeIt) {
  // At this size many glyphs reach a column into the next one's cell; where
  // two overlap, the later one only darkens what the earlier one left.
  const FontHandle narrow = CreateTextFont(16, kBold, kFace);
  ASSERT_NE(narrow, nullptr);
  SelectIntoContext(context_, narrow);
  for (const std::u16string text : {u"AAAA", u"WAVY_", u"_a_x", u"@&%Kw"}) {
    const Bytes whole = Drawn({{text, 3}});
    for (size_t length = 1; length < text.size(); ++length) {
      const Bytes start = Drawn({{text.substr(0, length), 3}});
      for (size_t i = 0; i < whole.size(); ++i) {
        ASSERT_LE(whole[i], start[i]) << "the first " << length << " of " << text.size() << ", byte " << i;
      }
    }
  }
  SelectIntoContext(context_, font_);
  EXPECT_TRUE(ReleaseGraphicsObject(narrow));
}

TEST_F(TextDrawing, ACharacterTheFaceLacksDrawsTheMissingGlyphShape) {
  const Bytes blank = Drawn({{u" ", 2}});
  const Bytes missing = Drawn({{u"\u4E00", 2}});
  EXPECT_NE(missing, blank);
  EXPECT_EQ(Drawn({{u"\u4E8C", 2}}), missing);
  // A pair for a code point the face lacks is one character; an unpaired
  // surrogate stands for itself, which no face has.
  EXPECT_EQ(Drawn({{u"\U0001F600", 2}}), missing);
  EXPECT_EQ(Drawn({{u"\xD800", 2}}), missing);
  EXPECT_EQ(Drawn({{u"\xDC00", 2}}), missing);
  EXPECT_EQ(Drawn({{u"\xD800\xD800", 2}}), Drawn({{u"\u4E00\u4E00", 2}}));
  EXPECT_EQ(Drawn({{u"A\xDBFF\nB", 2}}), Drawn({{u"A\u4E00\nB", 2}}));
}

TEST_F(TextDrawing, DrawingNeedsABitmapAFontAndThePlainFormat) {
  Fill(0xFF);
  const Bytes white = Pixels();
  const TextRect rect{0, 0, kWidth, kHeight};
  EXPECT_FALSE(DrawTextRect(context_, u"A", rect, 1)) << "a format we do not draw";
  EXPECT_FALSE(DrawTextRect(nullptr, u"A", rect, kTextFormatPlain));

  const ContextHandle noFont = CreateMemoryContext(nullptr);
  uint8_t* otherPixels = nullptr;
  const BitmapHandle other = CreateDibSection(noFont, 8, 8, otherPixels);
  SelectIntoContext(noFont, other);
  EXPECT_FALSE(DrawTextRect(noFont, u"A", rect, kTextFormatPlain));
  const ContextHandle noBitmap = CreateMemoryContext(nullptr);
  SelectIntoContext(noBitmap, font_);  // a font may be selected into several contexts
  EXPECT_FALSE(DrawTextRect(noBitmap, u"A", rect, kTextFormatPlain));
  EXPECT_EQ(std::count(otherPixels, otherPixels + 8 * 24, 0), 8 * 24);
  EXPECT_TRUE(ReleaseGraphicsObject(noFont));
  EXPECT_TRUE(ReleaseGraphicsObject(other));
  EXPECT_TRUE(ReleaseGraphicsObject(noBitmap));
  EXPECT_FALSE(DrawTextRect(noFont, u"A", rect, kTextFormatPlain)) << "a released context";
  EXPECT_EQ(Pixels(), white);
}

TEST(TextFont, AFontIsReleasedOnlyWhenNoContextHoldsIt) {
  const FontHandle first = CreateTextFont(12, kBold, kFace);
  const FontHandle second = CreateTextFont(0, 400, kFace);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const ContextHandle a = CreateMemoryContext(nullptr);
  const ContextHandle b = CreateMemoryContext(nullptr);
  EXPECT_EQ(SelectIntoContext(a, first), nullptr);
  EXPECT_EQ(SelectIntoContext(a, first), first) << "selected again into the same context";
  EXPECT_EQ(SelectIntoContext(b, first), nullptr);
  EXPECT_FALSE(ReleaseGraphicsObject(first)) << "selected into two contexts";
  EXPECT_EQ(SelectIntoContext(a, second), first) << "selection returns the displaced font";
  EXPECT_FALSE(ReleaseGraphicsObject(first)) << "still selected into the other context";
  EXPECT_TRUE(ReleaseGraphicsObject(b));
  EXPECT_TRUE(ReleaseGraphicsObject(first)) << "no live context holds it";
  EXPECT_FALSE(ReleaseGraphicsObject(first)) << "a second release is refused";
  EXPECT_EQ(SelectIntoContext(a, first), nullptr) << "a released font cannot be selected";
  EXPECT_FALSE(ReleaseGraphicsObject(second));
  EXPECT_TRUE(ReleaseGraphicsObject(a));
  EXPECT_TRUE(ReleaseGraphicsObject(second));
  EXPECT_EQ(LiveGraphicsObjects(), 0u);
}

}  // namespace
}  // namespace halvorn::gfx
