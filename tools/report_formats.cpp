#include "tools/report_formats.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/unicode.h"
#include "tools/messages.h"
#include "tools/standard_streams.h"

namespace halvorn::cli {
namespace {

using namespace std::string_view_literals;

constexpr std::u16string_view kLineEnd = u"\r\n";
constexpr std::u16string_view kLabelEnd = u": ";
constexpr std::u16string_view kDataHeading = u"\r\nData:\r\n";
constexpr std::string_view kSourceKey = "SourceFile";
constexpr std::string_view kRecordEnd = "\r\n";  // of a CSV record

// The values of a report, by key: the first kTextKeys are its texts.
using ReportValues = std::array<std::u16string_view, kErrorKey>;

// Whether `text` starts with the ASCII `prefix`.
bool StartsWith(std::u16string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char16_t b) { return char16_t(a) == b; });
}

// Whether the text labelled `key` starts at `at`: "KEY: ".
bool IsLabelAt(std::u16string_view text, std::string_view key, size_t at) {
  return StartsWith(text.substr(at), key) && text.substr(at + key.size()).starts_with(kLabelEnd);
}

// Where the line after the one that `from` is on starts; npos from the last.
size_t NextLine(std::u16string_view text, size_t from) {
  for (size_t at = from; (at = text.find(u'\n', at)) != std::u16string_view::npos; ++at) {
    if (at > 0 && text[at - 1] == u'\r') return at + 1;
  }
  return std::u16string_view::npos;
}

bool IsLineStart(std::u16string_view text, size_t at) {
  return at >= kLineEnd.size() && text.substr(at - kLineEnd.size(), kLineEnd.size()) == kLineEnd;
}

// Where the first line from `from` on that is labelled `key` starts.
size_t FindLine(std::u16string_view text, std::string_view key, size_t from) {
  for (size_t at = from; at != std::u16string_view::npos; at = NextLine(text, at)) {
    if (IsLineStart(text, at) && IsLabelAt(text, key, at)) return at;
  }
  return std::u16string_view::npos;
}

// The numbers, one "KEY=VALUE" line each, which end the report.
bool SplitNumbers(std::u16string_view data, ReportValues& values) {
  for (size_t i = kTextKeys; i < values.size(); ++i) {
    const size_t end = data.find(kLineEnd);
    const std::string_view key = kRecordKeys[i];
    if (end == std::u16string_view::npos || !StartsWith(data, key) || data.substr(key.size(), 1) != u"=") {
      return false;
    }
    values[i] = data.substr(key.size() + 1, end - key.size() - 1);
    data.remove_prefix(end + kLineEnd.size());
  }
  return data.empty();
}

// Splits a report into its values, each under the key that kRecordKeys
// gives it, in one pass. The texts hold the file's bytes, line breaks too, so
// each runs to the next line that starts with the next label, and the last
// one to the "Data:" line after which the numbers end the report: numbers
// hold no line breaks, so that is the last such line.
bool SplitReport(std::u16string_view report, ReportValues& values) {
  size_t at = 0;
  for (size_t i = 0; i + 1 < kTextKeys; ++i) {
    if (!IsLabelAt(report, kRecordKeys[i], at)) return false;
    const size_t start = at + kRecordKeys[i].size() + kLabelEnd.size();
    at = FindLine(report, kRecordKeys[i + 1], start);
    if (at == std::u16string_view::npos) return false;
    values[i] = report.substr(start, at - kLineEnd.size() - start);
  }
  const std::string_view lastKey = kRecordKeys[kTextKeys - 1];
  if (!IsLabelAt(report, lastKey, at)) return false;
  const size_t start = at + lastKey.size() + kLabelEnd.size();
  for (size_t line = NextLine(report, start); line != std::u16string_view::npos; line = NextLine(report, line)) {
    if (report.substr(line - kLineEnd.size()).starts_with(kDataHeading) &&
        SplitNumbers(report.substr(line - kLineEnd.size() + kDataHeading.size()), values)) {
      values[kTextKeys - 1] = report.substr(start, line - kLineEnd.size() - start);
      return true;
    }
  }
  return false;
}

// Text as the output holds it: UTF-8 stays as it is, and UTF-16 is encoded,
// an unpaired surrogate as U+FFFD.
void AppendText(std::string& out, std::string_view text) { out += text; }
void AppendText(std::string& out, std::u16string_view text) {
  // Most values are ASCII, a unit a byte: copied as such, and encoded again
  // when a unit is not.
  const size_t at = out.size();
  out.resize(at + text.size());
  char16_t units = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    units |= text[i];
    out[at + i] = static_cast<char>(text[i]);
  }
  if (units < 0x80) return;
  out.resize(at + text.size() * kMaxUtf8BytesPerUnit);
  out.resize(at + EncodeUtf8(text, std::span(out).subspan(at)));
}

// Whether `text` is a JSON number as the report writes numbers: an optional
// minus, an integer part without leading zeros, an optional fraction. Such a
// number is ASCII.
bool IsJsonNumber(std::u16string_view text) {
  size_t at = text.starts_with(u'-') ? 1 : 0;
  const auto digits = [&text, &at] {
    const size_t start = at;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') ++at;
    return at - start;
  };
  const size_t integerDigits = digits();
  if (integerDigits == 0 || (integerDigits > 1 && text[at - integerDigits] == u'0')) return false;
  if (at < text.size() && text[at] == u'.') {
    ++at;
    if (digits() == 0) return false;
  }
  return at == text.size();
}

template <typename Char>
bool NeedsJsonEscape(Char c) {
  return c == '"' || c == '\\' || static_cast<std::make_unsigned_t<Char>>(c) < 0x20;
}

// A JSON string: runs of plain characters are copied whole, and a quote, a
// backslash or a control character is escaped.
template <typename Char>
void AppendJsonString(std::string& out, std::basic_string_view<Char> text) {
  out += '"';
  while (!text.empty()) {
    const auto plain = static_cast<size_t>(std::find_if(text.begin(), text.end(), NeedsJsonEscape<Char>) - text.begin());
    AppendText(out, text.substr(0, plain));
    if (plain == text.size()) break;
    const auto c = static_cast<char>(text[plain]);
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
void AppendJsonString(std::string& out, std::string_view text) { AppendJsonString<char>(out, text); }
void AppendJsonString(std::string& out, std::u16string_view text) { AppendJsonString<char16_t>(out, text); }

// A field is quoted when it holds a separator, a quote or a line break; its
// quotes are doubled.
template <typename Char>
void AppendCsvField(std::string& out, std::basic_string_view<Char> text) {
  const auto special = [](Char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; };
  if (std::none_of(text.begin(), text.end(), special)) return AppendText(out, text);
  out += '"';
  for (size_t quote; (quote = text.find(Char('"'))) != text.npos; text.remove_prefix(quote + 1)) {
    AppendText(out, text.substr(0, quote + 1));
    out += '"';
  }
  AppendText(out, text);
  out += '"';
}
void AppendCsvField(std::string& out, std::string_view text) { AppendCsvField<char>(out, text); }
void AppendCsvField(std::string& out, std::u16string_view text) { AppendCsvField<char16_t>(out, text); }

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

  bool Format(std::string_view source, std::u16string_view report, bool first, std::string& out) const override {
    if (headed_) {
      out += first ? "==> " : "\n==> ";
      out += Shown(InputName(std::string(source)), Quoting::kWhenNeeded);
      out += " <==\n";
    }
    for (size_t end; (end = report.find(kLineEnd)) != std::u16string_view::npos;
         report.remove_prefix(end + kLineEnd.size())) {
      AppendText(out, report.substr(0, end));
      out += '\n';
    }
    AppendText(out, report);
    return true;
  }

  void FormatError(std::string_view source, std::string_view, std::u16string_view emptyReport, bool first,
                   std::string& out) const override {
    Format(source, emptyReport, first, out);
  }

 private:
  bool headed_;
};

class JsonFormat final : public ReportFormat {
 public:
  explicit JsonFormat(FieldChoice fields) : fields_(std::move(fields)) {
    std::erase(fields_, kErrorKey);  // a file with a report has none
    for (const size_t key : fields_) {
      std::string& lead = leads_.emplace_back(",");
      AppendJsonString(lead, kRecordKeys[key]);
      lead += ':';
    }
  }

  bool Format(std::string_view source, std::u16string_view report, bool, std::string& out) const override {
    ReportValues values;
    if (!SplitReport(report, values)) return false;
    AppendJsonSource(out, source);
    for (size_t i = 0; i < fields_.size(); ++i) {
      const size_t key = fields_[i];
      out += leads_[i];
      if (key < kTextKeys) {
        AppendJsonString(out, values[key]);
      } else if (IsJsonNumber(values[key])) {
        AppendText(out, values[key]);
      } else {
        out += "null";
      }
    }
    out += "}\n";
    return true;
  }

  void FormatError(std::string_view source, std::string_view error, std::u16string_view, bool,
                   std::string& out) const override {
    AppendJsonSource(out, source);
    out += ",\"Error\":";
    AppendJsonString(out, error);
    out += "}\n";
  }

 private:
  FieldChoice fields_;
  std::vector<std::string> leads_;  // ',"KEY":' of each field
};

class CsvFormat final : public ReportFormat {
 public:
  explicit CsvFormat(FieldChoice fields) : columns_(std::move(fields)) {
    if (std::ranges::find(columns_, kErrorKey) == columns_.end()) columns_.push_back(kErrorKey);
  }

  bool Format(std::string_view source, std::u16string_view report, bool first, std::string& out) const override {
    ReportValues values;
    if (!SplitReport(report, values)) return false;
    Row(source, first, out, [&values](std::string& row, size_t key) {
      if (key != kErrorKey) AppendCsvField(row, values[key]);
    });
    return true;
  }

  void FormatError(std::string_view source, std::string_view error, std::u16string_view, bool first,
                   std::string& out) const override {
    Row(source, first, out, [error](std::string& row, size_t key) {
      if (key == kErrorKey) AppendCsvField(row, error);
    });
  }

 private:
  // The header row before the first, then the row of `source`, each column's
  // value appended by `appendValue`.
  template <typename AppendValue>
  void Row(std::string_view source, bool first, std::string& out, const AppendValue& appendValue) const {
    if (first) {
      out += kSourceKey;
      for (const size_t key : columns_) {
        out += ',';
        AppendCsvField(out, kRecordKeys[key]);
      }
      out += kRecordEnd;
    }
    AppendCsvField(out, source);
    for (const size_t key : columns_) {
      out += ',';
      appendValue(out, key);
    }
    out += kRecordEnd;
  }

  FieldChoice columns_;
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
