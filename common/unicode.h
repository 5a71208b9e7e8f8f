// Unicode's two encodings as the libraries meet them: UTF-16 in the exports'
// strings, UTF-8 in file names, text files and report files. Surrogate pairs
// are decoded and encoded here, and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace halvorn {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

constexpr bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code point at `text[i]`, advancing `i` past it; an unpaired surrogate
// comes out as itself, for the caller to judge.
inline char32_t NextCodePoint(std::u16string_view text, size_t& i) {
  const char32_t unit = text[i++];
  if (IsHighSurrogate(unit) && i < text.size() && IsLowSurrogate(text[i])) {
    return 0x10000 + ((unit - 0xD800) << 10) + (text[i++] - 0xDC00u);
  }
  return unit;
}

bool HasUnpairedSurrogate(std::u16string_view text);

// Every UTF-16 unit takes at most three bytes of UTF-8 (a pair takes four).
inline constexpr size_t kMaxUtf8BytesPerUnit = 3;

// Writes the UTF-8 form of `text` into `out`, which holds at least
// kMaxUtf8BytesPerUnit × text.size() bytes; returns the bytes written. An
// unpaired surrogate becomes U+FFFD.
size_t EncodeUtf8(std::u16string_view text, std::span<char> out);

constexpr bool IsUtf8Continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of the sequence a lead byte begins; 0 for a byte that begins none.
size_t Utf8SequenceLength(uint8_t lead);

// The bytes of the valid sequence that `bytes` start with; 0 when they start
// with none.
size_t ValidUtf8SequenceLength(std::string_view bytes);

// Whether `bytes` are valid UTF-8: no overlong form, no surrogate, nothing
// above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// The bytes at the end of `text` that begin a valid multi-byte sequence and
// stop short of its end; 0 when `text` does not end inside one.
size_t Utf8CutAtEnd(std::string_view text);

// Decodes `text` into `out`, which holds at least text.size() units: the
// units written, or nullopt, with `out` partly written, when `text` is not
// valid UTF-8.
std::optional<size_t> DecodeUtf8(std::string_view text, std::span<char16_t> out);

}  // namespace halvorn
