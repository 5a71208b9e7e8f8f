// The walk over the TIFF directories of one Exif block: each directory's
// entries, the values the summary takes from them, and the links to further
// directories. Internal to the reader, which starts one walk per block.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "common/byte_reader.h"
#include "exifreport/exif_summary.h"

namespace halvorn::exif {

// A section length is 16-bit, so no TIFF block offset reaches this.
inline constexpr size_t kMaxBlockLength = 65536;

// The directory offsets a walk has visited. A well-formed block has a handful
// of directories, so a short list serves; a walk past it takes a bitmap of
// every offset.
class VisitedDirectories {
 public:
  // Marks `offset` visited; false when it was already, or cannot be recorded.
  bool Visit(uint32_t offset);

 private:
  static constexpr size_t kListed = 16;
  uint32_t listed_[kListed];
  size_t count_ = 0;
  std::unique_ptr<std::bitset<kMaxBlockLength>> offsets_;
};

// The byte order is the walk's own constant: a block has one, and every
// number of every entry is read in it.
template <ByteOrder kOrder>
class DirectoryWalker {
 public:
  // A walk over `tiff`, the TIFF block whose first byte is the origin of all
  // its offsets; it fills `summary` and raises `largestDimension`. Trimming a
  // user comment writes into the block.
  DirectoryWalker(std::span<uint8_t> tiff, ExifSummary& summary, int32_t& largestDimension);
  DirectoryWalker(const DirectoryWalker&) = delete;
  DirectoryWalker& operator=(const DirectoryWalker&) = delete;

  // Walks the directory at `offset` and those it links to; false when an
  // error stopped the walk of that first directory. An error in a linked
  // directory ends only that one's walk.
  bool Walk(uint32_t offset);

  // The text of the latest error met, fatal or not; null when there was none.
  const char* FailureText() const { return failureText_; }

 private:
  struct Entry;
  struct Directory;

  bool WalkDirectory(uint32_t offset, int level);
  // Takes what the summary wants of one entry; false when the entry ends the
  // walk of its directory.
  bool TakeEntry(const Entry& entry, Directory& directory);
  // Walks the directory a link leads to; false when the link points outside
  // the block.
  bool Follow(uint32_t link, int level);
  void TakeUserComment(const Entry& entry);
  double ValueAsNumber(const Entry& entry) const;
  uint16_t Load16At(size_t offset) const { return Load16(tiff_.subspan(offset).template first<2>(), kOrder); }
  uint32_t Load32At(size_t offset) const { return Load32(tiff_.subspan(offset).template first<4>(), kOrder); }
  bool Fail(const char* text);

  std::span<uint8_t> tiff_;
  ExifSummary& summary_;
  int32_t& largestDimension_;
  VisitedDirectories visited_;
  size_t entriesLeft_;
  const char* failureText_ = nullptr;
};

extern template class DirectoryWalker<ByteOrder::LittleEndian>;
extern template class DirectoryWalker<ByteOrder::BigEndian>;

}  // namespace halvorn::exif
