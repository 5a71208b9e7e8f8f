// Sequential input for the JPEG section reader: one byte or one whole section
// at a time, from a file or from bytes already in memory. Sections are handed
// over where they were read whenever the input can keep them there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "common/file_io.h"

namespace halvorn::exif {

class JpegInput {
  // Most camera files have all their sections before the start of scan within
  // the first 8 KiB, so one read usually serves the whole scan.
  static constexpr size_t kReadSize = 8192;
  // A file's sections are read one after another into the head, where they
  // stay; from its end on, reads go through the tail buffer, and sections are
  // copied out of it. Nearly every file has its start of scan well inside it.
  static constexpr size_t kHeadSize = 65536;

 public:
  static constexpr int kEnd = -1;

  // What a file is read into, apart from the input itself: tens of KiB, which
  // a caller keeps where a stack would not hold them. Page-aligned, and each
  // read lands at its file offset modulo the page: a read into memory that is
  // off the file offset copies markedly slower.
  struct Buffers {
    alignas(4096) uint8_t head[kHeadSize];
    alignas(4096) uint8_t tail[kReadSize];
  };

  JpegInput(File& file, Buffers& buffers) : file_(&file), buffers_(&buffers), window_(buffers.head, 0) {}
  explicit JpegInput(std::span<const uint8_t> bytes) : window_(bytes) {}
  JpegInput(const JpegInput&) = delete;
  JpegInput& operator=(const JpegInput&) = delete;

  // The next byte, 0 to 255, or kEnd at the end of the input.
  int ReadByte() {
    if (position_ == window_.size() && !Refill()) return kEnd;
    return window_[position_++];
  }
  // The next two bytes as a big-endian number, or kEnd when the input ends
  // before both.
  int ReadUint16() {
    const int high = ReadByte();
    const int low = ReadByte();
    return high == kEnd || low == kEnd ? kEnd : high * 256 + low;
  }

  enum class Taken { kWhole, kEnded, kNoMemory };

  // The section of `length` bytes whose two length bytes were the last two
  // read: `section` gets its bytes, length bytes first, in the input's own
  // memory while they stay there, else in `block`, a heap block of their own;
  // either way they may be written. When the input ends first, `section`
  // holds what arrived.
  Taken TakeSection(uint16_t length, uint8_t*& section, std::unique_ptr<uint8_t[]>& block);

 private:
  bool Refill();
  // Points `section` at the section in the head, reading on into it; false
  // when the head cannot hold it, with nothing taken.
  bool TakeInPlace(size_t length, uint8_t*& section);
  // Reads on into the head until it holds the `count` bytes from the
  // position; false when they do not fit or the file ends first.
  bool ExtendHead(size_t count);
  // Copies up to destination.size() bytes; returns how many arrived.
  size_t ReadBlock(std::span<uint8_t> destination);
  bool InHead() const { return file_ != nullptr && window_.data() == buffers_->head; }

  File* file_ = nullptr;
  Buffers* buffers_ = nullptr;       // with a file only
  std::span<const uint8_t> window_;  // the bytes read so far (the head, the tail or the memory)
  size_t position_ = 0;
};

}  // namespace halvorn::exif
