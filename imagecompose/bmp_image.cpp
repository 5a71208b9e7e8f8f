// The BMPImage export: a base image and an overlay, copied or ANDed onto it,
// saved as a 24-bit BMP file.
#include <utility>

#include "bitmapcore/graphics.h"
#include "bitmapcore/owned_graphics.h"
#include "bitmapcore/pixel_surface.h"
#include "common/utf16.h"
#include "halvorn/bmp_image.h"

namespace halvorn::compose {
namespace {

constexpr int32_t kResult = 999;
constexpr int32_t kModeAnd = 1;

// A loaded image selected into its own memory context, and its size.
struct LoadedImage {
  gfx::BitmapContext selected;
  gfx::BitmapSize size = {0, 0};
};

LoadedImage LoadImage(std::u16string_view path) {
  gfx::OwnedBitmap bitmap(gfx::LoadBitmapFile(path));
  gfx::OwnedContext context(gfx::CreateMemoryContext(nullptr));
  gfx::BitmapSize size = {0, 0};
  if (bitmap.Get() != nullptr) gfx::GetBitmapSize(bitmap.Get(), size);
  return {{std::move(context), std::move(bitmap)}, size};
}

// The base is decoded straight into the output surface: a copy of the whole
// base onto a fresh surface of its size gives the same bytes, at the cost of
// holding the picture twice.
void Compose(std::u16string_view basePath, std::u16string_view overlayPath, int32_t overlayX, int32_t overlayY,
             int32_t mode, std::u16string_view bmpPath) {
  const gfx::OwnedContext display(gfx::OpenScreenContext(u"DISPLAY"));
  const gfx::PixelSurface surface = gfx::LoadPixelSurface(display.Get(), basePath);
  const LoadedImage overlay = LoadImage(overlayPath);
  // Without both images there is nothing to compose, and no file is written.
  if (surface.Pixels == nullptr || overlay.selected.Bitmap() == nullptr) return;
  const uint32_t operation = mode == kModeAnd ? gfx::kSourceAnd : gfx::kSourceCopy;
  gfx::BlitRect(surface.Context(), overlayX, overlayY, overlay.size.width, overlay.size.height,
                overlay.selected.Context(), 0, 0, operation);
  gfx::WriteBmpFile(surface, bmpPath);
}

}  // namespace
}  // namespace halvorn::compose

extern "C" HALVORN_API int32_t BMPImage(const char16_t* BasePath, const char16_t* OverlayPath, int32_t OverlayX,
                                        int32_t OverlayY, int32_t Mode, const char16_t* BmpPath) {
  try {
    halvorn::compose::Compose(halvorn::Utf16Argument(BasePath), halvorn::Utf16Argument(OverlayPath), OverlayX,
                              OverlayY, Mode, halvorn::Utf16Argument(BmpPath));
  } catch (...) {
  }
  return halvorn::compose::kResult;
}
