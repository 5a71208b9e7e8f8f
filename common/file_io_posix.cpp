#include "common/file_io.h"

#include <cerrno>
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
  return File(descriptor);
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

bool File::CouldBe(const FileIdentity& identity) const noexcept {
  struct stat status;
  return ::fstat(static_cast<int>(handle_), &status) != 0 || IdentityOf(status) == identity;
}

std::optional<uint64_t> File::Size() const noexcept {
  struct stat status;
  if (::fstat(static_cast<int>(handle_), &status) != 0 || status.st_size < 0) return std::nullopt;
  return static_cast<uint64_t>(status.st_size);
}

}  // namespace halvorn
