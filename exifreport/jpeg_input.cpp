#include "exifreport/jpeg_input.h"

#include <algorithm>
#include <cstring>

namespace halvorn::exif {

size_t JpegInput::ReadBlock(std::span<uint8_t> destination) {
  size_t copied = 0;
  while (copied < destination.size()) {
    if (position_ == window_.size()) {
      // What the buffer cannot hold goes straight to its destination, in one read.
      if (file_ != nullptr && destination.size() - copied >= kBufferSize) {
        const size_t got = file_->ReadSome(destination.subspan(copied));
        if (got == 0) break;
        copied += got;
        continue;
      }
      if (!Refill()) break;
    }
    const size_t take = std::min(destination.size() - copied, window_.size() - position_);
    std::memcpy(destination.data() + copied, window_.data() + position_, take);
    position_ += take;
    copied += take;
  }
  return copied;
}

bool JpegInput::Refill() {
  if (file_ == nullptr) return false;
  const size_t got = file_->ReadSome(buffer_);
  window_ = std::span<const uint8_t>(buffer_, got);
  position_ = 0;
  return got > 0;
}

}  // namespace halvorn::exif
