#include "exifreport/jpeg_input.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/address_sanitizer.h"

namespace halvorn::exif {
namespace {

// Sections stay in the head where they were read, unless HALVORN_EXIF_SECTIONS_IN_PLACE
// is 0. Under AddressSanitizer every section gets a heap block of exactly its
// size, so that a read past a section meets a redzone at once.
#if defined(HALVORN_ADDRESS_SANITIZER)
constexpr bool kSectionsInPlace = false;
#else
constexpr bool kSectionsInPlace = HALVORN_EXIF_SECTIONS_IN_PLACE;
#endif

}  // namespace

JpegInput::Taken JpegInput::TakeSection(uint16_t length, uint8_t*& section, std::unique_ptr<uint8_t[]>& block) {
  if (kSectionsInPlace && TakeInPlace(length, section)) return Taken::kWhole;
  // The plain way: a heap block of the section's own.
  block.reset(new (std::nothrow) uint8_t[length]);
  section = block.get();
  if (block == nullptr) return Taken::kNoMemory;
  block[0] = static_cast<uint8_t>(length >> 8);
  block[1] = static_cast<uint8_t>(length & 0xFF);
  const size_t payload = length - 2;
  return ReadBlock({block.get() + 2, payload}) == payload ? Taken::kWhole : Taken::kEnded;
}

// The fast way, where the head holds the whole section: no allocation, no copy.
bool JpegInput::TakeInPlace(size_t length, uint8_t*& section) {
  const size_t payload = length - 2;
  if (!InHead() || !ExtendHead(payload)) return false;
  // In the head the length bytes were read just before the position.
  section = buffers_->head + position_ - 2;
  position_ += payload;
  return true;
}

bool JpegInput::ExtendHead(size_t count) {
  if (count > kHeadSize - position_) return false;
  const size_t target = position_ + count;
  while (window_.size() < target) {
    // A read of a whole buffer at least, as a refill makes, or the rest of
    // the section at once when that is more.
    const size_t filled = window_.size();
    const size_t ask = std::min(std::max(target - filled, kReadSize), kHeadSize - filled);
    const size_t got = file_->ReadSome({buffers_->head + filled, ask});
    if (got == 0) return false;
    window_ = std::span<const uint8_t>(buffers_->head, filled + got);
  }
  return true;
}

size_t JpegInput::ReadBlock(std::span<uint8_t> destination) {
  size_t copied = 0;
  while (copied < destination.size()) {
    if (position_ == window_.size()) {
      // What a buffer cannot hold goes straight to its destination, in one read.
      if (file_ != nullptr && destination.size() - copied >= kReadSize) {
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
  const size_t filled = window_.size();
  if (InHead() && kHeadSize - filled >= kReadSize) {
    const size_t got = file_->ReadSome({buffers_->head + filled, kReadSize});
    window_ = std::span<const uint8_t>(buffers_->head, filled + got);
    return got > 0;
  }
  const size_t got = file_->ReadSome(buffers_->tail);
  window_ = std::span<const uint8_t>(buffers_->tail, got);
  position_ = 0;
  return got > 0;
}

}  // namespace halvorn::exif
