// The EXIFInfo export: reads the JPEG file, formats the report into the
// library's own buffer, and writes the report file when one is named.
#include "common/file_io.h"
#include "common/utf16.h"
#include "exifreport/exif_report.h"
#include "exifreport/jpeg_exif_reader.h"
#include "halvorn/exif_info.h"

namespace halvorn::exif {
namespace {

// The result of the last call; the next call overwrites it.
char16_t ReportText[kReportTextCapacity];
char16_t DataText[kDataTextCapacity];

constexpr ExifSummary kEmptySummary{};

std::optional<File> CreateReportFile(std::u16string_view path) {
  return path.empty() ? std::nullopt : File::CreateForWriting(path);
}

void WriteReport(File& file, std::u16string_view report) {
  char utf8[kReportTextCapacity * kMaxUtf8BytesPerUnit];
  const size_t size = EncodeUtf8(report, utf8);
  file.Write({reinterpret_cast<const uint8_t*>(utf8), size});
}

void BuildReport(std::u16string_view jpegPath, std::u16string_view reportPath) {
  std::optional<File> jpeg = File::OpenForReading(jpegPath);
  // The report file is created, or emptied, before the JPEG file is read.
  std::optional<File> reportFile = CreateReportFile(reportPath);
  JpegExifReader reader;
  if (jpeg) {
    JpegInput input(*jpeg);
    reader.ScanJpeg(input);
  }
  const size_t length = FormatReport(*reader.Summary, ReportText, DataText);
  if (reportFile) WriteReport(*reportFile, {ReportText, length});
}

}  // namespace
}  // namespace halvorn::exif

extern "C" HALVORN_API const char16_t* EXIFInfo(const char16_t* JpegPath, const char16_t* ReportPath) {
  using namespace halvorn::exif;
  try {
    BuildReport(halvorn::Utf16Argument(JpegPath), halvorn::Utf16Argument(ReportPath));
  } catch (...) {
    FormatReport(kEmptySummary, ReportText, DataText);
  }
  return ReportText;
}
