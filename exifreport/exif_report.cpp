#include "exifreport/exif_report.h"

#include <algorithm>
#include <array>
#include <bit>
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
  std::u16string_view key;  // with its "=", and the line end before it but on the first line
  int32_t ExifSummary::*intField;
  float ExifSummary::*floatField;
};

consteval DataLine IntLine(std::u16string_view key, int32_t ExifSummary::*field) { return {key, field, nullptr}; }
consteval DataLine FloatLine(std::u16string_view key, float ExifSummary::*field) { return {key, nullptr, field}; }

// Integers print as "%d", floats widened to double as "%f". Each key carries
// the line end that comes before it, so that one copy writes both.
constexpr DataLine kDataLines[] = {
    IntLine(u"Height=", &ExifSummary::Height),
    IntLine(u"\r\nWidth=", &ExifSummary::Width),
    IntLine(u"\r\nOrientation=", &ExifSummary::Orientation),
    IntLine(u"\r\nIsColor=", &ExifSummary::IsColor),
    IntLine(u"\r\nProcess=", &ExifSummary::Process),
    IntLine(u"\r\nFlashUsed=", &ExifSummary::FlashUsed),
    FloatLine(u"\r\nFocalLength=", &ExifSummary::FocalLength),
    FloatLine(u"\r\nExposureTime=", &ExifSummary::ExposureTime),
    FloatLine(u"\r\nApertureFNumber=", &ExifSummary::ApertureFNumber),
    FloatLine(u"\r\nDistance=", &ExifSummary::Distance),
    FloatLine(u"\r\nCCDWidth=", &ExifSummary::CCDWidth),
    FloatLine(u"\r\nExposureBias=", &ExifSummary::ExposureBias),
    IntLine(u"\r\nWhitebalance=", &ExifSummary::Whitebalance),
    IntLine(u"\r\nMeteringMode=", &ExifSummary::MeteringMode),
    IntLine(u"\r\nExposureProgram=", &ExifSummary::ExposureProgram),
    IntLine(u"\r\nISOequivalent=", &ExifSummary::ISOequivalent),
    IntLine(u"\r\nCompressionLevel=", &ExifSummary::CompressionLevel),
    FloatLine(u"\r\nFocalplaneXRes=", &ExifSummary::FocalplaneXRes),
    FloatLine(u"\r\nFocalplaneYRes=", &ExifSummary::FocalplaneYRes),
    FloatLine(u"\r\nFocalplaneUnits=", &ExifSummary::FocalplaneUnits),
    FloatLine(u"\r\nXresolution=", &ExifSummary::Xresolution),
    FloatLine(u"\r\nYresolution=", &ExifSummary::Yresolution),
    FloatLine(u"\r\nResolutionUnit=", &ExifSummary::ResolutionUnit),
    FloatLine(u"\r\nBrightness=", &ExifSummary::Brightness),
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
  return total;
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
consteval TextLine TextLineOf(std::u16string_view label, bool ExifSummary::*cutShort = nullptr) {
  using Array = std::remove_reference_t<decltype(std::declval<const ExifSummary&>().*Field)>;
  constexpr size_t capacity = std::extent_v<Array>;
  return {label, capacity - 1,
          [](const ExifSummary& summary) { return std::string_view(summary.*Field, strnlen(summary.*Field, capacity)); },
          cutShort};
}

constexpr TextLine kTextLines[] = {
    TextLineOf<&ExifSummary::Version>(u"Version: "),
    TextLineOf<&ExifSummary::CameraMake>(u"\r\nCamera Make: "),
    TextLineOf<&ExifSummary::CameraModel>(u"\r\nCameraModel: "),
    TextLineOf<&ExifSummary::DateTime>(u"\r\nDateTime: "),
    TextLineOf<&ExifSummary::Comments>(u"\r\nComments: ", &ExifSummary::CommentsCut),
};
// Like the keys, the labels carry the line end before them.
constexpr std::u16string_view kDataLabel = u"\r\nData:\r\n";

constexpr size_t MaxReportChars() {
  // A narrow text decodes to at most as many UTF-16 units as it has bytes.
  size_t total = kDataLabel.size() + MaxDataChars() + kLineEnd.size();
  for (const TextLine& line : kTextLines) total += line.label.size() + line.maxChars;
  return total;
}

static_assert(MaxDataChars() == kMaxDataBlockChars, "the widest data block is as the header says");
static_assert(MaxReportChars() == kMaxReportChars, "the longest report is as the header says");

// Appends to a UTF-16 buffer whose capacity the bounds above guarantee; it
// still never writes past the end (a piece that does not fit is left out),
// and always leaves room for the terminator.
class Utf16Writer {
 public:
  explicit Utf16Writer(std::span<char16_t> out)
      : start_(out.data()), at_(out.data()), last_(out.data() + out.size() - 1) {}

  void Units(std::u16string_view text) {
    if (text.size() > Room()) return;
    std::memcpy(at_, text.data(), text.size() * sizeof(char16_t));
    at_ += text.size();
  }
  // `cut` when the text may have been cut at its end.
  void Ansi(std::string_view text, bool cut) {
    if (text.size() > Room()) return;
    at_ += AnsiPieceDecoder().Decode(text, cut, {at_, Room()});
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
    auto fraction = static_cast<uint32_t>(scaled % 1000000);
    at_[0] = u'.';
    for (int pair = 3; pair >= 1; --pair, fraction /= 100) {
      PutPair(at_ + 2 * pair - 1, fraction % 100);
    }
    at_ += 7;
  }

  size_t Length() const { return static_cast<size_t>(at_ - start_); }
  size_t Finish() {
    *at_ = u'\0';
    return Length();
  }

 private:
  void Put(char16_t unit) {
    if (Room() > 0) *at_++ = unit;
  }
  // `value` in decimal, written from its last digit back, two digits a step.
  void Decimal(uint64_t value) {
    const size_t count = DigitCount(value);
    if (count > Room()) return;
    at_ += count;
    char16_t* digit = at_;
    for (; value >= 100; value /= 100) {
      digit -= 2;
      PutPair(digit, value % 100);
    }
    if (value >= 10) {
      PutPair(digit - 2, value);
    } else {
      digit[-1] = static_cast<char16_t>(u'0' + value);
    }
  }
  // Digits of `value` in decimal, 0 having one: its bit width gives the power
  // of ten within one, and one comparison settles which.
  static size_t DigitCount(uint64_t value) {
    static constexpr auto kPowersOfTen = [] {
      std::array<uint64_t, std::numeric_limits<uint64_t>::digits10 + 1> powers{};
      uint64_t power = 1;
      for (uint64_t& entry : powers) {
        entry = power;
        power *= 10;
      }
      return powers;
    }();
    const auto estimate = static_cast<size_t>(std::bit_width(value | 1u)) * 1233 >> 12;
    return estimate + ((value | 1u) >= kPowersOfTen[estimate] ? 1 : 0);
  }
  // The two digits of `value`, below 100, in one copy.
  static void PutPair(char16_t* at, uint64_t value) { std::memcpy(at, kDigitPairs + 2 * value, 2 * sizeof(char16_t)); }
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
  size_t Room() const { return static_cast<size_t>(last_ - at_); }

  char16_t* const start_;
  char16_t* at_;
  char16_t* const last_;  // where the terminator goes when the buffer is full
};

void FormatDataBlock(const ExifSummary& summary, Utf16Writer& writer) {
  for (const DataLine& line : kDataLines) {
    writer.Units(line.key);
    if (line.intField != nullptr) {
      writer.Integer(summary.*line.intField);
    } else {
      writer.Fixed6(summary.*line.floatField);
    }
  }
}

}  // namespace

ReportLengths FormatReport(const ExifSummary& summary, std::span<char16_t, kReportTextCapacity> report) {
  Utf16Writer writer(report);
  for (const TextLine& line : kTextLines) {
    writer.Units(line.label);
    const std::string_view text = line.text(summary);
    writer.Ansi(text, line.MayBeCut(summary, text));
  }
  writer.Units(kDataLabel);
  const size_t dataStart = writer.Length();
  FormatDataBlock(summary, writer);
  const size_t dataLength = writer.Length() - dataStart;
  writer.Units(kLineEnd);
  return {writer.Finish(), dataStart, dataLength};
}

}  // namespace halvorn::exif
