// The walk over an Exif block's TIFF directories, and the conversion of the
// tags the summary takes.
#include "exifreport/directory_walker.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "exifreport/exif_tags.h"
#include "exifreport/number_conversion.h"

namespace halvorn::exif {
namespace {

// Bytes of one component, by TIFF format code (0 is not a TIFF type; it takes none).
constexpr uint32_t kBytesPerFormat[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
static_assert(std::size(kBytesPerFormat) == kMaxFormatCode + 1);

constexpr size_t kEntrySize = 12;
// Links can form cycles or arbitrarily deep chains: a directory is walked at
// most once per block, and one this deep follows no further link.
constexpr int kMaxDirectoryLevels = 32;
// Directories that do not overlap hold at most this many entries in one block.
// A block that makes the walk read more has directories that start inside one
// another and go over the same bytes again; without this bound such a block
// costs time quadratic in its length.
constexpr size_t kMaxEntriesPerBlock = kMaxBlockLength / kEntrySize;
constexpr int32_t kLowIsoFactor = 200;
constexpr int32_t kLowIsoLimit = 50;

// Copies a text value up to its first NUL, at most maxChars bytes and never
// past the value's own bytes, as the report shows them, and terminates it;
// true when the text went on.
bool CopyText(char* field, size_t maxChars, std::span<const uint8_t> value) {
  const size_t limit = std::min(maxChars, value.size());
  const void* nul = std::memchr(value.data(), 0, limit);
  const size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - value.data()) : limit;
  std::transform(value.data(), value.data() + length, field, ReportTextChar);
  field[length] = '\0';
  return length < value.size() && value[length] != 0;
}

// Inches per unit of a TIFF resolution unit code; 1 (no absolute unit) counts
// as an inch. Other codes leave the field as it was.
void TakeUnitFactor(float& field, int32_t unit) {
  switch (unit) {
    case 1:
    case 2: field = 1.0f; break;
    case 3: field = static_cast<float>(1.0 / 2.54); break;
    case 4: field = static_cast<float>(1.0 / 25.4); break;
    case 5: field = static_cast<float>(1.0 / 25400.0); break;
    default: break;
  }
}

// APEX values: exposure time 1 / 2^v, f-number 2^(v / 2). A NaN comes out
// as it goes in, sign included, as the double arithmetic leaves it; said
// outright, since a compiler that knows exp is never negative may otherwise
// drop the sign.
float ShutterSpeedToExposureTime(double v) {
  return ToFloat(std::isnan(v) ? v : 1.0 / std::exp(v * std::log(2.0)));
}
float ApertureToFNumber(double v) { return ToFloat(std::isnan(v) ? v : std::exp(v * std::log(2.0) * 0.5)); }

// What the summary takes from each tag, and how.
enum class Conversion : uint8_t {
  kFloat,            // stored as it converts
  kInt,              // stored as it converts
  kText,             // text(n)
  kUserComment,
  kOrientation,      // 1 to 8, else 0 and a message
  kUnitFactor,       // inches per resolution unit
  kIso,              // below 50: times 200
  kFlash,            // 1 when any of the three lowest bits is set
  kShutterSpeed,     // APEX, only while ExposureTime is 0
  kAperture,         // APEX, only while ApertureFNumber is 0
  kDimension,        // the larger one is kept
  kThumbnailOffset,  // this directory's candidates
  kThumbnailLength,
  kLink,             // the directory a link tag leads to is walked
};

// The summary fields the rules fill, by kind. A rule names its field by its
// place here, so that a rule takes four bytes and the whole table a few cache
// lines: every entry of every directory looks a rule up.
constexpr float ExifSummary::*kFloatFields[] = {
    &ExifSummary::Xresolution,    &ExifSummary::Yresolution,    &ExifSummary::ResolutionUnit,
    &ExifSummary::ExposureTime,   &ExifSummary::ApertureFNumber, &ExifSummary::Brightness,
    &ExifSummary::ExposureBias,   &ExifSummary::Distance,       &ExifSummary::FocalLength,
    &ExifSummary::FocalplaneXRes, &ExifSummary::FocalplaneYRes, &ExifSummary::FocalplaneUnits,
};
constexpr int32_t ExifSummary::*kIntFields[] = {
    &ExifSummary::ExposureProgram, &ExifSummary::CompressionLevel, &ExifSummary::MeteringMode,
    &ExifSummary::Whitebalance,
};

struct TextField {
  char* (*field)(ExifSummary&);
  size_t maxChars;
};

template <auto Field>
constexpr TextField TextFieldOf() {
  using Array = std::remove_reference_t<decltype(std::declval<ExifSummary&>().*Field)>;
  return {[](ExifSummary& s) -> char* { return s.*Field; }, std::extent_v<Array> - 1};
}

// The text fields, in the order of their names below.
constexpr TextField kTextFields[] = {
    TextFieldOf<&ExifSummary::CameraMake>(),
    TextFieldOf<&ExifSummary::CameraModel>(),
    TextFieldOf<&ExifSummary::Version>(),
    TextFieldOf<&ExifSummary::DateTime>(),
};
enum class TextFieldName : uint8_t { kCameraMake, kCameraModel, kVersion, kDateTime };
static_assert(std::size(kTextFields) == static_cast<size_t>(TextFieldName::kDateTime) + 1, "one field for each name");

template <typename Field, size_t kCount>
constexpr uint8_t IndexOf(const Field (&fields)[kCount], Field field) {
  for (size_t i = 0; i < kCount; ++i) {
    if (fields[i] == field) return static_cast<uint8_t>(i);
  }
  throw "the field is not in its table";  // a compile-time error where it is constant-evaluated
}

struct TagRule {
  uint16_t tag;
  Conversion conversion;
  uint8_t field;  // in kFloatFields, kIntFields or kTextFields, by the conversion
};

constexpr TagRule SpecialRule(uint16_t tag, Conversion conversion) { return {tag, conversion, 0}; }
constexpr TagRule FloatRule(uint16_t tag, float ExifSummary::*field, Conversion conversion = Conversion::kFloat) {
  return {tag, conversion, IndexOf(kFloatFields, field)};
}
constexpr TagRule IntRule(uint16_t tag, int32_t ExifSummary::*field) {
  return {tag, Conversion::kInt, IndexOf(kIntFields, field)};
}
constexpr TagRule TextRule(uint16_t tag, TextFieldName field) {
  return {tag, Conversion::kText, static_cast<uint8_t>(field)};
}

constexpr TagRule kTagRules[] = {
    TextRule(kMake, TextFieldName::kCameraMake),
    TextRule(kModel, TextFieldName::kCameraModel),
    SpecialRule(kOrientation, Conversion::kOrientation),
    FloatRule(kXResolution, &ExifSummary::Xresolution),
    FloatRule(kYResolution, &ExifSummary::Yresolution),
    FloatRule(kResolutionUnit, &ExifSummary::ResolutionUnit, Conversion::kUnitFactor),
    SpecialRule(kThumbnailOffset, Conversion::kThumbnailOffset),
    SpecialRule(kThumbnailLength, Conversion::kThumbnailLength),
    FloatRule(kExposureTime, &ExifSummary::ExposureTime),
    FloatRule(kFNumber, &ExifSummary::ApertureFNumber),
    IntRule(kExposureProgram, &ExifSummary::ExposureProgram),
    SpecialRule(kIsoSpeedRatings, Conversion::kIso),
    TextRule(kExifVersion, TextFieldName::kVersion),
    TextRule(kDateTimeOriginal, TextFieldName::kDateTime),
    IntRule(kCompressedBitsPerPixel, &ExifSummary::CompressionLevel),
    SpecialRule(kShutterSpeedValue, Conversion::kShutterSpeed),
    SpecialRule(kApertureValue, Conversion::kAperture),
    FloatRule(kBrightnessValue, &ExifSummary::Brightness),
    FloatRule(kExposureBiasValue, &ExifSummary::ExposureBias),
    SpecialRule(kMaxApertureValue, Conversion::kAperture),
    FloatRule(kSubjectDistance, &ExifSummary::Distance),
    IntRule(kMeteringMode, &ExifSummary::MeteringMode),
    IntRule(kLightSource, &ExifSummary::Whitebalance),
    SpecialRule(kFlash, Conversion::kFlash),
    FloatRule(kFocalLength, &ExifSummary::FocalLength),
    SpecialRule(kUserComment, Conversion::kUserComment),
    SpecialRule(kPixelXDimension, Conversion::kDimension),
    SpecialRule(kPixelYDimension, Conversion::kDimension),
    FloatRule(kFocalPlaneXResolution, &ExifSummary::FocalplaneXRes),
    FloatRule(kFocalPlaneYResolution, &ExifSummary::FocalplaneYRes),
    FloatRule(kFocalPlaneResolutionUnit, &ExifSummary::FocalplaneUnits, Conversion::kUnitFactor),
    SpecialRule(kExifDirectory, Conversion::kLink),
    SpecialRule(kInteroperabilityDirectory, Conversion::kLink),
};

// The rule of a tag is found with one table lookup: a multiplier, found at
// compile time, spreads the table's tags over distinct slots. Every entry of
// every directory is looked up, and a chain of comparisons would cost a
// mispredicted branch or several per entry; a found rule is then the entry's
// only dispatch.
constexpr size_t kSlotBits = 8;
constexpr size_t SlotOf(uint16_t tag, uint32_t multiplier) { return (tag * multiplier) >> (32 - kSlotBits); }

constexpr uint32_t FindMultiplier() {
  for (uint32_t multiplier = 0x9E3779B1u;; multiplier += 2) {
    bool taken[size_t{1} << kSlotBits] = {};
    bool distinct = true;
    for (const TagRule& rule : kTagRules) {
      const size_t slot = SlotOf(rule.tag, multiplier);
      distinct = distinct && !taken[slot];
      taken[slot] = true;
    }
    if (distinct) return multiplier;
  }
}
constexpr uint32_t kMultiplier = FindMultiplier();

// Slot -> the rule's index in kTagRules plus one; 0 for an empty slot.
constexpr auto kRuleSlots = [] {
  std::array<uint8_t, size_t{1} << kSlotBits> slots{};
  for (size_t i = 0; i < std::size(kTagRules); ++i) {
    slots[SlotOf(kTagRules[i].tag, kMultiplier)] = static_cast<uint8_t>(i + 1);
  }
  return slots;
}();

const TagRule* FindRule(uint16_t tag) {
  const uint8_t index = kRuleSlots[SlotOf(tag, kMultiplier)];
  return index != 0 && kTagRules[index - 1].tag == tag ? &kTagRules[index - 1] : nullptr;
}

}  // namespace

template <ByteOrder kOrder>
struct DirectoryWalker<kOrder>::Entry {
  const TagRule& rule;  // of the entry's tag
  uint16_t format;
  uint32_t valueOffset;  // within the TIFF block
  uint32_t byteCount;    // the value's own bytes, all within the block
};

template <ByteOrder kOrder>
struct DirectoryWalker<kOrder>::Directory {
  int level;
  uint32_t thumbnailOffset = 0;  // this directory's candidates
  uint32_t thumbnailLength = 0;
};

bool VisitedDirectories::Visit(uint32_t offset) {
  if (std::find(listed_, listed_ + count_, offset) != listed_ + count_) return false;
  if (count_ < kListed) {
    listed_[count_++] = offset;
    return true;
  }
  if (offsets_ == nullptr) offsets_.reset(new (std::nothrow) std::bitset<kMaxBlockLength>);
  if (offsets_ == nullptr || offset >= offsets_->size() || offsets_->test(offset)) return false;
  offsets_->set(offset);
  return true;
}

template <ByteOrder kOrder>
DirectoryWalker<kOrder>::DirectoryWalker(std::span<uint8_t> tiff, ExifSummary& summary, int32_t& largestDimension)
    : tiff_(tiff), summary_(summary), largestDimension_(largestDimension), entriesLeft_(kMaxEntriesPerBlock) {}

template <ByteOrder kOrder>
bool DirectoryWalker<kOrder>::Fail(const char* text) {
  failureText_ = text;
  return false;
}

template <ByteOrder kOrder>
bool DirectoryWalker<kOrder>::Walk(uint32_t offset) {
  visited_.Visit(offset);
  return WalkDirectory(offset, 1);
}

template <ByteOrder kOrder>
bool DirectoryWalker<kOrder>::Follow(uint32_t link, int level) {
  if (link > tiff_.size()) return false;
  if (level < kMaxDirectoryLevels && visited_.Visit(link)) WalkDirectory(link, level + 1);
  return true;
}

template <ByteOrder kOrder>
bool DirectoryWalker<kOrder>::WalkDirectory(uint32_t offset, int level) {
  // The count's two bytes, then the entries, must lie inside the block.
  if (offset > tiff_.size() || tiff_.size() - offset < 2) return Fail("Illegally sized directory");
  const uint32_t count = Load16At(offset);
  const size_t first = size_t{offset} + 2;
  if (uint64_t{count} * kEntrySize > tiff_.size() - first || count > entriesLeft_) {
    return Fail("Illegally sized directory");
  }
  entriesLeft_ -= count;

  Directory directory{level};
  for (size_t entryOffset = first; entryOffset < first + size_t{count} * kEntrySize; entryOffset += kEntrySize) {
    const uint16_t format = Load16At(entryOffset + 2);
    if (format > kMaxFormatCode) return Fail("Illegal format code in EXIF dir");
    const uint64_t byteCount = uint64_t{Load32At(entryOffset + 4)} * kBytesPerFormat[format];
    uint64_t valueOffset = entryOffset + 8;
    if (byteCount > 4) {
      valueOffset = Load32At(entryOffset + 8);
      if (valueOffset + byteCount > tiff_.size()) return Fail("Illegal pointer offset value in EXIF.");
    }
    // Most entries are of tags the summary does not take; they cost no call.
    const TagRule* rule = FindRule(Load16At(entryOffset));
    if (rule == nullptr) continue;
    const Entry entry{*rule, format, static_cast<uint32_t>(valueOffset), static_cast<uint32_t>(byteCount)};
    if (!TakeEntry(entry, directory)) return Fail("Illegal subdirectory link");
  }

  // The next-directory link is optional at the very end of the block.
  const size_t linkOffset = first + size_t{count} * kEntrySize;
  const uint32_t next = tiff_.size() - linkOffset >= 4 ? Load32At(linkOffset) : 0;
  if (next != 0 && !Follow(next, level)) return Fail("Illegal subdirectory link");

  if (directory.thumbnailOffset != 0 && directory.thumbnailLength != 0 &&
      uint64_t{directory.thumbnailOffset} + directory.thumbnailLength <= tiff_.size()) {
    summary_.ThumbnailStart = tiff_.data() + directory.thumbnailOffset;
    summary_.ThumbnailLength = directory.thumbnailLength;
  }
  return true;
}

template <ByteOrder kOrder>
bool DirectoryWalker<kOrder>::TakeEntry(const Entry& entry, Directory& directory) {
  ExifSummary& s = summary_;
  const double number = ValueAsNumber(entry);
  switch (entry.rule.conversion) {
    case Conversion::kFloat: s.*kFloatFields[entry.rule.field] = ToFloat(number); break;
    case Conversion::kInt: s.*kIntFields[entry.rule.field] = ToInt32(number); break;
    case Conversion::kText: {
      const TextField& text = kTextFields[entry.rule.field];
      CopyText(text.field(s), text.maxChars, tiff_.subspan(entry.valueOffset, entry.byteCount));
      break;
    }
    case Conversion::kUserComment: TakeUserComment(entry); break;
    case Conversion::kOrientation:
      s.Orientation = ToInt32(number);
      if (s.Orientation < 1 || s.Orientation > 8) {
        Fail("Undefined rotation value");
        s.Orientation = 0;
      }
      break;
    case Conversion::kUnitFactor: TakeUnitFactor(s.*kFloatFields[entry.rule.field], ToInt32(number)); break;
    case Conversion::kIso: {
      // Values below 50 are taken as multiples of ISO 200, as some cameras store them.
      const int32_t iso = ToInt32(number);
      s.ISOequivalent = iso < kLowIsoLimit ? SaturatingMultiply(iso, kLowIsoFactor) : iso;
      break;
    }
    case Conversion::kFlash: s.FlashUsed = (ToInt32(number) & 7) != 0 ? 1 : 0; break;
    case Conversion::kShutterSpeed:
      if (s.ExposureTime == 0.0f) s.ExposureTime = ShutterSpeedToExposureTime(number);
      break;
    case Conversion::kAperture:
      if (s.ApertureFNumber == 0.0f) s.ApertureFNumber = ApertureToFNumber(number);
      break;
    case Conversion::kDimension: largestDimension_ = std::max(largestDimension_, ToInt32(number)); break;
    case Conversion::kThumbnailOffset: directory.thumbnailOffset = ToUint32(number); break;
    case Conversion::kThumbnailLength: directory.thumbnailLength = ToUint32(number); break;
    case Conversion::kLink:
      // The link is the value's first four bytes, whatever the format says.
      return tiff_.size() - entry.valueOffset >= 4 && Follow(Load32At(entry.valueOffset), directory.level);
  }
  return true;
}

template <ByteOrder kOrder>
void DirectoryWalker<kOrder>::TakeUserComment(const Entry& entry) {
  const std::span<uint8_t> value = tiff_.subspan(entry.valueOffset, entry.byteCount);
  // Trailing spaces are cut in place.
  for (size_t end = value.size(); end > 0 && value[end - 1] == ' '; --end) value[end - 1] = 0;

  // An "ASCII" character-code prefix is followed by padding; the text starts at
  // the first of its bytes 5 to 9 that is neither NUL nor a space. The test and
  // the scan look only at bytes inside the block.
  constexpr size_t kTextStartFirst = 5;
  constexpr size_t kTextStartLast = 9;
  const std::span<const uint8_t> head = std::span<const uint8_t>(tiff_).subspan(entry.valueOffset).first(
      std::min<size_t>(kTextStartLast + 1, tiff_.size() - entry.valueOffset));
  if (head.size() < 5 || std::memcmp(head.data(), "ASCII", 5) != 0) {
    summary_.CommentsCut = CopyText(summary_.Comments, kUserCommentMaxChars, value);
    return;
  }
  for (size_t start = kTextStartFirst; start < head.size(); ++start) {
    if (head[start] != 0 && head[start] != ' ') {
      summary_.CommentsCut =
          CopyText(summary_.Comments, kUserCommentMaxChars, value.subspan(std::min(start, value.size())));
      return;
    }
  }
}

template <ByteOrder kOrder>
double DirectoryWalker<kOrder>::ValueAsNumber(const Entry& entry) const {
  // Only the first component counts; one that does not lie wholly inside the
  // block reads as 0.
  constexpr ByteOrder order = kOrder;
  const std::span<const uint8_t> value = std::span<const uint8_t>(tiff_).subspan(entry.valueOffset);
  const size_t size = entry.format <= kMaxFormatCode ? kBytesPerFormat[entry.format] : 0;
  if (size == 0 || value.size() < size) return 0.0;
  const auto word = [&value](size_t at) { return Load32(value.subspan(at).first<4>(), order); };
  switch (entry.format) {
    case kByte: return value[0];
    case kSignedByte: return static_cast<int8_t>(value[0]);
    case kShort: return Load16(value.first<2>(), order);
    case kSignedShort: return static_cast<int16_t>(Load16(value.first<2>(), order));
    case kLong: return word(0);
    case kSignedLong: return static_cast<int32_t>(word(0));
    case kRational:
    case kSignedRational: {
      const auto numerator = static_cast<int32_t>(word(0));
      const auto denominator = static_cast<int32_t>(word(4));
      return denominator == 0 ? 0.0 : static_cast<double>(numerator) / static_cast<double>(denominator);
    }
    case kFloat: return std::bit_cast<float>(word(0));
    case kDouble: {
      const uint64_t first = word(0), second = word(4);
      return std::bit_cast<double>(order == ByteOrder::BigEndian ? first << 32 | second : second << 32 | first);
    }
    default: return 0.0;  // ASCII and UNDEFINED values are not numbers
  }
}

template class DirectoryWalker<ByteOrder::LittleEndian>;
template class DirectoryWalker<ByteOrder::BigEndian>;

}  // namespace halvorn::exif
