// Files: the few plain operations the libraries need, with the descriptor
// closed on every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <optional>
#include <span>

namespace halvorn {

class File {
 public:
  // Files by UTF-16 path, as the exports receive them; nullopt when the file
  // cannot be opened.
  static std::optional<File> OpenForReading(std::u16string_view path) noexcept;
  // Creates the file, or empties it when it exists.
  static std::optional<File> CreateForWriting(std::u16string_view path) noexcept;
#if !defined(_WIN32)
  // A file by its native (byte string) name.
  static std::optional<File> OpenNativeForReading(const char* path) noexcept;
#endif

  File(File&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
  File& operator=(File&&) = delete;
  File(const File&) = delete;
  ~File();

  // One read of at most buffer.size() bytes; returns how many arrived, 0 at
  // the end of the file or on a read error.
  size_t ReadSome(std::span<uint8_t> buffer) noexcept;
  // Reads up to buffer.size() bytes at `offset`, without moving the file
  // position; returns how many arrived (fewer only at the end of the file or
  // on a read error).
  size_t ReadAt(uint64_t offset, std::span<uint8_t> buffer) noexcept;
  // A folder opens for reading here, though its reads fail.
  bool IsFolder() const noexcept;
  // The file's size in bytes; nullopt when it cannot be told.
  std::optional<uint64_t> Size() const noexcept;
  // Writes all of `bytes`; false when the file took fewer.
  bool Write(std::span<const uint8_t> bytes) noexcept;

 private:
  explicit File(int descriptor) : descriptor_(descriptor) {}
  int descriptor_;
};

}  // namespace halvorn
