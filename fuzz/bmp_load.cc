// Fuzz target over the BMP decoder behind the bitmap-file loader, on bytes
// held in a heap block of exactly their size. A decoded bitmap must have the
// size that was allocated, and every output byte is read, so that output the
// decoder never wrote shows under a memory sanitizer; row padding must be
// zero. Every check that fails traps, so the fuzzer records the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "bitmapcore/bmp/bmp_decoder.h"
#include "bitmapcore/pixel_layout.h"

namespace {

using namespace halvorn::gfx;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// A few bytes of run-length data can claim kMaxBitmapPixels; larger sizes
// than this are refused as if the memory could not be had, which keeps the
// fuzzer fast and exercises the refusal. Decoding a large bitmap runs the same
// code as a small one.
constexpr uint64_t kFuzzMaxPixels = uint64_t{1} << 18;

class HeapInput final : public BitmapFileInput {
 public:
  HeapInput(const uint8_t* data, size_t size) : bytes_(std::make_unique<uint8_t[]>(size)), size_(size) {
    if (size > 0) std::memcpy(bytes_.get(), data, size);
  }
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, std::span<uint8_t> buffer) override {
    if (offset >= size_) return 0;
    const size_t count = buffer.size() < size_ - offset ? buffer.size() : static_cast<size_t>(size_ - offset);
    if (count > 0) std::memcpy(buffer.data(), bytes_.get() + offset, count);
    return count;
  }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_;
};

class HeapDestination final : public PixelDestination {
 public:
  uint8_t* Allocate(int32_t width, int32_t height, uint64_t /*fileOffset*/) override {
    Require(allocations_++ == 0);
    Require(width > 0 && height > 0);
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    Require(pixels <= kMaxBitmapPixels);
    width_ = width;
    height_ = height;
    if (pixels > kFuzzMaxPixels) return nullptr;
    memory_ = std::make_unique<uint8_t[]>(PixelArrayBytes(width, height).value());
    return memory_.get();
  }

  int32_t width_ = 0;
  int32_t height_ = 0;
  int allocations_ = 0;
  std::unique_ptr<uint8_t[]> memory_;  // zero-filled
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HeapInput input(data, size);
  HeapDestination destination;
  const auto decoded = DecodeBitmapFile(input, destination);
  if (!decoded) return 0;
  Require(destination.memory_ != nullptr);
  Require(decoded->width == destination.width_ && decoded->height == destination.height_);
  const auto width = static_cast<uint64_t>(decoded->width);
  const uint64_t stride = RowStride(width);
  uint64_t sum = 0;
  for (uint64_t y = 0; y < static_cast<uint64_t>(decoded->height); ++y) {
    const uint8_t* row = destination.memory_.get() + y * stride;
    for (uint64_t i = 0; i < width * kBytesPerPixel; ++i) sum += row[i];
    for (uint64_t i = width * kBytesPerPixel; i < stride; ++i) Require(row[i] == 0);
  }
  volatile uint64_t sink = sum;
  (void)sink;
  return 0;
}
