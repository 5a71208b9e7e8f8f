#include "exifreport/exif_report.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/ansi_text.h"

namespace halvorn::exif {
namespace {

using namespace std::string_view_literals;

struct DataLine {
  std::u16string_view key;  // with its "="
  int32_t ExifSummary::*intField;
  float ExifSummary::*floatField;
};

constexpr DataLine IntLine(std::u16string_view key, int32_t ExifSummary::*field) { return {key, field, nullptr}; }
constexpr DataLine FloatLine(std::u16string_view key, float ExifSummary::*field) { return {key, nullptr, field}; }

// Integers print as "%d", floats widened to double as "%f".
constexpr DataLine kDataLines[] = {
    IntLine(u"Height=", &ExifSummary::Height),
    IntLine(u"Width=", &ExifSummary::Width),
    IntLine(u"Orientation=", &ExifSummary::Orientation),
    IntLine(u"IsColor=", &ExifSummary::IsColor),
    IntLine(u"Process=", &ExifSummary::Process),
    IntLine(u"FlashUsed=", &ExifSummary::FlashUsed),
    FloatLine(u"FocalLength=", &ExifSummary::FocalLength),
    FloatLine(u"ExposureTime=", &ExifSummary::ExposureTime),
    FloatLine(u"ApertureFNumber=", &ExifSummary::ApertureFNumber),
    FloatLine(u"Distance=", &ExifSummary::Distance),
    FloatLine(u"CCDWidth=", &ExifSummary::CCDWidth),
    FloatLine(u"ExposureBias=", &ExifSummary::ExposureBias),
    IntLine(u"Whitebalance=", &ExifSummary::Whitebalance),
    IntLine(u"MeteringMode=", &ExifSummary::MeteringMode),
    IntLine(u"ExposureProgram=", &ExifSummary::ExposureProgram),
    IntLine(u"ISOequivalent=", &ExifSummary::ISOequivalent),
    IntLine(u"CompressionLevel=", &ExifSummary::CompressionLevel),
    FloatLine(u"FocalplaneXRes=", &ExifSummary::FocalplaneXRes),
    FloatLine(u"FocalplaneYRes=", &ExifSummary::FocalplaneYRes),
    FloatLine(u"FocalplaneUnits=", &ExifSummary::FocalplaneUnits),
    FloatLine(u"Xresolution=", &ExifSummary::Xresolution),
    FloatLine(u"Yresolution=", &ExifSummary::Yresolution),
    FloatLine(u"ResolutionUnit=", &ExifSummary::ResolutionUnit),
    FloatLine(u"Brightness=", &ExifSummary::Brightness),
};

constexpr std::u16string_view kLineEnd = u"\r\n";
constexpr size_t kMaxIntChars = std::numeric_limits<int32_t>::digits10 + 2;  // "-2147483648"
// Sign, every integer digit of FLT_MAX, the point and six decimals.
constexpr size_t kMaxFloatChars = 1 + (std::numeric_limits<float>::max_exponent10 + 1) + 1 + 6;

constexpr size_t MaxDataChars() {
  size_t total = 0;
  for (const DataLine& line : kDataLines) {
    total += line.key.size() + (line.intField != nullptr ? kMaxIntChars : kMaxFloatChars);
  }
  return total + kLineEnd.size() * (std::size(kDataLines) - 1);
}

struct TextLine {
  std::u16string_view label;
  size_t maxChars;
  std::string_view (*text)(const ExifSummary&);
  // The flag that tells that a source cut the text short of the field; null
  // when only a full field can have been cut.
  bool ExifSummary::*cutShort;

  // A cut text may have been cut inside a character.
  bool MayBeCut(const ExifSummary& summary, std::string_view of) const {
    return of.size() == maxChars || (cutShort != nullptr && summary.*cutShort);
  }
};

template <auto Field>
constexpr TextLine TextLineOf(std::u16string_view label, bool ExifSummary::*cutShort = nullptr) {
  using Array = std::remove_reference_t<decltype(std::declval<const ExifSummary&>().*Field)>;
  constexpr size_t capacity = std::extent_v<Array>;
  return {label, capacity - 1,
          [](const ExifSummary& summary) { return std::string_view(summary.*Field, strnlen(summary.*Field, capacity)); },
          cutShort};
}

constexpr TextLine kTextLines[] = {
    TextLineOf<&ExifSummary::Version>(u"Version: "),
    TextLineOf<&ExifSummary::CameraMake>(u"Camera Make: "),
    TextLineOf<&ExifSummary::CameraModel>(u"CameraModel: "),
    TextLineOf<&ExifSummary::DateTime>(u"DateTime: "),
    TextLineOf<&ExifSummary::Comments>(u"Comments: ", &ExifSummary::CommentsCut),
};
constexpr std::u16string_view kDataLabel = u"Data:\r\n";

constexpr size_t MaxReportChars() {
  // A narrow text decodes to at most as many UTF-16 units as it has bytes.
  size_t total = kDataLabel.size() + MaxDataChars() + kLineEnd.size();
  for (const TextLine& line : kTextLines) total += line.label.size() + line.maxChars + kLineEnd.size();
  return total;
}

static_assert(MaxDataChars() + 1 <= kDataTextCapacity, "the widest data block must fit");
static_assert(MaxReportChars() + 1 <= kReportTextCapacity, "the longest report must fit");

// Appends to a UTF-16 buffer whose capacity the bounds above guarantee; it
// still never writes past the end (a piece that does not fit is left out),
// and always leaves room for the terminator.
class Utf16Writer {
 public:
  explicit Utf16Writer(std::span<char16_t> out) : out_(out) {}

  void Units(std::u16string_view text) {
    if (text.size() > Room()) return;
    std::memcpy(out_.data() + length_, text.data(), text.size() * sizeof(char16_t));
    length_ += text.size();
  }
  void LineEnd() { Units(u"\r\n"sv); }
  // `cut` when the text may have been cut at its end.
  void Ansi(std::string_view text, bool cut) {
    if (text.size() > Room()) return;
    length_ += AnsiPieceDecoder().Decode(text, cut, out_.subspan(length_));
  }

  // "%d".
  void Integer(int32_t value) {
    if (value < 0) Put(u'-');
    Decimal(value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value));
  }

  // "%f" as the C library prints it: fixed, six decimals, correctly rounded
  // (ties to even), "inf", "-inf", "nan" or "-nan" for the special values.
  void Fixed6(float value) {
    if (std::signbit(value)) Put(u'-');
    if (std::isnan(value)) return Units(u"nan"sv);
    if (std::isinf(value)) return Units(u"inf"sv);
    if (value == 0.0f) return Units(u"0.000000"sv);  // the usual value
    // Below this a float times 10^6 is exact in a double (24 + 14 significant
    // bits), so rounding it to an integer is the rounding printf makes.
    constexpr double kExactScaledLimit = 9e12;
    const double magnitude = std::fabs(static_cast<double>(value));
    if (magnitude >= kExactScaledLimit) return WidenedToChars(magnitude);
    const auto scaled = static_cast<uint64_t>(RoundToInteger(magnitude * 1e6));
    Decimal(scaled / 1000000);
    if (Room() < 7) return;
    char16_t* at = out_.data() + length_;
    auto fraction = static_cast<uint32_t>(scaled % 1000000);
    at[0] = u'.';
    for (int pair = 3; pair >= 1; --pair, fraction /= 100) {
      at[2 * pair - 1] = kDigitPairs[2 * (fraction % 100)];
      at[2 * pair] = kDigitPairs[2 * (fraction % 100) + 1];
    }
    length_ += 7;
  }

  size_t Finish() {
    out_[length_] = u'\0';
    return length_;
  }

 private:
  void Put(char16_t unit) {
    if (Room() > 0) out_[length_++] = unit;
  }
  // `value` in decimal, two digits a step.
  void Decimal(uint64_t value) {
    char16_t digits[20];
    char16_t* const end = std::end(digits);
    char16_t* first = end;
    for (; value >= 100; value /= 100) {
      first -= 2;
      first[0] = kDigitPairs[2 * (value % 100)];
      first[1] = kDigitPairs[2 * (value % 100) + 1];
    }
    if (value >= 10) {
      first -= 2;
      first[0] = kDigitPairs[2 * value];
      first[1] = kDigitPairs[2 * value + 1];
    } else {
      *--first = static_cast<char16_t>(u'0' + value);
    }
    const auto count = static_cast<size_t>(end - first);
    if (count > Room()) return;
    for (size_t i = 0; i < count; ++i) out_[length_ + i] = first[i];
    length_ += count;
  }
  static constexpr char16_t kDigitPairs[] =
      u"00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      u"40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      u"8081828384858687888990919293949596979899";
  // Nearest integer, ties to even, of a non-negative double: adding and taking
  // away 2^52 leaves no fraction bits; from 2^52 on every double is an integer.
  static double RoundToInteger(double value) {
    constexpr double kNoFractionBits = 0x1p52;
    return value < kNoFractionBits ? (value + kNoFractionBits) - kNoFractionBits : value;
  }
  void WidenedToChars(double value) {
    char digits[kMaxFloatChars];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value, std::chars_format::fixed, 6);
    for (const char* c = digits; c != result.ptr; ++c) Put(static_cast<char16_t>(*c));
  }
  size_t Room() const { return out_.size() - 1 - length_; }

  std::span<char16_t> out_;
  size_t length_ = 0;
};

size_t FormatDataBlock(const ExifSummary& summary, std::span<char16_t> data) {
  Utf16Writer writer(data);
  for (const DataLine& line : kDataLines) {
    if (&line != kDataLines) writer.LineEnd();
    writer.Units(line.key);
    if (line.intField != nullptr) {
      writer.Integer(summary.*line.intField);
    } else {
      writer.Fixed6(summary.*line.floatField);
    }
  }
  return writer.Finish();
}

}  // namespace

ReportLengths FormatReport(const ExifSummary& summary, std::span<char16_t, kReportTextCapacity> report,
                    std::span<char16_t, kDataTextCapacity> data) {
  const size_t dataLength = FormatDataBlock(summary, data);
  Utf16Writer writer(report);
  for (const TextLine& line : kTextLines) {
    writer.Units(line.label);
    const std::string_view text = line.text(summary);
    writer.Ansi(text, line.MayBeCut(summary, text));
    writer.LineEnd();
  }
  writer.Units(kDataLabel);
  writer.Units({data.data(), dataLength});
  writer.LineEnd();
  return {writer.Finish(), dataLength};
}

}  // namespace halvorn::exif
