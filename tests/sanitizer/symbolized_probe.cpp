// Reads one element past a heap block, so that the sanitizer reports it: the
// report must name this function and its line, or a real fault found in CI
// would show only addresses.
#include <cstdio>
#include <memory>

namespace {

__attribute__((noinline)) int ReadPastTheEnd(const int* values, int count) {
  return values[count];
}

}  // namespace

int main(int argc, char**) {
  const auto values = std::make_unique<int[]>(static_cast<size_t>(argc));
  std::printf("%d\n", ReadPastTheEnd(values.get(), argc));
  return 0;
}
