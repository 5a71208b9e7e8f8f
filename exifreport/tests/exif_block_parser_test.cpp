// The Exif block: its headers, the walk over its directories, and what each
// tag stores. Blocks are laid out by TiffBuilder, in both byte orders where the
// order could matter.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "exifreport/jpeg_exif_reader.h"
#include "exifreport/tests/exif_fixture.h"

namespace halvorn::exif {
namespace {

using namespace fixture;
using namespace std::string_literals;
using namespace std::string_view_literals;

// The sign bit of this quiet NaN is clear, so negating it gives the negative NaN that
// ApexValuesKeepTheSignOfANaN needs.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// "Exif" and two zero bytes come before the TIFF block. Offsets inside the block count from its
// byte-order mark, so thumbnail offset 500 is byte 506 of the payload.
constexpr size_t kExifHeaderSize = 6;

// The length comes from the string_view, so a literal with zero bytes inside needs the sv suffix.
// Without it the text would stop at its first NUL, and "Exif\0" would give four bytes instead of
// five.
std::vector<uint8_t> ToBytes(std::string_view text) { return {text.begin(), text.end()}; }
// Expected values written as bits leave no doubt about the last place: 0x3EC99326 is the float
// nearest to 1/2.54, about 0.3937008.
float FloatFromBits(uint32_t bits) { return std::bit_cast<float>(bits); }
// The value a float field holds after storing `value`.
constexpr double AsFloat(double value) { return static_cast<double>(static_cast<float>(value)); }

// One ParseExifBlock by a fresh reader, over a payload in an exact-size heap block.
class Parsed {
 public:
  // The parse runs in the constructor's body, when both members exist, and on payload_'s bytes,
  // not the argument's. ThumbnailStart points into those bytes, so the buffer has to live as long
  // as the summary is looked at.
  explicit Parsed(std::span<const uint8_t> payload) : payload_(payload) { ok_ = reader_.ParseExifBlock(payload_.Span()); }
  // The payload built here is a temporary that dies once the delegated constructor returns. Later
  // reads, such as those through Tiff(), therefore go to payload_.
  explicit Parsed(const TiffBuilder& tiff) : Parsed(ExifPayload(tiff)) {}

  bool Ok() const { return ok_; }
  const ExifSummary& Summary() const { return *reader_.Summary; }
  const JpegExifReader& Reader() const { return reader_; }
  // A std::string makes EXPECT_EQ compare the characters with an expected literal; two char
  // pointers would be compared by address.
  std::string Error() const { return reader_.ErrorText; }
  // Base for thumbnail offsets. The payload must hold at least the six header bytes, so the tests
  // of truncated headers do not go through this.
  const uint8_t* Tiff() const { return payload_.Span().data() + kExifHeaderSize; }

 private:
  JpegExifReader reader_;
  ExactBuffer payload_;
  bool ok_ = false;
};

// The directory gets index 0, the number by which cases below name it in RawEntryCount, RawNext
// and LinkNext. Entries stay in the order given, which matters for tags whose effect depends on
// what came before them.
TiffBuilder OneDirectory(ByteOrder order, std::vector<Entry> entries) {
  TiffBuilder tiff(order);
  tiff.AddDirectory(std::move(entries));
  return tiff;
}

// Every field the walk can write, floats by their exact bits, the thumbnail as
// an offset into the TIFF block.
std::string Describe(const JpegExifReader& reader, const uint8_t* tiff) {
  const ExifSummary& s = *reader.Summary;
  std::string out;
  // snprintf cuts a longer line without a failure, and a difference in the cut part would go
  // unnoticed. The longest text is Comments with at most 199 characters, so there is ample room; a
  // larger field would need this size checked again.
  char line[1100];
  // The values go through C varargs, so their types must match the format. That is why the floats
  // are widened and the thumbnail offset is made a long before they get here.
  auto add = [&](const char* format, auto... values) {
    std::snprintf(line, sizeof line, format, values...);
    out += line;
  };
  add("Version=%s Make=%s Model=%s DateTime=%s\n", s.Version, s.CameraMake, s.CameraModel, s.DateTime);
  add("Comments=%s\n", s.Comments);
  // The numbers are printed without names, so a mismatch is found by counting positions in this
  // list. A new field of the summary that the walk can write has to be added here, or the
  // comparison of the two byte orders does not cover it.
  const int32_t ints[] = {s.Height,        s.Width,           s.Orientation,   s.IsColor,
                          s.Process,       s.FlashUsed,       s.Whitebalance,  s.MeteringMode,
                          s.ExposureProgram, s.ISOequivalent, s.CompressionLevel, reader.LargestDimension};
  for (const int32_t value : ints) add("%d ", value);
  const float floats[] = {s.FocalLength,    s.ExposureTime,   s.ApertureFNumber, s.Distance,    s.CCDWidth,
                          s.ExposureBias,   s.FocalplaneXRes, s.FocalplaneYRes,  s.FocalplaneUnits,
                          s.Xresolution,    s.Yresolution,    s.ResolutionUnit,  s.Brightness};
  // "%a" prints the binary fraction in hexadecimal without rounding, so two finite floats that
  // differ in just their last bit give different texts. "%f" would hide that difference.
  for (const float value : floats) add("%a ", static_cast<double>(value));
  // The two blocks compared lie at different addresses, so the pointer itself could not match. A
  // null pointer becomes -1, which no offset inside the block can be, and is kept out of the
  // subtraction.
  const long thumbnail = s.ThumbnailStart == nullptr ? -1 : static_cast<long>(s.ThumbnailStart - tiff);
  add("\nThumbnail=%ld+%u\n", thumbnail, s.ThumbnailLength);
  return out;
}

// GoogleTest puts this name at the end of each test's name, where it allows only letters, digits
// and underscores. The names are the byte-order marks, so a big-endian run ends in "/MM".
std::string OrderName(const testing::TestParamInfo<ByteOrder>& info) {
  return info.param == ByteOrder::BigEndian ? "MM" : "II";
}

// A TEST_P on this fixture runs once for each byte order and gets the order from GetParam(). Both
// runs share the expected values, so a number read in the wrong order shows up in one of them.
class EachOrder : public testing::TestWithParam<ByteOrder> {};
INSTANTIATE_TEST_SUITE_P(Exif, EachOrder, testing::Values(ByteOrder::LittleEndian, ByteOrder::BigEndian),
                         OrderName);

// --- Byte order -------------------------------------------------------------

TEST(ExifByteOrder, TheSameContentGivesTheSameSummaryInBothOrders) {
  // Both readers get the same content and differ in byte order alone, so any difference in the
  // summaries comes from how numbers are read.
  const Parsed little(RichExif(ByteOrder::LittleEndian));
  const Parsed big(RichExif(ByteOrder::BigEndian));
  ASSERT_TRUE(little.Ok()) << little.Error();
  ASSERT_TRUE(big.Ok()) << big.Error();
  // These two checks prove that two orders really were parsed. If both blocks were laid out alike,
  // the comparison below would pass without testing anything.
  EXPECT_EQ(little.Reader().BigEndian, 0);
  EXPECT_EQ(big.Reader().BigEndian, 1);
  // Describe leaves out BigEndian, the one value here that has to differ.
  EXPECT_EQ(Describe(little.Reader(), little.Tiff()), Describe(big.Reader(), big.Tiff()));
}

// The floats are compared with EXPECT_EQ, not with a tolerance: the conversion has to give the
// nearest float, and the literals on the right are rounded to that same float.
TEST_P(EachOrder, RichBlockFillsEveryField) {
  const Parsed parsed(RichExif(GetParam()));
  ASSERT_TRUE(parsed.Ok()) << parsed.Error();
  const ExifSummary& s = parsed.Summary();
  EXPECT_STREQ(s.CameraMake, "Halvorn Optics");
  EXPECT_STREQ(s.CameraModel, "HX-200 Field Camera");
  EXPECT_STREQ(s.Version, "0221");
  EXPECT_STREQ(s.DateTime, "2023:06:01 12:34:56");
  EXPECT_STREQ(s.Comments, "Sunset over the fjord");
  EXPECT_EQ(s.Orientation, 6);
  EXPECT_EQ(s.ExposureProgram, 3);
  EXPECT_EQ(s.ISOequivalent, 400);
  // This field is filled from CompressedBitsPerPixel, converted to an integer.
  EXPECT_EQ(s.CompressionLevel, 4);
  EXPECT_EQ(s.MeteringMode, 5);
  // The rule for LightSource fills this field; there is no separate white balance tag in the rule
  // table.
  EXPECT_EQ(s.Whitebalance, 10);
  EXPECT_EQ(s.FlashUsed, 1);
  // The larger of PixelXDimension and PixelYDimension. It lives in the reader, not in the summary,
  // and enters the CCDWidth expected below.
  EXPECT_EQ(parsed.Reader().LargestDimension, 2048);
  EXPECT_EQ(s.ExposureTime, 0.004f);    // listed before ShutterSpeedValue, so that one is ignored
  EXPECT_EQ(s.ApertureFNumber, 2.8f);   // listed before ApertureValue and MaxApertureValue
  EXPECT_EQ(s.Brightness, -3.5f);
  // Ten sixes are enough: they miss 2/3 by about 7e-11, while floats near 0.67 lie 6e-8 apart, so
  // the cast gives the same float as -2/3.
  EXPECT_EQ(s.ExposureBias, static_cast<float>(-0.6666666666));
  EXPECT_EQ(s.Distance, 3.5f);
  EXPECT_EQ(s.FocalLength, 50.0f);
  EXPECT_EQ(s.FocalplaneXRes, 4000.0f);
  EXPECT_EQ(s.FocalplaneYRes, 4000.5f);
  EXPECT_EQ(s.FocalplaneUnits, FloatFromBits(0x3EC99326));  // centimetre
  // Unit divided by resolution times largest dimension, about 0.3937 / 4000 * 2048 = 0.2016. The
  // check is exact, so the steps are kept in single precision and in this order; multiplying first
  // could round to a neighbouring float.
  EXPECT_EQ(s.CCDWidth, FloatFromBits(0x3EC99326) / 4000.0f * 2048.0f);
  // IFD1 is walked after IFD0's entries, so its resolution values remain.
  EXPECT_EQ(s.Xresolution, 72.0f);
  // Both resolutions are checked because each has its own rule and field.
  EXPECT_EQ(s.Yresolution, 72.0f);
  EXPECT_EQ(s.ResolutionUnit, FloatFromBits(0x3D214285));  // millimetre
  // ASSERT stops the test here on a null pointer or a wrong length, before the lines below read
  // bytes 0, 1 and 15 through it.
  ASSERT_NE(s.ThumbnailStart, nullptr);
  ASSERT_EQ(s.ThumbnailLength, 16u);
  // The first two bytes are the start-of-image marker and byte 15, the last of the 16, is the
  // second byte of end-of-image. An offset wrong by one, or one counted from the payload's start,
  // would miss them.
  EXPECT_EQ(s.ThumbnailStart[0], 0xFF);
  EXPECT_EQ(s.ThumbnailStart[1], 0xD8);
  EXPECT_EQ(s.ThumbnailStart[15], 0xD9);
  EXPECT_STREQ(parsed.Error().c_str(), "");
}

// Each number width read into one float field; the words are chosen so that
// reading them in the wrong order gives a different number.
TEST_P(EachOrder, EveryFormatReadsItsFirstComponentInTheBlocksOrder) {
  struct Case {
    const char* name;
    Entry entry;
    double expected;
  };
  // ExposureBias stores the number as it converts, so a row shows the bare reading. 0x1234 read in
  // the wrong order would be 0x3412, or 13330 instead of 4660. BYTE 200 read as signed would be
  // -56, and LONG 0x89ABCDEF would be negative. 0x00030000 / 0x00000200 is 196608 / 512 = 384. A
  // RATIONAL of 0xFFFFFFFF / 2 counts as -1 / 2. A zero denominator, a text format and format 0
  // all give 0.
  const Case cases[] = {
      {"BYTE", UnsignedByte(kExposureBiasValue, 200), 200},
      {"SHORT", Short(kExposureBiasValue, 0x1234), 0x1234},
      {"LONG", Long(kExposureBiasValue, 0x89ABCDEF), AsFloat(2309737967.0)},
      {"RATIONAL", Rational(kExposureBiasValue, 0x00030000, 0x00000200), 384},
      {"RATIONAL halves are signed", Rational(kExposureBiasValue, 0xFFFFFFFF, 2), -0.5},
      {"RATIONAL denominator 0", Rational(kExposureBiasValue, 7, 0), 0},
      {"SRATIONAL", SignedRational(kExposureBiasValue, -3, 4), -0.75},
      {"SRATIONAL, negative denominator", SignedRational(kExposureBiasValue, 3, -4), -0.75},
      {"SBYTE", SignedByte(kExposureBiasValue, -3), -3},
      {"SSHORT", SignedShort(kExposureBiasValue, -300), -300},
      {"SLONG", SignedLong(kExposureBiasValue, -70000), -70000},
      {"FLOAT", Float(kExposureBiasValue, -1.25f), -1.25},
      {"FLOAT infinity", Float(kExposureBiasValue, std::numeric_limits<float>::infinity()), kInf},
      {"DOUBLE", Double(kExposureBiasValue, 1234.5678), AsFloat(1234.5678)},
      {"SHORT, three components", Numbers(kExposureBiasValue, kShort, {7, 8, 9}), 7},
      {"RATIONAL, two components", Numbers(kExposureBiasValue, kRational, {3, 2, 5, 1}), 1.5},
      {"ASCII", Ascii(kExposureBiasValue, "12"), 0},
      {"UNDEFINED", Bytes(kExposureBiasValue, kUndefined, "\x05"), 0},
      {"format 0", Numbers(kExposureBiasValue, kNoFormat, {5}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed(OneDirectory(GetParam(), {c.entry}));
    // ASSERT returns from the whole test, so a refused block also ends the rows after it.
    ASSERT_TRUE(parsed.Ok()) << parsed.Error();
    // Widening a float to double is exact, so the comparison adds no rounding of its own. Infinity
    // equals itself and needs no special row.
    EXPECT_EQ(static_cast<double>(parsed.Summary().ExposureBias), c.expected);
  }
}

TEST_P(EachOrder, AFirstComponentReachingPastTheBlockReadsAsZero) {
  // A DOUBLE of count 0 lies in its entry's 4-byte field; the block ends right
  // after the entry, so the 8 bytes are not all there.
  std::vector<uint8_t> payload =
      ExifPayload(OneDirectory(GetParam(), {Numbers(kExposureBiasValue, kDouble, {}).WithRawField(0x40490FDB)}));
  // The entry's 4-byte field now ends the block. With the last four bytes kept, eight bytes would
  // be there to read and the missing half of the DOUBLE would not be tested.
  payload.resize(payload.size() - 4);  // no next-directory field
  const Parsed parsed(payload);
  EXPECT_TRUE(parsed.Ok()) << parsed.Error();
  EXPECT_EQ(parsed.Summary().ExposureBias, 0.0f);
}

// --- Headers ----------------------------------------------------------------

TEST(ExifHeader, EachHeaderTestFailsWithItsTextAfterTheResets) {
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    const char* error;
  };
  // The directory behind the bad header holds a good Make. If it were walked in spite of the
  // header, "stored" would appear in the summary and the last check of the loop would fail.
  auto withMake = [](ByteOrder order) { return OneDirectory(order, {Ascii(kMake, "stored")}); };
  // The rows follow the header from front to back: "Exif" with two zero bytes, the mark, the 42,
  // then the offset of IFD0. Each part appears both wrong and cut short. "MM" with the offset
  // bytes 08 00 00 00 reads as 0x08000000, far above the limit of 16. The directory of the row for
  // 17 really is at 17, so its refusal comes from the range alone. 0xFFFFFFF8 would be -8 as a
  // signed number.
  const Case cases[] = {
      {"empty payload", {}, "Incorrect Exif header"},
      {"only \"Exif\"", ToBytes("Exif"), "Incorrect Exif header"},
      {"one zero byte", ToBytes("Exif\0"sv), "Incorrect Exif header"},
      {"second byte not zero", ToBytes("Exif\0\1II*\0\x08\0\0\0"sv), "Incorrect Exif header"},
      {"upper case", ToBytes("EXIF\0\0II*\0\x08\0\0\0"sv), "Incorrect Exif header"},
      {"no mark", ToBytes("Exif\0\0"sv), "Invalid Exif alignment marker."},
      {"half a mark", ToBytes("Exif\0\0I"sv), "Invalid Exif alignment marker."},
      {"mixed mark", ToBytes("Exif\0\0IM*\0\x08\0\0\0"sv), "Invalid Exif alignment marker."},
      {"lower-case mark", ToBytes("Exif\0\0ii*\0\x08\0\0\0"sv), "Invalid Exif alignment marker."},
      {"no 42", ToBytes("Exif\0\0II"sv), "Invalid Exif start (1)"},
      {"half a 42", ToBytes("Exif\0\0II*"sv), "Invalid Exif start (1)"},
      {"42 in the other order, II", ToBytes("Exif\0\0II\0*\x08\0\0\0"sv), "Invalid Exif start (1)"},
      {"42 in the other order, MM", ToBytes("Exif\0\0MM*\0\0\0\0\x08"sv), "Invalid Exif start (1)"},
      {"43", ExifPayload(withMake(ByteOrder::LittleEndian).RawMagic(43)), "Invalid Exif start (1)"},
      {"no IFD0 offset", ToBytes("Exif\0\0II*\0"sv), "Suspicious offset of first IFD value"},
      {"three bytes of IFD0 offset", ToBytes("Exif\0\0II*\0\x08\0\0"sv), "Suspicious offset of first IFD value"},
      {"IFD0 offset in the other order", ToBytes("Exif\0\0MM\0*\x08\0\0\0"sv), "Suspicious offset of first IFD value"},
      {"IFD0 offset 7", ExifPayload(withMake(ByteOrder::LittleEndian).RawFirstOffset(7)),
       "Suspicious offset of first IFD value"},
      {"IFD0 offset 17", ExifPayload(withMake(ByteOrder::BigEndian).FirstDirectoryAt(17)),
       "Suspicious offset of first IFD value"},
      {"IFD0 offset 0", ExifPayload(withMake(ByteOrder::LittleEndian).RawFirstOffset(0)),
       "Suspicious offset of first IFD value"},
      {"IFD0 offset negative", ExifPayload(withMake(ByteOrder::BigEndian).RawFirstOffset(0xFFFFFFF8)),
       "Suspicious offset of first IFD value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer ends with the payload's last byte, so under a memory checker a header test that
    // reads on past a truncated payload is caught.
    ExactBuffer payload(c.payload);
    JpegExifReader reader;
    // A fresh reader may already hold zeros here, which would hide a missing reset. These three
    // values stand for what an earlier block left behind.
    reader.Summary->FlashUsed = 1;
    std::strcpy(reader.Summary->Comments, "earlier comment");
    reader.LargestDimension = 640;
    EXPECT_FALSE(reader.ParseExifBlock(payload.Span()));
    EXPECT_STREQ(reader.ErrorText, c.error);
    // The resets come before the header is judged, so even an empty payload clears the three
    // values set above.
    EXPECT_EQ(reader.Summary->FlashUsed, 0);
    EXPECT_STREQ(reader.Summary->Comments, "");
    EXPECT_EQ(reader.LargestDimension, 0);
    EXPECT_STREQ(reader.Summary->CameraMake, "");
  }
}

TEST_P(EachOrder, Ifd0MayStartFrom8To16BytesIntoTheBlock) {
  struct Case {
    uint32_t layoutOffset;  // where IFD0 is
    uint32_t headerOffset;  // where the header says it is
    bool ok;
  };
  // In {8, 7} a good directory lies at 8 while the header names 7, which would overlap the
  // header's own last byte. In {17, 17} the directory is exactly where the header says, so only
  // the upper bound of 16 can refuse it.
  const Case cases[] = {{8, 8, true}, {16, 16, true}, {12, 12, true}, {8, 7, false}, {17, 17, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headerOffset);
    TiffBuilder tiff = OneDirectory(GetParam(), {Ascii(kMake, "Halvorn")});
    // One call moves the directory, the other overwrites what the header says about it; the two
    // differ in the row {8, 7}.
    tiff.FirstDirectoryAt(c.layoutOffset).RawFirstOffset(c.headerOffset);
    const Parsed parsed(tiff);
    EXPECT_EQ(parsed.Ok(), c.ok) << parsed.Error();
    // Make tells whether the directory was read at the right place, which the return value alone
    // would not show.
    EXPECT_STREQ(parsed.Summary().CameraMake, c.ok ? "Halvorn" : "");
  }
}

// --- Tags -------------------------------------------------------------------

using NumberField = double (*)(const Parsed&);
// A double holds every int32_t and every float exactly, so integer and float fields can share one
// table and one exact comparison.
template <auto Member>
double Get(const Parsed& parsed) {
  return static_cast<double>(parsed.Summary().*Member);
}
// LargestDimension is a member of the reader, out of reach of a pointer to a member of
// ExifSummary.
double Largest(const Parsed& parsed) { return parsed.Reader().LargestDimension; }

TEST(ExifTags, EachNumericTagFollowsItsConversionAndRule) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;  // IFD0, in this order
    NumberField field;
    double expected;
    // A row that gives no fifth value expects an empty error text.
    const char* error = "";
  };
  // A value outside 1 to 8 stores 0 and leaves a message, yet the block still parses. The range is
  // tested after the conversion: 15 / 2 is 7.5, becomes 7, and is accepted.
  constexpr auto orientation = Get<&ExifSummary::Orientation>;
  // The value becomes an integer before it is compared with 50 and multiplied. So 49.9 gives 49 *
  // 200 = 9800, not 9980. -20000000 * 200 is -4000000000, which saturates to the lowest int32_t
  // instead of wrapping.
  constexpr auto iso = Get<&ExifSummary::ISOequivalent>;
  // MeteringMode is stored as it converts, so its rows test the integer conversion itself.
  // 2147483647.9 still truncates to the largest int32_t and -2147483648.9 to the smallest; from
  // 2^31 upward the result saturates to the same largest value.
  constexpr auto metering = Get<&ExifSummary::MeteringMode>;
  // The three lowest bits decide, a mask of 7: 0x04 counts as fired, while 0x10 and 0x18, which
  // are 16 and 24, have none of those bits.
  constexpr auto flash = Get<&ExifSummary::FlashUsed>;
  // ShutterSpeedValue v stands for 1 / 2^v seconds: 5 gives 1 / 32 = 0.03125 and -1 gives 2. It is
  // used while the field is still 0, whereas ExposureTime overwrites whatever is there. 1 / 0
  // reads as 0, so it does not block a later ShutterSpeedValue.
  constexpr auto exposure = Get<&ExifSummary::ExposureTime>;
  // An aperture value v stands for the f-number 2^(v / 2): 6 gives 8, 5 gives about 5.657 and 4
  // gives 4. ApertureValue and MaxApertureValue have the same rule, so whichever is listed first
  // fills the field and the other finds it taken. FNumber replaces either.
  constexpr auto fNumber = Get<&ExifSummary::ApertureFNumber>;
  // Units are held in inches: 3 gives 1 / 2.54, 4 gives 1 / 25.4 and 5 gives 1 / 25400. The rows
  // for the unknown units 6 and 0 store a known unit first, since a field left alone could
  // otherwise not be told from one set to 0.
  constexpr auto resolutionUnit = Get<&ExifSummary::ResolutionUnit>;
  constexpr auto focalplaneUnits = Get<&ExifSummary::FocalplaneUnits>;
  // 1 / 2000 * 2048 is 1.024, and 1.02400005 names the float nearest to it. Without a resolution
  // or a unit, the width stays 0. Swapping the two dimensions changes nothing, as the larger one
  // is used.
  constexpr auto ccdWidth = Get<&ExifSummary::CCDWidth>;
  // Both limits are exact as doubles, so comparing a converted int32_t with them does not round.
  constexpr double kIntMax = std::numeric_limits<int32_t>::max();
  constexpr double kIntMin = std::numeric_limits<int32_t>::min();
  const char* const rotation = "Undefined rotation value";

  const Case cases[] = {
      {"Orientation 1", {Short(kOrientation, 1)}, orientation, 1},
      {"Orientation 8", {Short(kOrientation, 8)}, orientation, 8},
      {"Orientation 0", {Short(kOrientation, 0)}, orientation, 0, rotation},
      {"Orientation 9", {Short(kOrientation, 9)}, orientation, 0, rotation},
      {"Orientation -1", {SignedLong(kOrientation, -1)}, orientation, 0, rotation},
      {"Orientation 15/2 drops the fraction", {Rational(kOrientation, 15, 2)}, orientation, 7},
      {"Orientation of format 0 is empty", {Numbers(kOrientation, kNoFormat, {6})}, orientation, 0, rotation},

      {"ISO 2", {Short(kIsoSpeedRatings, 2)}, iso, 400},
      {"ISO 49", {Short(kIsoSpeedRatings, 49)}, iso, 9800},
      {"ISO 50", {Short(kIsoSpeedRatings, 50)}, iso, 50},
      {"ISO 0", {Short(kIsoSpeedRatings, 0)}, iso, 0},
      {"ISO 49.9", {Double(kIsoSpeedRatings, 49.9)}, iso, 9800},
      {"ISO -5", {SignedLong(kIsoSpeedRatings, -5)}, iso, -1000},
      {"ISO product saturates", {SignedLong(kIsoSpeedRatings, -20000000)}, iso, kIntMin},
      {"ISO INT32_MIN", {SignedLong(kIsoSpeedRatings, std::numeric_limits<int32_t>::min())}, iso, kIntMin},
      {"ISO far above", {Double(kIsoSpeedRatings, 1e300)}, iso, kIntMax},
      {"ISO far below", {Double(kIsoSpeedRatings, -1e300)}, iso, kIntMin},
      {"ISO NaN", {Double(kIsoSpeedRatings, kNaN)}, iso, 0},

      {"int toward zero", {Double(kMeteringMode, 2.9)}, metering, 2},
      {"int toward zero, negative", {Double(kMeteringMode, -2.9)}, metering, -2},
      {"int just below the top", {Double(kMeteringMode, 2147483647.9)}, metering, kIntMax},
      {"int at 2^31", {Double(kMeteringMode, 2147483648.0)}, metering, kIntMax},
      {"int far above", {Double(kMeteringMode, 1e10)}, metering, kIntMax},
      {"int just above the bottom", {Double(kMeteringMode, -2147483648.9)}, metering, kIntMin},
      {"int far below", {Double(kMeteringMode, -1e10)}, metering, kIntMin},
      {"int infinity", {Double(kMeteringMode, kInf)}, metering, kIntMax},
      {"int minus infinity", {Double(kMeteringMode, -kInf)}, metering, kIntMin},
      {"int NaN", {Double(kMeteringMode, kNaN)}, metering, 0},
      {"LONG above INT32_MAX", {Long(kMeteringMode, 0xFFFFFFFF)}, metering, kIntMax},
      {"ExposureProgram", {Short(kExposureProgram, 2)}, Get<&ExifSummary::ExposureProgram>, 2},
      {"LightSource", {Short(kLightSource, 21)}, Get<&ExifSummary::Whitebalance>, 21},
      {"CompressedBitsPerPixel 5/2", {Rational(kCompressedBitsPerPixel, 5, 2)},
       Get<&ExifSummary::CompressionLevel>, 2},

      {"Flash 0x01", {Short(kFlash, 0x01)}, flash, 1},
      {"Flash 0x04", {Short(kFlash, 0x04)}, flash, 1},
      {"Flash 0x05", {Short(kFlash, 0x05)}, flash, 1},
      {"Flash 0x10", {Short(kFlash, 0x10)}, flash, 0},
      {"Flash 0x18", {Short(kFlash, 0x18)}, flash, 0},
      {"Flash 0", {Short(kFlash, 0)}, flash, 0},

      {"ShutterSpeedValue 5", {SignedRational(kShutterSpeedValue, 5, 1)}, exposure, 0.03125},
      {"ShutterSpeedValue -1", {SignedRational(kShutterSpeedValue, -1, 1)}, exposure, 2},
      {"ExposureTime before ShutterSpeedValue wins",
       {Rational(kExposureTime, 1, 100), SignedRational(kShutterSpeedValue, 5, 1)}, exposure, AsFloat(0.01)},
      {"ExposureTime after ShutterSpeedValue replaces it",
       {SignedRational(kShutterSpeedValue, 5, 1), Rational(kExposureTime, 1, 100)}, exposure, AsFloat(0.01)},
      {"ExposureTime 1/0 leaves room for ShutterSpeedValue",
       {Rational(kExposureTime, 1, 0), SignedRational(kShutterSpeedValue, 5, 1)}, exposure, 0.03125},
      {"ApertureValue 5", {Rational(kApertureValue, 5, 1)}, fNumber, AsFloat(5.65685415)},
      {"ApertureValue 6", {Rational(kApertureValue, 6, 1)}, fNumber, 8},
      {"MaxApertureValue 6", {Rational(kMaxApertureValue, 6, 1)}, fNumber, 8},
      {"FNumber before ApertureValue wins", {Rational(kFNumber, 28, 10), Rational(kApertureValue, 6, 1)}, fNumber,
       AsFloat(2.8)},
      {"FNumber after ApertureValue replaces it", {Rational(kApertureValue, 6, 1), Rational(kFNumber, 28, 10)},
       fNumber, AsFloat(2.8)},
      {"ApertureValue before MaxApertureValue", {Rational(kApertureValue, 6, 1), Rational(kMaxApertureValue, 4, 1)},
       fNumber, 8},
      {"MaxApertureValue before ApertureValue", {Rational(kMaxApertureValue, 4, 1), Rational(kApertureValue, 6, 1)},
       fNumber, 4},

      {"ResolutionUnit 1", {Short(kResolutionUnit, 1)}, resolutionUnit, 1},
      {"ResolutionUnit 2", {Short(kResolutionUnit, 2)}, resolutionUnit, 1},
      {"ResolutionUnit 3", {Short(kResolutionUnit, 3)}, resolutionUnit, FloatFromBits(0x3EC99326)},
      {"ResolutionUnit 4", {Short(kResolutionUnit, 4)}, resolutionUnit, FloatFromBits(0x3D214285)},
      {"ResolutionUnit 5", {Short(kResolutionUnit, 5)}, resolutionUnit, FloatFromBits(0x3825214D)},
      {"ResolutionUnit 6 leaves the field", {Short(kResolutionUnit, 3), Short(kResolutionUnit, 6)}, resolutionUnit,
       FloatFromBits(0x3EC99326)},
      {"ResolutionUnit 0 leaves the field", {Short(kResolutionUnit, 4), Short(kResolutionUnit, 0)}, resolutionUnit,
       FloatFromBits(0x3D214285)},
      {"FocalPlaneResolutionUnit 3", {Short(kFocalPlaneResolutionUnit, 3)}, focalplaneUnits,
       FloatFromBits(0x3EC99326)},
      {"FocalPlaneResolutionUnit 6 leaves the field",
       {Short(kFocalPlaneResolutionUnit, 5), Short(kFocalPlaneResolutionUnit, 6)}, focalplaneUnits,
       FloatFromBits(0x3825214D)},

      {"CCDWidth", {Long(kPixelXDimension, 2048), Long(kPixelYDimension, 1024),
                    Rational(kFocalPlaneXResolution, 2000, 1), Short(kFocalPlaneResolutionUnit, 2)},
       ccdWidth, AsFloat(1.02400005)},
      {"CCDWidth from the larger PixelYDimension", {Short(kPixelXDimension, 1024), Short(kPixelYDimension, 2048),
                                                    Rational(kFocalPlaneXResolution, 2000, 1),
                                                    Short(kFocalPlaneResolutionUnit, 2)},
       ccdWidth, AsFloat(1.02400005)},
      {"CCDWidth without FocalPlaneXResolution",
       {Long(kPixelXDimension, 2048), Short(kFocalPlaneResolutionUnit, 2)}, ccdWidth, 0},
      {"CCDWidth without FocalPlaneResolutionUnit",
       {Long(kPixelXDimension, 2048), Rational(kFocalPlaneXResolution, 2000, 1)}, ccdWidth, 0},
      {"largest dimension keeps the larger", {Long(kPixelXDimension, 2048), Long(kPixelYDimension, 1024)}, Largest,
       2048},
      {"largest dimension compares signed", {SignedLong(kPixelXDimension, -5)}, Largest, 0},
      {"largest dimension saturates", {Long(kPixelXDimension, 0xFFFFFFFF)}, Largest, kIntMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The entries are laid out in the row's order, on which the "before" and "after" rows rest.
    // One byte order is enough here; reading numbers in both is tested above.
    const Parsed parsed(OneDirectory(ByteOrder::LittleEndian, c.entries));
    // This also holds for the rows that expect a message: an undefined rotation is reported but
    // does not fail the block.
    EXPECT_TRUE(parsed.Ok()) << parsed.Error();
    EXPECT_EQ(c.field(parsed), c.expected);
    EXPECT_EQ(parsed.Error(), c.error);
  }
}

// 1 / 2^v and 2^(v / 2) of a NaN are that NaN, its sign included.
TEST(ExifTags, ApexValuesKeepTheSignOfANaN) {
  // Negating a NaN flips its sign bit, so the loop covers both signs.
  for (const double nan : {kNaN, -kNaN}) {
    SCOPED_TRACE(std::signbit(nan) ? "-NaN" : "NaN");
    const Parsed parsed(OneDirectory(ByteOrder::LittleEndian,
                                     {Double(kShutterSpeedValue, nan), Double(kApertureValue, nan)}));
    // A NaN is unequal to itself, so the check asks for NaN and for the sign separately. The sign
    // matters to the report, which prints "nan" and "-nan" differently.
    EXPECT_TRUE(std::isnan(parsed.Summary().ExposureTime));
    EXPECT_EQ(std::signbit(parsed.Summary().ExposureTime), std::signbit(nan));
    EXPECT_TRUE(std::isnan(parsed.Summary().ApertureFNumber));
    EXPECT_EQ(std::signbit(parsed.Summary().ApertureFNumber), std::signbit(nan));
  }
}

using TextField = std::string (*)(const ExifSummary&);
// The char array becomes a std::string up to its first NUL, so the field must be terminated, and
// bytes left behind the terminator are not compared.
template <auto Member>
std::string TextOf(const ExifSummary& summary) {
  return summary.*Member;
}

// One directory of `entries`, and the text one field holds after it.
struct TextCase {
  const char* name;
  std::vector<Entry> entries;
  TextField field;
  // A std::string so that expected texts can be computed, such as the first 31 of 40 characters.
  std::string expected;
};

// Each row gets its own reader and block, so nothing carries over between rows. The checks are
// EXPECTs, so one wrong text does not hide the rows after it.
void ExpectTexts(std::span<const TextCase> cases) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed(OneDirectory(ByteOrder::BigEndian, c.entries));
    EXPECT_TRUE(parsed.Ok()) << parsed.Error();
    EXPECT_EQ(c.field(parsed.Summary()), c.expected);
  }
}

TEST(ExifTags, TextsStopAtNulCapacityAndTheValuesOwnEnd) {
  // The field's 32 bytes include the terminator, so a Make of 40 characters keeps 31.
  constexpr auto make = TextOf<&ExifSummary::CameraMake>;
  constexpr auto model = TextOf<&ExifSummary::CameraModel>;
  // After the code "ASCII" the text starts at the first of bytes 5 to 9 that is neither NUL nor
  // space. "ASCIIHi" starts at byte 5, and "ASCII", four NULs and "Z" at byte 9. With three NULs
  // and two spaces all five are blank, and an earlier comment stays even though text follows.
  // Trailing spaces are trimmed.
  constexpr auto comments = TextOf<&ExifSummary::Comments>;
  const std::string forty(40, 'M');
  // The s suffix keeps the three NULs that fill the code to eight bytes; a plain literal would end
  // after "ASCII".
  const std::string ascii300 = "ASCII\0\0\0"s + std::string(300, 'a');

  // The value's byte count is its count times the size of its format. Two SHORTs are 4 bytes, so
  // "Nkon" is copied whole, while an ASCII count of 2 takes just "AB" of the four bytes in the
  // entry.
  const TextCase cases[] = {
      {"Make", {Ascii(kMake, "Halvorn")}, make, "Halvorn"},
      {"Make of 40 characters keeps 31", {Ascii(kMake, forty)}, make, forty.substr(0, 31)},
      {"Model of 39 characters", {Ascii(kModel, forty.substr(0, 39))}, model, forty.substr(0, 39)},
      {"Model of 40 characters keeps 39", {Ascii(kModel, forty)}, model, forty.substr(0, 39)},
      {"DateTimeOriginal", {Ascii(kDateTimeOriginal, "2023:06:01 12:34:56")}, TextOf<&ExifSummary::DateTime>,
       "2023:06:01 12:34:56"},
      {"DateTimeOriginal keeps 19", {Ascii(kDateTimeOriginal, "2023:06:01 12:34:56.789")},
       TextOf<&ExifSummary::DateTime>, "2023:06:01 12:34:56"},
      {"ExifVersion", {Bytes(kExifVersion, kUndefined, "0221")}, TextOf<&ExifSummary::Version>, "0221"},
      {"ExifVersion keeps 4", {Bytes(kExifVersion, kUndefined, "02301")}, TextOf<&ExifSummary::Version>, "0230"},
      {"a NUL ends the text", {Bytes(kMake, kAscii, "Ha\0lvorn"sv)}, make, "Ha"},
      {"the format is not looked at", {Bytes(kMake, kShort, "Nkon").WithCount(2)}, make, "Nkon"},
      // The value's own byte count ends the copy, although the bytes after it
      // are text too: a 32-byte Model without NUL must not run on.
      {"Model of 32 bytes without NUL",
       {Bytes(kModel, kAscii, std::string(32, 'm')), Ascii(kDateTimeOriginal, "2023:06:01 12:34:56")}, model,
       std::string(32, 'm')},
      {"in-entry value of 2 bytes", {Bytes(kMake, kAscii, "ABCD").WithCount(2)}, make, "AB"},

      {"UserComment ASCII, padded", {Bytes(kUserComment, kUndefined, "ASCII\0\0\0Hello   "sv)}, comments, "Hello"},
      {"UserComment text starts at byte 5", {Bytes(kUserComment, kUndefined, "ASCIIHi")}, comments, "Hi"},
      {"UserComment text starts at byte 9", {Bytes(kUserComment, kUndefined, "ASCII\0\0\0\0Z"sv)}, comments, "Z"},
      {"UserComment ASCII with bytes 5 to 9 blank keeps the comment",
       {Bytes(kUserComment, kUndefined, "first comment"), Bytes(kUserComment, kUndefined, "ASCII\0\0\0  xy"sv)},
       comments, "first comment"},
      {"UserComment ASCII at the block's end keeps the comment",
       {Bytes(kUserComment, kUndefined, "first"), Bytes(kUserComment, kUndefined, "ASCII")}, comments, "first"},
      {"UserComment of NUL code bytes", {Bytes(kUserComment, kUndefined, "\0\0\0\0\0\0\0\0text"sv)}, comments, ""},
      {"UserComment of 300 characters keeps 199", {Bytes(kUserComment, kUndefined, ascii300)}, comments,
       std::string(199, 'a')},
      {"UserComment in another code", {Bytes(kUserComment, kUndefined, "UNICODE\0H\0i\0"sv)}, comments, "UNICODE"},
      {"UserComment without a code, padded", {Bytes(kUserComment, kUndefined, "a b   ")}, comments, "a b"},
      {"UserComment of spaces", {Bytes(kUserComment, kUndefined, "      ")}, comments, ""},
      {"UserComment stops at its own end",
       {Bytes(kUserComment, kUndefined, "ASCII\0\0\0Hell"sv), Ascii(kModel, "o world")}, comments, "Hell"},
  };
  ExpectTexts(cases);
}

// A byte below 0x20 but TAB would let a text end its report line and write the
// next one: every Exif text, a user comment too, holds '?' in its place. LF is
// no exception here; only a comment section keeps its line breaks.
TEST(ExifTags, ControlBytesOfEveryTextShowAsQuestionMarks) {
  constexpr auto make = TextOf<&ExifSummary::CameraMake>;
  constexpr auto model = TextOf<&ExifSummary::CameraModel>;
  constexpr auto dateTime = TextOf<&ExifSummary::DateTime>;
  constexpr auto comments = TextOf<&ExifSummary::Comments>;
  const TextCase cases[] = {
      {"Make forging a Model line", {Ascii(kMake, "Canon\r\nCameraModel: Spoofed")}, make,
       "Canon??CameraModel: Spoofed"},
      {"Model with a lone CR and a lone LF", {Ascii(kModel, "a\rb\nc")}, model, "a?b?c"},
      {"DateTimeOriginal with an escape sequence", {Ascii(kDateTimeOriginal, "2023:06:01\x1B[2J")}, dateTime,
       "2023:06:01?[2J"},
      {"ExifVersion of control bytes", {Bytes(kExifVersion, kUndefined, "\x01\r\n\x1F")},
       TextOf<&ExifSummary::Version>, "????"},
      {"TAB, space, DEL and high bytes are kept", {Ascii(kMake, "\t \x7F\xC3\x9C\xFF")}, make, "\t \x7F\xC3\x9C\xFF"},
      {"UserComment after the ASCII code",
       {Bytes(kUserComment, kUndefined, "ASCII\0\0\0one\r\ntwo\nthree\x01\t\x7F"sv)}, comments,
       "one??two?three?\t\x7F"},
      {"UserComment without a code", {Bytes(kUserComment, kUndefined, "\x1B\r\nData:\r\n")}, comments,
       "???Data:??"},
  };
  ExpectTexts(cases);
}

// Only a user comment that goes on past its 199 bytes is marked cut: the
// report then takes a sequence split at its end as cut, not as bad UTF-8.
TEST(ExifTags, AUserCommentLongerThanItsFieldIsMarkedCut) {
  // The eight code bytes do not count. 199 characters fill the field exactly and nothing is lost;
  // 200 is the shortest text that loses a character. The 5 shows that an ordinary comment is not
  // marked.
  for (const auto& [length, cut] : {std::pair{200, true}, {199, false}, {5, false}}) {
    SCOPED_TRACE(length);
    const std::string comment = "ASCII\0\0\0"s + std::string(static_cast<size_t>(length), 'a');
    const Parsed parsed(OneDirectory(ByteOrder::BigEndian, {Bytes(kUserComment, kUndefined, comment)}));
    EXPECT_EQ(parsed.Summary().CommentsCut, cut);
  }
}

// The parser trims in the caller's bytes, not in a copy, so the section it is given must be
// writable and is no longer the same after the parse.
TEST(ExifTags, TrimmingAUserCommentWritesNulIntoTheSection) {
  std::vector<uint8_t> payload = ExifPayload(OneDirectory(ByteOrder::LittleEndian, {
      Bytes(kUserComment, kUndefined, "ASCII\0\0\0Hi  "sv)}));
  // The last three bytes are 'i' and the two padding spaces, at end - 3, end - 2 and end - 1.
  const size_t end = payload.size();
  ExactBuffer buffer(payload);
  JpegExifReader reader;
  ASSERT_TRUE(reader.ParseExifBlock(buffer.Span()));
  EXPECT_STREQ(reader.Summary->Comments, "Hi");
  // The comment's value is the block's last 12 bytes.
  EXPECT_EQ(buffer.Span()[end - 3], 'i');
  // The two spaces have become NULs, while the character before them is untouched. The check reads
  // the parsed buffer, as that is where the trimming writes.
  EXPECT_EQ(buffer.Span()[end - 2], 0);
  EXPECT_EQ(buffer.Span()[end - 1], 0);
}

// --- Thumbnail --------------------------------------------------------------

TEST_P(EachOrder, AThumbnailIsRecordedWhenBothTagsOfOneDirectoryFitTheBlock) {
  struct Case {
    const char* name;
    std::vector<Entry> ifd0;
    std::vector<Entry> ifd1;
    long offset;  // -1: nothing recorded
    uint32_t length;
  };
  constexpr long kNone = -1;
  // The block is 1000 bytes long, so 500 + 500 just fits and 501 + 500 ends one byte beyond.
  // 0xFFFFFFFF + 2 would wrap to 1 in 32 bits and must still be refused. Offset and length have to
  // come from the same directory. A directory records its thumbnail at its end, after the one it
  // links to, so IFD0's 100 + 50 replaces IFD1's 500 + 400.
  const Case cases[] = {
      {"500 + 400 in IFD1", {}, {Long(kThumbnailOffset, 500), Long(kThumbnailLength, 400)}, 500, 400},
      {"500 + 500 ends at the block's end", {}, {Long(kThumbnailOffset, 500), Long(kThumbnailLength, 500)}, 500, 500},
      {"500 + 600 reaches past", {}, {Long(kThumbnailOffset, 500), Long(kThumbnailLength, 600)}, kNone, 0},
      {"501 + 500 reaches past", {}, {Long(kThumbnailOffset, 501), Long(kThumbnailLength, 500)}, kNone, 0},
      {"offset near 2^32", {}, {Long(kThumbnailOffset, 0xFFFFFFFF), Long(kThumbnailLength, 2)}, kNone, 0},
      {"offset 0", {}, {Long(kThumbnailOffset, 0), Long(kThumbnailLength, 400)}, kNone, 0},
      {"length 0", {}, {Long(kThumbnailOffset, 500), Long(kThumbnailLength, 0)}, kNone, 0},
      {"tags split across directories", {Long(kThumbnailLength, 400)}, {Long(kThumbnailOffset, 500)}, kNone, 0},
      {"both in IFD0", {Long(kThumbnailOffset, 500), Long(kThumbnailLength, 400)}, {}, 500, 400},
      {"IFD0 records after the IFD1 it links to",
       {Long(kThumbnailOffset, 100), Long(kThumbnailLength, 50)},
       {Long(kThumbnailOffset, 500), Long(kThumbnailLength, 400)}, 100, 50},
      {"uint drops the fraction", {}, {Double(kThumbnailOffset, 500.9), Long(kThumbnailLength, 400)}, 500, 400},
      {"uint of a negative number is 0", {}, {Double(kThumbnailOffset, -3), Long(kThumbnailLength, 400)}, kNone, 0},
      {"uint saturates", {}, {Long(kThumbnailOffset, 500), Double(kThumbnailLength, 1e20)}, kNone, 0},
      {"uint of NaN is 0", {}, {Double(kThumbnailOffset, kNaN), Long(kThumbnailLength, 400)}, kNone, 0},
      {"a failed directory records nothing", {},
       {Long(kThumbnailOffset, 500), Long(kThumbnailLength, 400), Short(kMake, 1).WithFormat(kBadFormat)}, kNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder tiff(GetParam());
    const size_t ifd0 = tiff.AddDirectory(c.ifd0);
    // IFD1 is present and linked in all rows, even when it has no entries, so the layout stays the
    // same and the rows differ in their tags alone.
    tiff.LinkNext(ifd0, tiff.AddDirectory(c.ifd1));
    // The padding gives the thumbnail ranges a known end to be measured against; without it the
    // block would end soon after its directories.
    tiff.PadTo(1000);
    const Parsed parsed(tiff);
    // A thumbnail that does not fit is left out without failing the block. The row with the bad
    // format passes too, because its error lies in IFD1, a linked directory.
    EXPECT_TRUE(parsed.Ok()) << parsed.Error();
    if (c.offset == kNone) {
      EXPECT_EQ(parsed.Summary().ThumbnailStart, nullptr);
    } else {
      // Comparing addresses shows that the thumbnail is a view into the parsed block and not a
      // copy.
      EXPECT_EQ(parsed.Summary().ThumbnailStart, parsed.Tiff() + c.offset);
    }
    EXPECT_EQ(parsed.Summary().ThumbnailLength, c.length);
  }
}

// --- Directory errors -------------------------------------------------------

TEST_P(EachOrder, DirectoryErrorsStopOnlyTheirOwnDirectory) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture. That is why kSize is a
    // static constant and the byte order comes in as a parameter.
    TiffBuilder (*build)(ByteOrder);
    bool ok;
    const char* error;
    const char* make;   // stored before the error
    const char* model;  // stored after it, when the walk went on
  };
  // A 200-byte block, for cases that need to know where it ends.
  static constexpr uint32_t kSize = 200;
  // An error ends the directory it occurs in. In IFD0 it fails the block; in a linked directory
  // the block still parses, the error text remains, and the directory holding the link goes on
  // with its next entry. Values stored before the error are kept. A bad link counts as an error of
  // the directory that holds it, not of its target.
  const Case cases[] = {
      {"entry count past the block",
       [](ByteOrder o) { return OneDirectory(o, {Ascii(kMake, "m")}).RawEntryCount(0, 100); }, false,
       "Illegally sized directory", "", ""},
      {"no room for the entry count", [](ByteOrder o) { return TiffBuilder(o); }, false,
       "Illegally sized directory", "", ""},
      {"format 13 in IFD0",
       [](ByteOrder o) {
         // Make comes before the bad entry and stays; Model comes after it and is not reached.
         return OneDirectory(o, {Ascii(kMake, "m"), Short(kOrientation, 1).WithFormat(kBadFormat),
                                 Ascii(kModel, "after")});
       },
       false, "Illegal format code in EXIF dir", "m", ""},
      {"format 13 in the Exif directory",
       [](ByteOrder o) {
         // Index 1 is the second directory added. Its first Make is stored and its second, after
         // the bad entry, is not; then IFD0 goes on to Model, which shows that the error stayed
         // inside.
         TiffBuilder t(o);
         t.AddDirectory({Link(kExifDirectory, 1), Ascii(kModel, "after")});
         t.AddDirectory({Ascii(kMake, "inside"), Short(kOrientation, 1).WithFormat(kBadFormat),
                         Ascii(kMake, "not stored")});
         return t;
       },
       true, "Illegal format code in EXIF dir", "inside", "after"},
      {"format 0 is accepted",
       [](ByteOrder o) { return OneDirectory(o, {Ascii(kMake, "m"), Numbers(kUnknownTag, kNoFormat, {1, 2, 3}),
                                                  Ascii(kModel, "after")}); },
       true, "", "m", "after"},
      {"value offset past the block",
       [](ByteOrder o) {
         // The RATIONAL's 8 bytes do not fit in the entry, so the field holds their offset.
         return OneDirectory(o, {Ascii(kMake, "m"), Rational(kXResolution, 1, 1).WithRawField(0xFFFFFFF0),
                                 Ascii(kModel, "after")});
       },
       false, "Illegal pointer offset value in EXIF.", "m", ""},
      {"value ending one byte past the block",
       [](ByteOrder o) {
         // 193 + 8 is 201, one byte more than the block has. The case after this one moves the
         // value to 192, where 192 + 8 = 200 just fits.
         return OneDirectory(o, {Ascii(kMake, "m"), Rational(kXResolution, 1, 1).WithRawField(kSize - 7)})
             .PadTo(kSize);
       },
       false, "Illegal pointer offset value in EXIF.", "m", ""},
      {"value ending at the block's end",
       [](ByteOrder o) {
         return OneDirectory(o, {Ascii(kMake, "m"), Rational(kXResolution, 1, 1).WithRawField(kSize - 8),
                                 Ascii(kModel, "after")})
             .PadTo(kSize);
       },
       true, "", "m", "after"},
      // 0x20000000 RATIONALs take 2^32 bytes, 0 when wrapped to 32 bits.
      {"count x size wrapping to 0",
       [](ByteOrder o) {
         return OneDirectory(o, {Ascii(kMake, "m"), Rational(kXResolution, 1, 1).WithCount(0x20000000),
                                 Ascii(kModel, "after")});
       },
       false, "Illegal pointer offset value in EXIF.", "m", ""},
      {"count x size wrapping to 8",
       [](ByteOrder o) {
         // 0x20000001 * 8 is 2^32 + 8. Wrapped to 32 bits that is 8, the size of a single ordinary
         // RATIONAL, so the product has to be formed in a wider type to be refused.
         return OneDirectory(o, {Ascii(kMake, "m"), Rational(kXResolution, 1, 1).WithCount(0x20000001),
                                 Ascii(kModel, "after")});
       },
       false, "Illegal pointer offset value in EXIF.", "m", ""},
      {"count x size of SHORTs wrapping to 0",
       [](ByteOrder o) {
         // 0x80000000 * 2 is 2^32. Wrapped to 0 it would look like a value small enough to lie in
         // the entry itself.
         return OneDirectory(o, {Ascii(kMake, "m"), Short(kOrientation, 1).WithCount(0x80000000),
                                 Ascii(kModel, "after")});
       },
       false, "Illegal pointer offset value in EXIF.", "m", ""},
      {"Exif link past the block",
       [](ByteOrder o) {
         // The target 0xFFFF is beyond the block, so the link itself is bad and IFD0, which holds
         // it, fails.
         return OneDirectory(o, {Ascii(kMake, "m"), Long(kExifDirectory, 0xFFFF), Ascii(kModel, "after")});
       },
       false, "Illegal subdirectory link", "m", ""},
      {"Exif link to the block's end",
       [](ByteOrder o) {
         // A link to byte 200, the block's very end, is still a valid link. The directory there
         // has no room for its entry count, so the error is the linked directory's and IFD0
         // carries on to Model.
         return OneDirectory(o, {Ascii(kMake, "m"), Long(kExifDirectory, kSize), Ascii(kModel, "after")})
             .PadTo(kSize);
       },
       true, "Illegally sized directory", "m", "after"},
      {"Exif link of count 0 is read from the entry",
       [](ByteOrder o) {
         // A count of 0 makes the value empty, yet the link's offset is still taken from the
         // entry's field.
         TiffBuilder t(o);
         t.AddDirectory({Link(kExifDirectory, 1).WithCount(0), Ascii(kModel, "after")});
         t.AddDirectory({Ascii(kMake, "inside")});
         return t;
       },
       true, "", "inside", "after"},
      {"Interoperability link past the block",
       [](ByteOrder o) {
         // The bad link is two levels down: it ends the Exif directory after "inside", and IFD0
         // still reaches Model.
         TiffBuilder t(o);
         t.AddDirectory({Link(kExifDirectory, 1), Ascii(kModel, "after")});
         t.AddDirectory({Ascii(kMake, "inside"), Long(kInteroperabilityDirectory, 0xFFFFFF)});
         return t;
       },
       true, "Illegal subdirectory link", "inside", "after"},
      {"Exif directory's entry count past the block",
       [](ByteOrder o) {
         TiffBuilder t(o);
         t.AddDirectory({Ascii(kMake, "m"), Link(kExifDirectory, 1), Ascii(kModel, "after")});
         t.AddDirectory({Ascii(kMake, "not stored")});
         // 65535 entries of 12 bytes need far more than the block has. The count is refused before
         // any entry is read, so the second Make does not replace "m".
         t.RawEntryCount(1, 0xFFFF);
         return t;
       },
       true, "Illegally sized directory", "m", "after"},
      {"next link past the block",
       [](ByteOrder o) { return OneDirectory(o, {Ascii(kMake, "m")}).RawNext(0, 0x10000); }, false,
       "Illegal subdirectory link", "m", ""},
      {"IFD1's next link past the block",
       [](ByteOrder o) {
         TiffBuilder t(o);
         t.AddDirectory({Ascii(kMake, "m")});
         t.AddDirectory({Ascii(kModel, "in IFD1")});
         // IFD1's entries are read before its next link is judged, so Model is stored although the
         // link then fails.
         return t.LinkNext(0, 1).RawNext(1, 0xFFFFFFFF);
       },
       true, "Illegal subdirectory link", "m", "in IFD1"},
      {"an empty directory follows its next link",
       [](ByteOrder o) {
         // With no entries, the next link comes directly after the entry count.
         TiffBuilder t(o);
         t.AddDirectory({});
         t.AddDirectory({Ascii(kMake, "m"), Ascii(kModel, "in IFD1")});
         return t.LinkNext(0, 1);
       },
       true, "", "m", "in IFD1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed(c.build(GetParam()));
    EXPECT_EQ(parsed.Ok(), c.ok);
    EXPECT_EQ(parsed.Error(), c.error);
    // Together the two fields show how far the walk came: what was stored before the error, and
    // whether anything after it was still read.
    EXPECT_STREQ(parsed.Summary().CameraMake, c.make);
    EXPECT_STREQ(parsed.Summary().CameraModel, c.model);
  }
}

TEST_P(EachOrder, TheNextDirectoryFieldMayBeMissingAtTheBlocksEnd) {
  // Cutting four bytes removes the field and cutting two leaves half of it. Both count as no next
  // directory, not as an error.
  for (const size_t cut : {4u, 2u}) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> payload = ExifPayload(OneDirectory(GetParam(), {Short(kOrientation, 3)}));
    payload.resize(payload.size() - cut);
    const Parsed parsed(payload);
    EXPECT_TRUE(parsed.Ok()) << parsed.Error();
    EXPECT_EQ(parsed.Summary().Orientation, 3);
  }
}

TEST(ExifDirectories, AnIfd0ErrorSkipsTheCcdWidthStep) {
  // On success these three entries would give a CCDWidth of 1 / 2000 * 2048 = 1.024.
  const std::vector<Entry> ccd = {Long(kPixelXDimension, 2048), Rational(kFocalPlaneXResolution, 2000, 1),
                                  Short(kFocalPlaneResolutionUnit, 2)};
  std::vector<Entry> failing = ccd;
  // The bad entry goes last, so the fields that CCDWidth is computed from are already filled when
  // the error comes.
  failing.push_back(Short(kUnknownTag, 1).WithFormat(kBadFormat));
  const Parsed parsed(OneDirectory(ByteOrder::LittleEndian, failing));
  EXPECT_FALSE(parsed.Ok());
  // This proves that the entries were read, so the 0 below comes from the skipped step and not
  // from missing input.
  EXPECT_EQ(parsed.Summary().FocalplaneXRes, 2000.0f);
  EXPECT_EQ(parsed.Summary().CCDWidth, 0.0f);
}

// --- Links that loop or nest deeply ----------------------------------------

TEST_P(EachOrder, LinksBackToWalkedDirectoriesEndTheWalk) {
  struct Case {
    const char* name;
    TiffBuilder (*build)(ByteOrder);
  };
  // A link to a directory that was already walked is passed over without a message. A walk that
  // followed such links would run on until another limit stopped it, and the time taken would show
  // it.
  const Case cases[] = {
      {"next link to itself",
       [](ByteOrder o) { return OneDirectory(o, {Ascii(kMake, "m")}).LinkNext(0, 0); }},
      {"IFD0 and IFD1 linking to each other",
       [](ByteOrder o) {
         TiffBuilder t(o);
         t.AddDirectory({Ascii(kMake, "m")});
         t.AddDirectory({Short(kOrientation, 1)});
         return t.LinkNext(0, 1).LinkNext(1, 0);
       }},
      {"Exif link to its own directory", [](ByteOrder o) { return OneDirectory(o, {Ascii(kMake, "m"),
                                                                                   Link(kExifDirectory, 0)}); }},
      {"Interoperability link to the Exif directory",
       [](ByteOrder o) {
         TiffBuilder t(o);
         t.AddDirectory({Ascii(kMake, "m"), Link(kExifDirectory, 1)});
         t.AddDirectory({Link(kInteroperabilityDirectory, 1)});
         return t;
       }},
      {"IFD1's next link to the Exif directory",
       [](ByteOrder o) {
         // The Exif directory is already finished when IFD1 links to it, and is not one of IFD1's
         // parents. Looking only at the directories still open would not catch this link.
         TiffBuilder t(o);
         t.AddDirectory({Ascii(kMake, "m"), Link(kExifDirectory, 1)});
         t.AddDirectory({Short(kOrientation, 1)});
         t.AddDirectory({Short(kOrientation, 2)});
         return t.LinkNext(0, 2).LinkNext(2, 1);
       }},
      // Three links to itself: only the visited set, not the depth limit alone,
      // keeps this from 3^31 walks.
      {"every link of a directory to itself",
       [](ByteOrder o) {
         return OneDirectory(o, {Ascii(kMake, "m"), Link(kExifDirectory, 0), Link(kInteroperabilityDirectory, 0)})
             .LinkNext(0, 0);
       }},
      {"two directories linking to each other three ways",
       [](ByteOrder o) {
         // Each directory points to the other through its Exif, Interoperability and next links,
         // so following them all would triple the work at each level.
         TiffBuilder t(o);
         t.AddDirectory({Ascii(kMake, "m"), Link(kExifDirectory, 1), Link(kInteroperabilityDirectory, 1)});
         t.AddDirectory({Link(kExifDirectory, 0), Link(kInteroperabilityDirectory, 0)});
         return t.LinkNext(0, 1).LinkNext(1, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed(c.build(GetParam()));
    EXPECT_TRUE(parsed.Ok()) << parsed.Error();
    // Passing over a link must leave no error text, even though the block still counts as parsed
    // when a linked directory has an error.
    EXPECT_EQ(parsed.Error(), "");
    EXPECT_STREQ(parsed.Summary().CameraMake, "m");
  }
}

// A chain of 40 directories: IFD0 is level 1, and level 32 follows no link.
TEST_P(EachOrder, AChainOf40DirectoriesIsWalkedTo32Levels) {
  constexpr size_t kChain = 40;
  constexpr size_t kDeepest = 32;
  // The limit has to hold for both ways of linking, and both are expected to count levels alike.
  for (const bool subDirectoryLinks : {false, true}) {
    SCOPED_TRACE(subDirectoryLinks ? "Exif links" : "next links");
    TiffBuilder tiff(GetParam());
    for (size_t i = 0; i < kChain; ++i) {
      const size_t level = i + 1;
      // Each directory writes its own level, before any link is followed, so the field ends up
      // holding the deepest level walked.
      std::vector<Entry> entries = {Short(kExposureProgram, static_cast<uint16_t>(level))};
      // The two texts mark the border: level 32 must still be read in full and level 33 not at
      // all.
      if (level == kDeepest) entries.push_back(Ascii(kModel, "level 32"));
      if (level == kDeepest + 1) entries.push_back(Ascii(kMake, "level 33"));
      // The link names the directory by the index it will have when the next round adds it; the
      // last one has nothing to link to.
      if (subDirectoryLinks && i + 1 < kChain) entries.push_back(Link(kExifDirectory, i + 1));
      tiff.AddDirectory(std::move(entries));
      // A next link is set from the previous directory once this one exists, so the first round
      // has none to set.
      if (!subDirectoryLinks && i > 0) tiff.LinkNext(i - 1, i);
    }
    const Parsed parsed(tiff);
    EXPECT_TRUE(parsed.Ok()) << parsed.Error();
    EXPECT_EQ(parsed.Summary().ExposureProgram, 32);
    EXPECT_STREQ(parsed.Summary().CameraModel, "level 32");
    EXPECT_STREQ(parsed.Summary().CameraMake, "");
  }
}

// --- Several blocks ---------------------------------------------------------

TEST(ExifBlocks, ALaterBlockReplacesWhatItCarriesAndResetsItsOwnFields) {
  // One reader takes all three blocks, since the test is about what stays in it from one block to
  // the next.
  JpegExifReader reader;
  ExactBuffer first(ExifPayload(OneDirectory(ByteOrder::LittleEndian, {
      Ascii(kMake, "first"), Ascii(kModel, "kept"), Short(kFlash, 1),
      Bytes(kUserComment, kUndefined, "first comment"), Long(kPixelXDimension, 640)})));
  ASSERT_TRUE(reader.ParseExifBlock(first.Span()));
  // This block carries nothing but Make, and in the other byte order, so any other field that
  // changes was reset and not overwritten.
  ExactBuffer second(ExifPayload(OneDirectory(ByteOrder::BigEndian, {Ascii(kMake, "second")})));
  ASSERT_TRUE(reader.ParseExifBlock(second.Span()));
  EXPECT_STREQ(reader.Summary->CameraMake, "second");
  // Fields outside the three resets keep their value until a later block carries the same tag.
  EXPECT_STREQ(reader.Summary->CameraModel, "kept");
  EXPECT_EQ(reader.Summary->FlashUsed, 0);
  EXPECT_STREQ(reader.Summary->Comments, "");
  EXPECT_EQ(reader.LargestDimension, 0);
  EXPECT_EQ(reader.BigEndian, 1);
  // A block whose mark is invalid leaves the byte order of the last valid one.
  TiffBuilder invalid = OneDirectory(ByteOrder::LittleEndian, {});
  ExactBuffer third(ExifPayload(invalid.RawMark("XX")));
  EXPECT_FALSE(reader.ParseExifBlock(third.Span()));
  // The block was laid out little-endian, so a 0 here would mean that the order was changed before
  // the mark was accepted.
  EXPECT_EQ(reader.BigEndian, 1);
}

// --- Directories inside one another ------------------------------------------

// A block whose IFD0 links to 1365 directories 12 bytes apart, each of 2729
// entries, would make the walk read 3.7 million entries; the walk stops once it
// has read as many as directories that do not overlap can hold.
TEST(ExifDirectories, OverlappingDirectoriesStopAtTheEntryBudget) {
  // The directory macro is a string literal that the compiler joins with the path, so the test
  // finds the file from any working directory as long as the macro holds an absolute path.
  std::ifstream in(HALVORN_SOURCE_DIR "/tests/crashers/overlapping-directories.jpg", std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  // A file that cannot be opened gives an empty vector, and this check tells that apart from a
  // parser failure.
  ASSERT_FALSE(file.empty());
  JpegExifReader reader;
  JpegInput input(file);
  // The whole JPEG is scanned here, not just a block, and the scan still returns 1. A section's
  // 16-bit length keeps the block below 65536 bytes, room for about 5460 entries of 12 bytes
  // without overlap, against the millions that the links ask for.
  EXPECT_EQ(reader.ScanJpeg(input), 1);
  // Running out of the entry budget is reported with the same text as an entry count that does not
  // fit the block.
  EXPECT_STREQ(reader.ErrorText, "Illegally sized directory");
  EXPECT_TRUE(reader.Summary->ExifFound) << "the error ends a linked directory, not IFD0";
}

}  // namespace
}  // namespace halvorn::exif
