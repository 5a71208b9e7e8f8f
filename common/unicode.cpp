#include "common/unicode.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace halvorn {
namespace {

struct Utf8Sequence {
  char32_t codePoint;
  size_t length;  // 0 when the bytes at the start are not a valid sequence
};

// Decodes the sequence at the start of `bytes`, rejecting overlong forms,
// surrogates and code points above U+10FFFF.
Utf8Sequence DecodeUtf8Sequence(std::string_view bytes) {
  const auto lead = static_cast<uint8_t>(bytes[0]);
  const size_t length = Utf8SequenceLength(lead);
  if (length == 1) return {lead, 1};
  if (length == 0 || bytes.size() < length) return {0, 0};
  constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};  // below it a form is overlong
  char32_t codePoint = lead & (0x7Fu >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (!IsUtf8Continuation(byte)) return {0, 0};
    codePoint = (codePoint << 6) | (byte & 0x3Fu);
  }
  const bool surrogate = IsHighSurrogate(codePoint) || IsLowSurrogate(codePoint);
  if (codePoint < kMinimum[length] || codePoint > 0x10FFFF || surrogate) return {0, 0};
  return {codePoint, length};
}

// The length of the run of ASCII bytes at the start of `bytes`: plain ASCII,
// by far the most common text, needs no decoding. Eight bytes a test while
// they last.
size_t AsciiRunLength(std::string_view bytes) {
  constexpr uint64_t kTopBits = 0x8080808080808080u;
  size_t length = 0;
  for (uint64_t word = 0; bytes.size() - length >= sizeof word; length += sizeof word) {
    std::memcpy(&word, bytes.data() + length, sizeof word);
    if ((word & kTopBits) != 0) break;
  }
  while (length < bytes.size() && static_cast<uint8_t>(bytes[length]) < 0x80) ++length;
  return length;
}

// Walks valid UTF-8, handing `sink` each ASCII run and each other code point;
// false at the first byte that is not.
template <typename Sink>
bool WalkUtf8(std::string_view bytes, Sink&& sink) {
  for (;;) {
    const size_t ascii = AsciiRunLength(bytes);
    sink.Ascii(bytes.substr(0, ascii));
    bytes.remove_prefix(ascii);
    if (bytes.empty()) return true;
    const Utf8Sequence sequence = DecodeUtf8Sequence(bytes);
    if (sequence.length == 0) return false;
    sink.CodePoint(sequence.codePoint);
    bytes.remove_prefix(sequence.length);
  }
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

}  // namespace

bool HasUnpairedSurrogate(std::u16string_view text) {
  for (size_t i = 0; i < text.size();) {
    const char32_t codePoint = NextCodePoint(text, i);
    if (IsHighSurrogate(codePoint) || IsLowSurrogate(codePoint)) return true;
  }
  return false;
}

size_t EncodeUtf8(std::u16string_view text, std::span<char> out) {
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t c = NextCodePoint(text, i);
    if (IsHighSurrogate(c) || IsLowSurrogate(c)) c = kReplacementCharacter;
    if (c < 0x80) {
      out[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
      out[n++] = static_cast<char>(0xC0 | (c >> 6));
      out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out[n++] = static_cast<char>(0xE0 | (c >> 12));
      out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out[n++] = static_cast<char>(0xF0 | (c >> 18));
      out[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return n;
}

size_t Utf8SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

size_t ValidUtf8SequenceLength(std::string_view bytes) {
  return bytes.empty() ? 0 : DecodeUtf8Sequence(bytes).length;
}

bool IsValidUtf8(std::string_view bytes) {
  struct Ignore {
    void Ascii(std::string_view) {}
    void CodePoint(char32_t) {}
  };
  return WalkUtf8(bytes, Ignore{});
}

size_t Utf8CutAtEnd(std::string_view text) {
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<uint8_t>(text[text.size() - back]);
    if (IsUtf8Continuation(byte)) continue;
    const size_t length = Utf8SequenceLength(byte);
    return length > back && BeginsValidSequence(text.substr(text.size() - back), length) ? back : 0;
  }
  return 0;
}

std::optional<size_t> DecodeUtf8(std::string_view text, std::span<char16_t> out) {
  struct Writer {
    char16_t* at;
    void Ascii(std::string_view run) { at = std::copy(run.begin(), run.end(), at); }
    void CodePoint(char32_t codePoint) {
      if (codePoint < 0x10000) {
        *at++ = static_cast<char16_t>(codePoint);
        return;
      }
      const char32_t offset = codePoint - 0x10000;
      *at++ = static_cast<char16_t>(0xD800 + (offset >> 10));
      *at++ = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    }
  } writer{out.data()};
  if (!WalkUtf8(text, writer)) return std::nullopt;
  return static_cast<size_t>(writer.at - out.data());
}

}  // namespace halvorn
