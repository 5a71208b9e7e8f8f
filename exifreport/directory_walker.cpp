// The walk over an Exif block's TIFF directories, and the conversion of the
// tags the summary takes.
#include "exifreport/directory_walker.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <variant>

#include "exifreport/exif_tags.h"
#include "exifreport/number_conversion.h"
#include "exifreport/tag_rule_hash.h"
#include "exifreport/tag_rules.h"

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

// Copies a text value into `field` up to its first NUL, as the report shows
// it, never past the value's own bytes, and terminates it within the field;
// true when the text went on.
bool CopyText(std::span<char> field, std::span<const uint8_t> value) {
  const size_t limit = std::min(field.size() - 1, value.size());
  const void* nul = std::memchr(value.data(), 0, limit);
  const size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - value.data()) : limit;
  std::transform(value.data(), value.data() + length, field.data(), ReportTextChar);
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

// Every entry of every directory looks its tag's rule up; by hash unless
// HALVORN_EXIF_TAG_HASH is 0.
constexpr bool kFindRulesByHash = HALVORN_EXIF_TAG_HASH;

const TagRule* FindRule(uint16_t tag) { return kFindRulesByHash ? FindRuleByHash(tag) : FindRuleInTurn(tag); }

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
    case Conversion::kFloat: s.*std::get<FloatField>(entry.rule.field) = ToFloat(number); break;
    case Conversion::kInt: s.*std::get<IntField>(entry.rule.field) = ToInt32(number); break;
    case Conversion::kText:
      CopyText(std::get<TextField>(entry.rule.field)(s), tiff_.subspan(entry.valueOffset, entry.byteCount));
      break;
    case Conversion::kUserComment: TakeUserComment(entry); break;
    case Conversion::kOrientation:
      s.Orientation = ToInt32(number);
      if (s.Orientation < 1 || s.Orientation > 8) {
        Fail("Undefined rotation value");
        s.Orientation = 0;
      }
      break;
    case Conversion::kUnitFactor: TakeUnitFactor(s.*std::get<FloatField>(entry.rule.field), ToInt32(number)); break;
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
  const std::span<char> comment = std::span<char>(summary_.Comments).first(kUserCommentMaxChars + 1);
  if (head.size() < 5 || std::memcmp(head.data(), "ASCII", 5) != 0) {
    summary_.CommentsCut = CopyText(comment, value);
    return;
  }
  for (size_t start = kTextStartFirst; start < head.size(); ++start) {
    if (head[start] != 0 && head[start] != ' ') {
      summary_.CommentsCut = CopyText(comment, value.subspan(std::min(start, value.size())));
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
