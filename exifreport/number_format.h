// The report's numbers as C's printf prints them, in UTF-16: "%d" of an
// int32_t and "%f" of a float widened to double.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace halvorn::exif {

inline constexpr size_t kMaxIntChars = std::numeric_limits<int32_t>::digits10 + 2;  // "-2147483648"
// Sign, every integer digit of FLT_MAX, the point and six decimals.
inline constexpr size_t kMaxFloatChars = 1 + (std::numeric_limits<float>::max_exponent10 + 1) + 1 + 6;

// "%d"; returns the units written.
size_t FormatInt(int32_t value, std::span<char16_t, kMaxIntChars> out);

// "%f": fixed, six decimals, correctly rounded (ties to even), and "inf",
// "-inf", "nan" or "-nan" for the special values; returns the units written.
size_t FormatFixed6(float value, std::span<char16_t, kMaxFloatChars> out);

}  // namespace halvorn::exif
