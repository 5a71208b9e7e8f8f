// Files on Windows: the C runtime's descriptors, opened by wide-character
// path in binary mode and not inherited by child processes.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <string>

#include "common/file_io.h"

namespace halvorn {
namespace {

// One call of the runtime's read and write takes at most this many bytes.
constexpr size_t kMaxTransfer = size_t{1} << 30;

int OpenWide(std::u16string_view path, int flags) noexcept {
  try {
    const std::wstring name(path.begin(), path.end());
    return ::_wopen(name.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  } catch (...) {
    return -1;  // no memory for the name
  }
}

}  // namespace

std::optional<File> File::OpenForReading(std::u16string_view path) noexcept {
  const int descriptor = OpenWide(path, _O_RDONLY);
  if (descriptor < 0) return std::nullopt;
  return File(descriptor);
}

std::optional<File> File::CreateForWriting(std::u16string_view path) noexcept {
  const int descriptor = OpenWide(path, _O_WRONLY | _O_CREAT | _O_TRUNC);
  if (descriptor < 0) return std::nullopt;
  return File(descriptor);
}

File::~File() {
  if (descriptor_ >= 0) ::_close(descriptor_);
}

size_t File::ReadSome(std::span<uint8_t> buffer) noexcept {
  const int got = ::_read(descriptor_, buffer.data(), static_cast<unsigned>(std::min(buffer.size(), kMaxTransfer)));
  return got > 0 ? static_cast<size_t>(got) : 0;
}

// The runtime has no positioned read: the position is moved there and back.
size_t File::ReadAt(uint64_t offset, std::span<uint8_t> buffer) noexcept {
  const __int64 position = ::_telli64(descriptor_);
  if (position < 0 || offset > static_cast<uint64_t>(LLONG_MAX)) return 0;
  size_t total = 0;
  if (::_lseeki64(descriptor_, static_cast<__int64>(offset), SEEK_SET) >= 0) {
    while (total < buffer.size()) {
      const size_t got = ReadSome(buffer.subspan(total));
      if (got == 0) break;
      total += got;
    }
  }
  ::_lseeki64(descriptor_, position, SEEK_SET);
  return total;
}

bool File::IsFolder() const noexcept {
  struct _stati64 status;
  return ::_fstati64(descriptor_, &status) == 0 && (status.st_mode & _S_IFDIR) != 0;
}

std::optional<uint64_t> File::Size() const noexcept {
  struct _stati64 status;
  if (::_fstati64(descriptor_, &status) != 0 || status.st_size < 0) return std::nullopt;
  return static_cast<uint64_t>(status.st_size);
}

bool File::Write(std::span<const uint8_t> bytes) noexcept {
  while (!bytes.empty()) {
    const auto chunk = static_cast<unsigned>(std::min(bytes.size(), kMaxTransfer));
    const int put = ::_write(descriptor_, bytes.data(), chunk);
    if (put <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(put));
  }
  return true;
}

}  // namespace halvorn
