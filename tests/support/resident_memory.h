// How much resident memory a piece of code adds at its peak, from the kernel's
// high-water mark of this process, which is reset first. Reading a file into
// memory or writing memory to a file leaves the page cache out of the count,
// so what is left is the memory the code itself holds.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace halvorn::testing_support {

// A "kB" field of /proc/self/status, such as VmRSS or VmHWM, in bytes.
inline std::optional<uint64_t> ProcessStatusBytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.size() <= field.size() || line.compare(0, field.size(), field) != 0 || line[field.size()] != ':') continue;
    uint64_t kilobytes = 0;
    if (std::istringstream(line.substr(field.size() + 1)) >> kilobytes) return kilobytes * 1024;
  }
  return std::nullopt;
}

// Sets the process's high-water mark (VmHWM) to its present resident size;
// false where it cannot be reset (outside Linux).
inline bool ResetPeakResident() {
#if defined(__linux__)
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5" << std::flush;  // 5: reset the high-water mark to the current size
  return static_cast<bool>(clear);
#else
  return false;
#endif
}

// The resident bytes that `run` adds at its peak above what was resident when
// it started; nullopt where the high-water mark cannot be reset, and under
// ThreadSanitizer, whose shadow of each byte touched is resident as well.
template <typename Run>
std::optional<uint64_t> PeakResidentGrowth(Run&& run) {
#if defined(__linux__) && !defined(HALVORN_THREAD_SANITIZER)
  if (!ResetPeakResident()) return std::nullopt;
  const std::optional<uint64_t> before = ProcessStatusBytes("VmRSS");
  run();
  const std::optional<uint64_t> peak = ProcessStatusBytes("VmHWM");
  if (!before || !peak) return std::nullopt;
  return *peak > *before ? *peak - *before : 0;
#else
  (void)run;
  return std::nullopt;
#endif
}

}  // namespace halvorn::testing_support
