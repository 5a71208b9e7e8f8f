#include "common/code_prefetch.h"

#if HALVORN_PREFETCHES_OWN_CODE
#include <link.h>
#include <x86intrin.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// The object's own ELF header, placed by the linker.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace halvorn {
namespace {

constexpr size_t kCacheLineBytes = 64;

// 2^20 ticks of the time-stamp counter: a quarter to one millisecond on
// current processors, far above the gap between calls made in a row and far
// below the pauses of a host that calls now and then.
constexpr uint64_t kPauseTicks = uint64_t{1} << 20;

// Only a hint: threads that race on it at worst fetch once too often or skip
// one fetch.
std::atomic<uint64_t> lastCallTicks{0};

}  // namespace

std::span<const char> OwnCode() {
  const char* image = reinterpret_cast<const char*>(&__ehdr_start);
  const auto* segments = reinterpret_cast<const ElfW(Phdr)*>(image + __ehdr_start.e_phoff);
  // Addresses in the headers are relative to where the header itself is.
  const ElfW(Phdr)* code = nullptr;
  uintptr_t headerAddress = 0;
  for (size_t i = 0; i < __ehdr_start.e_phnum; ++i) {
    const ElfW(Phdr)& segment = segments[i];
    if (segment.p_type != PT_LOAD) continue;
    if (segment.p_offset == 0) headerAddress = segment.p_vaddr;
    if ((segment.p_flags & PF_X) != 0 && code == nullptr) code = &segment;
  }
  if (code == nullptr) return {};
  return {image + (code->p_vaddr - headerAddress), code->p_memsz};
}

void PrefetchOwnCodeAfterPause() {
  // A counter that runs backwards across cores only makes the difference
  // wrap to a long pause: one fetch too many.
  const uint64_t now = __rdtsc();
  const uint64_t last = lastCallTicks.load(std::memory_order_relaxed);
  lastCallTicks.store(now, std::memory_order_relaxed);
  if (now - last < kPauseTicks) return;
  static const std::span<const char> code = OwnCode();
  // From the end down: the parts that the compiler splits off as unlikely
  // come first in the segment, and the export with a call's first steps last.
  for (size_t offset = code.size(); offset > 0;) {
    offset = offset > kCacheLineBytes ? offset - kCacheLineBytes : 0;
    __builtin_prefetch(code.data() + offset);
  }
}

}  // namespace halvorn

#else

namespace halvorn {

std::span<const char> OwnCode() { return {}; }

void PrefetchOwnCodeAfterPause() {}

}  // namespace halvorn

#endif
