/*
 * Builds small bitmap files in memory, decodes them through DecodeBitmapFile and checks the
 * pixels, the number of allocations and, in some tests, the reads. The helpers fill a BmpBuilder
 * from rows given top first, and callers change single fields before Build turns it into bytes.
 * Tables of named cases feed the parameterised tests for files that decode and files that do not.
 * Further tests cover the pixel limit, refused memory, the read pattern and long rows. A last
 * sweep alters small good files byte by byte and cuts them at each length.
 */
#include "bitmapcore/bmp/bmp_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmapcore/tests/bmp_fixture.h"

namespace halvorn::gfx::testing {
namespace {

// Colour 0 is not black, so that run-length pixels left to colour 0 show.
const std::vector<uint32_t> kPalette16 = {
    0x102030, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080, 0x123456, 0xABCDEF,
    0x010203, 0xFEDCBA, 0x00FFFF, 0xFF00FF, 0xFFFF00, 0x7F7F7F, 0x3C3C3C, 0x998877,
};

// Starts with the colours of kPalette16, so the expected pixels of a small palette can be looked
// up there directly. Later entries are computed: 200 gives red 200, green 55 and blue 1400 & 0xFF
// = 120, or 0xC83778. The count must not pass 256, or 255 - i would wrap.
std::vector<uint32_t> Palette(size_t count) {
  std::vector<uint32_t> palette;
  for (uint32_t i = 0; i < count; ++i) {
    palette.push_back(i < kPalette16.size() ? kPalette16[i] : (i << 16) | ((255 - i) << 8) | ((i * 7) & 0xFF));
  }
  return palette;
}

std::vector<uint32_t> Prefix(const std::vector<uint32_t>& palette, size_t count) {
  return {palette.begin(), palette.begin() + static_cast<ptrdiff_t>(count)};
}

// The first row stands for all of them, so rows must not be empty and must have one length.
int32_t Width(const Rows& rows) { return static_cast<int32_t>(rows.front().size()); }
int32_t Height(const Rows& rows) { return static_cast<int32_t>(rows.size()); }

// Row order is stated twice in a file, by the sign of the height and by the packing of the pixels.
// Both follow topDown here, and a caller that changes one later must change the other.
BmpBuilder Image(uint32_t headerSize, uint32_t bitCount, const Rows& rows, bool topDown = false) {
  BmpBuilder bmp;
  bmp.headerSize = headerSize;
  bmp.bitCount = bitCount;
  bmp.width = Width(rows);
  bmp.height = topDown ? -Height(rows) : Height(rows);
  bmp.pixels = PackRows(bitCount, rows, topDown);
  return bmp;
}

BmpBuilder Indexed(uint32_t headerSize, uint32_t bitCount, std::vector<uint32_t> palette, const Rows& indices,
                   bool topDown = false) {
  BmpBuilder bmp = Image(headerSize, bitCount, indices, topDown);
  // A palette shorter than the depth allows needs its count in the header: 6 colours at 4 bits set
  // colorsUsed to 6, while 16 leave it alone. Core headers are left out because they have no such
  // field. The size is read before the palette is moved away.
  if (headerSize != kCoreHeader && palette.size() < (size_t{1} << bitCount)) {
    bmp.colorsUsed = static_cast<uint32_t>(palette.size());
  }
  bmp.palette = std::move(palette);
  return bmp;
}

BmpBuilder Masked(uint32_t headerSize, uint32_t bitCount, std::vector<uint32_t> masks, const Rows& pixels) {
  BmpBuilder bmp = Image(headerSize, bitCount, pixels);
  // Four masks after a plain info header need the compression value that announces an alpha mask.
  // The other headers used here take a fourth mask under ordinary bit fields. The test has to come
  // before masks is moved from.
  bmp.compression = masks.size() == 4 && headerSize == kInfoHeader ? kBiAlphaBitFields : kBiBitFields;
  bmp.masks = std::move(masks);
  return bmp;
}

// A run-length file over the 16-colour palette, `width` × `height` pixels.
BmpBuilder RunLength(uint32_t compression, int32_t width, int32_t height, Bytes stream) {
  BmpBuilder bmp;
  bmp.width = width;
  bmp.height = height;
  bmp.bitCount = compression == kBiRle8 ? 8 : 4;
  bmp.compression = compression;
  // Without this count an 8-bit file would claim 256 entries, far more than the 16 that are
  // written.
  bmp.colorsUsed = 16;
  bmp.palette = kPalette16;
  // The stream goes in as given, with no check or end code added, so broken streams can be built
  // the same way.
  bmp.pixels = std::move(stream);
  return bmp;
}

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
  // The name becomes part of the test's name, so within a suite it must be unique and made of
  // letters, digits or underscores.
  return param.param.name;
}

// Works on a copy, so one good file can be cut many times. The size must not exceed the file's,
// since resize would then append zeros instead.
Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

struct DecodeCase {
  std::string name;
  Bytes file;
  Rows expected;  // 0xRRGGBB colours, the top row first
};

std::vector<DecodeCase> DecodeCases() {
  // Five pixels end inside a byte at the low depths: 5 bits at depth 1, 10 bits at depth 2 and 20
  // bits at depth 4. The unused low bits of the last byte must not turn into pixels.
  const Rows indices1 = {{0, 1, 1, 0, 1}, {1, 0, 0, 1, 1}, {1, 1, 0, 0, 0}};
  const Rows indices2 = {{0, 1, 2, 3, 0}, {3, 2, 1, 0, 1}, {2, 2, 3, 3, 1}};
  const Rows indices4 = {{0, 15, 7, 8, 1}, {9, 10, 11, 12, 13}};
  const Rows indices8 = {{0, 200, 255}, {17, 128, 5}};
  const Rows colours = {{0x123456, 0xABCDEF, 0x000001}, {0xFF0000, 0x00FF00, 0x0000FF}};
  const Rows colours5x3 = {{0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F},
                           {0xFFFFFF, 0x000000, 0x808080, 0x7F7F7F, 0xFEFEFE},
                           {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0}};
  const auto p256 = Palette(256);

  std::vector<DecodeCase> cases;
  auto add = [&](std::string name, const BmpBuilder& bmp, Rows expected) {
    // The file is built at once, so a builder can be changed and added again under another name
    // without touching the earlier case.
    cases.push_back({std::move(name), bmp.Build(), std::move(expected)});
  };

  // Core headers: 16-bit sizes, 3-byte palette entries, always a full palette.
  add("Core1Bit", Indexed(kCoreHeader, 1, Palette(2), indices1), Lookup(kPalette16, indices1));
  add("Core2Bit", Indexed(kCoreHeader, 2, Palette(4), indices2), Lookup(kPalette16, indices2));
  add("Core4Bit", Indexed(kCoreHeader, 4, Palette(16), indices4), Lookup(kPalette16, indices4));
  add("Core8Bit", Indexed(kCoreHeader, 8, p256, indices8), Lookup(p256, indices8));
  add("Core24Bit", Image(kCoreHeader, 24, colours), colours);

  // Palettes: full, short, longer than the depth, cut by the pixel offset.
  add("Info1Bit", Indexed(kInfoHeader, 1, Palette(2), indices1), Lookup(kPalette16, indices1));
  add("Info2Bit", Indexed(kInfoHeader, 2, Palette(4), indices2), Lookup(kPalette16, indices2));
  add("Info4BitShortPalette", Indexed(kInfoHeader, 4, Palette(6), {{0, 5, 2}, {4, 1, 3}, {5, 5, 0}}),
      Lookup(kPalette16, {{0, 5, 2}, {4, 1, 3}, {5, 5, 0}}));
  // Index 3 is the first one past the three entries. It and the higher ones are expected as plain
  // black, which differs from colour 0 (0x102030), so a fallback to the first entry would show.
  add("Info4BitIndexPastShortPaletteIsBlack", Indexed(kInfoHeader, 4, Palette(3), {{0, 5, 2}, {15, 1, 3}}),
      {{0x102030, 0x000000, 0x00FF00}, {0x000000, 0xFF0000, 0x000000}});
  add("Info8BitFullPalette", Indexed(kInfoHeader, 8, p256, indices8), Lookup(p256, indices8));
  {
    BmpBuilder bmp = Indexed(kInfoHeader, 4, Palette(20), indices4);
    bmp.colorsUsed = 20;  // more than 4 bits need: the first 16 count
    add("Info4BitColoursUsedBeyondDepth", bmp, Lookup(kPalette16, indices4));
  }
  {
    BmpBuilder bmp = Indexed(kInfoHeader, 8, Palette(4), {{0, 3, 4}, {200, 1, 2}});
    // Overwrites the 4 that Indexed had set. With four entries of 4 bytes the pixels start at 54 +
    // 16 = 70, so indices 4 and 200 have no entry and give black.
    bmp.colorsUsed = 0;  // claims 256 entries; the pixel array starts after 4
    add("Info8BitPaletteCutByPixelOffset", bmp, {{0x102030, 0x0000FF, 0x000000}, {0x000000, 0xFF0000, 0x00FF00}});
  }
  add("Info8BitTopDown", Indexed(kInfoHeader, 8, p256, indices8, true), Lookup(p256, indices8));
  {
    BmpBuilder bmp = Indexed(kInfoHeader, 8, p256, indices8);
    // File header, info header, 256 entries and a gap of 10 bytes make 1088. A decoder that took
    // the pixels to start right after the palette would be 10 bytes early.
    bmp.pixelOffset = static_cast<uint32_t>(14 + 40 + 256 * 4 + 10);
    add("Info8BitPixelArrayAfterGap", bmp, Lookup(p256, indices8));
  }
  add("V5Header4Bit", Indexed(kV5Header, 4, Palette(16), indices4), Lookup(kPalette16, indices4));
  add("Os2Header4Bit", Indexed(kOs2Header, 4, Palette(16), indices4), Lookup(kPalette16, indices4));

  // 24 bits: odd and even widths, top-down, and the padding bytes.
  add("Info24Bit3x2", Image(kInfoHeader, 24, colours), colours);
  // Four pixels fill 12 bytes and need no padding, unlike widths 3 and 5, whose 9 and 15 bytes are
  // padded to 12 and 16.
  add("Info24Bit4x2", Image(kInfoHeader, 24, {{1, 2, 3, 4}, {0xFFFFFF, 0xFF, 0xFF00, 0xFF0000}}),
      {{1, 2, 3, 4}, {0xFFFFFF, 0xFF, 0xFF00, 0xFF0000}});
  add("Info24Bit5x3", Image(kInfoHeader, 24, colours5x3), colours5x3);
  add("Info24BitTopDown", Image(kInfoHeader, 24, colours5x3, true), colours5x3);
  {
    BmpBuilder bmp = Image(kInfoHeader, 24, colours5x3);
    bmp.pixels = PackRows(24, colours5x3, false, 0xAB);
    add("Info24BitPaddingNotZero", bmp, colours5x3);
    // The packing and the sign of the height change together; either one alone would turn the
    // picture upside down.
    bmp.pixels = PackRows(24, colours5x3, true, 0xAB);
    bmp.height = -3;
    add("Info24BitTopDownPaddingNotZero", bmp, colours5x3);
  }
  {
    BmpBuilder bmp = Image(kInfoHeader, 24, colours);
    bmp.pixels.resize(bmp.pixels.size() - 3);  // the top row's padding
    add("Info24BitLastPaddingMissing", bmp, colours);
  }
  {
    BmpBuilder bmp = Image(kInfoHeader, 24, colours);
    bmp.fileSize = 1;
    bmp.reserved = 0xDEADBEEF;
    bmp.imageSize = 0xFFFFFFFF;
    bmp.resolution = 0xFFFFFFFF;
    bmp.colorsUsed = 7;  // a palette for displays with fewer colours
    // These 28 bytes stand between the header and the pixels, so the decoder has to step over them
    // although no pixel refers to them.
    bmp.palette = Palette(7);
    bmp.importantColors = 999;
    add("Info24BitIgnoredFields", bmp, colours);
  }

  // 16 and 32 bits: the default layouts, and bit fields of any masks.
  add("Info16Bit555", Image(kInfoHeader, 16, {{0x7FFF, 0x7C00, 0x0010}, {0x8000, 0x03E0, 0x0421}}),
      {{0xFFFFFF, 0xFF0000, 0x000084}, {0x000000, 0x00FF00, 0x080808}});
  add("Info32Bit888",
      Image(kInfoHeader, 32, {{0xFF123456, 0x00ABCDEF, 0x80000001}, {0x7F0000FF, 0x00FFFFFF, 0x00000000}}),
      {{0x123456, 0xABCDEF, 0x000001}, {0x0000FF, 0xFFFFFF, 0x000000}});
  {
    // The pixels are 5-5-5 values. Read through the masks below, 0x7C00 would be red 15 of 31 with
    // green 32 of 63, so the pure red expected here shows that the masks had no effect.
    BmpBuilder bmp = Image(kV4Header, 16, {{0x7C00, 0x03E0}, {0x001F, 0x7FFF}});
    bmp.masks = {0xF800, 0x07E0, 0x001F};  // not used without bit fields
    add("V4Header16BitRgbIgnoresMasks", bmp, {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}});
  }
  // Channels are scaled to 0..255 from the width of their mask. 0x0020 is green 1 of 63, about 4.
  // 0x0841 holds red 1 of 31, green 2 of 63 and blue 1 of 31, which all come to 8.
  add("Info16BitFields565",
      Masked(kInfoHeader, 16, {0xF800, 0x07E0, 0x001F}, {{0xFFFF, 0x07E0, 0x0020}, {0xF800, 0x001F, 0x0841}}),
      {{0xFFFFFF, 0x00FF00, 0x000400}, {0xFF0000, 0x0000FF, 0x080808}});
  // An empty mask gives a channel of 0 whatever the pixel holds, and a mask of one bit gives 0 or
  // 255. So 0xFFFF has no red but full green and blue.
  add("V2Header16BitEmptyAndOneBitMasks",
      Masked(kV2Header, 16, {0, 0x07E0, 0x0001}, {{0x07E1, 0x0001, 0xF800}, {0x0020, 0x0000, 0xFFFF}}),
      {{0x00FFFF, 0x0000FF, 0x000000}, {0x000400, 0x000000, 0x00FFFF}});
  // Four bits scale by 255 / 15 = 17, which doubles the hex digit: in 0xF5A3, 5, A and 3 become
  // 0x55, 0xAA and 0x33. The F lies under the fourth mask and is dropped.
  add("V3Header16Bit444", Masked(kV3Header, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, {{0xF5A3, 0x0FFF}, {0x0000, 0x0123}}),
      {{0x55AA33, 0xFFFFFF}, {0x000000, 0x112233}});
  add("V4Header32BitFieldsHighBytes",
      Masked(kV4Header, 32, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF},
             {{0x11223344, 0xFFFFFF00, 0x01020300}, {0x000000FF, 0xABCDEF12, 0x80808080}}),
      {{0x112233, 0xFFFFFF, 0x010203}, {0x000000, 0xABCDEF, 0x808080}});
  // Ten bits are scaled down to eight. In 0x3FF80001 red is 1023, green 512 and blue 1, which give
  // 255, 128 and 0.
  add("V5Header32Bit101010",
      Masked(kV5Header, 32, {0x3FF00000, 0x000FFC00, 0x000003FF},
             {{0x3FF80001, 0xC0000000}, {0x2AA55401, 0x3FFFFFFF}}),
      {{0xFF8000, 0x000000}, {0xAA5500, 0xFFFFFF}});
  add("Info32BitAlphaBitFields",
      Masked(kInfoHeader, 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
             {{0xFF102030, 0x00405060}, {0x12000000, 0x99ABCDEF}}),
      {{0x102030, 0x405060}, {0x000000, 0xABCDEF}});

  // Run-length data, rows from the bottom.
  add("Rle8RunsAndEndOfLine", RunLength(kBiRle8, 5, 3, {
                                  3, 1, 2, 2, 0, 0,  // row 0: three of 1, two of 2, end of line
                                  5, 4, 0, 0,        // row 1: five of 4, end of line
                                  1, 3, 4, 5, 0, 1,  // row 2: one 3, four of 5, end of bitmap
                              }),
      Lookup(kPalette16, {{3, 5, 5, 5, 5}, {4, 4, 4, 4, 4}, {1, 1, 1, 2, 2}}));
  // Pixels that the stream jumps over are expected as index 0, that is 0x102030 and not black.
  // After the delta the position is column 1 of row 2, so 11, 12 and 13 fill columns 1 to 3 and
  // column 4 stays untouched.
  add("Rle8AbsoluteDeltaAndEarlyEnd", RunLength(kBiRle8, 5, 3, {
                                          0, 3, 7, 8, 9, 0,  // absolute 7 8 9, padded to a word
                                          2, 10, 0, 0,       // two of 10, end of line
                                          0, 2, 1, 1,        // delta: 1 right, 1 up (row 1 skipped)
                                          0, 3, 11, 12, 13, 0,  // absolute 11 12 13, padded
                                          0, 1,                 // end of bitmap: the rest stays colour 0
                                      }),
      Lookup(kPalette16, {{0, 11, 12, 13, 0}, {0, 0, 0, 0, 0}, {7, 8, 9, 10, 10}}));
  // Clipped pixels must still be consumed from the stream. The absolute run draws nothing, yet its
  // three values and the pad byte have to be skipped, or the end of line after it would be
  // misread. No end code follows the last delta, because leaving the top already ends the bitmap.
  add("Rle8ClippedAtRightEdgeAndTop", RunLength(kBiRle8, 3, 2, {
                                          5, 1,              // five of 1: two fall off the right edge
                                          0, 3, 2, 2, 2, 0,  // absolute run wholly past the edge
                                          0, 0,              // end of line
                                          0, 2, 1, 0,        // delta: 1 right
                                          1, 4,              // one 4
                                          0, 2, 9, 5,        // delta past the edge and the top: done
                                      }),
      Lookup(kPalette16, {{0, 4, 0}, {1, 1, 1}}));
  // The second end of line moves past the top row, which completes the picture without an end of
  // bitmap code.
  add("Rle8EndsAtTopWithoutEndCode", RunLength(kBiRle8, 2, 2, {2, 1, 0, 0, 2, 3, 0, 0}),
      Lookup(kPalette16, {{3, 3}, {1, 1}}));
  // A run repeats the two halves of its byte in turn, the high one first, so 5, 0x12 gives 1 2 1 2
  // 1. Five absolute pixels take three bytes, and one more pads them to an even count.
  add("Rle4RunsAbsoluteAndDelta", RunLength(kBiRle4, 5, 3, {
                                      5, 0x12, 0, 0,                    // 1 2 1 2 1, end of line
                                      0, 5, 0x34, 0x56, 0x70, 0, 0, 0,  // absolute 3 4 5 6 7, padded; end of line
                                      0, 2, 2, 0,                       // delta: 2 right
                                      3, 0xAB, 0, 1,                    // A B A, end of bitmap
                                  }),
      Lookup(kPalette16, {{0, 0, 10, 11, 10}, {3, 4, 5, 6, 7}, {1, 2, 1, 2, 1}}));
  {
    BmpBuilder bmp = RunLength(kBiRle8, 2, 2, {2, 1, 0, 0, 2, 3, 0, 1});
    bmp.headerSize = kOs2Header;
    add("Os2HeaderRle8", bmp, Lookup(kPalette16, {{3, 3}, {1, 1}}));
  }
  return cases;
}

class DecodesFixture : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodesFixture, GivesTheExpectedPixels) {
  const DecodeCase& c = GetParam();
  MemoryInput input(c.file);
  TestDestination destination;
  const auto size = DecodeBitmapFile(input, destination);
  // The checks below dereference size, so the test has to stop here when decoding fails.
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, Width(c.expected));
  // The reported height is positive for top-down files too, although their header holds a negative
  // one.
  EXPECT_EQ(size->height, Height(c.expected));
  EXPECT_EQ(destination.Allocations(), 1);
  EXPECT_EQ(destination.Pixels(), Expected24(c.expected));
}

INSTANTIATE_TEST_SUITE_P(BmpDecoder, DecodesFixture, ::testing::ValuesIn(DecodeCases()), CaseName<DecodeCase>);

struct RejectCase {
  std::string name;
  Bytes file;
  // Sets how many allocations the test expects: none when the headers or the data size are
  // refused, one when the fault lies in the run-length stream itself.
  bool headerPasses = false;  // rejected only while decoding the pixels
};

std::vector<RejectCase> RejectCases() {
  const Rows indices8 = {{0, 1, 2}, {3, 0, 1}};
  const BmpBuilder base8 = Indexed(kInfoHeader, 8, Palette(4), indices8);  // 54 + 16 + 8 bytes
  const BmpBuilder base24 = Image(kInfoHeader, 24, {{1, 2, 3}, {4, 5, 6}});
  const BmpBuilder base16 = Masked(kInfoHeader, 16, {0xF800, 0x07E0, 0x001F}, {{1, 2, 3}, {4, 5, 6}});
  const BmpBuilder core8 = Indexed(kCoreHeader, 8, Palette(256), indices8);
  const Bytes good8 = base8.Build();

  std::vector<RejectCase> cases;
  auto add = [&](std::string name, Bytes file) { cases.push_back({std::move(name), std::move(file)}); };
  // Takes the builder by value, so a change made for one case does not leak into the next one
  // built on the same base.
  auto addBuilt = [&](std::string name, BmpBuilder bmp, auto change) {
    change(bmp);
    add(std::move(name), bmp.Build());
  };

  // Truncated files.
  add("Empty", {});
  add("MagicOnly", {'B', 'M'});
  add("CutAfterFileHeader", Cut(good8, 14));
  add("CutInInfoHeader", Cut(good8, 30));
  add("CutInCoreHeader", Cut(core8.Build(), 22));
  // The palette covers bytes 54 to 69, so this cut falls inside its second entry. The cut in the
  // masks works alike, as they cover bytes 54 to 65.
  add("CutInPalette", Cut(good8, 60));
  // Each row is three index bytes and one of padding. Losing two bytes takes the last pixel as
  // well, whereas a file that lacks nothing but the final padding is accepted.
  add("CutInLastRowPixels", Cut(good8, good8.size() - 2));
  add("CutInMasks", Cut(base16.Build(), 60));
  add("CutIn16BitPixels", Cut(base16.Build(), base16.Build().size() - 3));
  add("CutIn24BitPixels", Cut(base24.Build(), base24.Build().size() - 4));
  add("CutInV5Header", Cut(Indexed(kV5Header, 8, Palette(4), indices8).Build(), 100));

  // Not a bitmap, or inconsistent fields.
  add("MagicBA", [&] { Bytes b = good8; b[1] = 'A'; return b; }());
  // Header sizes are matched exactly: 41 is refused although it is larger than the 40-byte info
  // header.
  for (uint32_t headerSize : {0u, 16u, 41u, 200u}) {
    addBuilt("HeaderSize" + std::to_string(headerSize), base8, [&](BmpBuilder& b) { b.headerSize = headerSize; });
  }
  addBuilt("Width0", base8, [](BmpBuilder& b) { b.width = 0; });
  addBuilt("WidthNegative", base8, [](BmpBuilder& b) { b.width = -3; });
  addBuilt("Height0", base8, [](BmpBuilder& b) { b.height = 0; });
  // A negative height means top-down, but the positive counterpart of this one does not fit in an
  // int32_t.
  addBuilt("HeightInt32Min", base8, [](BmpBuilder& b) { b.height = INT32_MIN; });
  addBuilt("CoreWidth0", core8, [](BmpBuilder& b) { b.width = 0; });
  addBuilt("CoreHeight0", core8, [](BmpBuilder& b) { b.height = 0; });
  addBuilt("Planes0", base8, [](BmpBuilder& b) { b.planes = 0; });
  addBuilt("Planes2", base8, [](BmpBuilder& b) { b.planes = 2; });
  addBuilt("CorePlanes2", core8, [](BmpBuilder& b) { b.planes = 2; });
  for (uint32_t bits : {0u, 3u, 48u}) {
    addBuilt("Bits" + std::to_string(bits), base8, [&](BmpBuilder& b) { b.bitCount = bits; });
  }
  addBuilt("CoreBits0", core8, [](BmpBuilder& b) { b.bitCount = 0; });
  for (uint32_t compression : {4u, 5u, 7u, 0xFFFFFFFFu}) {
    addBuilt("Compression" + std::to_string(compression), base24, [&](BmpBuilder& b) { b.compression = compression; });
  }
  // Each run-length kind goes with one depth, so the two fields are made to disagree in both
  // directions.
  addBuilt("Rle8With4Bits", base8, [](BmpBuilder& b) { b.bitCount = 4; b.compression = kBiRle8; });
  addBuilt("Rle4With8Bits", base8, [](BmpBuilder& b) { b.compression = kBiRle4; });
  addBuilt("Rle8With24Bits", base24, [](BmpBuilder& b) { b.compression = kBiRle8; });
  addBuilt("BitFieldsWith8Bits", base8, [](BmpBuilder& b) { b.compression = kBiBitFields; });
  addBuilt("BitFieldsWith24Bits", base24, [](BmpBuilder& b) { b.compression = kBiBitFields; b.masks = {1, 2, 4}; });
  // In this header 3 is Huffman coding, not bit fields.
  addBuilt("Os2HeaderCompression3", base16, [](BmpBuilder& b) { b.headerSize = kOs2Header; });
  // The same stream decodes when the height is positive, in the Os2HeaderRle8 case, so the row
  // order is the cause of the rejection.
  addBuilt("Rle8TopDown", RunLength(kBiRle8, 2, 2, {2, 1, 0, 0, 2, 3, 0, 1}), [](BmpBuilder& b) { b.height = -2; });

  // More than kMaxBitmapPixels, whatever the file holds.
  addBuilt("Pixels65536x4097", base24, [](BmpBuilder& b) { b.width = 65536; b.height = 4097; });
  // 65536 × 4097 is 268,500,992 pixels, one row of 65536 above the limit. The negative height must
  // be counted by its magnitude.
  addBuilt("Pixels65536x4097TopDown", base24, [](BmpBuilder& b) { b.width = 65536; b.height = -4097; });
  addBuilt("PixelsInt32MaxWide", base24, [](BmpBuilder& b) { b.width = INT32_MAX; b.height = 1; });
  // The stream is a bare end of bitmap code, valid at any size, so it cannot be the data that is
  // refused.
  addBuilt("Rle8Pixels65536x4097", RunLength(kBiRle8, 65536, 4097, {0, 1}), [](BmpBuilder&) {});

  // Pixel arrays that overlap the headers or lie past the end.
  addBuilt("PixelOffset0", base8, [](BmpBuilder& b) { b.pixelOffset = 0; });
  addBuilt("PixelOffsetInHeader", base8, [](BmpBuilder& b) { b.pixelOffset = 20; });
  // The masks follow the header from byte 54 to 65, so an offset of 58 clears the header but not
  // the masks.
  addBuilt("PixelOffsetOverMasks", base16, [](BmpBuilder& b) { b.pixelOffset = 58; });
  add("PixelOffsetPastEnd", [&] {
    Bytes b = good8;
    // Patched after Build because the value depends on the finished file's length.
    PutU32(b, 10, static_cast<uint32_t>(b.size() + 1));  // pixel array offset
    return b;
  }());
  add("PixelOffsetPastEndByFar", [&] {
    Bytes b = good8;
    // In 32 bits this offset plus the 8 bytes of pixels would wrap to 7 and seem to lie inside the
    // file.
    PutU32(b, 10, 0xFFFFFFFF);  // pixel array offset
    return b;
  }());

  // Run-length streams that run past the data.
  auto addStream = [&](std::string name, Bytes stream, bool headerPasses = true) {
    cases.push_back({std::move(name), RunLength(kBiRle8, 3, 2, std::move(stream)).Build(), headerPasses});
  };
  // An empty stream is refused before any memory is taken, so no allocation is expected, unlike in
  // the cases below.
  addStream("Rle8NoData", {}, false);
  // The bottom row is filled and ended, but nothing follows for row 1: running out of data is an
  // error unless the top or an end code was reached.
  addStream("Rle8EndsBeforeTheTop", {3, 1, 0, 0});
  addStream("Rle8AbsoluteRunPastData", {0, 5, 1, 2});
  // The pad byte of an absolute run is required even at the very end of the data. The Rle4 case
  // below checks the same after three bytes that hold five pixels.
  addStream("Rle8AbsoluteRunPaddingMissing", {0, 3, 1, 2, 3});
  addStream("Rle8DeltaCut", {0, 2, 1});
  addStream("Rle8CodeCut", {3, 1, 0});
  cases.push_back({"Rle4AbsoluteRunPaddingMissing", RunLength(kBiRle4, 5, 1, {0, 5, 0x12, 0x34, 0x50}).Build(), true});
  return cases;
}

class RejectsFixture : public ::testing::TestWithParam<RejectCase> {};

TEST_P(RejectsFixture, GivesNoBitmap) {
  const RejectCase& c = GetParam();
  MemoryInput input(c.file);
  TestDestination destination;
  EXPECT_FALSE(DecodeBitmapFile(input, destination).has_value());
  // Memory is taken only once the headers and the data's size have passed.
  EXPECT_EQ(destination.Allocations(), c.headerPasses ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(BmpDecoder, RejectsFixture, ::testing::ValuesIn(RejectCases()), CaseName<RejectCase>);

// Run-length data can claim a large bitmap in a few bytes, so the limit is
// what bounds it: exactly kMaxBitmapPixels reaches the allocation.
TEST(BmpDecoder, PixelLimitIsInclusive) {
  // Ties the sizes below to the limit: if it changes, this stops compiling instead of testing the
  // wrong boundary.
  static_assert(kMaxBitmapPixels == uint64_t{16384} * 16384);
  for (int32_t height : {16384, 16385}) {
    MemoryInput input(RunLength(kBiRle8, 16384, height, {0, 1}).Build());
    TestDestination destination(TestDestination::Memory::Heap, 0);  // refuses, so nothing is touched
    EXPECT_FALSE(DecodeBitmapFile(input, destination).has_value());
    // Decoding fails at both heights, so the allocation count is what tells them apart: 16384
    // passes the limit and is refused memory, while 16385 never asks for any.
    EXPECT_EQ(destination.Allocations(), height == 16384 ? 1 : 0) << height;
  }
}

TEST(BmpDecoder, FailsWhenThePixelMemoryCannotBeHad) {
  MemoryInput input(Image(kInfoHeader, 24, {{1, 2, 3}}).Build());
  TestDestination destination(TestDestination::Memory::Heap, 0);
  EXPECT_FALSE(DecodeBitmapFile(input, destination).has_value());
  EXPECT_EQ(destination.Allocations(), 1);
}

// A 24-bit file's pixel array has the destination's layout: after the header
// read, one read lands straight in the destination, in either row order.
TEST(BmpDecoder, Reads24BitPixelsInOneReadIntoTheDestination) {
  Rows colours(5, std::vector<uint32_t>(37));
  for (size_t y = 0; y < colours.size(); ++y) {
    // Red carries the row, green and blue the column, so each pixel has its own colour and a
    // swapped row or shifted column shows.
    for (size_t x = 0; x < colours[y].size(); ++x) colours[y][x] = static_cast<uint32_t>(y * 0x10000 + x * 0x101);
  }
  for (bool topDown : {false, true}) {
    MemoryInput input(Image(kInfoHeader, 24, colours, topDown).Build());
    TestDestination destination;
    ASSERT_TRUE(DecodeBitmapFile(input, destination).has_value());
    // Checked with ASSERT because the lines below index the second read.
    ASSERT_EQ(input.Reads().size(), 2u);
    EXPECT_EQ(input.Reads()[1].offset, 54u);
    // The same address means that no buffer lies in between. Both row orders must still give the
    // same pixels, so one of them has to be rearranged in place after the read.
    EXPECT_EQ(input.Reads()[1].data, destination.Data());
    EXPECT_EQ(input.Reads()[1].size, RowStride(37) * 5);
    EXPECT_EQ(destination.Pixels(), Expected24(colours));
  }
}

// Rows longer than one conversion chunk are converted in pieces; many short
// rows share a read.
TEST(BmpDecoder, ConvertsLongRowsInPiecesAndShortRowsInFewReads) {
  struct Shape {
    uint32_t bitCount;
    size_t width, height;
  };
  const auto palette = Palette(256);
  // The first three have rows of 70,001, 80,004 and 75,001 bytes before padding, all above 64 KiB.
  // The last has 300 short rows of 1004 bytes each with padding.
  for (const Shape shape : {Shape{8, 70001, 2}, Shape{32, 20001, 2}, Shape{1, 600001, 2}, Shape{8, 1001, 300}}) {
    Rows values(shape.height, std::vector<uint32_t>(shape.width));
    for (size_t y = 0; y < shape.height; ++y) {
      for (size_t x = 0; x < shape.width; ++x) {
        // A multiplicative hash of the position gives a pattern without an obvious period, so
        // pieces joined at the wrong place show. Indices come from its high bits. The mask is
        // computed for the low depths alone, since shifting 1u by 32 would be undefined.
        const auto hash = static_cast<uint32_t>((y * shape.width + x) * 2654435761u);
        values[y][x] = shape.bitCount == 32 ? hash : (hash >> 24) & ((1u << shape.bitCount) - 1);
      }
    }
    Rows expected = values;
    for (auto& row : expected) {
      for (auto& value : row) value = shape.bitCount == 32 ? value & 0xFFFFFF : palette[value];
    }
    BmpBuilder bmp = Image(kInfoHeader, shape.bitCount, values);
    if (shape.bitCount <= 8) bmp.palette = Prefix(palette, size_t{1} << shape.bitCount);
    const Bytes file = bmp.Build();
    MemoryInput input(file);
    TestDestination destination;
    ASSERT_TRUE(DecodeBitmapFile(input, destination).has_value()) << shape.width;
    EXPECT_EQ(destination.Pixels(), Expected24(expected)) << shape.width;
    // Allows two reads besides one for each full 64 KiB of file. The 1001 × 300 file has 302,278
    // bytes, so at most 6 reads may serve its 300 rows.
    EXPECT_LE(input.Reads().size(), 2 + file.size() / (64 * 1024)) << shape.width;
  }
}

// Every single-byte change and every truncation of a few small files gives a
// status, never a fault (run under the sanitizers), and a bitmap only of the
// size that was allocated.
struct SweepSeed {
  std::string name;
  Bytes file;
};

class MutationSweep : public ::testing::TestWithParam<SweepSeed> {};

// Returns void because ASSERT checks need it, and counts successes through the reference. The
// destination's limit makes a changed size that claims a huge bitmap fail instead of taking the
// memory.
void ExpectStatus(const Bytes& file, size_t& decoded) {
  MemoryInput input(file);
  TestDestination destination(TestDestination::Memory::Heap, uint64_t{1} << 20);
  const auto size = DecodeBitmapFile(input, destination);
  // A rejection is a valid outcome for a damaged file and leaves nothing to compare.
  if (!size) return;
  ++decoded;
  ASSERT_EQ(destination.Allocations(), 1);
  ASSERT_EQ(destination.Requested()->width, size->width);
  ASSERT_EQ(destination.Requested()->height, size->height);
  ASSERT_GT(size->height, 0);
}

TEST_P(MutationSweep, EveryChangeGivesAStatus) {
  const Bytes& seed = GetParam().file;
  size_t decoded = 0;
  ExpectStatus(seed, decoded);
  // If the seed were rejected, the sweep would exercise little more than the first checks of the
  // decoder.
  ASSERT_EQ(decoded, 1u) << "the seed itself decodes";
  for (size_t i = 0; i < seed.size(); ++i) {
    // Together with the eight single-bit flips this makes 11 values per byte. Where the seed
    // already holds 0 or 255, one of them leaves the file as it was.
    std::vector<uint8_t> values = {static_cast<uint8_t>(~seed[i]), 0, 255};
    for (int bit = 0; bit < 8; ++bit) values.push_back(static_cast<uint8_t>(seed[i] ^ (1u << bit)));
    for (uint8_t value : values) {
      Bytes broken = seed;
      broken[i] = value;
      ExpectStatus(broken, decoded);
    }
  }
  // The test comes before the decrement, so the sizes run from one byte less than the seed down to
  // 0.
  for (size_t size = seed.size(); size-- > 0;) ExpectStatus(Cut(seed, size), decoded);
  EXPECT_GT(decoded, 1u);
}

// The seeds take different paths through the decoder: palette lookup, run-length codes, masks and
// reversed rows. They must stay small, as the work grows with the square of the file size for some
// steps: 142 bytes already mean 1562 changed files and 142 shortened ones.
std::vector<SweepSeed> SweepSeeds() {
  const Rows indices = {{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}, {10, 11, 12, 13, 14}};
  const Rows colours = {{0x010203, 0x040506, 0x070809}, {0x0A0B0C, 0x0D0E0F, 0x101112}};
  return {
      {"Palette8Bit", Indexed(kInfoHeader, 8, Palette(16), indices).Build()},
      {"Rle8", RunLength(kBiRle8, 5, 3, {3, 1, 0, 3, 7, 8, 9, 0, 0, 0, 0, 2, 1, 1, 2, 4, 0, 1}).Build()},
      {"BitFields16", Masked(kInfoHeader, 16, {0xF800, 0x07E0, 0x001F}, {{0xFFFF, 0x0841, 0x1234}, {0, 1, 2}}).Build()},
      {"TopDown24", Image(kInfoHeader, 24, colours, true).Build()},
  };
}

INSTANTIATE_TEST_SUITE_P(BmpDecoder, MutationSweep, ::testing::ValuesIn(SweepSeeds()), CaseName<SweepSeed>);

}  // namespace
}  // namespace halvorn::gfx::testing
