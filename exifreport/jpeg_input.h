// Sequential input for the JPEG section reader: one byte or one block at a time,
// from a file through an aligned buffer, or from bytes already in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/file_io.h"

namespace halvorn::exif {

class JpegInput {
 public:
  static constexpr int kEnd = -1;

  explicit JpegInput(File& file) : file_(&file) {}
  explicit JpegInput(std::span<const uint8_t> bytes) : window_(bytes) {}
  JpegInput(const JpegInput&) = delete;
  JpegInput& operator=(const JpegInput&) = delete;

  // The next byte, 0 to 255, or kEnd at the end of the input.
  int ReadByte() {
    if (position_ == window_.size() && !Refill()) return kEnd;
    return window_[position_++];
  }

  // Reads up to destination.size() bytes; returns how many arrived.
  size_t ReadBlock(std::span<uint8_t> destination);

 private:
  bool Refill();

  // Most camera files have all their sections before the start of scan within
  // the first 8 KiB, so one read usually serves the whole scan. The buffer is
  // page-aligned because reads into misaligned memory copy markedly slower.
  static constexpr size_t kBufferSize = 8192;

  File* file_ = nullptr;
  std::span<const uint8_t> window_;
  size_t position_ = 0;
  alignas(4096) uint8_t buffer_[kBufferSize];
};

}  // namespace halvorn::exif
