// One font object's face, its glyphs' metrics and bitmaps, and the process's
// face pool and shared glyph cache behind them.
//
// FreeType's own cache subsystem (FTC_Manager, FTC_CMapCache, FTC_SBitCache)
// was tried in place of the face pool, the shared glyph cache and the direct
// table, and kept out for its cost (bench/README.md): its bitmaps hold one
// coverage byte a pixel, expanded to the three kept channels on every draw;
// every lookup takes the one lock its manager needs across threads; and
// bitmaps wider or taller than 255 pixels need its image cache besides.
#include "bitmapcore/software/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace halvorn::gfx {
namespace {

// The process's one FreeType library, and the faces font objects gave back,
// for the next font object of the same file: loading the library's modules and
// opening a face cost more than the rest of making a font. FreeType lets one
// thread at a time open or close a face of a shared library; a face taken is
// used by its one font object only.
class FacePool {
 public:
  static FacePool& Shared() {
    static FacePool pool;
    return pool;
  }
  // At exit or unload, before the font files its faces read, which were found
  // first: closing the library closes every face still open.
  ~FacePool() {
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  FacePool(const FacePool&) = delete;
  FacePool& operator=(const FacePool&) = delete;

  // An idle face of `file`, or a new one; null when it cannot be opened.
  FT_Face Take(const FontFile& file) {
    std::lock_guard lock(mutex_);
    for (Idle& idle : idle_) {
      if (idle.file != &file) continue;
      FT_Face face = idle.face;
      idle = idle_.back();
      idle_.pop_back();
      return face;
    }
    if (library_ == nullptr && FT_Init_FreeType(&library_) != 0) return nullptr;
    FT_Face face = nullptr;
    const auto bytes = static_cast<FT_Long>(file.bytes.size());
    return FT_New_Memory_Face(library_, file.bytes.data(), bytes, file.faceIndex, &face) == 0 ? face : nullptr;
  }

  void Give(const FontFile& file, FT_Face face) {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdle) {
      idle_.push_back({&file, face});  // within the capacity reserved
    } else {
      FT_Done_Face(face);
    }
  }

 private:
  // As many as the threads drawing at once would take again.
  static constexpr size_t kMaxIdle = 8;
  struct Idle {
    const FontFile* file;  // font files outlive the pool
    FT_Face face;
  };
  FacePool() { idle_.reserve(kMaxIdle); }

  std::mutex mutex_;
  FT_Library library_ = nullptr;
  std::vector<Idle> idle_;
};

}  // namespace

// A face of the pool's, taken for the life of a font object; null when none
// could be opened.
struct FontFace::PooledFace {
  explicit PooledFace(const FontFile& fontFile) : file(fontFile), face(FacePool::Shared().Take(fontFile)) {}
  ~PooledFace() {
    if (face != nullptr) FacePool::Shared().Give(file, face);
  }
  PooledFace(const PooledFace&) = delete;
  PooledFace& operator=(const PooledFace&) = delete;

  const FontFile& file;
  const FT_Face face;
};

namespace {

// FreeType scales and hints a face up to this em. Its pixel sizes are 16-bit
// and its outline coordinates 26.6 fixed point in a long, which has 32 bits on
// some targets, so a larger face is set to one pixel per font unit and its
// outlines are scaled here; at such sizes hinting moves nothing that shows.
constexpr double kMaxHintedEmPixels = 4096.0;

struct VerticalMetrics {
  double ascent;   // font units above the baseline
  double descent;  // font units below it, positive
};

// The Windows ascent and descent of the OS/2 table, which define the cell;
// the horizontal header's when a face has no OS/2 table.
VerticalMetrics CellMetrics(FT_Face face) {
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
    return {static_cast<double>(os2->usWinAscent), static_cast<double>(os2->usWinDescent)};
  }
  return {static_cast<double>(face->ascender), static_cast<double>(-face->descender)};
}

int64_t RoundPixels(double value) { return std::llround(value); }
int64_t FloorPixels(double value) { return static_cast<int64_t>(std::floor(value)); }
int64_t CeilPixels(double value) { return static_cast<int64_t>(std::ceil(value)); }

}  // namespace

std::unique_ptr<FontFace> FontFace::Create(int32_t height, int32_t weight, std::u16string_view faceName) {
  auto file = FindFontFile(faceName, weight);
  if (file == nullptr) return nullptr;
  std::unique_ptr<FontFace> font(new FontFace);
  font->file_ = std::move(file);
  font->face_ = std::make_unique<PooledFace>(*font->file_);
  const FT_Face face = font->face_->face;
  if (face == nullptr || face->units_per_EM == 0) return nullptr;

  const VerticalMetrics metrics = CellMetrics(face);
  const double unitsPerEm = face->units_per_EM;
  const double cellUnits = metrics.ascent + metrics.descent;
  if (cellUnits <= 0) return nullptr;
  double emPixels;
  if (height > 0) {
    emPixels = height * unitsPerEm / cellUnits;
  } else if (height < 0) {
    emPixels = -static_cast<double>(height);
  } else {
    emPixels = kDefaultCellHeight * unitsPerEm / cellUnits;
  }
  font->cellHeight_ = height > 0 ? height : RoundPixels(cellUnits * emPixels / unitsPerEm);
  font->ascent_ = RoundPixels(metrics.ascent * emPixels / unitsPerEm);
  font->charSize_ = std::max<int64_t>(std::llround(emPixels * 64.0), 1);
  font->hinted_ = emPixels <= kMaxHintedEmPixels;
  FT_F26Dot6 charSize = static_cast<FT_F26Dot6>(font->charSize_);
  if (!font->hinted_) {
    charSize = static_cast<FT_F26Dot6>(face->units_per_EM) * 64;
    font->outlineScale_ = emPixels / (unitsPerEm * 64.0);
  }
  if (FT_Set_Char_Size(face, 0, charSize, 72, 72) != 0) return nullptr;
  return font;
}

FontFace::~FontFace() = default;

namespace {

// Rendered glyphs of every font object in the process, by font file, size and
// glyph index; bounded in bytes, and only small glyphs are kept, so text of
// any size costs at most kMaxBytes.
class GlyphCache {
 public:
  struct Key {
    const FontFile* file;
    int64_t charSize;
    uint32_t glyphIndex;
    bool operator==(const Key&) const = default;
  };

  std::shared_ptr<const GlyphBitmap> Find(const Key& key) {
    std::lock_guard lock(mutex_);
    const auto found = glyphs_.find(key);
    return found == glyphs_.end() ? nullptr : found->second;
  }

  // Whether a glyph bitmap of `bytes` would be kept now.
  bool Keeps(size_t bytes) {
    std::lock_guard lock(mutex_);
    return HasRoomFor(bytes);
  }

  void Keep(const Key& key, const std::shared_ptr<const GlyphBitmap>& glyph) {
    const size_t bytes = glyph->keep.size();
    std::lock_guard lock(mutex_);
    if (!HasRoomFor(bytes)) return;
    try {
      if (glyphs_.emplace(key, glyph).second) bytes_ += bytes;
    } catch (...) {
      // Out of memory: the glyph is simply not shared.
    }
  }

 private:
  bool HasRoomFor(size_t bytes) const { return bytes <= kMaxGlyphBytes && bytes <= kMaxBytes - bytes_; }

  static constexpr size_t kMaxBytes = size_t{16} << 20;
  static constexpr size_t kMaxGlyphBytes = size_t{64} << 10;
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return std::hash<const void*>()(key.file) ^ (std::hash<int64_t>()(key.charSize) * 31) ^
             (std::hash<uint32_t>()(key.glyphIndex) * 131);
    }
  };
  std::mutex mutex_;
  std::unordered_map<Key, std::shared_ptr<const GlyphBitmap>, KeyHash> glyphs_;
  size_t bytes_ = 0;
};

GlyphCache& SharedGlyphs() {
  static GlyphCache cache;
  return cache;
}

PixelBox BoxOf(const GlyphBitmap& bitmap) {
  return {bitmap.left, -static_cast<int64_t>(bitmap.top), int64_t{bitmap.left} + bitmap.width,
          int64_t{bitmap.rows} - bitmap.top};
}

int64_t Area(const PixelBox& box) { return box.Empty() ? 0 : (box.right - box.left) * (box.bottom - box.top); }

// FT_Outline_Decompose's walk, collecting the pieces into room reserved
// beforehand: it calls back from C, where nothing may throw.
struct OutlineWalk {
  double scale;
  std::vector<OutlinePiece>& pieces;
  OutlinePoint last{0, 0};

  OutlinePoint Pixels(const FT_Vector* point) const {
    return {static_cast<double>(point->x) * scale, -static_cast<double>(point->y) * scale};
  }
  int Add(std::initializer_list<const FT_Vector*> points) {
    if (pieces.size() == pieces.capacity()) return 1;  // more pieces than the outline has points: stop
    OutlinePiece piece{static_cast<int>(points.size()) + 1, {last}};
    int at = 1;
    for (const FT_Vector* point : points) piece.point[at++] = Pixels(point);
    last = piece.point[piece.points - 1];
    pieces.push_back(piece);
    return 0;
  }
};

OutlineWalk& Walk(void* user) { return *static_cast<OutlineWalk*>(user); }

const FT_Outline_Funcs kOutlineWalk = {
    [](const FT_Vector* to, void* user) {
      Walk(user).last = Walk(user).Pixels(to);
      return 0;
    },
    [](const FT_Vector* to, void* user) { return Walk(user).Add({to}); },
    [](const FT_Vector* control, const FT_Vector* to, void* user) { return Walk(user).Add({control, to}); },
    [](const FT_Vector* first, const FT_Vector* second, const FT_Vector* to, void* user) {
      return Walk(user).Add({first, second, to});
    },
    0,
    0,
};

}  // namespace

Glyph& FontFace::GlyphFor(char32_t codePoint) {
  const bool direct = codePoint < kDirectCodePoints;
  if (direct && direct_[codePoint] != nullptr) return *direct_[codePoint];
  // Index 0, for a code point the face lacks, is its missing-glyph shape.
  const FT_UInt index = FT_Get_Char_Index(face_->face, codePoint);
  auto found = glyphs_.find(index);
  if (found == glyphs_.end()) {
    const auto shared = hinted_ ? SharedGlyphs().Find({file_.get(), charSize_, index}) : nullptr;
    found = glyphs_.emplace(index, shared ? Glyph{index, shared->advance, BoxOf(*shared), true, shared}
                                          : Measure(index))
                .first;
    // Some glyphs are measured but never drawn: a space, or one beyond the
    // clip. One whose bitmap the cache would keep is rendered and shared at
    // once, so that the next font objects need not load it again.
    Glyph& measured = found->second;
    const auto bytes = static_cast<size_t>(Area(measured.ink)) * 3;
    if (measured.bitmap == nullptr && measured.whole && SharedGlyphs().Keeps(bytes)) BitmapOf(measured);
  }
  if (direct) direct_[codePoint] = &found->second;
  return found->second;
}

const GlyphBitmap& FontFace::BitmapOf(Glyph& glyph) {
  if (glyph.bitmap == nullptr) {
    glyph.bitmap = SharedBitmap(glyph.index);
    glyph.ink = BoxOf(*glyph.bitmap);
  }
  return *glyph.bitmap;
}

std::vector<OutlinePiece> FontFace::OutlineOf(const Glyph& glyph) {
  std::vector<OutlinePiece> pieces;
  if (!Load(glyph.index)) return pieces;
  FT_Outline& outline = face_->face->glyph->outline;
  if (face_->face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return pieces;
  // Each piece ends at a point of its own, and each contour is closed by one more.
  pieces.reserve(static_cast<size_t>(std::max<int>(outline.n_points, 0)) +
                 static_cast<size_t>(std::max<int>(outline.n_contours, 0)));
  OutlineWalk walk{outlineScale_, pieces};
  FT_Outline_Decompose(&outline, &kOutlineWalk, &walk);
  return pieces;
}

bool FontFace::Load(uint32_t glyphIndex) {
  FT_Face face = face_->face;
  const FT_Int32 flags = hinted_ ? FT_LOAD_DEFAULT : FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
  if (FT_Load_Glyph(face, glyphIndex, flags) != 0) return false;
  if (file_->embolden) FT_GlyphSlot_Embolden(face->glyph);
  return true;
}

Glyph FontFace::Measure(uint32_t glyphIndex) {
  Glyph glyph{glyphIndex, 0, {0, 0, 0, 0}, true, nullptr};
  if (!Load(glyphIndex)) return glyph;
  const FT_GlyphSlot slot = face_->face->glyph;
  glyph.advance = std::llround(static_cast<double>(slot->advance.x) * outlineScale_);
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) {
    glyph.ink = {slot->bitmap_left, -static_cast<int64_t>(slot->bitmap_top),
                 int64_t{slot->bitmap_left} + slot->bitmap.width,
                 static_cast<int64_t>(slot->bitmap.rows) - slot->bitmap_top};
  } else if (slot->outline.n_points > 0) {
    // A curve lies within its control points' box. The pixel of margin takes
    // in the rounding FreeType gives a rendered bitmap's box.
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    const double scale = outlineScale_;
    glyph.ink = {FloorPixels(static_cast<double>(box.xMin) * scale) - 1,
                 FloorPixels(-static_cast<double>(box.yMax) * scale) - 1,
                 CeilPixels(static_cast<double>(box.xMax) * scale) + 1,
                 CeilPixels(-static_cast<double>(box.yMin) * scale) + 1};
  }
  glyph.whole = hinted_ && Area(glyph.ink) <= kMaxWholeGlyphPixels;
  return glyph;
}

std::shared_ptr<const GlyphBitmap> FontFace::SharedBitmap(uint32_t glyphIndex) {
  const GlyphCache::Key key{file_.get(), charSize_, glyphIndex};
  if (auto shared = SharedGlyphs().Find(key)) return shared;
  auto rendered = Render(glyphIndex);
  SharedGlyphs().Keep(key, rendered);
  return rendered;
}

std::shared_ptr<const GlyphBitmap> FontFace::Render(uint32_t glyphIndex) {
  auto made = std::make_shared<GlyphBitmap>(GlyphBitmap{0, 0, 0, 0, 0, {}});
  GlyphBitmap& glyph = *made;
  if (!Load(glyphIndex)) return made;
  FT_GlyphSlot slot = face_->face->glyph;
  glyph.advance = static_cast<int32_t>(std::llround(static_cast<double>(slot->advance.x) * outlineScale_));
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return made;
  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.buffer == nullptr) return made;
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  glyph.width = static_cast<int32_t>(bitmap.width);
  glyph.rows = static_cast<int32_t>(bitmap.rows);
  glyph.keep.resize(static_cast<size_t>(bitmap.width) * bitmap.rows * 3);
  // The pitch is negative for a bitmap that flows upwards; row 0 is always
  // the top row at buffer + (pitch < 0 ? (rows - 1) * -pitch : 0).
  const size_t pitch = static_cast<size_t>(std::abs(bitmap.pitch));
  auto keep = glyph.keep.begin();
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const unsigned sourceRow = bitmap.pitch >= 0 ? row : bitmap.rows - 1 - row;
    const uint8_t* coverage = bitmap.buffer + sourceRow * pitch;
    for (unsigned column = 0; column < bitmap.width; ++column) keep = std::fill_n(keep, 3, 255 - coverage[column]);
  }
  return made;
}

}  // namespace halvorn::gfx
