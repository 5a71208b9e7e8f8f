// The conversions of an Exif value to the summary's numbers at the edges of
// their ranges, where a plain cast would be undefined.
#include "exifreport/number_conversion.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace halvorn::exif {
namespace {

// Infinities and NaN come in both signs below, since neither has an integer value and the sign
// decides which limit an infinity reaches.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr float kFloatMax = std::numeric_limits<float>::max();

TEST(NumberConversion, IntegersTruncateAndSaturate) {
  struct Case {
    double value;
    int32_t asInt;
    uint32_t asUint;
  };
  // Limits apply after the fraction is dropped: 2147483647.9 becomes INT32_MAX by truncation,
  // while 2147483648.0 saturates as int32 but still fits uint32. Negative values give 0 unsigned,
  // and NaN gives 0 in both.
  const Case cases[] = {
      {2.9, 2, 2},           {-2.9, -2, 0},         {-0.5, 0, 0},
      {2147483647.9, INT32_MAX, 2147483647u},       {2147483648.0, INT32_MAX, 2147483648u},
      {-2147483648.9, INT32_MIN, 0},                {-2147483649.0, INT32_MIN, 0},
      {4294967295.9, INT32_MAX, UINT32_MAX},        {4294967296.0, INT32_MAX, UINT32_MAX},
      {1e300, INT32_MAX, UINT32_MAX},               {-1e300, INT32_MIN, 0},
      {kInf, INT32_MAX, UINT32_MAX},                {-kInf, INT32_MIN, 0},
      {kNan, 0, 0},          {-kNan, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ToInt32(c.value), c.asInt);
    EXPECT_EQ(ToUint32(c.value), c.asUint);
  }
}

TEST(NumberConversion, LowIsoProductSaturates) {
  EXPECT_EQ(SaturatingMultiply(49, 200), 9800);
  // The product -2147483800 lies 152 below INT32_MIN; the last case, 2147483600, stays 47 under
  // INT32_MAX and must come back exact.
  EXPECT_EQ(SaturatingMultiply(-10737419, 200), INT32_MIN);
  EXPECT_EQ(SaturatingMultiply(INT32_MIN, 200), INT32_MIN);
  EXPECT_EQ(SaturatingMultiply(10737418, 200), 2147483600);
}

TEST(NumberConversion, FloatsRoundAsIeeeDoesAtTheRangeEnds) {
  // The largest double below 2^128 - 2^103, the midpoint between the largest float and 2^128. It
  // rounds down, while the midpoint itself is a tie and goes to infinity.
  const double justBelowInfinity = 0x1p128 - 0x1p103 - 0x1p75;
  EXPECT_EQ(ToFloat(0.1), 0.1f);
  EXPECT_EQ(ToFloat(-1e-50), -0.0f);
  // Equality treats -0.0 and 0.0 as the same, so the sign bit is checked separately.
  EXPECT_TRUE(std::signbit(ToFloat(-1e-50)));
  EXPECT_EQ(ToFloat(static_cast<double>(kFloatMax)), kFloatMax);
  EXPECT_EQ(ToFloat(justBelowInfinity), kFloatMax);
  EXPECT_EQ(ToFloat(-justBelowInfinity), -kFloatMax);
  EXPECT_EQ(ToFloat(0x1p128 - 0x1p103), std::numeric_limits<float>::infinity());
  EXPECT_EQ(ToFloat(-1e300), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(ToFloat(kNan)));
  EXPECT_TRUE(std::signbit(ToFloat(-kNan)));
}

}  // namespace
}  // namespace halvorn::exif
