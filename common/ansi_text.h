// The system's narrow-text (ANSI) code page. Windows has its own; on other
// systems bytes are read as UTF-8 when they form valid UTF-8, and as
// Windows-1252 otherwise, so that every byte string has a decoding. A decoding
// never takes more UTF-16 units than the string has bytes.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace halvorn {

#if !defined(_WIN32)
bool IsValidUtf8(std::string_view bytes);
#endif

// Decodes `text` into `out`, which must hold at least text.size() units.
// Returns the number of units written; no terminator is added.
size_t AnsiToUtf16(std::string_view text, std::span<char16_t> out);

}  // namespace halvorn
