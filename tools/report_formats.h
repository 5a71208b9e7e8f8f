// The forms `halvorn exif` prints a report in. The export's report is five
// labelled text lines and a "Data:" block of "Key=value" lines, each ended by
// CR LF; the formats keep its keys and its digits as they stand, and print in
// UTF-8.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorn::cli {

enum class FormatKind { kText, kJson, kCsv };

// The keys a JSON or CSV record holds after "SourceFile": the report's, in
// its order (five texts, then 24 numbers), then "Error", which says why a
// file has no report of its own.
inline constexpr std::string_view kRecordKeys[] = {
    "Version",         "Camera Make",    "CameraModel",    "DateTime",        "Comments",
    "Height",          "Width",          "Orientation",    "IsColor",         "Process",
    "FlashUsed",       "FocalLength",    "ExposureTime",   "ApertureFNumber", "Distance",
    "CCDWidth",        "ExposureBias",   "Whitebalance",   "MeteringMode",    "ExposureProgram",
    "ISOequivalent",   "CompressionLevel", "FocalplaneXRes", "FocalplaneYRes", "FocalplaneUnits",
    "Xresolution",     "Yresolution",    "ResolutionUnit", "Brightness",      "Error"};
inline constexpr size_t kTextKeys = 5;
inline constexpr size_t kErrorKey = std::size(kRecordKeys) - 1;

// The keys a record shows, as indexes into kRecordKeys, in their order.
using FieldChoice = std::vector<size_t>;

// Every key, in the order of kRecordKeys.
FieldChoice AllFields();

// "KEY[,KEY...]", each key matched without regard to case; "SourceFile",
// which always comes first, may be named too. Nullopt, with `error` naming
// the key, for a key that is unknown or named twice.
std::optional<FieldChoice> ParseFieldChoice(std::string_view list, std::string& error);

// Formats one file's record at a time, apart from the others, so that
// records can be formatted on several threads and printed in order: the one
// thing a record takes from those before it is whether it is the first.
class ReportFormat {
 public:
  virtual ~ReportFormat() = default;

  // Appends to `out`, in UTF-8, what to print for the report of the file
  // `source` as the export gives it, the `first` record printed; false, with
  // `out` as it was, when the report does not have the export's shape. The
  // report is read once, in its UTF-16.
  virtual bool Format(std::string_view source, std::u16string_view report, bool first, std::string& out) const = 0;

  // Appends what to print for a file that gave no report of its own, `error`
  // saying why: the text of `emptyReport`, the export's report of no file,
  // or a JSON or CSV record whose Error is `error`.
  virtual void FormatError(std::string_view source, std::string_view error, std::u16string_view emptyReport,
                           bool first, std::string& out) const = 0;
};

// Text: the report with LF line ends, headed by "==> SOURCE <==" when
// `headed` ("standard input" for "-", and a name with characters to escape
// shown as messages show it), the reports then separated by an empty line.
// JSON Lines: one object a file, "SourceFile" first, then each field of
// `fields`; the texts are strings, the numbers JSON numbers, or null where
// the report has none ("inf", "nan"). A file without a report has
// "SourceFile" and "Error" only; Error is left out of the others.
// CSV (RFC 4180): a header row before the first row, then one row a file:
// SourceFile, then `fields`, then Error unless `fields` placed it; a file
// with a report has an empty Error, one without only SourceFile and Error.
std::unique_ptr<ReportFormat> MakeReportFormat(FormatKind kind, bool headed, FieldChoice fields);

}  // namespace halvorn::cli
