// UTF-16 strings as the exports receive them, and as paths.
#pragma once

#include <cstddef>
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

// The same name written into `out`, which holds at least
// kMaxUtf8BytesPerUnit × path.size() bytes, unterminated: its length, or
// nullopt when the path has no such name.
std::optional<size_t> WriteNativeFileName(std::u16string_view path, std::span<char> out);

}  // namespace halvorn
