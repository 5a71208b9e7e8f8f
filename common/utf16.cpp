/*
 * Converts UTF-16 paths to UTF-8 file names through one encoding routine, which the
 * string-returning form calls on its own buffer.
 */
#include "common/utf16.h"

#include "common/unicode.h"

namespace halvorn {

std::u16string_view Utf16Argument(const char16_t* text) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

// Allocates for the longest possible encoding, then trims to the length written.
std::optional<std::string> NativeFileName(std::u16string_view path) {
  std::string name(path.size() * kMaxUtf8BytesPerUnit, '\0');
  const std::optional<size_t> length = WriteNativeFileName(path, name);
  if (!length) return std::nullopt;
  name.resize(*length);
  return name;
}

// On nullopt, `out` may already hold the ASCII prefix. For u"a/é" the loop copies two bytes and
// the encoder adds two: 4.
std::optional<size_t> WriteNativeFileName(std::u16string_view path, std::span<char> out) {
  // Plain ASCII, the common case, is copied as it is and needs no surrogate check.
  size_t ascii = 0;
  // One unit makes one byte here, so one index serves both.
  for (; ascii < path.size() && path[ascii] < 0x80; ++ascii) out[ascii] = static_cast<char>(path[ascii]);
  const std::u16string_view rest = path.substr(ascii);
  if (HasUnpairedSurrogate(rest)) return std::nullopt;
  return ascii + EncodeUtf8(rest, out.subspan(ascii));
}

}  // namespace halvorn
