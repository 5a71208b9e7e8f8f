// Fuzz target over the EXIF report library's whole read-and-report path: the
// section scan, the Exif block walk and the report formatter, on bytes held in
// memory; for a share of the inputs also the EXIFInfo export on the same bytes
// written to a file, which must give the same report. Every check that fails
// traps, so the fuzzer records the input.
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/ansi_text.h"
#include "common/unicode.h"
#include "exifreport/exif_report.h"
#include "exifreport/jpeg_exif_reader.h"
#include "exifreport/jpeg_input.h"
#include "halvorn/exif_info.h"

namespace {

using namespace halvorn;
using namespace halvorn::exif;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// One input in eight also goes through the export with real files, chosen by
// the low bits of its last byte (usually past the start of scan, so choosing
// does not change what is parsed).
constexpr uint8_t kExportChoiceMask = 0x07;

bool GoesThroughExport(std::span<const uint8_t> input) {
  return !input.empty() && (input.back() & kExportChoiceMask) == kExportChoiceMask;
}

template <size_t N>
bool IsTerminated(const char (&text)[N]) {
  return std::memchr(text, '\0', N) != nullptr;
}

bool IsFrameMarker(int32_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Whether [start, start + length) lies in the bytes of a kept section.
bool Contains(const JpegSection& section, const uint8_t* start, uint32_t length) {
  const auto begin = reinterpret_cast<uintptr_t>(&section.Bytes[0]);
  const auto first = reinterpret_cast<uintptr_t>(start);
  const auto size = static_cast<uintptr_t>(section.Length);
  return first >= begin && first - begin <= size && length <= size - (first - begin);
}

// What the reader leaves must hold whatever the input: the section table's
// invariants, terminated texts, values in their ranges, and a thumbnail inside
// a kept section.
void CheckReader(const JpegExifReader& reader) {
  Require(reader.SectionCount >= 0 && reader.SectionCount <= JpegExifReader::kMaxSections);
  for (int i = 0; i < JpegExifReader::kMaxSections; ++i) {
    const JpegSection& section = reader.Sections[i];
    if (i < reader.SectionCount) Require(section.Bytes != nullptr && section.Length >= 2 && section.Length <= 65535);
    if (i > reader.SectionCount) Require(section.Bytes == nullptr);
  }
  Require(IsTerminated(reader.ErrorText));

  const ExifSummary& s = *reader.Summary;
  Require(IsTerminated(s.Version) && IsTerminated(s.CameraMake) && IsTerminated(s.CameraModel) &&
          IsTerminated(s.DateTime) && IsTerminated(s.Comments));
  Require(s.Orientation >= 0 && s.Orientation <= 8);
  Require(s.IsColor == 0 || s.IsColor == 1);
  Require(s.FlashUsed == 0 || s.FlashUsed == 1);
  Require(s.Process == 0 || IsFrameMarker(s.Process));
  Require(s.Height >= 0 && s.Height <= 65535 && s.Width >= 0 && s.Width <= 65535);
  Require((s.ThumbnailStart == nullptr) == (s.ThumbnailLength == 0));
  if (s.ThumbnailStart != nullptr) {
    bool inside = false;
    for (int i = 0; i < reader.SectionCount; ++i) {
      inside = inside || Contains(reader.Sections[i], s.ThumbnailStart, s.ThumbnailLength);
    }
    Require(inside);
  }
}

// The numeric block as the C library prints it: the formatter must match it
// unit for unit.
std::string ReferenceDataBlock(const ExifSummary& s) {
  char text[kMaxDataBlockChars + 1];
  const int length = std::snprintf(
      text, sizeof text,
      "Height=%d\r\nWidth=%d\r\nOrientation=%d\r\nIsColor=%d\r\nProcess=%d\r\nFlashUsed=%d\r\n"
      "FocalLength=%f\r\nExposureTime=%f\r\nApertureFNumber=%f\r\nDistance=%f\r\nCCDWidth=%f\r\n"
      "ExposureBias=%f\r\nWhitebalance=%d\r\nMeteringMode=%d\r\nExposureProgram=%d\r\nISOequivalent=%d\r\n"
      "CompressionLevel=%d\r\nFocalplaneXRes=%f\r\nFocalplaneYRes=%f\r\nFocalplaneUnits=%f\r\n"
      "Xresolution=%f\r\nYresolution=%f\r\nResolutionUnit=%f\r\nBrightness=%f",
      s.Height, s.Width, s.Orientation, s.IsColor, s.Process, s.FlashUsed, double{s.FocalLength},
      double{s.ExposureTime}, double{s.ApertureFNumber}, double{s.Distance}, double{s.CCDWidth},
      double{s.ExposureBias}, s.Whitebalance, s.MeteringMode, s.ExposureProgram, s.ISOequivalent,
      s.CompressionLevel, double{s.FocalplaneXRes}, double{s.FocalplaneYRes}, double{s.FocalplaneUnits},
      double{s.Xresolution}, double{s.Yresolution}, double{s.ResolutionUnit}, double{s.Brightness});
  Require(length > 0 && static_cast<size_t>(length) < sizeof text);
  return {text, static_cast<size_t>(length)};
}

bool SameAscii(std::u16string_view units, std::string_view ascii) {
  if (units.size() != ascii.size()) return false;
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i] != static_cast<unsigned char>(ascii[i])) return false;
  }
  return true;
}

// Whether the line holds a unit below 0x20 other than TAB, and than LF when
// `lfAllowed`.
bool HoldsControlUnit(std::u16string_view line, bool lfAllowed) {
  for (const char16_t unit : line) {
    if (unit < 0x20 && unit != u'\t' && !(lfAllowed && unit == u'\n')) return true;
  }
  return false;
}

// A report is one terminated text within its buffer: the five labelled text
// lines, "Data:" and the 24 numeric lines, each ended by CR LF. A text holds no
// CR, so that none can end its line and write the next one; only the comment
// may hold an LF of its own.
std::u16string_view CheckReport(std::span<const char16_t> report, ReportLengths lengths, const ExifSummary& summary) {
  constexpr std::u16string_view kLabels[] = {u"Version: ", u"Camera Make: ", u"CameraModel: ", u"DateTime: ",
                                             u"Comments: ", u"Data:"};
  constexpr size_t kCommentLine = 4;
  constexpr size_t kDataLines = 24;
  const size_t length = lengths.report;
  Require(length < report.size() && report[length] == u'\0');
  const std::u16string_view text(report.data(), length);
  Require(text.find(u'\0') == std::u16string_view::npos);

  size_t lineCount = 0;
  for (std::u16string_view rest = text; !rest.empty(); ++lineCount) {
    const size_t end = rest.find(u"\r\n");
    Require(end != std::u16string_view::npos);
    const std::u16string_view line = rest.substr(0, end);
    if (lineCount < std::size(kLabels)) Require(line.starts_with(kLabels[lineCount]));
    Require(!HoldsControlUnit(line, lineCount == kCommentLine));
    rest.remove_prefix(end + 2);
  }
  Require(lineCount == std::size(kLabels) + kDataLines);

  // The data block is the report's end.
  Require(lengths.data <= kMaxDataBlockChars && lengths.dataStart + lengths.data + 2 == length);
  Require(text.substr(0, lengths.dataStart).ends_with(u"\r\nData:\r\n"));
  Require(SameAscii(text.substr(lengths.dataStart, lengths.data), ReferenceDataBlock(summary)));
  return text;
}

// The export reads its JPEG from a file; each fuzzing process uses its own pair
// of names, in memory-backed storage when there is some, and removes them at exit.
class ExportFiles {
 public:
  ExportFiles() {
    std::string directory = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "";
    if (directory.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      directory = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    const std::string stem = directory + "/halvorn-exif-fuzz-" + std::to_string(getpid());
    jpeg_ = stem + ".jpg";
    report_ = stem + ".txt";
    jpeg16_ = Utf16(jpeg_);
    report16_ = Utf16(report_);
  }
  ~ExportFiles() {
    unlink(jpeg_.c_str());
    unlink(report_.c_str());
  }

  void WriteJpeg(std::span<const uint8_t> bytes) const {
    std::FILE* file = std::fopen(jpeg_.c_str(), "wb");
    Require(file != nullptr);
    const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
    Require(std::fclose(file) == 0 && written == bytes.size());
  }

  std::string ReadReport() const {
    std::FILE* file = std::fopen(report_.c_str(), "rb");
    Require(file != nullptr);
    std::string text;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
    std::fclose(file);
    return text;
  }

  const char16_t* Jpeg() const { return jpeg16_.c_str(); }
  const char16_t* Report() const { return report16_.c_str(); }

 private:
  // Paths are handed over in the system's narrow encoding, as the CLI does.
  static std::u16string Utf16(const std::string& path) {
    std::u16string out(path.size(), u'\0');
    out.resize(AnsiToUtf16(path, out));
    return out;
  }

  std::string jpeg_;
  std::string report_;
  std::u16string jpeg16_;
  std::u16string report16_;
};

// Through the export, with and without a report file, the text must be the
// in-memory report, and the report file its UTF-8 form.
void CheckExport(std::span<const uint8_t> input, std::u16string_view expected) {
  static const ExportFiles files;
  files.WriteJpeg(input);
  Require(std::u16string_view(EXIFInfo(files.Jpeg(), u"")) == expected);
  Require(std::u16string_view(EXIFInfo(files.Jpeg(), files.Report())) == expected);

  std::string utf8(expected.size() * kMaxUtf8BytesPerUnit, '\0');
  utf8.resize(EncodeUtf8(expected, utf8));
  Require(files.ReadReport() == utf8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A separate block of exactly the input's size, so that any read past the
  // end meets the sanitizer's redzone at once.
  const auto bytes = std::make_unique<uint8_t[]>(size);
  if (size != 0) std::memcpy(bytes.get(), data, size);
  const std::span<const uint8_t> input(bytes.get(), size);

  static char16_t report[kReportTextCapacity];
  std::u16string expected;
  {
    JpegInput jpeg(input);
    JpegExifReader reader;
    Require(reader.Summary != nullptr);
    reader.ScanJpeg(jpeg);
    CheckReader(reader);
    const ReportLengths lengths = FormatReport(*reader.Summary, report);
    expected = CheckReport(report, lengths, *reader.Summary);
  }
  if (GoesThroughExport(input)) CheckExport(input, expected);
  return 0;
}
