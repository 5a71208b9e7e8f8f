// The graphics operations on our own objects: contexts and 24-bit bitmaps in
// memory, tracked so that a caller's leak, double release or use of a
// released object is noticed instead of corrupting memory.
#include <memory>
#include <new>
#include <optional>

#include "bitmapcore/bmp/bitmap_file.h"
#include "bitmapcore/software/blit.h"
#include "bitmapcore/software/software_objects.h"

namespace halvorn::gfx {

// The function-local static is built on the first call, once even when threads race for it, so the
// graphics and text operations share one registry whatever order things start in.
ObjectRegistry& Registry() {
  static ObjectRegistry registry;
  return registry;
}

namespace {

// A DIB section's pixels go to a BMP file behind its 54 bytes of headers.
constexpr size_t kDibSectionPhase = 54 % PixelMemory::kPhaseModulus;

// Null when the size has no valid pixel array or memory runs out. PixelMemory reports failure only
// through a null data(), hence the second check; otherwise the pixels start zeroed, which is
// black.
std::unique_ptr<GraphicsBitmap> MakeBitmap(int32_t width, int32_t height, size_t phase) {
  const std::optional<size_t> bytes = PixelArrayBytes(width, height);
  if (!bytes) return nullptr;
  auto made = std::unique_ptr<GraphicsBitmap>(new (std::nothrow) GraphicsBitmap(width, height, *bytes, phase));
  if (made == nullptr || made->memory.data() == nullptr) return nullptr;
  return made;
}

// Makes the bitmap once the decoder knows its size, its memory phased for
// the file it is read from unless a phase is given.
class BitmapDestination final : public PixelDestination {
 public:
  explicit BitmapDestination(std::optional<size_t> phase) : phase_(phase) {}

  uint8_t* Allocate(int32_t width, int32_t height, uint64_t fileOffset) override {
    // Without a given phase the memory is aligned like the file's pixel data: an offset of 138
    // gives phase 138 % 64 = 10.
    bitmap = MakeBitmap(width, height, phase_.value_or(static_cast<size_t>(fileOffset % PixelMemory::kPhaseModulus)));
    return bitmap ? bitmap->memory.data() : nullptr;
  }

  std::unique_ptr<GraphicsBitmap> bitmap;

 private:
  std::optional<size_t> phase_;
};

std::unique_ptr<GraphicsBitmap> DecodeBitmap(std::u16string_view path, std::optional<size_t> phase) {
  BitmapDestination destination(phase);
  // On failure a bitmap already allocated is freed with `destination`, so no half-read picture
  // gets out.
  if (!DecodeBitmapFileAt(path, destination)) return nullptr;
  return std::move(destination.bitmap);
}

// Registers a DIB section; `pixels` receives its memory once it is live.
BitmapHandle AddDibSection(std::unique_ptr<GraphicsBitmap> bitmap, uint8_t*& pixels) {
  // Taken before the move, which gives the bitmap to the registry. If registering fails the bitmap
  // is destroyed, so `pixels` must then be null rather than this address.
  uint8_t* const memory = bitmap ? bitmap->memory.data() : nullptr;
  const BitmapHandle added = Registry().Add(std::move(bitmap));
  pixels = added != nullptr ? memory : nullptr;
  return added;
}

}  // namespace

namespace {

ContextHandle MakeContext() {
  return Registry().Add(std::unique_ptr<GraphicsContext>(new (std::nothrow) GraphicsContext));
}

// The answer holds only while the lock is held, so callers use it to check an argument and do not
// touch the context afterwards.
bool IsLiveContext(ContextHandle context) {
  return Registry().With(context, [](const LockHeld&, const GraphicsContext* live) { return live != nullptr; });
}

}  // namespace

ContextHandle OpenScreenContext(std::u16string_view device) { return device == u"DISPLAY" ? MakeContext() : nullptr; }

// A null reference is accepted; a released handle or one of another kind is refused.
ContextHandle CreateMemoryContext(ContextHandle reference) {
  return reference == nullptr || IsLiveContext(reference) ? MakeContext() : nullptr;
}

BitmapHandle SelectIntoContext(ContextHandle context, BitmapHandle bitmap) {
  return Registry().With(context, [&](const LockHeld& held, GraphicsContext* live) -> BitmapHandle {
    // Find, not a nested With: the mutex is not recursive, and With already holds it here.
    GraphicsBitmap* liveBitmap = Registry().Find(held, bitmap);
    if (live == nullptr || liveBitmap == nullptr) return nullptr;
    // A bitmap belongs to at most one context at a time; selecting it again into the same one is
    // allowed.
    if (liveBitmap->selectedInto != nullptr && liveBitmap->selectedInto != live) return nullptr;
    BitmapHandle displaced = live->selected;
    // The old link is cleared before the new one is set. When the bitmap is already selected here,
    // both are the same object, and the reverse order would leave it marked free while still in
    // use. A null result means either failure or that nothing was selected before.
    if (displaced != nullptr) displaced->selectedInto = nullptr;
    live->selected = liveBitmap;
    liveBitmap->selectedInto = live;
    return displaced;
  });
}

BitmapHandle LoadBitmapFile(std::u16string_view path) { return Registry().Add(DecodeBitmap(path, std::nullopt)); }

BitmapHandle LoadDibSection(ContextHandle context, std::u16string_view path, BitmapSize& size, uint8_t*& pixels) {
  pixels = nullptr;
  if (!IsLiveContext(context)) return nullptr;
  std::unique_ptr<GraphicsBitmap> bitmap = DecodeBitmap(path, kDibSectionPhase);
  // Read before the move below empties `bitmap`; `size` stays untouched when decoding fails.
  if (bitmap != nullptr) size = {bitmap->width, bitmap->height};
  return AddDibSection(std::move(bitmap), pixels);
}

bool GetBitmapSize(BitmapHandle bitmap, BitmapSize& size) {
  return Registry().With(bitmap, [&](const LockHeld&, GraphicsBitmap* live) {
    if (live == nullptr) return false;
    size = {live->width, live->height};
    return true;
  });
}

bool BlitRect(ContextHandle destination, int32_t x, int32_t y, int32_t width, int32_t height,
              ContextHandle source, int32_t sourceX, int32_t sourceY, uint32_t rasterOperation) {
  if (rasterOperation != kSourceCopy && rasterOperation != kSourceAnd) return false;
  const auto operation = rasterOperation == kSourceAnd ? BlitOperation::And : BlitOperation::Copy;
  // The views are taken under the lock; the pixels are then the caller's to
  // use, since releasing a selected bitmap is refused.
  PixelView to{}, from{};
  // Both contexts are looked up under one lock, and may be the same one, in which case both views
  // show the same pixels.
  const bool ready = Registry().With(destination, [&](const LockHeld& held, GraphicsContext* liveDestination) {
    const GraphicsContext* liveSource = Registry().Find(held, source);
    if (liveDestination == nullptr || liveDestination->selected == nullptr) return false;
    if (liveSource == nullptr || liveSource->selected == nullptr) return false;
    to = liveDestination->selected->View();
    from = liveSource->selected->View();
    return true;
  });
  if (!ready) return false;
  Blit(to, x, y, width, height, from, sourceX, sourceY, operation);
  return true;
}

BitmapHandle CreateDibSection(ContextHandle context, int32_t width, int32_t height, uint8_t*& pixels) {
  pixels = nullptr;
  if (!IsLiveContext(context)) return nullptr;
  return AddDibSection(MakeBitmap(width, height, kDibSectionPhase), pixels);
}

bool ReleaseGraphicsObject(ContextHandle context) {
  return Registry().With(context, [](const LockHeld& held, GraphicsContext* live) {
    if (live == nullptr) return false;
    // The bitmap outlives its context and can be released once this link is gone. A selected font
    // needs no such step, since its release searches the contexts instead.
    if (live->selected != nullptr) live->selected->selectedInto = nullptr;
    Registry().Remove(held, live);
    return true;
  });
}

bool ReleaseGraphicsObject(BitmapHandle bitmap) {
  return Registry().With(bitmap, [](const LockHeld& held, GraphicsBitmap* live) {
    // A selected bitmap is refused, so no context is left pointing at freed memory; a second
    // release fails because the address is no longer registered.
    if (live == nullptr || live->selectedInto != nullptr) return false;
    Registry().Remove(held, live);
    return true;
  });
}

// Counts contexts, bitmaps and fonts together.
size_t LiveGraphicsObjects() { return Registry().Count(); }

}  // namespace halvorn::gfx
