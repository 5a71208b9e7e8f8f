// UTF-16 strings as the exports receive and return them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace halvorn {

// A NUL-terminated UTF-16 argument; null counts as the empty string.
std::u16string_view Utf16Argument(const char16_t* text);

// The native (UTF-8) file name of a UTF-16 path, of any length: the system
// alone decides which names it takes. Nullopt when the path has no such name
// (an unpaired surrogate). Throws std::bad_alloc when memory runs out.
std::optional<std::string> NativeFileName(std::u16string_view path);

// Every UTF-16 unit takes at most three bytes of UTF-8 (a pair takes four).
inline constexpr size_t kMaxUtf8BytesPerUnit = 3;

// Writes the UTF-8 form of `text` into `out`, which holds at least
// kMaxUtf8BytesPerUnit × text.size() bytes; returns the bytes written. An
// unpaired surrogate becomes U+FFFD.
size_t EncodeUtf8(std::u16string_view text, std::span<char> out);

}  // namespace halvorn
