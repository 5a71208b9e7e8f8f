#include "common/file_io.h"

#include <climits>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/utf16.h"

namespace halvorn {

std::optional<File> File::OpenNativeForReading(const char* path) noexcept {
  const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  return File(descriptor);
}

std::optional<File> File::OpenForReading(std::u16string_view path) noexcept {
  char name[PATH_MAX];
  if (!NativeFileName(path, name)) return std::nullopt;
  return OpenNativeForReading(name);
}

std::optional<File> File::CreateForWriting(std::u16string_view path) noexcept {
  char name[PATH_MAX];
  if (!NativeFileName(path, name)) return std::nullopt;
  const int descriptor = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) return std::nullopt;
  return File(descriptor);
}

File::~File() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

size_t File::ReadSome(std::span<uint8_t> buffer) noexcept {
  for (;;) {
    const ssize_t got = ::read(descriptor_, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return 0;
  }
}

size_t File::ReadAt(uint64_t offset, std::span<uint8_t> buffer) noexcept {
  size_t total = 0;
  while (total < buffer.size()) {
    const auto position = static_cast<off_t>(offset + total);
    if (position < 0) break;
    const ssize_t got = ::pread(descriptor_, buffer.data() + total, buffer.size() - total, position);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<size_t>(got);
  }
  return total;
}

bool File::IsFolder() const noexcept {
  struct stat status;
  return ::fstat(descriptor_, &status) == 0 && S_ISDIR(status.st_mode);
}

std::optional<uint64_t> File::Size() const noexcept {
  struct stat status;
  if (::fstat(descriptor_, &status) != 0 || status.st_size < 0) return std::nullopt;
  return static_cast<uint64_t>(status.st_size);
}

bool File::Write(std::span<const uint8_t> bytes) noexcept {
  size_t total = 0;
  while (total < bytes.size()) {
    const ssize_t put = ::write(descriptor_, bytes.data() + total, bytes.size() - total);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    total += static_cast<size_t>(put);
  }
  return true;
}

}  // namespace halvorn
