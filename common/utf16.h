// UTF-16 strings as the exports receive them, and as paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvorn {

// A NUL-terminated UTF-16 argument; null counts as the empty string.
std::u16string_view Utf16Argument(const char16_t* text);

// The native (UTF-8) file name of a UTF-16 path, of any length: the system
// alone decides which names it takes. Nullopt when the path has no such name
// (an unpaired surrogate). Throws std::bad_alloc when memory runs out.
std::optional<std::string> NativeFileName(std::u16string_view path);

}  // namespace halvorn
