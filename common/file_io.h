// Files read by the libraries, with the descriptor closed on every path.
// Every path is untrusted, so no open ever blocks: an input is read only when
// it is a regular file (on Windows, a disk file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace halvorn {

// What makes a file itself, whatever names lead to it (hard links, symbolic
// links, other spellings): its device and its number on that device.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A POSIX descriptor or a Windows handle, as the file classes keep it; -1 is
// neither.
inline constexpr intptr_t kNoFileHandle = -1;

class File {
 public:
  // A regular file by UTF-16 path, as the exports receive them; nullopt for
  // anything else (a folder, a FIFO, a device) and for a name the system
  // refuses: such a file counts as one that cannot be opened.
  static std::optional<File> OpenForReading(std::u16string_view path) noexcept;
#if !defined(_WIN32)
  // The same, by native (byte string) name.
  static std::optional<File> OpenNativeForReading(const char* path) noexcept;
#endif

  File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoFileHandle; }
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
  // The file's size in bytes; nullopt when it cannot be told.
  std::optional<uint64_t> Size() const noexcept;
  // Whether the file of `identity` may be this one: it is, or the system
  // cannot tell this file's identity, so that a caller that must never write
  // over this file keeps away from every file it cannot tell apart from it.
  // The system is asked at each call rather than at the open: on Windows the
  // identity takes a costly query of the volume, and most readers never
  // need it.
  bool CouldBe(const FileIdentity& identity) const noexcept;

 private:
  explicit File(intptr_t handle) : handle_(handle) {}
  intptr_t handle_;
};

}  // namespace halvorn
