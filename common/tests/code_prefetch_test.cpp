#include "common/code_prefetch.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace halvorn {
namespace {

#if HALVORN_PREFETCHES_OWN_CODE

void FunctionOfThisObject() {}

bool Holds(std::span<const char> code, void (*function)()) {
  const auto begin = reinterpret_cast<uintptr_t>(code.data());
  const auto address = reinterpret_cast<uintptr_t>(function);
  return begin <= address && address < begin + code.size();
}

// A wrong segment would only make the fetch useless, never fail: so the range
// itself is checked.
TEST(OwnCode, IsTheExecutableSegmentHoldingThisObjectsFunctions) {
  const std::span<const char> code = OwnCode();
  EXPECT_TRUE(Holds(code, &FunctionOfThisObject));
  EXPECT_TRUE(Holds(code, &PrefetchOwnCodeAfterPause));
}

#else

TEST(OwnCode, IsEmptyWhereTheFetchDoesNothing) { EXPECT_TRUE(OwnCode().empty()); }

#endif

}  // namespace
}  // namespace halvorn
