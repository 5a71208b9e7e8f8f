#include <windows.h>

#include <bit>

#include "tools/processors.h"

namespace halvorn::cli {

size_t UsableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  const int usable = std::popcount(static_cast<unsigned long long>(process));
  return usable > 0 ? static_cast<size_t>(usable) : 1;
}

}  // namespace halvorn::cli
