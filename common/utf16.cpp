#include "common/utf16.h"

#include "common/unicode.h"

namespace halvorn {

std::u16string_view Utf16Argument(const char16_t* text) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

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

}  // namespace halvorn
