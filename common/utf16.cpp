#include "common/utf16.h"

namespace halvorn {

std::u16string_view Utf16Argument(const char16_t* text) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

namespace {

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool HasUnpairedSurrogate(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> NativeFileName(std::u16string_view path) {
  // Plain ASCII, the common case, needs no surrogate check.
  size_t ascii = 0;
  while (ascii < path.size() && path[ascii] < 0x80) ++ascii;
  const std::u16string_view rest = path.substr(ascii);
  if (HasUnpairedSurrogate(rest)) return std::nullopt;
  std::string name(ascii + rest.size() * kMaxUtf8BytesPerUnit, '\0');
  for (size_t i = 0; i < ascii; ++i) name[i] = static_cast<char>(path[i]);
  name.resize(ascii + EncodeUtf8(rest, std::span<char>(name).subspan(ascii)));
  return name;
}

size_t EncodeUtf8(std::u16string_view text, std::span<char> out) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      c = 0xFFFD;
    }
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

}  // namespace halvorn
