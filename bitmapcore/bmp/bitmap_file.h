// Bitmap files by UTF-16 path through the BMP decoder: what each graphics
// layer's bitmap-file loader does before it wraps the pixels in a bitmap.
#pragma once

#include <string_view>

#include "bitmapcore/bmp/bmp_decoder.h"

namespace halvorn::gfx {

// Decodes the file at `path` into `destination`; false when the file cannot
// be read, is not a bitmap the decoder reads, or memory runs out.
bool DecodeBitmapFileAt(std::u16string_view path, PixelDestination& destination) noexcept;

}  // namespace halvorn::gfx
