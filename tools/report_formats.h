// The forms `halvorn exif` prints a report in. The export's report is five
// labelled text lines and a "Data:" block of "Key=value" lines, each ended by
// CR LF; the formats keep its keys and its digits as they stand.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace halvorn::cli {

enum class FormatKind { kText, kJson, kCsv };

class ReportFormat {
 public:
  virtual ~ReportFormat() = default;

  // What to print for the UTF-8 report of the file `source`; nullopt when
  // the report does not have the export's shape.
  virtual std::optional<std::string> Format(std::string_view source, std::string_view report) = 0;
};

// Text: the report with LF line ends, headed by "==> SOURCE <==" when
// `headed` ("standard input" for "-", and a name with characters to escape
// shown as messages show it), the reports then separated by an empty line.
// JSON Lines: one object a file, "SourceFile" first, then each field; the
// texts are strings, the numbers JSON numbers, or null where the report has
// none ("inf", "nan").
// CSV (RFC 4180): a header row before the first row, then one row a file.
std::unique_ptr<ReportFormat> MakeReportFormat(FormatKind kind, bool headed);

}  // namespace halvorn::cli
