// Zero-filled pixel memory. Blocks up to 32 MB come from the heap, which
// keeps freed memory for the next picture; larger ones are mapped pages with
// a guard page behind them, starting on a huge-page boundary with transparent
// huge pages asked for, since faulting in a fresh 36 MB picture page by page
// costs more than drawing it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvorn::gfx {

class PixelMemory {
 public:
  // Empty (data() null) when the memory cannot be had. The block starts
  // `phase` bytes (modulo kPhaseModulus) past a 64-byte boundary, so that it can
  // match the file offset it is read from or written to: the kernel copies
  // markedly slower between a file and memory that are not aligned alike.
  PixelMemory(size_t size, size_t phase);
  static constexpr size_t kPhaseModulus = 64;
  PixelMemory(const PixelMemory&) = delete;
  PixelMemory& operator=(const PixelMemory&) = delete;
  ~PixelMemory();

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uint8_t* heapBlock_ = nullptr;  // the heap block data_ lies in; null for a mapping
  uint8_t* mapped_ = nullptr;     // the mapping data_ lies in; null for a heap block
  size_t mappedSize_ = 0;
};

}  // namespace halvorn::gfx
