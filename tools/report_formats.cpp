#include "tools/report_formats.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "common/unicode.h"
#include "tools/messages.h"
#include "tools/standard_streams.h"

namespace halvorn::cli {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kLabelEnd = ": ";
constexpr std::string_view kDataHeading = "\r\nData:\r\n";
constexpr std::string_view kSourceKey = "SourceFile";

// The values of a report, by key: the first kTextKeys are its texts.
using ReportValues = std::array<std::string_view, kErrorKey>;

// Whether the text labelled `key` starts at `at`: "KEY: ".
bool IsLabelAt(std::string_view text, std::string_view key, size_t at) {
  return text.substr(at).starts_with(key) && text.substr(at + key.size()).starts_with(kLabelEnd);
}

// Where the first line from `from` on that is labelled `key` starts.
size_t FindLine(std::string_view text, std::string_view key, size_t from) {
  for (size_t at = from; (at = text.find(key, at)) != std::string_view::npos; ++at) {
    if (at >= kLineEnd.size() && text.substr(at - kLineEnd.size(), kLineEnd.size()) == kLineEnd &&
        IsLabelAt(text, key, at)) {
      return at;
    }
  }
  return std::string_view::npos;
}

// Splits a report into its values, each under the key that kRecordKeys
// gives it. The texts hold the file's bytes, line breaks too, so each runs to
// the next line that starts with the next label, and the last one to the
// "Data:" line; numbers hold no line breaks, so that line is the last one of
// its kind.
bool SplitReport(std::string_view report, ReportValues& values) {
  const size_t dataAt = report.rfind(kDataHeading);
  if (dataAt == std::string_view::npos) return false;
  const std::string_view texts = report.substr(0, dataAt + kLineEnd.size());
  size_t at = 0;
  for (size_t i = 0; i < kTextKeys; ++i) {
    if (!IsLabelAt(texts, kRecordKeys[i], at)) return false;
    at += kRecordKeys[i].size() + kLabelEnd.size();
    const size_t next = i + 1 < kTextKeys ? FindLine(texts, kRecordKeys[i + 1], at) : texts.size();
    if (next == std::string_view::npos) return false;
    values[i] = texts.substr(at, next - kLineEnd.size() - at);
    at = next;
  }
  std::string_view data = report.substr(dataAt + kDataHeading.size());
  for (size_t i = kTextKeys; i < values.size(); ++i) {
    const size_t end = data.find(kLineEnd);
    const std::string_view key = kRecordKeys[i];
    if (end == std::string_view::npos || !data.starts_with(key) || data.substr(key.size(), 1) != "=") return false;
    values[i] = data.substr(key.size() + 1, end - key.size() - 1);
    data.remove_prefix(end + kLineEnd.size());
  }
  return data.empty();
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

// A name that is not UTF-8 cannot stand in JSON, which is: each byte of it
// that is no part of a character becomes U+FFFD.
std::string AsUtf8(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  while (!name.empty()) {
    const size_t length = ValidUtf8SequenceLength(name);
    text += length > 0 ? name.substr(0, length) : "\xEF\xBF\xBD"sv;
    name.remove_prefix(std::max<size_t>(length, 1));
  }
  return text;
}

void AppendJsonSource(std::string& out, std::string_view source) {
  out += "{\"SourceFile\":";
  if (IsValidUtf8(source)) {
    AppendJsonString(out, source);
  } else {
    AppendJsonString(out, AsUtf8(source));
  }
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

  std::string FormatError(std::string_view source, std::string_view, std::string_view emptyReport) override {
    return *Format(source, emptyReport);
  }

 private:
  bool headed_;
  bool first_ = true;
};

class JsonFormat final : public ReportFormat {
 public:
  explicit JsonFormat(FieldChoice fields) : fields_(std::move(fields)) {
    std::erase(fields_, kErrorKey);  // a file with a report has none
  }

  std::optional<std::string> Format(std::string_view source, std::string_view report) override {
    ReportValues values;
    if (!SplitReport(report, values)) return std::nullopt;
    std::string out;
    out.reserve(2 * report.size() + source.size());
    AppendJsonSource(out, source);
    for (const size_t key : fields_) {
      out += ',';
      AppendJsonString(out, kRecordKeys[key]);
      out += ':';
      if (key < kTextKeys) {
        AppendJsonString(out, values[key]);
      } else {
        out += IsJsonNumber(values[key]) ? values[key] : "null"sv;
      }
    }
    out += "}\n";
    return out;
  }

  std::string FormatError(std::string_view source, std::string_view error, std::string_view) override {
    std::string out;
    AppendJsonSource(out, source);
    out += ",\"Error\":";
    AppendJsonString(out, error);
    out += "}\n";
    return out;
  }

 private:
  FieldChoice fields_;
};

class CsvFormat final : public ReportFormat {
 public:
  explicit CsvFormat(FieldChoice fields) : columns_(std::move(fields)) {
    if (std::ranges::find(columns_, kErrorKey) == columns_.end()) columns_.push_back(kErrorKey);
  }

  std::optional<std::string> Format(std::string_view source, std::string_view report) override {
    ReportValues values;
    if (!SplitReport(report, values)) return std::nullopt;
    return Row(source, [&values](size_t key) { return key == kErrorKey ? std::string_view() : values[key]; });
  }

  std::string FormatError(std::string_view source, std::string_view error, std::string_view) override {
    return Row(source, [error](size_t key) { return key == kErrorKey ? error : std::string_view(); });
  }

 private:
  // The header row before the first, then the row of `source` with the
  // value `valueOf` gives each column.
  template <typename ValueOf>
  std::string Row(std::string_view source, const ValueOf& valueOf) {
    std::string out;
    if (!headerWritten_) {
      out += kSourceKey;
      for (const size_t key : columns_) {
        out += ',';
        AppendCsvField(out, kRecordKeys[key]);
      }
      out += kLineEnd;
      headerWritten_ = true;
    }
    AppendCsvField(out, source);
    for (const size_t key : columns_) {
      out += ',';
      AppendCsvField(out, valueOf(key));
    }
    out += kLineEnd;
    return out;
  }

  FieldChoice columns_;
  bool headerWritten_ = false;
};

// Whether `a` and `b` are the same but for the case of ASCII letters.
bool SameKey(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, {}, lower, lower);
}

std::string KnownKeys() {
  std::string known;
  for (const std::string_view key : kRecordKeys) {
    known += known.empty() ? "" : ", ";
    known += key;
  }
  return known;
}

}  // namespace

FieldChoice AllFields() {
  FieldChoice all(std::size(kRecordKeys));
  std::iota(all.begin(), all.end(), size_t{0});
  return all;
}

std::optional<FieldChoice> ParseFieldChoice(std::string_view list, std::string& error) {
  FieldChoice choice;
  for (size_t start = 0; start <= list.size();) {
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string_view name = list.substr(start, comma - start);
    start = comma + 1;
    if (SameKey(name, kSourceKey)) continue;
    const auto* key = std::ranges::find_if(kRecordKeys, [name](std::string_view known) { return SameKey(name, known); });
    if (key == std::end(kRecordKeys)) {
      error = "--fields has no key " + Quoted(name) + "; the keys are " + KnownKeys();
      return std::nullopt;
    }
    const auto index = static_cast<size_t>(key - std::begin(kRecordKeys));
    if (std::ranges::find(choice, index) != choice.end()) {
      error = "--fields names " + Quoted(*key) + " twice";
      return std::nullopt;
    }
    choice.push_back(index);
  }
  return choice;
}

std::unique_ptr<ReportFormat> MakeReportFormat(FormatKind kind, bool headed, FieldChoice fields) {
  switch (kind) {
    case FormatKind::kJson: return std::make_unique<JsonFormat>(std::move(fields));
    case FormatKind::kCsv: return std::make_unique<CsvFormat>(std::move(fields));
    case FormatKind::kText: break;
  }
  return std::make_unique<TextFormat>(headed);
}

}  // namespace halvorn::cli
