/*
 * Takes blocks under 1 MiB from calloc and larger ones from mmap, both zero-filled, and the
 * destructor picks the matching release by mapped_, which only the mapping path sets.
 */
#include "bitmapcore/pixel_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace halvorn::gfx {
namespace {

// Below this, the heap is faster and the sanitizers watch every byte.
constexpr size_t kMappedThreshold = size_t{1} << 20;

size_t PageSize() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

}  // namespace

PixelMemory::PixelMemory(size_t size, size_t phase) {
  if (size == 0) return;
  if (size < kMappedThreshold) {
    data_ = static_cast<uint8_t*>(std::calloc(size, 1));
    if (data_ != nullptr) size_ = size;
    return;
  }
  const size_t page = PageSize();
  phase %= kPhaseModulus;
  // Leaves room for rounding up and the guard page, so neither sum below wraps.
  if (size > SIZE_MAX - 2 * page - phase) return;
  // With 4096-byte pages, 1048576 bytes at phase 54 need 257 pages, 1052672 bytes.
  const size_t usable = (size + phase + page - 1) / page * page;
  const size_t mapped = usable + page;  // the guard page
  void* block = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return;
  ::mprotect(static_cast<uint8_t*>(block) + usable, page, PROT_NONE);
  ::madvise(block, usable, MADV_HUGEPAGE);
  mapped_ = static_cast<uint8_t*>(block);
  mappedSize_ = mapped;
  // No longer page-aligned when phase is nonzero, so unmapping needs mapped_.
  data_ = mapped_ + phase;
  size_ = size;
}

PixelMemory::~PixelMemory() {
  if (mapped_ != nullptr) {
    ::munmap(mapped_, mappedSize_);
  } else {
    std::free(data_);
  }
}

}  // namespace halvorn::gfx
