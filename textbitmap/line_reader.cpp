/*
 * Serves lines from a buffer refilled only once used up, so bytes past a line feed await the next
 * call.
 */
#include "textbitmap/line_reader.h"

namespace halvorn::text {

size_t LineReader::ReadLine(std::span<char> piece) {
  size_t stored = 0;
  while (stored < piece.size()) {
    if (position_ == length_) {
      length_ = file_.ReadSome(buffer_);
      position_ = 0;
      if (length_ == 0) {
        atEnd_ = true;
        break;
      }
    }
    const auto byte = static_cast<char>(buffer_[position_++]);
    piece[stored++] = byte;
    // The feed is already stored, so an empty line returns 1, not 0.
    if (byte == '\n') break;
  }
  return stored;
}

}  // namespace halvorn::text
