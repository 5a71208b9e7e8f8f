// The layer's handles as the graphics device interface's own objects, and the
// count of those this process made through the layer and has not released.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>

#include "bitmapcore/graphics.h"

namespace halvorn::gfx {

inline HDC AsDc(ContextHandle context) { return reinterpret_cast<HDC>(context); }
inline HBITMAP AsBitmap(BitmapHandle bitmap) { return reinterpret_cast<HBITMAP>(bitmap); }
inline HFONT AsFont(FontHandle font) { return reinterpret_cast<HFONT>(font); }

std::atomic<size_t>& LiveObjectCount();

// Counts a newly made object; null stays null.
template <typename Handle, typename Object>
Handle Counted(Object* object) {
  if (object != nullptr) ++LiveObjectCount();
  return reinterpret_cast<Handle>(object);
}

// Counts a release that succeeded.
inline bool CountedRelease(BOOL released) {
  if (released) --LiveObjectCount();
  return released != FALSE;
}

}  // namespace halvorn::gfx
