#include "common/ansi_text.h"

#include <array>
#include <cstdint>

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

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Decodes the sequence at the start of `bytes`, rejecting overlong forms,
// surrogates and code points above U+10FFFF.
Utf8Sequence DecodeUtf8Sequence(std::string_view bytes) {
  const auto lead = static_cast<uint8_t>(bytes[0]);
  if (lead < 0x80) return {lead, 1};
  size_t length;
  char32_t codePoint;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, codePoint = lead & 0x1Fu, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, codePoint = lead & 0x0Fu, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, codePoint = lead & 0x07u, minimum = 0x10000;
  } else {
    return {0, 0};
  }
  if (bytes.size() < length) return {0, 0};
  for (size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (!IsContinuation(byte)) return {0, 0};
    codePoint = (codePoint << 6) | (byte & 0x3Fu);
  }
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (codePoint < minimum || codePoint > 0x10FFFF || surrogate) return {0, 0};
  return {codePoint, length};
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
  // Plain ASCII, the common case, reads the same either way.
  size_t written = 0;
  while (written < text.size() && static_cast<uint8_t>(text[written]) < 0x80) {
    out[written] = static_cast<char16_t>(text[written]);
    ++written;
  }
  if (written == text.size()) return written;
  text.remove_prefix(written);
  if (IsValidUtf8(text)) {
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
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    out[written++] = byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80u] : char16_t{byte};
  }
  return written;
}

}  // namespace halvorn
