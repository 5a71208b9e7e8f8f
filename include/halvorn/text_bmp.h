/* HalvornTextBMP: the lines of a text file drawn into a 24-bit BMP file. */
#ifndef HALVORN_TEXT_BMP_H
#define HALVORN_TEXT_BMP_H

#include <stdint.h>

#include <halvorn/export.h>

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

/*
 * Draws the first lines of the text file TextPath, at most 60, one under the
 * other in black bold "Courier New" (or a metric-compatible face, else another
 * monospaced one) on a white picture of PictureWidth x PictureHeight pixels,
 * and saves it as a 24-bit BMP file at BmpPath. Line k's cell top is at
 * y = k * LineHeight + 1 and its left at x = 1; LineHeight is also the font's
 * cell height. Lines are not wrapped; a line longer than 999 bytes continues
 * as the next line; a tab draws as one space; a NUL ends the drawn part of its
 * line. The text is read in the system's narrow code page: the ANSI code page
 * on Windows; elsewhere UTF-8 when it is valid UTF-8, Windows-1252 otherwise.
 *
 * Paths are NUL-terminated UTF-16; null counts as empty. When the text file
 * cannot be read, a side of the picture is 0 or below, or no monospaced font
 * can be had, no file is written and a file at BmpPath stays as it was. The
 * result is always 999.
 */
HALVORN_API int32_t Text2BMP(const char16_t* BmpPath, const char16_t* TextPath, int32_t PictureHeight,
                             int32_t PictureWidth, int32_t LineHeight);

#ifdef __cplusplus
}

namespace halvorn {
using ::Text2BMP;
#  ifdef _WIN32
inline int32_t Text2BMP(const wchar_t* BmpPath, const wchar_t* TextPath, int32_t PictureHeight, int32_t PictureWidth,
                        int32_t LineHeight) {
  return ::Text2BMP(reinterpret_cast<const char16_t*>(BmpPath), reinterpret_cast<const char16_t*>(TextPath),
                    PictureHeight, PictureWidth, LineHeight);
}
#  endif
}  // namespace halvorn
#endif

#endif
