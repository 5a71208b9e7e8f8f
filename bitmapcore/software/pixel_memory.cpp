#include "bitmapcore/software/pixel_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/address_sanitizer.h"

namespace halvorn::gfx {
namespace {

// Up to this size a block comes from the heap. The C library keeps a freed
// block of up to 32 MB for the next one instead of handing it back, so every
// call but the first gets memory already faulted in; fresh pages fault and are
// zeroed by the kernel one 4 KiB page at a time, which costs more than drawing
// a picture. A larger block the library would map afresh each time, without
// huge pages, so it is mapped here.
#ifdef HALVORN_ADDRESS_SANITIZER
// The sanitizer's heap holds a freed block back to catch a use after free, so
// the next picture gets fresh memory and the shadow of both: a call would
// seem to hold more than its picture.
constexpr size_t kHeapLimit = size_t{1} << 20;
#else
constexpr size_t kHeapLimit = size_t{32} << 20;
#endif
// A transparent huge page covers an aligned 2 MB range. A block that starts on
// such a boundary gets every huge page its size allows; one that starts
// anywhere else may get none at 2-4 MB, and then faults in 512 times as many
// pages.
constexpr size_t kHugePage = size_t{2} << 20;

size_t PageSize() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

}  // namespace

PixelMemory::PixelMemory(size_t size, size_t phase) {
  if (size == 0) return;
  phase %= kPhaseModulus;
  if (size <= kHeapLimit) {
    // Plain blocks of one size for one picture size: an aligned allocation
    // splits its block, and the pieces it gives back can keep the next one
    // from fitting where the last one was, so the heap would grow call by call.
    auto* block = static_cast<uint8_t*>(std::malloc(size + kPhaseModulus));
    if (block == nullptr) return;
    heapBlock_ = block;
    const auto address = reinterpret_cast<uintptr_t>(block);
    data_ = block + (phase + kPhaseModulus - address % kPhaseModulus) % kPhaseModulus;
    std::memset(data_, 0, size);
    size_ = size;
    return;
  }
  const size_t page = PageSize();
  if (size > SIZE_MAX - 2 * page - phase - kHugePage) return;
  const size_t usable = (size + phase + page - 1) / page * page;
  // Room to move the start up to a huge-page boundary (at most kHugePage -
  // page) and for the guard page behind the block. The pages skipped are never
  // touched, so they cost address space only.
  const size_t mapped = usable + kHugePage;
  void* block = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return;
  const auto address = reinterpret_cast<uintptr_t>(block);
  uint8_t* const start = static_cast<uint8_t*>(block) + ((kHugePage - address % kHugePage) % kHugePage);
  ::mprotect(start + usable, page, PROT_NONE);
  ::madvise(start, usable, MADV_HUGEPAGE);
  mapped_ = static_cast<uint8_t*>(block);
  mappedSize_ = mapped;
  data_ = start + phase;
  size_ = size;
}

PixelMemory::~PixelMemory() {
  if (mapped_ != nullptr) {
    ::munmap(mapped_, mappedSize_);
  } else {
    std::free(heapBlock_);
  }
}

}  // namespace halvorn::gfx
