// A deterministic mutation sweep over one JPEG with a rich Exif block: every
// byte replaced by its complement, 0, 255 and each single-bit flip, then every
// truncation. Each variant lies in a heap block of exactly its size, so that
// the sanitizer build catches any read past it. The scan may fail, but must
// never crash, and the report built from what it filled stays well-formed, as
// it does for texts made to look like report lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "exifreport/exif_report.h"
#include "exifreport/jpeg_exif_reader.h"
#include "exifreport/jpeg_input.h"
#include "exifreport/tests/exif_fixture.h"

namespace halvorn::exif {
namespace {

using namespace fixture;
using namespace std::string_view_literals;

std::vector<uint8_t> SweptJpeg(ByteOrder order) {
  return JpegBuilder()
      .StartOfImage()
      .Section(kApp0, "JFIF")
      .Comment("a\r\nb")
      .Exif(RichExif(order))
      .Section(kQuantisationTable, "q")
      .Frame(480, 640, 3)
      .StartOfScan()
      .Bytes();
}

bool IsTerminated(const char* text, size_t capacity) { return std::memchr(text, 0, capacity) != nullptr; }

// What every summary holds, whatever the file: terminated texts, flags and
// orientation in their ranges, a thumbnail inside a kept section.
void ExpectSummaryInvariants(const JpegExifReader& reader) {
  const ExifSummary& s = *reader.Summary;
  EXPECT_EQ(s.Version[sizeof s.Version - 1], 0);
  EXPECT_EQ(s.CameraMake[sizeof s.CameraMake - 1], 0);
  EXPECT_EQ(s.CameraModel[sizeof s.CameraModel - 1], 0);
  EXPECT_EQ(s.DateTime[sizeof s.DateTime - 1], 0);
  EXPECT_EQ(s.Comments[sizeof s.Comments - 1], 0);
  EXPECT_TRUE(IsTerminated(reader.ErrorText, sizeof reader.ErrorText));
  EXPECT_GE(s.Orientation, 0);
  EXPECT_LE(s.Orientation, 8);
  EXPECT_TRUE(s.FlashUsed == 0 || s.FlashUsed == 1);
  EXPECT_TRUE(s.IsColor == 0 || s.IsColor == 1);
  EXPECT_GE(reader.SectionCount, 0);
  EXPECT_LE(reader.SectionCount, JpegExifReader::kMaxSections);
  if (s.ThumbnailStart == nullptr) return;
  bool inside = false;
  for (int i = 0; i < reader.SectionCount; ++i) {
    const uint8_t* start = reader.Sections[i].Bytes;
    const auto length = static_cast<size_t>(reader.Sections[i].Length);
    // Compared as addresses: a thumbnail is within the bytes of one section.
    const auto thumbnail = reinterpret_cast<uintptr_t>(s.ThumbnailStart);
    const auto begin = reinterpret_cast<uintptr_t>(start);
    if (thumbnail >= begin && thumbnail - begin <= length && s.ThumbnailLength <= length - (thumbnail - begin)) {
      inside = true;
    }
  }
  EXPECT_TRUE(inside) << "thumbnail outside every kept section";
}

bool IsDigits(std::u16string_view value) {
  if (value.empty()) return false;
  for (const char16_t c : value) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

// "%d" of a 32-bit number.
bool IsInteger(std::u16string_view value) {
  if (value.starts_with(u'-')) value.remove_prefix(1);
  return value.size() <= 10 && IsDigits(value);
}

// "%f" of a float: up to 39 integer digits and six decimals, or inf or nan.
bool IsFixed(std::u16string_view value) {
  if (value.starts_with(u'-')) value.remove_prefix(1);
  if (value == u"inf" || value == u"nan") return true;
  const size_t point = value.find(u'.');
  return point != std::u16string_view::npos && point <= 39 && IsDigits(value.substr(0, point)) &&
         value.size() - point - 1 == 6 && IsDigits(value.substr(point + 1));
}

// The lines of a text that ends in CR LF, split at each CR LF.
std::vector<std::u16string_view> LinesOf(std::u16string_view report) {
  std::vector<std::u16string_view> lines;
  for (size_t end; (end = report.find(u"\r\n")) != std::u16string_view::npos; report.remove_prefix(end + 2)) {
    lines.push_back(report.substr(0, end));
  }
  return lines;
}

// Whether `line` holds a control unit other than TAB and those `allowed`.
bool HoldsControlUnit(std::u16string_view line, std::u16string_view allowed) {
  return std::ranges::any_of(line, [allowed](char16_t unit) {
    return unit < 0x20 && unit != u'\t' && allowed.find(unit) == std::u16string_view::npos;
  });
}

// Exactly 30 lines, each ended by CR LF: the five labelled text lines, "Data:",
// then the 24 numeric lines, each with its key and a number of its kind. No
// text holds a CR, so none can end its line early and write the next one; only
// the comment's line may hold an LF of its own.
void ExpectWellFormed(std::u16string_view report) {
  constexpr std::array<std::u16string_view, 5> kLabels = {u"Version: ", u"Camera Make: ", u"CameraModel: ",
                                                          u"DateTime: ", u"Comments: "};
  struct Key {
    std::u16string_view name;
    bool isFloat;
  };
  constexpr std::array<Key, 24> kKeys = {{
      {u"Height", false},         {u"Width", false},          {u"Orientation", false},
      {u"IsColor", false},        {u"Process", false},        {u"FlashUsed", false},
      {u"FocalLength", true},     {u"ExposureTime", true},    {u"ApertureFNumber", true},
      {u"Distance", true},        {u"CCDWidth", true},        {u"ExposureBias", true},
      {u"Whitebalance", false},   {u"MeteringMode", false},   {u"ExposureProgram", false},
      {u"ISOequivalent", false},  {u"CompressionLevel", false}, {u"FocalplaneXRes", true},
      {u"FocalplaneYRes", true},  {u"FocalplaneUnits", true}, {u"Xresolution", true},
      {u"Yresolution", true},     {u"ResolutionUnit", true},  {u"Brightness", true},
  }};
  ASSERT_TRUE(report.ends_with(u"\r\n"));
  const std::vector<std::u16string_view> lines = LinesOf(report);
  ASSERT_EQ(lines.size(), kLabels.size() + 1 + kKeys.size());
  for (size_t i = 0; i < kLabels.size(); ++i) {
    SCOPED_TRACE(std::string(kLabels[i].begin(), kLabels[i].end()));
    ASSERT_TRUE(lines[i].starts_with(kLabels[i]));
    const bool isComment = i + 1 == kLabels.size();
    ASSERT_FALSE(HoldsControlUnit(lines[i], isComment ? u"\n" : u""));
  }
  ASSERT_EQ(lines[kLabels.size()], u"Data:");
  for (size_t i = 0; i < kKeys.size(); ++i) {
    const Key& key = kKeys[i];
    const std::u16string_view line = lines[kLabels.size() + 1 + i];
    const std::string shown(line.begin(), line.end());  // the data block is ASCII
    ASSERT_TRUE(line.starts_with(key.name) && line.substr(key.name.size()).starts_with(u'=')) << shown;
    const std::u16string_view value = line.substr(key.name.size() + 1);
    ASSERT_TRUE(key.isFloat ? IsFixed(value) : IsInteger(value)) << shown;
  }
}

void ScanAndReport(std::span<const uint8_t> bytes) {
  ExactBuffer copy(bytes);
  JpegInput input(copy.Span());
  JpegExifReader reader;
  const int result = reader.ScanJpeg(input);
  ASSERT_TRUE(result == 0 || result == 1);
  ExpectSummaryInvariants(reader);
  static char16_t report[kReportTextCapacity];
  const size_t length = FormatReport(*reader.Summary, report).report;
  ASSERT_LT(length, kReportTextCapacity);
  ASSERT_EQ(report[length], u'\0');
  ExpectWellFormed({report, length});
}

std::string OrderName(const testing::TestParamInfo<ByteOrder>& param) {
  return param.param == ByteOrder::BigEndian ? "MM" : "II";
}

class MutationSweep : public testing::TestWithParam<ByteOrder> {};
INSTANTIATE_TEST_SUITE_P(Exif, MutationSweep, testing::Values(ByteOrder::LittleEndian, ByteOrder::BigEndian),
                         OrderName);

TEST_P(MutationSweep, EveryVariantScansAndReportsWellFormed) {
  const std::vector<uint8_t> original = SweptJpeg(GetParam());
  {
    // The unmutated file reads in full, so the sweep starts from a real file.
    ExactBuffer copy(original);
    JpegInput input(copy.Span());
    JpegExifReader reader;
    ASSERT_EQ(reader.ScanJpeg(input), 1);
    ASSERT_TRUE(reader.Summary->ExifFound);
  }
  // Mutations print the scan's console texts; they are not what is tested here.
  testing::internal::CaptureStderr();
  std::vector<uint8_t> variant = original;
  for (size_t i = 0; i < original.size(); ++i) {
    const uint8_t byte = original[i];
    std::vector<uint8_t> values = {static_cast<uint8_t>(~byte), 0x00, 0xFF};
    for (int bit = 0; bit < 8; ++bit) values.push_back(static_cast<uint8_t>(byte ^ (1u << bit)));
    for (const uint8_t value : values) {
      variant[i] = value;
      SCOPED_TRACE(testing::Message() << "byte " << i << " = " << int{value});
      ScanAndReport(variant);
      if (HasFatalFailure()) break;
    }
    variant[i] = byte;
    if (HasFatalFailure()) break;
  }
  for (size_t size = 0; size < original.size() && !HasFatalFailure(); ++size) {
    SCOPED_TRACE(testing::Message() << "first " << size << " bytes");
    ScanAndReport(std::span(original).first(size));
  }
  testing::internal::GetCapturedStderr();
}

// Texts made to look like report lines, in every field a file can fill, and a
// comment section's CR LF, which stays a line break of the comment's own.
TEST(ForgedLines, TextsThatLookLikeReportLinesStayOnTheirOwnLine) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string_view commentSection;
  };
  const Case cases[] = {
      {"Make", {Ascii(kMake, "Canon\r\nCameraModel: Spoofed")}, ""},
      {"Model with a lone CR", {Ascii(kModel, "EOS\rComments: x")}, ""},
      {"DateTimeOriginal", {Ascii(kDateTimeOriginal, "\r\nData:\r\nWidth=1")}, ""},
      {"ExifVersion", {Bytes(kExifVersion, kUndefined, "\r\n\r\n")}, ""},
      {"UserComment", {Bytes(kUserComment, kUndefined, "ASCII\0\0\0x\r\nData:\r\nHeight=1\r\n"sv)}, ""},
      {"comment section", {}, "one\r\nData:\r\nHeight=1\n\r\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder tiff(ByteOrder::LittleEndian);
    tiff.AddDirectory(c.entries);
    JpegBuilder jpeg;
    jpeg.StartOfImage().Exif(tiff);
    if (!c.commentSection.empty()) jpeg.Comment(c.commentSection);
    ScanAndReport(jpeg.Frame(1, 1, 1).StartOfScan().Bytes());
  }
}

}  // namespace
}  // namespace halvorn::exif
