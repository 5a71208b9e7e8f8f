#include "common/file_io.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/unicode.h"
#include "common/utf16.h"

namespace halvorn {
namespace {

FileIdentity IdentityOf(const struct stat& status) {
  return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

std::optional<std::string> NativeName(std::u16string_view path) noexcept {
  try {
    return NativeFileName(path);
  } catch (...) {
    return std::nullopt;  // no memory for the name
  }
}

// The name that removes the file a path leads to: unlinking a symbolic link
// would remove the link and leave the file, so a link is followed to the end.
// The name stays as it is when it cannot be resolved; the removal then finds
// another file there and leaves it.
std::string RemovalName(const std::string& name) {
  struct stat status;
  if (::lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return name;
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(name.c_str(), nullptr), &std::free);
  return resolved != nullptr ? std::string(resolved.get()) : name;
}

}  // namespace

std::optional<File> File::OpenNativeForReading(const char* path) noexcept {
  // Opening a FIFO without a writer, or some devices, would wait; without a
  // wait such a file just fails the regular-file test. A terminal opened here
  // never becomes the process's controlling one.
  const int descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return std::nullopt;
  struct stat status;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return std::nullopt;
  }
  return File(descriptor, IdentityOf(status));
}

std::optional<File> File::OpenForReading(std::u16string_view path) noexcept {
  // Most names fit a small buffer on the stack, and need no heap block.
  constexpr size_t kStackNameBytes = 1024;
  if (path.size() < kStackNameBytes / kMaxUtf8BytesPerUnit) {
    char name[kStackNameBytes];
    const std::optional<size_t> length = WriteNativeFileName(path, name);
    if (!length) return std::nullopt;
    name[*length] = '\0';
    return OpenNativeForReading(name);
  }
  const std::optional<std::string> name = NativeName(path);
  if (!name) return std::nullopt;
  return OpenNativeForReading(name->c_str());
}

File::~File() {
  if (handle_ != kNoFileHandle) ::close(static_cast<int>(handle_));
}

size_t File::ReadSome(std::span<uint8_t> buffer) noexcept {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return 0;
  }
}

size_t File::ReadAt(uint64_t offset, std::span<uint8_t> buffer) noexcept {
  size_t total = 0;
  while (total < buffer.size()) {
    const auto position = static_cast<off_t>(offset + total);
    if (position < 0) break;
    const ssize_t got =
        ::pread(static_cast<int>(handle_), buffer.data() + total, buffer.size() - total, position);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<size_t>(got);
  }
  return total;
}

std::optional<uint64_t> File::Size() const noexcept {
  struct stat status;
  if (::fstat(static_cast<int>(handle_), &status) != 0 || status.st_size < 0) return std::nullopt;
  return static_cast<uint64_t>(status.st_size);
}

std::optional<OutputFile> OutputFile::Create(std::u16string_view path, const File* spared) noexcept {
  try {
    std::optional<std::string> name = NativeName(path);
    if (!name) return std::nullopt;
    // An existing file is looked at before it is opened, so that nothing but
    // a regular file is ever opened for writing (opening a device can act on
    // it), and the spared file is not even opened.
    struct stat existing;
    const bool exists = ::stat(name->c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) return std::nullopt;
    if (exists && (!S_ISREG(existing.st_mode) || IsSpared(IdentityOf(existing), spared))) return std::nullopt;
    // Not truncated by the open: the file the name leads to now is checked
    // again before it is emptied, since the name may have changed meanwhile.
    const int descriptor = ::open(name->c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor < 0) return std::nullopt;
    // An empty file is not truncated: on ext4, truncating a file makes its
    // close start writing it back, which doubles the cost of writing it.
    struct stat opened;
    const bool usable = ::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) &&
                        !IsSpared(IdentityOf(opened), spared) &&
                        (!exists || IdentityOf(opened) == IdentityOf(existing)) &&
                        (opened.st_size == 0 || ::ftruncate(descriptor, 0) == 0);
    if (!usable) {
      ::close(descriptor);
      return std::nullopt;
    }
    OutputFile file(descriptor, IdentityOf(opened), std::move(*name));
    file.name_ = RemovalName(file.name_);
    return file;
  } catch (...) {
    return std::nullopt;  // no memory for a name; a file already opened is discarded
  }
}

bool OutputFile::Write(std::span<const uint8_t> bytes) noexcept {
  while (!failed_ && !bytes.empty()) {
    const ssize_t put = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (put > 0) {
      bytes = bytes.subspan(static_cast<size_t>(put));
    } else if (put == 0 || errno != EINTR) {
      failed_ = true;
    }
  }
  return !failed_;
}

bool OutputFile::Close(intptr_t handle) noexcept { return ::close(static_cast<int>(handle)) == 0; }

void OutputFile::Empty(intptr_t handle) noexcept {
  [[maybe_unused]] const int emptied = ::ftruncate(static_cast<int>(handle), 0);  // removed all the same when this fails
}

void OutputFile::RemoveIfStillOurs() const noexcept {
  struct stat status;
  if (::lstat(name_.c_str(), &status) == 0 && IdentityOf(status) == identity_) ::unlink(name_.c_str());
}

}  // namespace halvorn
