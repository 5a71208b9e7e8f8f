// The EXIFInfo export: reads the JPEG file, formats the report, writes the
// report file when one is named, and hands the report over in the library's
// own buffer.
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "common/file_io.h"
#include "common/output_file.h"
#include "common/unicode.h"
#include "common/utf16.h"
#include "exifreport/exif_report.h"
#include "exifreport/jpeg_exif_reader.h"
#include "halvorn/exif_info.h"

namespace halvorn::exif {
namespace {

// The result of the last call; the next call overwrites it.
char16_t ReportText[kReportTextCapacity];

constexpr ExifSummary kEmptySummary{};

// Everything one call works with beside the reader and the input, in a heap
// block of the call's own, left uninitialised: the call's stack stays small
// (the input's buffers hold tens of KiB), and a call that runs beside another
// writes its report file from its own text, never from the shared buffers
// that the other call may be filling.
struct CallState {
  JpegInput::Buffers input;
  char16_t report[kReportTextCapacity];
  char utf8[kReportTextCapacity * kMaxUtf8BytesPerUnit];
};

// The report file holds the whole new report or what it held before. It is
// never the JPEG file itself, by any name.
void WriteReportFile(std::u16string_view path, const File* jpeg, CallState& call, size_t length) {
  const size_t size = EncodeUtf8({call.report, length}, call.utf8);
  std::optional<OutputFile> file = OutputFile::Create(path, size, jpeg);
  if (!file) return;
  file->Write({reinterpret_cast<const uint8_t*>(call.utf8), size});
  file->Commit();
}

void BuildReport(std::u16string_view jpegPath, std::u16string_view reportPath) {
  // Throws std::bad_alloc when the block cannot be had.
  const std::unique_ptr<CallState> block = std::make_unique_for_overwrite<CallState>();
  CallState& call = *block;
  JpegExifReader reader;
  std::optional<File> jpeg = File::OpenForReading(jpegPath);
  if (jpeg) {
    JpegInput input(*jpeg, call.input);
    reader.ScanJpeg(input);
  }
  // Without a report file the report goes straight to where it is handed
  // over; a report file is written from the call's own text.
  if (reportPath.empty()) {
    FormatReport(*reader.Summary, ReportText);
    return;
  }
  const ReportLengths lengths = FormatReport(*reader.Summary, call.report);
  // The report file is made once the report is complete, and while the JPEG
  // file is still open, so that it can tell the two apart.
  WriteReportFile(reportPath, jpeg ? &*jpeg : nullptr, call, lengths.report);
  std::memcpy(ReportText, call.report, (lengths.report + 1) * sizeof(char16_t));
}

}  // namespace
}  // namespace halvorn::exif

extern "C" HALVORN_API const char16_t* EXIFInfo(const char16_t* JpegPath, const char16_t* ReportPath) {
  using namespace halvorn::exif;
  try {
    BuildReport(halvorn::Utf16Argument(JpegPath), halvorn::Utf16Argument(ReportPath));
  } catch (...) {
    FormatReport(kEmptySummary, ReportText);
  }
  return ReportText;
}
