// The system's ANSI code page, through the system's own conversion.
#include <windows.h>

#include <climits>

#include "common/ansi_text.h"

namespace halvorn {

size_t AnsiToUtf16(std::string_view text, std::span<char16_t> out) {
  if (text.empty() || text.size() > INT_MAX || out.size() > INT_MAX) return 0;
  // A failed conversion writes nothing and gives the empty text.
  const int written = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                          reinterpret_cast<wchar_t*>(out.data()), static_cast<int>(out.size()));
  return written > 0 ? static_cast<size_t>(written) : 0;
}

size_t AnsiPieceDecoder::Decode(std::string_view piece, bool, std::span<char16_t> out) {
  return AnsiToUtf16(piece, out);
}

}  // namespace halvorn
