// The code page where the system has none to ask: valid UTF-8 is read as
// UTF-8, anything else as Windows-1252, so that every byte string decodes.
#include "common/ansi_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "common/unicode.h"

namespace halvorn {
namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. Its five undefined
// bytes keep their own value, as the C1 control of the same number.
constexpr std::array<char16_t, 32> kWindows1252High = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178'};

size_t DecodeWindows1252(std::string_view text, std::span<char16_t> out) {
  size_t written = 0;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    out[written++] = byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80u] : char16_t{byte};
  }
  return written;
}

size_t Replacements(size_t count, std::span<char16_t> out) {
  std::fill_n(out.begin(), count, static_cast<char16_t>(kReplacementCharacter));
  return count;
}

}  // namespace

size_t AnsiToUtf16(std::string_view text, std::span<char16_t> out) {
  return AnsiPieceDecoder().Decode(text, false, out);
}

size_t AnsiPieceDecoder::Decode(std::string_view piece, bool goesOn, std::span<char16_t> out) {
  // The bytes that finish the sequence split by the cut before this piece,
  // and those of a sequence split by a cut after it.
  const size_t pending = std::exchange(pendingContinuationBytes_, 0);
  size_t head = 0;
  while (head < pending && head < piece.size() && IsUtf8Continuation(static_cast<uint8_t>(piece[head]))) ++head;
  const std::string_view body = piece.substr(head);
  const size_t tail = goesOn ? Utf8CutAtEnd(body) : 0;
  const std::string_view whole = body.substr(0, body.size() - tail);
  size_t written = Replacements(head, out);
  const std::optional<size_t> decoded = DecodeUtf8(whole, out.subspan(written));
  if (!decoded) return DecodeWindows1252(piece, out);
  written += *decoded;
  written += Replacements(tail, out.subspan(written));
  if (tail > 0) pendingContinuationBytes_ = Utf8SequenceLength(static_cast<uint8_t>(body[whole.size()])) - tail;
  if (body.empty() && goesOn) pendingContinuationBytes_ = pending - head;  // a piece too short to finish the sequence
  return written;
}

}  // namespace halvorn
