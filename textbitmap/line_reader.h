// A text file read a line at a time, the way C's fgets reads it: bytes up to
// and including the next line feed, but no more than a piece's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/file_io.h"

namespace halvorn::text {

class LineReader {
 public:
  explicit LineReader(File& file) : file_(file) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Fills `piece` with the next line, or as much of it as fits; returns the
  // bytes stored, 0 when the file has no more (or cannot be read).
  size_t ReadLine(std::span<char> piece);

  // Whether a read has met the end of the file: true after a last line
  // without a line feed, false after a piece that merely filled its span.
  bool AtEnd() const { return atEnd_; }

 private:
  static constexpr size_t kBufferSize = 16384;

  File& file_;
  uint8_t buffer_[kBufferSize];
  size_t position_ = 0;
  size_t length_ = 0;
  bool atEnd_ = false;
};

}  // namespace halvorn::text
