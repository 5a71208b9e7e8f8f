// Zero-filled pixel memory. Large blocks are mapped pages with a guard page
// behind them and transparent huge pages asked for, since faulting in a fresh
// 36 MB picture page by page costs more than drawing it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvorn::gfx {

class PixelMemory {
 public:
  // Empty (data() null) when the memory cannot be had.
  explicit PixelMemory(size_t size);
  PixelMemory(const PixelMemory&) = delete;
  PixelMemory& operator=(const PixelMemory&) = delete;
  ~PixelMemory();

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t mappedSize_ = 0;  // 0 when the block came from the heap
};

}  // namespace halvorn::gfx
