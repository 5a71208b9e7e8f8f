/* HalvornIMGIMG: two bitmap files composed into one 24-bit BMP file. */
#ifndef HALVORN_BMP_IMAGE_H
#define HALVORN_BMP_IMAGE_H

#include <stdint.h>

#include <halvorn/export.h>

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

/*
 * Loads the bitmap files BasePath and OverlayPath (any BMP variant), places
 * the overlay's top-left corner at (OverlayX, OverlayY) of the base, counted
 * from the base's top-left corner, and saves the result, of the base's size,
 * as a 24-bit BMP file at BmpPath. Mode 1 combines the overlay with the base by
 * a bitwise AND; any other value copies it over the base. The part of the
 * overlay outside the base is dropped.
 *
 * Paths are NUL-terminated UTF-16; null counts as empty. When either image
 * cannot be loaded, no file is written and a file at BmpPath stays as it was.
 * The result is always 999.
 */
HALVORN_API int32_t BMPImage(const char16_t* BasePath, const char16_t* OverlayPath, int32_t OverlayX,
                             int32_t OverlayY, int32_t Mode, const char16_t* BmpPath);

#ifdef __cplusplus
}

namespace halvorn {
using ::BMPImage;
#  ifdef _WIN32
inline int32_t BMPImage(const wchar_t* BasePath, const wchar_t* OverlayPath, int32_t OverlayX, int32_t OverlayY,
                        int32_t Mode, const wchar_t* BmpPath) {
  return ::BMPImage(reinterpret_cast<const char16_t*>(BasePath), reinterpret_cast<const char16_t*>(OverlayPath),
                    OverlayX, OverlayY, Mode, reinterpret_cast<const char16_t*>(BmpPath));
}
#  endif
}  // namespace halvorn
#endif

#endif
