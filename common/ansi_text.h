// The system's narrow-text (ANSI) code page. Windows has its own; on other
// systems bytes are read as UTF-8 when they form valid UTF-8, and as
// Windows-1252 otherwise, so that every byte string has a decoding. A decoding
// never takes more UTF-16 units than the string has bytes.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace halvorn {

// Decodes `text`, a whole text, into `out`, which must hold at least
// text.size() units. Returns the number of units written; no terminator is
// added.
size_t AnsiToUtf16(std::string_view text, std::span<char16_t> out);

// Decodes the pieces of one text in turn: the pieces of a line too long for
// one read, or a field's bytes when they may have been cut at its capacity.
// Where a cut splits a multi-byte UTF-8 sequence, its bytes on either side of
// the cut do not count against the UTF-8 test, and each one decodes as
// U+FFFD: a valid UTF-8 text stays UTF-8 however it is cut. On Windows the
// system's conversion takes each piece as it is.
class AnsiPieceDecoder {
 public:
  // Decodes `piece` into `out`, which must hold at least piece.size() units;
  // `goesOn` when the text may go on past the piece's end. Returns the number
  // of units written.
  size_t Decode(std::string_view piece, bool goesOn, std::span<char16_t> out);

 private:
  // Bytes of a sequence cut at the end of the last piece, which this one
  // brings; the system's conversion keeps no such state.
  size_t pendingContinuationBytes_ = 0;
};

}  // namespace halvorn
