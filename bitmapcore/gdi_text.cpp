// Fonts and text drawing on the system's graphics device interface.
#include <algorithm>
#include <climits>

#include "bitmapcore/gdi_objects.h"

namespace halvorn::gfx {

FontHandle CreateTextFont(int32_t height, int32_t weight, std::u16string_view face) {
  // The face name, cut to what a font description holds, NUL-terminated.
  wchar_t name[LF_FACESIZE] = {};
  std::copy_n(face.begin(), std::min<size_t>(face.size(), LF_FACESIZE - 1), name);
  return Counted<FontHandle>(CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, 0, 0, 0, 0, 0, name));
}

FontHandle SelectIntoContext(ContextHandle context, FontHandle font) {
  return reinterpret_cast<FontHandle>(SelectObject(AsDc(context), AsFont(font)));
}

bool DrawTextRect(ContextHandle context, std::u16string_view text, const TextRect& rect, uint32_t format) {
  if (format != kTextFormatPlain || text.size() > INT_MAX) return false;
  RECT bounds = {rect.left, rect.top, rect.right, rect.bottom};
  const auto* units = reinterpret_cast<const wchar_t*>(text.data());
  return text.empty() || DrawTextW(AsDc(context), units, static_cast<int>(text.size()), &bounds, format) != 0;
}

bool ReleaseGraphicsObject(FontHandle font) { return CountedRelease(DeleteObject(AsFont(font))); }

}  // namespace halvorn::gfx
