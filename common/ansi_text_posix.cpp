#include "common/ansi_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace halvorn {
namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. Its five undefined
// bytes keep their own value, as the C1 control of the same number.
constexpr std::array<char16_t, 32> kWindows1252High = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178'};

struct Utf8Sequence {
  char32_t codePoint;
  size_t length;  // 0 when the bytes at the start are not a valid sequence
};

constexpr char16_t kReplacement = u'\uFFFD';

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of the sequence a lead byte begins; 0 for a byte that begins none.
size_t SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// Decodes the sequence at the start of `bytes`, rejecting overlong forms,
// surrogates and code points above U+10FFFF.
Utf8Sequence DecodeUtf8Sequence(std::string_view bytes) {
  const auto lead = static_cast<uint8_t>(bytes[0]);
  const size_t length = SequenceLength(lead);
  if (length == 1) return {lead, 1};
  if (length == 0 || bytes.size() < length) return {0, 0};
  constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};  // below it a form is overlong
  char32_t codePoint = lead & (0x7Fu >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (!IsContinuation(byte)) return {0, 0};
    codePoint = (codePoint << 6) | (byte & 0x3Fu);
  }
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (codePoint < kMinimum[length] || codePoint > 0x10FFFF || surrogate) return {0, 0};
  return {codePoint, length};
}

// Whether `prefix`, shorter than the `length` bytes its lead byte calls for,
// begins a valid sequence. Only the byte after the lead is ever restricted,
// to one range that holds 0x80 or 0xBF: one of those two completions is
// valid exactly when some completion is.
bool BeginsValidSequence(std::string_view prefix, size_t length) {
  for (const char fill : {'\x80', '\xBF'}) {
    char sequence[4] = {fill, fill, fill, fill};
    prefix.copy(sequence, prefix.size());
    if (DecodeUtf8Sequence({sequence, length}).length == length) return true;
  }
  return false;
}

// The bytes at the end of `text` that begin a valid multi-byte sequence and
// stop short of its end; 0 when `text` does not end inside one.
size_t CutSequenceAtEnd(std::string_view text) {
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<uint8_t>(text[text.size() - back]);
    if (IsContinuation(byte)) continue;
    const size_t length = SequenceLength(byte);
    return length > back && BeginsValidSequence(text.substr(text.size() - back), length) ? back : 0;
  }
  return 0;
}

// Valid UTF-8 decoded into `out`.
size_t DecodeUtf8(std::string_view text, std::span<char16_t> out) {
  size_t written = 0;
  while (!text.empty()) {
    const Utf8Sequence sequence = DecodeUtf8Sequence(text);
    text.remove_prefix(sequence.length);
    if (sequence.codePoint < 0x10000) {
      out[written++] = static_cast<char16_t>(sequence.codePoint);
    } else {
      const char32_t offset = sequence.codePoint - 0x10000;
      out[written++] = static_cast<char16_t>(0xD800 + (offset >> 10));
      out[written++] = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    }
  }
  return written;
}

size_t DecodeWindows1252(std::string_view text, std::span<char16_t> out) {
  size_t written = 0;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    out[written++] = byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80u] : char16_t{byte};
  }
  return written;
}

size_t Replacements(size_t count, std::span<char16_t> out) {
  std::fill_n(out.begin(), count, kReplacement);
  return count;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t length = DecodeUtf8Sequence(bytes).length;
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

size_t AnsiToUtf16(std::string_view text, std::span<char16_t> out) {
  return AnsiPieceDecoder().Decode(text, false, out);
}

size_t AnsiPieceDecoder::Decode(std::string_view piece, bool goesOn, std::span<char16_t> out) {
  // The bytes that finish the sequence split by the cut before this piece,
  // and those of a sequence split by a cut after it.
  const size_t owed = std::exchange(owed_, 0);
  size_t head = 0;
  while (head < owed && head < piece.size() && IsContinuation(static_cast<uint8_t>(piece[head]))) ++head;
  const std::string_view body = piece.substr(head);
  const size_t tail = goesOn ? CutSequenceAtEnd(body) : 0;
  const std::string_view whole = body.substr(0, body.size() - tail);
  if (!IsValidUtf8(whole)) return DecodeWindows1252(piece, out);
  size_t written = Replacements(head, out);
  written += DecodeUtf8(whole, out.subspan(written));
  written += Replacements(tail, out.subspan(written));
  if (tail > 0) owed_ = SequenceLength(static_cast<uint8_t>(body[whole.size()])) - tail;
  if (body.empty()) owed_ = owed - head;  // a piece too short to finish the sequence
  return written;
}

}  // namespace halvorn
