// The text report of a summary: its exact shape, the decoding of its texts,
// and its numbers, which must print exactly as C's "%d" and "%f" print them.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "exifreport/exif_report.h"
#include "tests/support/empty_report.h"

namespace halvorn::exif {
namespace {

struct Report {
  std::u16string text;
  std::u16string data;
};

Report Format(const ExifSummary& summary) {
  std::vector<char16_t> report(kReportTextCapacity, u'#');
  const ReportLengths lengths =
      FormatReport(summary, std::span<char16_t, kReportTextCapacity>(report.data(), report.size()));
  EXPECT_LT(lengths.report, kReportTextCapacity);
  EXPECT_EQ(report[lengths.report], u'\0');
  EXPECT_LE(lengths.dataStart + lengths.data, lengths.report);
  EXPECT_LE(lengths.data, kMaxDataBlockChars);
  const std::u16string text(report.data(), lengths.report);
  return {text, text.substr(lengths.dataStart, lengths.data)};
}

std::u16string Widen(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

// The numeric block as the C library prints it, value by value.
// C's %f for one value. NaN is spelt as glibc spells it, "nan" or "-nan" by
// its sign bit, since other C libraries drop the sign or spell it otherwise.
std::string PrintfFloat(float value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  char out[64];  // FLT_MAX takes 39 integer digits
  std::snprintf(out, sizeof out, "%f", static_cast<double>(value));
  return out;
}

std::string PrintfDataBlock(const ExifSummary& s) {
  const auto d = [](int32_t value) { return std::to_string(value); };
  const auto f = PrintfFloat;
  return "Height=" + d(s.Height) + "\r\nWidth=" + d(s.Width) + "\r\nOrientation=" + d(s.Orientation) +
         "\r\nIsColor=" + d(s.IsColor) + "\r\nProcess=" + d(s.Process) + "\r\nFlashUsed=" + d(s.FlashUsed) +
         "\r\nFocalLength=" + f(s.FocalLength) + "\r\nExposureTime=" + f(s.ExposureTime) +
         "\r\nApertureFNumber=" + f(s.ApertureFNumber) + "\r\nDistance=" + f(s.Distance) +
         "\r\nCCDWidth=" + f(s.CCDWidth) + "\r\nExposureBias=" + f(s.ExposureBias) +
         "\r\nWhitebalance=" + d(s.Whitebalance) + "\r\nMeteringMode=" + d(s.MeteringMode) +
         "\r\nExposureProgram=" + d(s.ExposureProgram) + "\r\nISOequivalent=" + d(s.ISOequivalent) +
         "\r\nCompressionLevel=" + d(s.CompressionLevel) + "\r\nFocalplaneXRes=" + f(s.FocalplaneXRes) +
         "\r\nFocalplaneYRes=" + f(s.FocalplaneYRes) + "\r\nFocalplaneUnits=" + f(s.FocalplaneUnits) +
         "\r\nXresolution=" + f(s.Xresolution) + "\r\nYresolution=" + f(s.Yresolution) +
         "\r\nResolutionUnit=" + f(s.ResolutionUnit) + "\r\nBrightness=" + f(s.Brightness);
}

// The 13 float fields, in report order.
float* FloatFields(ExifSummary& s, size_t i) {
  float* const fields[] = {&s.FocalLength,    &s.ExposureTime,   &s.ApertureFNumber, &s.Distance,    &s.CCDWidth,
                           &s.ExposureBias,   &s.FocalplaneXRes, &s.FocalplaneYRes,  &s.FocalplaneUnits,
                           &s.Xresolution,    &s.Yresolution,    &s.ResolutionUnit,  &s.Brightness};
  return fields[i];
}
constexpr size_t kFloatFields = 13;

int32_t* IntFields(ExifSummary& s, size_t i) {
  int32_t* const fields[] = {&s.Height,       &s.Width,        &s.Orientation,     &s.IsColor,
                             &s.Process,      &s.FlashUsed,    &s.Whitebalance,    &s.MeteringMode,
                             &s.ExposureProgram, &s.ISOequivalent, &s.CompressionLevel};
  return fields[i];
}
constexpr size_t kIntFields = 11;

using halvorn::testing_support::kEmptyReport;

TEST(ExifReport, TheEmptySummaryGivesTheEmptyReport) {
  const Report report = Format(ExifSummary{});
  EXPECT_EQ(report.text, kEmptyReport);
  EXPECT_EQ(report.text.size(), 527u);
}

TEST(ExifReport, AFilledSummaryGivesEachFieldOnItsLine) {
  ExifSummary s{};
  std::strcpy(s.Version, "0221");
  std::strcpy(s.CameraMake, "Halvorn Optics");
  std::strcpy(s.CameraModel, "HX-200");
  std::strcpy(s.DateTime, "2023:06:01 12:34:56");
  std::strcpy(s.Comments, "Sunset\nover the fjord\n");
  s.Height = 1536;
  s.Width = 2048;
  s.Orientation = 6;
  s.IsColor = 1;
  s.Process = 192;
  s.FlashUsed = 1;
  s.FocalLength = 50.0f;
  s.ExposureTime = 0.004f;
  s.ApertureFNumber = 2.8f;
  s.Distance = 3.5f;
  s.CCDWidth = 1.02400005f;
  s.ExposureBias = -2.0f / 3.0f;
  s.Whitebalance = 10;
  s.MeteringMode = 5;
  s.ExposureProgram = 3;
  s.ISOequivalent = 400;
  s.CompressionLevel = -4;
  s.FocalplaneXRes = 4000.0f;
  s.FocalplaneYRes = 0.0078125f;  // an exact tie at the seventh decimal
  s.FocalplaneUnits = std::bit_cast<float>(0x3EC99326u);
  s.Xresolution = 72.0f;
  s.Yresolution = 1e10f;
  s.ResolutionUnit = 1.0f;
  s.Brightness = -3.5f;
  s.ThumbnailLength = 400;  // not reported
  s.ExifFound = true;       // not reported
  EXPECT_EQ(Format(s).text,
            u"Version: 0221\r\nCamera Make: Halvorn Optics\r\nCameraModel: HX-200\r\n"
            u"DateTime: 2023:06:01 12:34:56\r\nComments: Sunset\nover the fjord\n\r\nData:\r\n"
            u"Height=1536\r\nWidth=2048\r\nOrientation=6\r\nIsColor=1\r\nProcess=192\r\nFlashUsed=1\r\n"
            u"FocalLength=50.000000\r\nExposureTime=0.004000\r\nApertureFNumber=2.800000\r\nDistance=3.500000\r\n"
            u"CCDWidth=1.024000\r\nExposureBias=-0.666667\r\nWhitebalance=10\r\nMeteringMode=5\r\n"
            u"ExposureProgram=3\r\nISOequivalent=400\r\nCompressionLevel=-4\r\nFocalplaneXRes=4000.000000\r\n"
            u"FocalplaneYRes=0.007812\r\nFocalplaneUnits=0.393701\r\nXresolution=72.000000\r\n"
            u"Yresolution=10000000000.000000\r\nResolutionUnit=1.000000\r\nBrightness=-3.500000\r\n");
}

// The texts go through the code page of POSIX systems; Windows decodes them
// with the system's own.
#if !defined(_WIN32)
// Valid UTF-8 is read as UTF-8; anything else as Windows-1252, whose five
// undefined bytes keep their own value.
TEST(ExifReport, TextsDecodeAsUtf8WhenValidAndAsWindows1252Otherwise) {
  struct Case {
    const char* name;
    const char* bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {"ASCII", "Halvorn", u"Halvorn"},
      {"UTF-8 e acute", "caf\xC3\xA9", u"caf\u00E9"},
      {"UTF-8 euro sign", "\xE2\x82\xAC", u"\u20AC"},
      {"UTF-8 outside the BMP", "\xF0\x9F\x93\xB7", u"\U0001F4F7"},
      {"Windows-1252 e acute", "\xE9t\xE9", u"\u00E9t\u00E9"},
      {"Windows-1252 0x80", "\x80", u"\u20AC"},
      {"Windows-1252 quotes", "\x93q\x94", u"\u201Cq\u201D"},
      {"Windows-1252 undefined bytes", "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
      {"valid and invalid mixed", "caf\xC3\xA9 \xE9", u"caf\u00C3\u00A9 \u00E9"},
      {"overlong form", "\xC0\x80", u"\u00C0\u20AC"},
      {"encoded surrogate", "\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},
      {"truncated sequence", "\xE2\x82", u"\u00E2\u201A"},
      // 31 bytes fill the field: its text may have been cut inside a character.
      {"full field cut inside a character", "Kamera \xE6\x97\xA5\xE6\x9C\xAC \xE8\xA3\xBD 0123456789 \xE2\x82",
       u"Kamera \u65E5\u672C \u88FD 0123456789 \uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExifSummary s{};
    std::strcpy(s.CameraMake, c.bytes);
    const std::u16string line = u"\r\nCamera Make: " + c.text + u"\r\nCameraModel: \r\n";
    EXPECT_NE(Format(s).text.find(line), std::u16string::npos);
  }
}

// A comment is cut at the field's capacity, or where its source cut it short
// (a comment section's text and a user comment are shorter). Only then is a
// sequence at its end taken as cut.
TEST(ExifReport, ACommentCutInsideACharacterKeepsItsUtf8) {
  for (const size_t length : {kUserCommentMaxChars, kCommentSectionMaxChars, sizeof(ExifSummary::Comments) - 1,
                              size_t{200}}) {
    SCOPED_TRACE(length);
    ExifSummary s{};
    const std::string text = std::string("\xC3\xA9").append(length - 3, 'c').append("\xE2");
    text.copy(s.Comments, text.size());
    s.CommentsCut = length == kUserCommentMaxChars || length == kCommentSectionMaxChars;
    const bool cut = length != 200;
    std::u16string expected = u"\r\nComments: ";
    expected.append(cut ? u"\u00E9" : u"\u00C3\u00A9").append(length - 3, u'c').append(cut ? u"\uFFFD" : u"\u00E2");
    EXPECT_NE(Format(s).text.find(expected.append(u"\r\n")), std::u16string::npos);
  }
}

TEST(ExifReport, EachTextIsDecodedOnItsOwn) {
  ExifSummary s{};
  std::strcpy(s.Version, "\xE9");
  std::strcpy(s.CameraMake, "\xC3\xA9");
  std::strcpy(s.CameraModel, "\xE9");
  std::strcpy(s.DateTime, "\xC3\xA9");
  std::strcpy(s.Comments, "\x80\r\n\xC3\xA9");
  const std::u16string text = Format(s).text;
  EXPECT_EQ(text.substr(0, text.find(u"Data:")),
            u"Version: \u00E9\r\nCamera Make: \u00E9\r\nCameraModel: \u00E9\r\nDateTime: \u00E9\r\n"
            u"Comments: \u20AC\r\n\u00C3\u00A9\r\n");
}
#endif

// The numbers are printed by the report's digit writer, which rounds a float
// scaled by 10^6 (std::to_chars only past 9e12), or in a plain build by
// std::to_chars; C's printf is the reference, over values where a shortcut
// would round or spell differently.
TEST(ExifReport, NumbersPrintExactlyAsPrintfDoes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> floats = {
      0.0f, -0.0f, 0.5f, -1.5f, 0.1f, 1.0f / 3.0f, 2.0f / 3.0f,
      // Exact ties at the seventh decimal: n / 128.
      0.0078125f, -0.0078125f, 0.0234375f, 0.0390625f, 1.0078125f, 100.0078125f, 131071.9921875f,
      // Near ties and values that round up into a new digit.
      0.00390625f, 0.0000005f, 0.0000015f, 0.0000025f, 0.9999995f, 9.9999995f, 999999.94f, 0.99999994f,
      // Large values, printed with every integer digit.
      16777215.0f, 16777216.0f, 2147483648.0f, 4294967296.0f, 1e10f, 1e20f, 1e30f, FLT_MAX, -FLT_MAX,
      // Tiny values and denormals.
      FLT_MIN, -FLT_MIN, FLT_EPSILON, std::numeric_limits<float>::denorm_min(),
      -std::numeric_limits<float>::denorm_min(), std::bit_cast<float>(0x007FFFFFu),
      // Infinities and NaNs, with and without sign and payload.
      inf, -inf, nan, -nan, std::bit_cast<float>(0x7FC12345u), std::bit_cast<float>(0xFFC12345u),
      std::bit_cast<float>(0x7F800001u), std::bit_cast<float>(0xFF800001u)};
  std::vector<int32_t> ints = {0, 1, -1, 9, 10, -10, INT_MAX, INT_MIN, INT_MIN + 1};
  // Each power of ten and the number before it, where a number gains a digit,
  // for every integer width the writer meets (float integer parts up to 9e12).
  for (int64_t power = 10; power <= 10'000'000'000'000; power *= 10) {
    for (const int64_t value : {power - 1, power}) {
      floats.push_back(static_cast<float>(value));
      floats.push_back(-static_cast<float>(value));
      if (value <= INT_MAX) ints.insert(ints.end(), {static_cast<int32_t>(value), -static_cast<int32_t>(value)});
    }
  }
  std::mt19937 random(20240601);
  for (int i = 0; i < 20000; ++i) floats.push_back(std::bit_cast<float>(static_cast<uint32_t>(random())));
  for (int i = 0; i < 200; ++i) ints.push_back(static_cast<int32_t>(random()));

  for (size_t first = 0; first < floats.size(); first += kFloatFields) {
    ExifSummary s{};
    for (size_t f = 0; f < kFloatFields; ++f) *FloatFields(s, f) = floats[(first + f) % floats.size()];
    for (size_t f = 0; f < kIntFields; ++f) *IntFields(s, f) = ints[(first + f) % ints.size()];
    const Report report = Format(s);
    const std::u16string expected = Widen(PrintfDataBlock(s));
    ASSERT_EQ(report.data, expected) << "from float " << first;
    ASSERT_TRUE(report.text.ends_with(u"\r\nData:\r\n" + expected + u"\r\n")) << "from float " << first;
  }
}

// The buffers fit the longest report: every text at its capacity, the widest
// integer and the widest float in every field. Nothing is cut.
TEST(ExifReport, TheLongestReportIsComplete) {
  for (const size_t commentLength : {998u, 999u}) {
    SCOPED_TRACE(commentLength);
    ExifSummary s{};
    std::memset(s.Version, 'v', sizeof s.Version - 1);
    std::memset(s.CameraMake, 'k', sizeof s.CameraMake - 1);
    std::memset(s.CameraModel, 'm', sizeof s.CameraModel - 1);
    std::memset(s.DateTime, 'd', sizeof s.DateTime - 1);
    std::memset(s.Comments, 'c', commentLength);
    for (size_t f = 0; f < kFloatFields; ++f) *FloatFields(s, f) = -FLT_MAX;
    for (size_t f = 0; f < kIntFields; ++f) *IntFields(s, f) = INT_MIN;

    const std::string data = PrintfDataBlock(s);
    // Appended rather than a chain of `"..." + std::string(...)`, in which GCC 12
    // sees a false overlap (-Wrestrict) when it builds for 32-bit ARM.
    std::string expected = "Version: ";
    expected.append(4, 'v').append("\r\nCamera Make: ").append(31, 'k');
    expected.append("\r\nCameraModel: ").append(39, 'm').append("\r\nDateTime: ").append(19, 'd');
    expected.append("\r\nComments: ").append(commentLength, 'c').append("\r\nData:\r\n" + data + "\r\n");
    const Report report = Format(s);
    EXPECT_EQ(report.data, Widen(data));
    EXPECT_EQ(report.text, Widen(expected));
    if (commentLength == 999) {
      EXPECT_EQ(report.data.size(), kMaxDataBlockChars);
      EXPECT_EQ(report.text.size(), kMaxReportChars);
    }
  }
}

}  // namespace
}  // namespace halvorn::exif
