#include "exifreport/exif_report.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/ansi_text.h"

namespace halvorn::exif {
namespace {

struct DataLine {
  std::string_view key;
  int32_t ExifSummary::*intField;
  float ExifSummary::*floatField;
};

constexpr DataLine Int(std::string_view key, int32_t ExifSummary::*field) { return {key, field, nullptr}; }
constexpr DataLine Float(std::string_view key, float ExifSummary::*field) { return {key, nullptr, field}; }

// Integers print as "%d", floats widened to double as "%f".
constexpr DataLine kDataLines[] = {
    Int("Height", &ExifSummary::Height),
    Int("Width", &ExifSummary::Width),
    Int("Orientation", &ExifSummary::Orientation),
    Int("IsColor", &ExifSummary::IsColor),
    Int("Process", &ExifSummary::Process),
    Int("FlashUsed", &ExifSummary::FlashUsed),
    Float("FocalLength", &ExifSummary::FocalLength),
    Float("ExposureTime", &ExifSummary::ExposureTime),
    Float("ApertureFNumber", &ExifSummary::ApertureFNumber),
    Float("Distance", &ExifSummary::Distance),
    Float("CCDWidth", &ExifSummary::CCDWidth),
    Float("ExposureBias", &ExifSummary::ExposureBias),
    Int("Whitebalance", &ExifSummary::Whitebalance),
    Int("MeteringMode", &ExifSummary::MeteringMode),
    Int("ExposureProgram", &ExifSummary::ExposureProgram),
    Int("ISOequivalent", &ExifSummary::ISOequivalent),
    Int("CompressionLevel", &ExifSummary::CompressionLevel),
    Float("FocalplaneXRes", &ExifSummary::FocalplaneXRes),
    Float("FocalplaneYRes", &ExifSummary::FocalplaneYRes),
    Float("FocalplaneUnits", &ExifSummary::FocalplaneUnits),
    Float("Xresolution", &ExifSummary::Xresolution),
    Float("Yresolution", &ExifSummary::Yresolution),
    Float("ResolutionUnit", &ExifSummary::ResolutionUnit),
    Float("Brightness", &ExifSummary::Brightness),
};

constexpr std::string_view kLineEnd = "\r\n";
constexpr size_t kMaxIntChars = std::numeric_limits<int32_t>::digits10 + 2;  // "-2147483648"
// Sign, every integer digit of FLT_MAX, the point and six decimals.
constexpr size_t kMaxFloatChars = 1 + (std::numeric_limits<float>::max_exponent10 + 1) + 1 + 6;

constexpr size_t MaxDataChars() {
  size_t total = 0;
  for (const DataLine& line : kDataLines) {
    total += line.key.size() + 1 + (line.intField != nullptr ? kMaxIntChars : kMaxFloatChars);
  }
  return total + kLineEnd.size() * (std::size(kDataLines) - 1);
}

struct TextLine {
  std::string_view label;
  size_t maxChars;
  std::string_view (*text)(const ExifSummary&);
};

template <auto Field>
constexpr TextLine Text(std::string_view label) {
  using Array = std::remove_reference_t<decltype(std::declval<const ExifSummary&>().*Field)>;
  constexpr size_t capacity = std::extent_v<Array>;
  return {label, capacity - 1,
          [](const ExifSummary& summary) { return std::string_view(summary.*Field, strnlen(summary.*Field, capacity)); }};
}

constexpr TextLine kTextLines[] = {
    Text<&ExifSummary::Version>("Version: "),
    Text<&ExifSummary::CameraMake>("Camera Make: "),
    Text<&ExifSummary::CameraModel>("CameraModel: "),
    Text<&ExifSummary::DateTime>("DateTime: "),
    Text<&ExifSummary::Comments>("Comments: "),
};
constexpr std::string_view kDataLabel = "Data:\r\n";

constexpr size_t MaxReportChars() {
  // A narrow text decodes to at most as many UTF-16 units as it has bytes.
  size_t total = kDataLabel.size() + MaxDataChars() + kLineEnd.size();
  for (const TextLine& line : kTextLines) total += line.label.size() + line.maxChars + kLineEnd.size();
  return total;
}

static_assert(MaxDataChars() + 1 <= kDataTextCapacity, "the widest data block must fit");
static_assert(MaxReportChars() + 1 <= kReportTextCapacity, "the longest report must fit");

// Appends to a UTF-16 buffer whose capacity the bounds above guarantee; it
// still never writes past the end, and always leaves room for the terminator.
class Utf16Writer {
 public:
  explicit Utf16Writer(std::span<char16_t> out) : out_(out) {}

  void Ascii(std::string_view text) {
    for (const char c : text.substr(0, Room())) out_[length_++] = static_cast<char16_t>(c);
  }
  void Ansi(std::string_view text) { length_ += AnsiToUtf16(text.substr(0, Room()), out_.subspan(length_)); }
  void Units(std::u16string_view text) {
    text = text.substr(0, Room());
    std::memcpy(out_.data() + length_, text.data(), text.size() * sizeof(char16_t));
    length_ += text.size();
  }
  size_t Finish() {
    out_[length_] = u'\0';
    return length_;
  }

 private:
  size_t Room() const { return out_.size() - 1 - length_; }
  std::span<char16_t> out_;
  size_t length_ = 0;
};

// "%f" as the C library prints it: fixed, six decimals, correctly rounded,
// "inf", "-inf", "nan" or "-nan" for the special values.
std::string_view FormatFloat(float value, std::span<char, kMaxFloatChars> buffer) {
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<double>(value),
                                    std::chars_format::fixed, 6);
  return {buffer.data(), result.ptr};
}

std::string_view FormatInt(int32_t value, std::span<char, kMaxIntChars> buffer) {
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return {buffer.data(), result.ptr};
}

size_t FormatDataBlock(const ExifSummary& summary, std::span<char16_t> data) {
  Utf16Writer writer(data);
  char buffer[kMaxFloatChars];
  for (const DataLine& line : kDataLines) {
    if (&line != kDataLines) writer.Ascii(kLineEnd);
    writer.Ascii(line.key);
    writer.Ascii("=");
    writer.Ascii(line.intField != nullptr ? FormatInt(summary.*line.intField, std::span(buffer).first<kMaxIntChars>())
                                          : FormatFloat(summary.*line.floatField, buffer));
  }
  return writer.Finish();
}

}  // namespace

size_t FormatReport(const ExifSummary& summary, std::span<char16_t, kReportTextCapacity> report,
                    std::span<char16_t, kDataTextCapacity> data) {
  const size_t dataLength = FormatDataBlock(summary, data);
  Utf16Writer writer(report);
  for (const TextLine& line : kTextLines) {
    writer.Ascii(line.label);
    writer.Ansi(line.text(summary));
    writer.Ascii(kLineEnd);
  }
  writer.Ascii(kDataLabel);
  writer.Units({data.data(), dataLength});
  writer.Ascii(kLineEnd);
  return writer.Finish();
}

}  // namespace halvorn::exif
