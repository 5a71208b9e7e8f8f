// Fonts and text drawing on the system's graphics device interface.
#include <algorithm>
#include <climits>

#include "bitmapcore/gdi/gdi_objects.h"

namespace halvorn::gfx {
namespace {

// Whether the face the system's font mapper gave `font` is fixed-pitch: asked
// for fixed pitch, the mapper still gives a proportional face when it has no
// other.
bool IsFixedPitch(HFONT font) {
  const HDC context = CreateCompatibleDC(nullptr);
  if (context == nullptr) return false;
  const HGDIOBJ displaced = SelectObject(context, font);
  TEXTMETRICW metrics = {};
  const bool measured = displaced != nullptr && GetTextMetricsW(context, &metrics) != FALSE;
  if (displaced != nullptr) SelectObject(context, displaced);
  DeleteDC(context);
  // The bit named for fixed pitch is set for a variable-pitch face.
  return measured && (metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0;
}

}  // namespace

FontHandle CreateTextFont(int32_t height, int32_t weight, std::u16string_view face) {
  // The face name, cut to what a font description holds, NUL-terminated.
  wchar_t name[LF_FACESIZE] = {};
  std::copy_n(face.begin(), std::min<size_t>(face.size(), LF_FACESIZE - 1), name);
  HFONT font = CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, name);
  if (font != nullptr && !IsFixedPitch(font)) {
    DeleteObject(font);
    font = nullptr;
  }
  return Counted<FontHandle>(font);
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
