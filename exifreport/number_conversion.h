// Conversions of an Exif value, held as a double, to the summary's integers.
// Out-of-range values saturate and NaN gives 0, so a hostile value never
// reaches an undefined conversion.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace halvorn::exif {

// Rounds to single precision as IEEE arithmetic does, spelled out so that no
// value is outside what C++ defines: beyond the float range lies infinity.
inline float ToFloat(double value) {
  constexpr double kRoundsToInfinity = 0x1p128 - 0x1p103;  // FLT_MAX plus half its last place
  const float sign = std::signbit(value) ? -1.0f : 1.0f;
  if (std::isnan(value)) return std::copysign(std::numeric_limits<float>::quiet_NaN(), sign);
  const double magnitude = std::fabs(value);
  if (magnitude >= kRoundsToInfinity) return std::copysign(std::numeric_limits<float>::infinity(), sign);
  if (magnitude > std::numeric_limits<float>::max()) return std::copysign(std::numeric_limits<float>::max(), sign);
  return static_cast<float>(value);
}

inline int32_t ToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483649.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);  // toward zero
}

inline uint32_t ToUint32(double value) {
  if (std::isnan(value) || value <= 0.0) return 0;
  if (value >= 4294967296.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);  // toward zero
}

constexpr int32_t SaturatingMultiply(int32_t value, int32_t factor) {
  const int64_t product = int64_t{value} * factor;
  if (product > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (product < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(product);
}

}  // namespace halvorn::exif
