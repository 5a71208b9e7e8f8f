/*
 * Finds a font file for a face name and weight through fontconfig and holds its bytes in memory.
 * Each name and boldness is matched and read under one lock, and the outcome is kept until exit,
 * so a FontFile's address can serve as a key in the face pool and glyph cache.
 */
#include "bitmapcore/software/font_file.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>
#include <utility>

#include "common/file_io.h"
#include "common/unicode.h"

namespace halvorn::gfx {
namespace {

// Font files are small (hundreds of KiB); anything far larger is not one.
constexpr uint64_t kMaxFontFileSize = uint64_t{64} << 20;

// Any failure, a short read included, gives an empty vector, which Match turns into null.
std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  auto file = File::OpenNativeForReading(path.c_str());
  const auto size = file ? file->Size() : std::nullopt;
  if (!size || *size == 0 || *size > kMaxFontFileSize) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(*size));
  if (file->ReadAt(0, bytes) != bytes.size()) return {};
  return bytes;
}

std::shared_ptr<const FontFile> Match(const std::string& family, bool bold) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return nullptr;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return nullptr;

  // The string belongs to match, so it is copied before match is destroyed.
  FcChar8* path = nullptr;
  int index = 0;
  int weight = FC_WEIGHT_REGULAR;
  std::shared_ptr<FontFile> found;
  if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    found = std::make_shared<FontFile>();
    found->path = reinterpret_cast<const char*>(path);
    found->faceIndex = index;
    // Bold asked for but only a regular face matched gives true, and FontFace::Load then thickens
    // each glyph; a demibold match is left as it is.
    found->embolden = bold && weight < FC_WEIGHT_DEMIBOLD;
    found->bytes = ReadWholeFile(found->path);
  }
  FcPatternDestroy(match);
  return found != nullptr && !found->bytes.empty() ? found : nullptr;
}

}  // namespace

std::shared_ptr<const FontFile> FindFontFile(std::u16string_view face, int32_t weight) {
  static std::mutex mutex;
  static std::map<std::pair<std::u16string, bool>, std::shared_ptr<const FontFile>> found;
  const bool bold = weight >= kBoldWeight;
  std::lock_guard lock(mutex);
  const auto key = std::make_pair(std::u16string(face), bold);
  if (const auto known = found.find(key); known != found.end()) return known->second;
  // Sized for the longest encoding, then cut to the length written.
  std::string family(face.size() * kMaxUtf8BytesPerUnit, '\0');
  family.resize(EncodeUtf8(face, family));
  if (FcInit() == FcFalse) return nullptr;
  auto file = Match(family, bold);
  // A null result is kept too, so a name that failed is not tried again; a failed FcInit returns
  // before this and is retried.
  found.emplace(key, file);
  return file;
}

}  // namespace halvorn::gfx
