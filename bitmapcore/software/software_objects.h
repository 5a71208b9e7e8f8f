// The objects behind the layer's handles, and the registry that tracks them;
// shared by the layer's graphics and text operations.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "bitmapcore/graphics.h"
#include "bitmapcore/pixel_layout.h"
#include "bitmapcore/software/pixel_memory.h"

namespace halvorn::gfx {

struct GraphicsObject {
  enum class Kind { Context, Bitmap, Font };
  explicit GraphicsObject(Kind objectKind) : kind(objectKind) {}
  virtual ~GraphicsObject() = default;
  const Kind kind;
};

struct GraphicsContext final : GraphicsObject {
  static constexpr Kind kKind = Kind::Context;
  GraphicsContext() : GraphicsObject(kKind) {}
  BitmapHandle selected = nullptr;
  FontHandle font = nullptr;
};

struct GraphicsBitmap final : GraphicsObject {
  static constexpr Kind kKind = Kind::Bitmap;
  // `bytes` is PixelArrayBytes(pixelWidth, pixelHeight).
  GraphicsBitmap(int32_t pixelWidth, int32_t pixelHeight, size_t bytes, size_t phase)
      : GraphicsObject(kKind),
        width(pixelWidth), height(pixelHeight), stride(static_cast<size_t>(RowStride(static_cast<uint64_t>(pixelWidth)))),
        memory(bytes, phase) {}

  PixelView View() const { return {memory.data(), width, height, stride}; }

  const int32_t width;
  const int32_t height;
  const size_t stride;
  PixelMemory memory;
  ContextHandle selectedInto = nullptr;
};

// Every live object by its address, so that a handle is checked, kind
// included, before anything behind it is touched.
//
// The registry is the process's one, and export calls on several threads
// make and release objects in it at once (each export's parallel-call test
// crashes without the lock). The lock is taken once an operation on an
// object, never per row, pixel or glyph (its cost is in bench/README.md).
class ObjectRegistry {
 public:
  template <typename Object>
  Object* Add(std::unique_ptr<Object> object) {
    if (object == nullptr) return nullptr;
    std::lock_guard lock(mutex_);
    try {
      live_.emplace(object.get(), object.get());
    } catch (...) {
      return nullptr;  // out of memory: the object goes with `object`
    }
    return object.release();
  }

  // Proof that the caller holds the registry's lock: only With makes one,
  // and the operations that need the lock take it.
  class LockHeld {
    friend class ObjectRegistry;
    LockHeld() = default;
  };

  // Calls `function` with proof of the lock and the live object behind
  // `handle`, or null, under the registry's lock.
  template <typename Object, typename Function>
  auto With(Object* handle, Function&& function) {
    std::lock_guard lock(mutex_);
    const LockHeld held;
    return function(held, Find(held, handle));
  }

  template <typename Object>
  Object* Find(const LockHeld&, Object* handle) const {
    const auto found = live_.find(static_cast<const void*>(handle));
    if (found == live_.end() || found->second->kind != Object::kKind) return nullptr;
    return static_cast<Object*>(found->second);
  }
  void Remove(const LockHeld&, GraphicsObject* object) {
    live_.erase(static_cast<const void*>(object));
    delete object;
  }

  // Whether any live object satisfies `predicate`.
  template <typename Predicate>
  bool Any(const LockHeld&, Predicate&& predicate) const {
    for (const auto& [address, object] : live_) {
      if (predicate(*object)) return true;
    }
    return false;
  }

  size_t Count() {
    std::lock_guard lock(mutex_);
    return live_.size();
  }

 private:
  std::mutex mutex_;
  std::unordered_map<const void*, GraphicsObject*> live_;
};

// The one registry of the process.
ObjectRegistry& Registry();
using LockHeld = ObjectRegistry::LockHeld;

class FontFace;

struct GraphicsFont final : GraphicsObject {
  static constexpr Kind kKind = Kind::Font;
  explicit GraphicsFont(std::unique_ptr<FontFace> fontFace);
  ~GraphicsFont() override;
  std::unique_ptr<FontFace> face;
};

}  // namespace halvorn::gfx
