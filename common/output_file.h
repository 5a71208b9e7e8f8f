// An output that replaces the file at its name whole, or leaves that file as
// it was. The new content goes into a new file beside the one it replaces
// (in the folder of the file a symbolic link leads to, so that the link
// stays a link), and only once all of it is there does one rename put it in
// place. On every failure the new file goes and the old one stays.
//
// Where the system allows it the new file has no name while it is written
// (Linux O_TMPFILE; on Windows a file the system deletes if the process ends
// first), so that a killed process leaves nothing; on Linux it is linked in
// under one fixed hidden name beside NAME, ".NAME.new", just before the
// rename, and the next call for that output takes that name back when a kill
// left it there. Elsewhere a named temporary beside NAME is removed on every
// failure.
//
// The replacement keeps the old file's permission bits, and its owner where
// the process may set it. A file the caller may not write is not replaced.
// When the folder takes no new file but the old file is writable, or the file
// has no name (a descriptor's /proc path), the file is written in place: the
// one case without the guarantee. Nothing is flushed to the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "common/file_io.h"

namespace halvorn {

class OutputFile {
 public:
  // Outputs from this size on have their space reserved before a byte is
  // written; a smaller one is taken by one write, which fails as soon.
  static constexpr uint64_t kMinReservedBytes = 64 * 1024;

#if defined(_WIN32)
  using NativePath = std::wstring;
#else
  using NativePath = std::string;
#endif

  // Prepares the replacement of the file at `path`, which will hold exactly
  // `size` bytes: Commit fails unless that many were written. Nothing is
  // made or touched, and the result is nullopt, when the path names an
  // existing file that is not a regular one (a folder, a FIFO, a device, or
  // a link to one), the file `input` (by any name), or a file the caller may
  // not write; when the system refuses the name; when `size` passes the
  // process's file-size limit; or when the file system has no room for it.
  static std::optional<OutputFile> Create(std::u16string_view path, uint64_t size,
                                          const File* input = nullptr) noexcept;
#if !defined(_WIN32)
  // The same by native name; with no `size`, the file takes whatever is
  // written (an output that another writer fills through ProcessPath).
  static std::optional<OutputFile> CreateNative(const char* path, std::optional<uint64_t> size,
                                                const File* input = nullptr) noexcept;
  // The descriptor of the pending file, open for reading and writing.
  int Descriptor() const noexcept { return static_cast<int>(handle_); }
  // A name by which this process reaches the pending file until Commit:
  // "/proc/self/fd/N" for a file without a name, else its own name.
  std::string ProcessPath() const;
  // The pending file's own name, while it has one that the process should
  // remove if it ends before Commit: a named temporary; empty otherwise.
  const NativePath& TemporaryName() const noexcept { return temporary_; }
#endif

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  ~OutputFile();

  // Writes all of `bytes`; false when the file took fewer, and from then on
  // the file is doomed: Commit discards it.
  bool Write(std::span<const uint8_t> bytes) noexcept;
  // The same for `pieces` in turn, given to the system at once where it
  // takes several blocks in one call: a small file costs one call, not one
  // a piece.
  bool WritePieces(std::initializer_list<std::span<const uint8_t>> pieces) noexcept;
  // Puts the new file in place of the old one. True when every write went
  // well, the file holds its whole size and it is in place; otherwise the
  // new file is discarded, the old one stays, and the result is false.
  bool Commit() noexcept;

 private:
  // How the new file reaches its name.
  enum class Way {
    kUnnamed,    // made without a name, linked in under the hidden name, renamed
    kTemporary,  // made under a temporary name beside the target, renamed
    kInPlace,    // the target itself, emptied and rewritten
  };

  OutputFile(intptr_t handle, Way way, NativePath target, NativePath temporary,
             std::optional<uint64_t> size) noexcept;

  // The platform's part.
  bool PutInPlace() noexcept;
  void Discard() noexcept;

  intptr_t handle_;
  Way way_;
  NativePath target_;     // the name the file takes: NAME, or the file a link leads to
  NativePath temporary_;  // the temporary's name (kTemporary)
  std::optional<uint64_t> size_;
  uint64_t written_ = 0;
  bool failed_ = false;
};

}  // namespace halvorn
