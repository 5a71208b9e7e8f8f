/*
 * Turns down every bitmap with nullopt, touching neither input nor destination.
 */
#include "bitmapcore/bmp_decoder.h"

namespace halvorn::gfx {

std::optional<DecodedSize> DecodeBitmapFile(BitmapFileInput&, PixelDestination&) { return std::nullopt; }

}  // namespace halvorn::gfx
