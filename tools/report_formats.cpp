#include "tools/report_formats.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "tools/messages.h"
#include "tools/standard_streams.h"

namespace halvorn::cli {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kTextLabels[] = {"Version: "sv, "Camera Make: "sv, "CameraModel: "sv, "DateTime: "sv,
                                            "Comments: "sv};
constexpr std::string_view kDataHeading = "\r\nData:\r\n";

struct Field {
  std::string_view key;
  std::string_view value;
  bool number;
};

// Where the first line from `from` on that starts with `label` starts.
size_t FindLine(std::string_view text, std::string_view label, size_t from) {
  for (size_t at = from; (at = text.find(label, at)) != std::string_view::npos; ++at) {
    if (at >= kLineEnd.size() && text.substr(at - kLineEnd.size(), kLineEnd.size()) == kLineEnd) return at;
  }
  return std::string_view::npos;
}

// Splits a report into its fields. The texts hold the file's bytes, line
// breaks too, so each runs to the next line that starts with the next label,
// and the last one to the "Data:" line; numbers hold no line breaks, so that
// line is the last one of its kind.
std::optional<std::vector<Field>> SplitReport(std::string_view report) {
  const size_t dataAt = report.rfind(kDataHeading);
  if (dataAt == std::string_view::npos) return std::nullopt;
  const std::string_view texts = report.substr(0, dataAt + kLineEnd.size());
  std::vector<Field> fields;
  size_t at = 0;
  for (size_t i = 0; i < std::size(kTextLabels); ++i) {
    const std::string_view label = kTextLabels[i];
    if (!texts.substr(at).starts_with(label)) return std::nullopt;
    at += label.size();
    const size_t next =
        i + 1 < std::size(kTextLabels) ? FindLine(texts, kTextLabels[i + 1], at) : texts.size();
    if (next == std::string_view::npos) return std::nullopt;
    fields.push_back({label.substr(0, label.find(':')), texts.substr(at, next - kLineEnd.size() - at), false});
    at = next;
  }
  std::string_view data = report.substr(dataAt + kDataHeading.size());
  while (!data.empty()) {
    const size_t end = data.find(kLineEnd);
    const size_t equals = data.substr(0, end).find('=');
    if (end == std::string_view::npos || equals == std::string_view::npos) return std::nullopt;
    fields.push_back({data.substr(0, equals), data.substr(equals + 1, end - equals - 1), true});
    data.remove_prefix(end + kLineEnd.size());
  }
  return fields;
}

// Whether `text` is a JSON number as the report writes numbers: an optional
// minus, an integer part without leading zeros, an optional fraction.
bool IsJsonNumber(std::string_view text) {
  size_t at = text.starts_with('-') ? 1 : 0;
  const auto digits = [&text, &at] {
    const size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - start;
  };
  const size_t integerDigits = digits();
  if (integerDigits == 0 || (integerDigits > 1 && text[at - integerDigits] == '0')) return false;
  if (at < text.size() && text[at] == '.') {
    ++at;
    if (digits() == 0) return false;
  }
  return at == text.size();
}

bool NeedsJsonEscape(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

// A JSON string: runs of plain characters are copied whole, and a quote, a
// backslash or a control character is escaped.
void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    const size_t plain = static_cast<size_t>(std::find_if(text.begin(), text.end(), NeedsJsonEscape) - text.begin());
    out += text.substr(0, plain);
    if (plain == text.size()) break;
    const char c = text[plain];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        char escaped[7];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        out += escaped;
      }
    }
    text.remove_prefix(plain + 1);
  }
  out += '"';
}

// A field is quoted when it holds a separator, a quote or a line break; its
// quotes are doubled.
void AppendCsvField(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

class TextFormat final : public ReportFormat {
 public:
  explicit TextFormat(bool headed) : headed_(headed) {}

  std::optional<std::string> Format(std::string_view source, std::string_view report) override {
    std::string out;
    if (headed_) {
      out += first_ ? "==> " : "\n==> ";
      out += Shown(InputName(std::string(source)), Quoting::kWhenNeeded);
      out += " <==\n";
    }
    first_ = false;
    for (size_t end; (end = report.find(kLineEnd)) != std::string_view::npos; report.remove_prefix(end + kLineEnd.size())) {
      out += report.substr(0, end);
      out += '\n';
    }
    out += report;
    return out;
  }

 private:
  bool headed_;
  bool first_ = true;
};

class JsonFormat final : public ReportFormat {
 public:
  std::optional<std::string> Format(std::string_view source, std::string_view report) override {
    const std::optional<std::vector<Field>> fields = SplitReport(report);
    if (!fields) return std::nullopt;
    std::string out;
    out.reserve(2 * report.size() + source.size());
    out += "{\"SourceFile\":";
    AppendJsonString(out, source);
    for (const Field& field : *fields) {
      out += ',';
      AppendJsonString(out, field.key);
      out += ':';
      if (!field.number) {
        AppendJsonString(out, field.value);
      } else {
        out += IsJsonNumber(field.value) ? field.value : "null"sv;
      }
    }
    out += "}\n";
    return out;
  }
};

class CsvFormat final : public ReportFormat {
 public:
  std::optional<std::string> Format(std::string_view source, std::string_view report) override {
    const std::optional<std::vector<Field>> fields = SplitReport(report);
    if (!fields) return std::nullopt;
    std::string out;
    if (!headerWritten_) {
      out += "SourceFile";
      for (const Field& field : *fields) {
        out += ',';
        AppendCsvField(out, field.key);
      }
      out += kLineEnd;
      headerWritten_ = true;
    }
    AppendCsvField(out, source);
    for (const Field& field : *fields) {
      out += ',';
      AppendCsvField(out, field.value);
    }
    out += kLineEnd;
    return out;
  }

 private:
  bool headerWritten_ = false;
};

}  // namespace

std::unique_ptr<ReportFormat> MakeReportFormat(FormatKind kind, bool headed) {
  switch (kind) {
    case FormatKind::kJson: return std::make_unique<JsonFormat>();
    case FormatKind::kCsv: return std::make_unique<CsvFormat>();
    case FormatKind::kText: break;
  }
  return std::make_unique<TextFormat>(headed);
}

}  // namespace halvorn::cli
