// The EXIFInfo export: reads the JPEG file, formats the report, writes the
// report file when one is named, and hands the report over in the calling
// thread's own buffer.
#include <memory>
#include <optional>
#include <string>

#include "common/file_io.h"
#include "common/output_file.h"
#include "common/unicode.h"
#include "common/utf16.h"
#include "exifreport/exif_report.h"
#include "exifreport/jpeg_exif_reader.h"
#include "exifreport/thread_report.h"
#include "halvorn/exif_info.h"

namespace halvorn::exif {
namespace {

constexpr ExifSummary kEmptySummary{};

// Everything one call works with beside the reader, the input and the
// report, in a heap block of the call's own, left uninitialised: the call's
// stack stays small (the input's buffers hold tens of KiB).
struct CallState {
  JpegInput::Buffers input;
  char utf8[kReportTextCapacity * kMaxUtf8BytesPerUnit];
};

// The report file holds the whole new report or what it held before. It is
// never the JPEG file itself, by any name.
void WriteReportFile(std::u16string_view path, const File* jpeg, std::u16string_view report, CallState& call) {
  const size_t size = EncodeUtf8(report, call.utf8);
  std::optional<OutputFile> file = OutputFile::Create(path, size, jpeg);
  if (!file) return;
  file->Write({reinterpret_cast<const uint8_t*>(call.utf8), size});
  file->Commit();
}

void BuildReport(std::u16string_view jpegPath, std::u16string_view reportPath, ReportText& report) {
  // Throws std::bad_alloc when the block cannot be had.
  const std::unique_ptr<CallState> block = std::make_unique_for_overwrite<CallState>();
  CallState& call = *block;
  JpegExifReader reader;
  std::optional<File> jpeg = File::OpenForReading(jpegPath);
  if (jpeg) {
    JpegInput input(*jpeg, call.input);
    reader.ScanJpeg(input);
  }
  const ReportLengths lengths = FormatReport(*reader.Summary, report);
  // The report file is made once the report is complete, and while the JPEG
  // file is still open, so that it can tell the two apart.
  if (!reportPath.empty()) WriteReportFile(reportPath, jpeg ? &*jpeg : nullptr, {report.data(), lengths.report}, call);
}

// The report of a thread that has no buffer of its own and no memory for one:
// the empty summary's, in a buffer that no call writes.
const char16_t* EmptyReportText() {
  static const ReportText empty = [] {
    ReportText text{};
    FormatReport(kEmptySummary, text);
    return text;
  }();
  return empty.data();
}

}  // namespace
}  // namespace halvorn::exif

extern "C" HALVORN_API const char16_t* EXIFInfo(const char16_t* JpegPath, const char16_t* ReportPath) {
  using namespace halvorn::exif;
  ReportText* const report = ThreadReportText();
  if (report == nullptr) return EmptyReportText();
  try {
    BuildReport(halvorn::Utf16Argument(JpegPath), halvorn::Utf16Argument(ReportPath), *report);
  } catch (...) {
    FormatReport(kEmptySummary, *report);
  }
  return report->data();
}
