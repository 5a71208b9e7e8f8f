// The graphics operations on the system's graphics device interface: its
// display and memory contexts, device-independent bitmap sections and
// bit-block transfer. Bitmap files are decoded by our own decoder straight
// into a bitmap section, so every platform reads every file alike.
#include <cstdint>
#include <cstring>
#include <utility>

#include "bitmapcore/bmp/bitmap_file.h"
#include "bitmapcore/gdi/gdi_objects.h"
#include "bitmapcore/pixel_layout.h"

namespace halvorn::gfx {
namespace {

// A 24-bit bottom-up section of width × height pixels, zero-filled, whose
// rows have the decoder's and the BMP file's layout.
HBITMAP MakeSection(HDC context, int32_t width, int32_t height, uint8_t*& pixels) {
  pixels = nullptr;
  if (!PixelArrayBytes(width, height)) return nullptr;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // positive: rows bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(context, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section != nullptr) pixels = static_cast<uint8_t*>(bits);
  return section;
}

// Makes the section in `context` once the decoder knows the picture's size.
class SectionDestination final : public PixelDestination {
 public:
  explicit SectionDestination(HDC context) : context_(context) {}
  ~SectionDestination() override {
    if (section_ != nullptr) DeleteObject(section_);
  }
  uint8_t* Allocate(int32_t width, int32_t height, uint64_t /*fileOffset*/) override {
    section_ = MakeSection(context_, width, height, pixels_);
    // The decoder relies on zeros, which the system gives in practice but
    // does not promise.
    if (pixels_ == nullptr) return nullptr;
    std::memset(pixels_, 0, *PixelArrayBytes(width, height));  // MakeSection checked it fits
    size_ = {width, height};
    return pixels_;
  }
  uint8_t* Pixels() const { return pixels_; }
  BitmapSize Size() const { return size_; }
  HBITMAP Take() { return std::exchange(section_, nullptr); }

 private:
  HDC context_;
  HBITMAP section_ = nullptr;
  uint8_t* pixels_ = nullptr;
  BitmapSize size_ = {0, 0};
};

}  // namespace

std::atomic<size_t>& LiveObjectCount() {
  static std::atomic<size_t> count{0};
  return count;
}

ContextHandle OpenScreenContext(std::u16string_view device) {
  if (device != u"DISPLAY") return nullptr;
  return Counted<ContextHandle>(CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr));
}

ContextHandle CreateMemoryContext(ContextHandle reference) {
  return Counted<ContextHandle>(CreateCompatibleDC(AsDc(reference)));
}

BitmapHandle SelectIntoContext(ContextHandle context, BitmapHandle bitmap) {
  return reinterpret_cast<BitmapHandle>(SelectObject(AsDc(context), AsBitmap(bitmap)));
}

BitmapHandle LoadBitmapFile(std::u16string_view path) {
  BitmapSize size = {0, 0};
  uint8_t* pixels = nullptr;
  return LoadDibSection(nullptr, path, size, pixels);
}

BitmapHandle LoadDibSection(ContextHandle context, std::u16string_view path, BitmapSize& size, uint8_t*& pixels) {
  pixels = nullptr;
  SectionDestination destination(AsDc(context));
  if (!DecodeBitmapFileAt(path, destination)) return nullptr;
  size = destination.Size();
  pixels = destination.Pixels();
  return Counted<BitmapHandle>(destination.Take());
}

bool GetBitmapSize(BitmapHandle bitmap, BitmapSize& size) {
  BITMAP description;
  if (GetObjectW(AsBitmap(bitmap), sizeof description, &description) != sizeof description) return false;
  size = {static_cast<int32_t>(description.bmWidth), static_cast<int32_t>(description.bmHeight)};
  return true;
}

bool BlitRect(ContextHandle destination, int32_t x, int32_t y, int32_t width, int32_t height,
              ContextHandle source, int32_t sourceX, int32_t sourceY, uint32_t rasterOperation) {
  if (rasterOperation != kSourceCopy && rasterOperation != kSourceAnd) return false;
  const BOOL done = BitBlt(AsDc(destination), x, y, width, height, AsDc(source), sourceX, sourceY, rasterOperation);
  GdiFlush();  // the system may batch drawing; the caller reads the pixels next
  return done != FALSE;
}

BitmapHandle CreateDibSection(ContextHandle context, int32_t width, int32_t height, uint8_t*& pixels) {
  return Counted<BitmapHandle>(MakeSection(AsDc(context), width, height, pixels));
}

bool ReleaseGraphicsObject(ContextHandle context) { return CountedRelease(DeleteDC(AsDc(context))); }

bool ReleaseGraphicsObject(BitmapHandle bitmap) { return CountedRelease(DeleteObject(AsBitmap(bitmap))); }

size_t LiveGraphicsObjects() { return LiveObjectCount().load(); }

}  // namespace halvorn::gfx
