// Files: the few plain operations the libraries need, with the descriptor
// closed on every path. Every path is untrusted, so no open ever blocks: an
// input is read only when it is a regular file (on Windows, a disk file), and
// an output is written only over a regular file, whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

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

  File(File&& other) noexcept : handle_(other.handle_), identity_(other.identity_) { other.handle_ = kNoFileHandle; }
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
  const FileIdentity& Identity() const noexcept { return identity_; }

 private:
  File(intptr_t handle, FileIdentity identity) : handle_(handle), identity_(identity) {}
  intptr_t handle_;
  FileIdentity identity_;
};

// A file that is written whole or not at all. Create makes the file, or
// empties an existing regular file; when a write or the close fails, or the
// writer is dropped before Commit, the file is emptied and removed again, so
// that no partial file stands at the path. Only the file this writer opened
// is removed: never another one that took its name meanwhile.
class OutputFile {
 public:
  // Nothing is opened or touched, and the result is nullopt, when the path
  // names an existing file that is not a regular one (a folder, a FIFO, a
  // device, or a link to one), when it names the file `spared` (the same file
  // by any name), or when the system refuses the name.
  static std::optional<OutputFile> Create(std::u16string_view path, const File* spared = nullptr) noexcept;

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  ~OutputFile();

  // Writes all of `bytes`; false when the file took fewer, and from then on
  // the file is doomed: Commit removes it.
  bool Write(std::span<const uint8_t> bytes) noexcept;
  // Closes the file. True when every write and the close succeeded; otherwise
  // the file is removed and the result is false.
  bool Commit() noexcept;

 private:
#if defined(_WIN32)
  using NativePath = std::wstring;
#else
  using NativePath = std::string;
#endif

  OutputFile(intptr_t handle, FileIdentity identity, NativePath name) noexcept
      : handle_(handle), identity_(identity), name_(std::move(name)) {}
  // The platform's part: closes a handle, true when all went well; empties
  // the file of a handle.
  static bool Close(intptr_t handle) noexcept;
  static void Empty(intptr_t handle) noexcept;
  // Whether `identity` is that of the file `spared` (none when null).
  static bool IsSpared(const FileIdentity& identity, const File* spared) noexcept;
  // Empties, closes and removes the file.
  void Discard() noexcept;
  // Removes the file at name_ when it is still the file this writer opened.
  void RemoveIfStillOurs() const noexcept;

  intptr_t handle_;
  FileIdentity identity_;
  NativePath name_;  // the name to remove it by
  bool failed_ = false;
};

}  // namespace halvorn
