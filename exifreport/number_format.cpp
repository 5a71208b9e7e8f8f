#include "exifreport/number_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace halvorn::exif {
namespace {

using namespace std::string_view_literals;

// Each writer writes at `at`, into the caller's buffer of the widest
// number's size, and returns the end of what it wrote.

// The plain writer: the C++ library's conversion, which prints as printf does.
template <typename Number, typename... Format>
char16_t* PutByLibrary(char16_t* at, Number value, Format... format) {
  char chars[kMaxFloatChars];
  const auto result = std::to_chars(std::begin(chars), std::end(chars), value, format...);
  return std::copy(std::begin(chars), result.ptr, at);
}

// The fast writer, built unless HALVORN_EXIF_DIGIT_PAIRS is 0: the digits two
// at a time, and "%f" as the rounding of the float scaled to an integer.
constexpr bool kWriteDigitPairs = HALVORN_EXIF_DIGIT_PAIRS;

constexpr char16_t kTwoDigits[] =
    u"00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    u"40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    u"8081828384858687888990919293949596979899";

// The two digits of `value`, below 100, in one copy.
void PutPair(char16_t* at, uint64_t value) { std::memcpy(at, kTwoDigits + 2 * value, 2 * sizeof(char16_t)); }

// Digits of `value` in decimal, 0 having one: its bit width gives the power
// of ten within one, and one comparison settles which.
size_t DigitCount(uint64_t value) {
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

// `value` in decimal at `at`, written from its last digit back; returns the
// end of the digits.
char16_t* PutDecimal(uint64_t value, char16_t* at) {
  char16_t* const end = at + DigitCount(value);
  char16_t* digit = end;
  for (; value >= 100; value /= 100) {
    digit -= 2;
    PutPair(digit, value % 100);
  }
  if (value >= 10) {
    PutPair(digit - 2, value);
  } else {
    digit[-1] = static_cast<char16_t>(u'0' + value);
  }
  return end;
}

char16_t* PutText(std::u16string_view text, char16_t* at) {
  std::memcpy(at, text.data(), text.size() * sizeof(char16_t));
  return at + text.size();
}

// Nearest integer, ties to even, of a non-negative double: adding and taking
// away 2^52 leaves no fraction bits; from 2^52 on every double is an integer.
double RoundToInteger(double value) {
  constexpr double kNoFractionBits = 0x1p52;
  return value < kNoFractionBits ? (value + kNoFractionBits) - kNoFractionBits : value;
}

char16_t* PutIntByPairs(int32_t value, char16_t* at) {
  if (value < 0) *at++ = u'-';
  return PutDecimal(value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value), at);
}

char16_t* PutFixed6ByPairs(float value, char16_t* at) {
  if (std::signbit(value)) *at++ = u'-';
  if (std::isnan(value)) return PutText(u"nan"sv, at);
  if (std::isinf(value)) return PutText(u"inf"sv, at);
  if (value == 0.0f) return PutText(u"0.000000"sv, at);  // the usual value
  // Below this a float times 10^6 is exact in a double (24 + 14 significant
  // bits), so rounding it to an integer is the rounding printf makes.
  constexpr double kExactScaledLimit = 9e12;
  const double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude >= kExactScaledLimit) return PutByLibrary(at, magnitude, std::chars_format::fixed, 6);
  const auto scaled = static_cast<uint64_t>(RoundToInteger(magnitude * 1e6));
  at = PutDecimal(scaled / 1000000, at);
  auto fraction = static_cast<uint32_t>(scaled % 1000000);
  at[0] = u'.';
  for (int pair = 3; pair >= 1; --pair, fraction /= 100) PutPair(at + 2 * pair - 1, fraction % 100);
  return at + 7;
}

}  // namespace

size_t FormatInt(int32_t value, std::span<char16_t, kMaxIntChars> out) {
  char16_t* const end = kWriteDigitPairs ? PutIntByPairs(value, out.data()) : PutByLibrary(out.data(), value);
  return static_cast<size_t>(end - out.data());
}

size_t FormatFixed6(float value, std::span<char16_t, kMaxFloatChars> out) {
  char16_t* const end = kWriteDigitPairs
                            ? PutFixed6ByPairs(value, out.data())
                            : PutByLibrary(out.data(), static_cast<double>(value), std::chars_format::fixed, 6);
  return static_cast<size_t>(end - out.data());
}

}  // namespace halvorn::exif
