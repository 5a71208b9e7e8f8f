#include "bitmapcore/software/font_file.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/file_io.h"
#include "common/unicode.h"

namespace halvorn::gfx {
namespace {

// Font files are small (hundreds of KiB); anything far larger is not one.
constexpr uint64_t kMaxFontFileSize = uint64_t{64} << 20;

// Faces drawn to another face's metrics (the same advance, ascent and
// descent), which set text in the same cells as the face itself.
struct MetricCompatible {
  const char* face;
  const char* compatible;
};
constexpr MetricCompatible kMetricCompatible[] = {{"Courier New", "Liberation Mono"}, {"Courier New", "Cousine"}};

struct SortedFontsDeleter {
  void operator()(FcFontSet* fonts) const { FcFontSetDestroy(fonts); }
};
using SortedFonts = std::unique_ptr<FcFontSet, SortedFontsDeleter>;

// Any failure, a short read included, gives an empty vector, which Match turns into null.
std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  auto file = File::OpenNativeForReading(path.c_str());
  const auto size = file ? file->Size() : std::nullopt;
  if (!size || *size == 0 || *size > kMaxFontFileSize) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(*size));
  if (file->ReadAt(0, bytes) != bytes.size()) return {};
  return bytes;
}

bool SameFamily(const FcChar8* family, const char* name) {
  return FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>(name)) == 0;
}

// `family` and the faces drawn to its metrics.
std::vector<const char*> FamiliesAlike(const std::string& family) {
  std::vector<const char*> alike{family.c_str()};
  for (const MetricCompatible& pair : kMetricCompatible) {
    if (SameFamily(reinterpret_cast<const FcChar8*>(family.c_str()), pair.face)) alike.push_back(pair.compatible);
  }
  return alike;
}

// Whether one of the font's family names (a font may give its family a name
// in each of several languages) is among `families`.
bool HasFamily(FcPattern* font, const std::vector<const char*>& families) {
  FcChar8* family = nullptr;
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
    for (const char* name : families) {
      if (SameFamily(family, name)) return true;
    }
  }
  return false;
}

// Every glyph of the face has one advance, and it has outlines to draw at any
// size. A variable font's own entry is passed over: its named instances,
// bold among them, come as entries of their own.
bool IsMonospacedOutlineFace(FcPattern* font) {
  int spacing = FC_PROPORTIONAL;
  FcBool scalable = FcFalse;
  FcBool variable = FcFalse;
  FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
  FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
  FcPatternGetBool(font, FC_VARIABLE, 0, &variable);
  return spacing == FC_MONO && scalable == FcTrue && variable == FcFalse;
}

// The installed fonts, best first for `family` at the weight as fontconfig
// ranks them. Each is the font's own pattern: a match would also hold what
// was asked for, and a proportional face matched to a request for monospace
// reads as monospaced.
SortedFonts Ranked(const char* family, bool bold, bool monospace) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return nullptr;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  if (monospace) FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  SortedFonts fonts(FcFontSort(nullptr, pattern, FcFalse, nullptr, &result));
  FcPatternDestroy(pattern);
  return fonts;
}

// The first of the ranked fonts that is a monospaced outline face `accepts`
// and whose file can be read.
template <typename Accepts>
std::shared_ptr<const FontFile> FirstUsable(const SortedFonts& fonts, bool bold, const Accepts& accepts) {
  if (fonts == nullptr) return nullptr;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcPattern* font = fonts->fonts[i];
    FcChar8* path = nullptr;
    if (!IsMonospacedOutlineFace(font) || !accepts(font) ||
        FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch) {
      continue;
    }
    int index = 0;
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    auto found = std::make_shared<FontFile>();
    found->path = reinterpret_cast<const char*>(path);
    found->faceIndex = index;
    found->embolden = bold && weight < FC_WEIGHT_DEMIBOLD;
    found->bytes = ReadWholeFile(found->path);
    if (!found->bytes.empty()) return found;
  }
  return nullptr;
}

// The face itself or one drawn to its metrics; else any other monospaced face.
std::shared_ptr<const FontFile> Choose(const std::string& family, bool bold) {
  const std::vector<const char*> alike = FamiliesAlike(family);
  const auto ofFamiliesAlike = [&](FcPattern* font) { return HasFamily(font, alike); };
  if (auto file = FirstUsable(Ranked(family.c_str(), bold, false), bold, ofFamiliesAlike)) return file;
  return FirstUsable(Ranked("monospace", bold, true), bold, [](FcPattern*) { return true; });
}

}  // namespace

std::shared_ptr<const FontFile> FindFontFile(std::u16string_view face, int32_t weight) {
  static std::mutex mutex;
  static std::map<std::pair<std::u16string, bool>, std::shared_ptr<const FontFile>> found;
  const bool bold = weight >= kBoldWeight;
  std::lock_guard lock(mutex);
  const auto key = std::make_pair(std::u16string(face), bold);
  if (const auto known = found.find(key); known != found.end()) return known->second;
  std::string family(face.size() * kMaxUtf8BytesPerUnit, '\0');
  family.resize(EncodeUtf8(face, family));
  if (FcInit() == FcFalse) return nullptr;
  auto file = Choose(family, bold);
  found.emplace(key, file);
  return file;
}

}  // namespace halvorn::gfx
