// Fonts and text drawing on the system's graphics device interface.
#include <algorithm>
#include <climits>

#include "bitmapcore/gdi/gdi_objects.h"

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
  // The system's plain format reads "&" as a menu's shortcut marker, hiding
  // it and underlining the next letter; a text file's ampersands are drawn.
  const bool drawn =
      text.empty() || DrawTextW(AsDc(context), units, static_cast<int>(text.size()), &bounds, DT_NOPREFIX) != 0;
  GdiFlush();  // the caller reads the pixels next
  return drawn;
}

bool ReleaseGraphicsObject(FontHandle font) { return CountedRelease(DeleteObject(AsFont(font))); }

}  // namespace halvorn::gfx
