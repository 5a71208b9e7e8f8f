// Owners of the layer's objects, so that whoever draws writes no release:
// each object is released once, when its owner goes. A memory context must go
// before the bitmap and the font selected into it, which the layer does not
// release while the context lives: a bitmap's owner here is the context's
// too, and a font's owner is declared before the context it is selected into.
#pragma once

#include <utility>

#include "bitmapcore/graphics.h"

namespace halvorn::gfx {

// One object of the layer; move-only, and empty (Get() null) when the
// operation that made it failed.
template <typename Handle>
class Owned {
 public:
  Owned() = default;
  explicit Owned(Handle handle) : handle_(handle) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) Replace(std::exchange(other.handle_, nullptr));
    return *this;
  }
  ~Owned() { Replace(nullptr); }

  Handle Get() const { return handle_; }

 private:
  void Replace(Handle handle) {
    if (handle_ != nullptr) ReleaseGraphicsObject(handle_);
    handle_ = handle;
  }

  Handle handle_ = nullptr;
};

using OwnedContext = Owned<ContextHandle>;
using OwnedBitmap = Owned<BitmapHandle>;
using OwnedFont = Owned<FontHandle>;

// A bitmap selected into a memory context of its own, both owned. Members go
// in the reverse of their order here: the context first, then its bitmap.
class BitmapContext {
 public:
  // Selects `bitmap` into `context` when there are both.
  BitmapContext(OwnedContext context, OwnedBitmap bitmap) : bitmap_(std::move(bitmap)), context_(std::move(context)) {
    if (context_.Get() != nullptr && bitmap_.Get() != nullptr) SelectIntoContext(context_.Get(), bitmap_.Get());
  }
  BitmapContext(BitmapContext&&) noexcept = default;
  // Member by member, an assignment would release the bitmap while the old
  // context still holds it.
  BitmapContext& operator=(BitmapContext&&) = delete;

  ContextHandle Context() const { return context_.Get(); }
  BitmapHandle Bitmap() const { return bitmap_.Get(); }

 private:
  OwnedBitmap bitmap_;
  OwnedContext context_;
};

}  // namespace halvorn::gfx
