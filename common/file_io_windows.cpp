// Files on Windows: the system's own handles, opened by wide-character path
// and not inherited by child processes. Only disk files are read or written:
// a pipe, a console or another device (NUL, COM1, \\.\pipe\...) counts as a
// file that cannot be opened, and its name is refused before any open.
#include <windows.h>

#include <algorithm>
#include <string>

#include "common/file_io.h"
#include "common/windows_handles.h"
#include "common/windows_path.h"

namespace halvorn {

using namespace windows;

namespace {

// What the C runtime's open shares, and deleting: an input may be a scratch
// file that its maker has open to be deleted on close, which only an open
// that shares deleting can open too.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Whether a handle is of a disk file that is not a folder, told without the
// file's identity, whose volume serial number is a costly query.
bool IsDiskFile(HANDLE handle) {
  FILE_STANDARD_INFO standard;
  return GetFileType(handle) == FILE_TYPE_DISK &&
         GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) && !standard.Directory;
}

}  // namespace

std::optional<File> File::OpenForReading(std::u16string_view path) noexcept {
  const std::optional<std::wstring> name = SystemPath(path);
  if (!name) return std::nullopt;
  const HANDLE handle = OpenExisting(*name, GENERIC_READ, kShareAll);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  if (!IsDiskFile(handle)) {
    CloseHandle(handle);
    return std::nullopt;
  }
  return File(FromHandle(handle));
}

File::~File() {
  if (handle_ != kNoFileHandle) CloseHandle(AsHandle(handle_));
}

size_t File::ReadSome(std::span<uint8_t> buffer) noexcept {
  DWORD got = 0;
  const auto size = static_cast<DWORD>(std::min<size_t>(buffer.size(), kMaxTransfer));
  if (!ReadFile(AsHandle(handle_), buffer.data(), size, &got, nullptr)) return 0;
  return got;
}

// A read at an offset moves the position of a handle opened for plain
// reads: it is put back afterwards.
size_t File::ReadAt(uint64_t offset, std::span<uint8_t> buffer) noexcept {
  const HANDLE handle = AsHandle(handle_);
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT)) return 0;
  size_t total = 0;
  while (total < buffer.size()) {
    const uint64_t at = offset + total;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    const auto size = static_cast<DWORD>(std::min<size_t>(buffer.size() - total, kMaxTransfer));
    if (!ReadFile(handle, buffer.data() + total, size, &got, &where) || got == 0) break;
    total += got;
  }
  SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  return total;
}

bool File::CouldBe(const FileIdentity& identity) const noexcept {
  const std::optional<FileIdentity> own = DiskFileIdentity(AsHandle(handle_));
  return !own || *own == identity;
}

std::optional<uint64_t> File::Size() const noexcept {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(AsHandle(handle_), &size) || size.QuadPart < 0) return std::nullopt;
  return static_cast<uint64_t>(size.QuadPart);
}

}  // namespace halvorn
