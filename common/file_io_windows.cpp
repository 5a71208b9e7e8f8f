// Files on Windows: the system's own handles, opened by wide-character path
// and not inherited by child processes. Only disk files are read or written:
// a pipe, a console or another device (NUL, COM1, \\.\pipe\...) counts as a
// file that cannot be opened.
#include <windows.h>

#include <algorithm>
#include <string>

#include "common/file_io.h"

namespace halvorn {
namespace {

// One read or write of the system takes at most this many bytes.
constexpr DWORD kMaxTransfer = DWORD{1} << 30;
// What the C runtime's open shares; deleting is shared too, so that a file
// that could not be written can be removed while it is still open.
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kShareAll = kShareReadWrite | FILE_SHARE_DELETE;

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
intptr_t FromHandle(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

std::optional<std::wstring> WideName(std::u16string_view path) noexcept {
  try {
    return std::wstring(path.begin(), path.end());
  } catch (...) {
    return std::nullopt;  // no memory for the name
  }
}

HANDLE OpenExisting(const std::wstring& name, DWORD access, DWORD share) {
  return CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The identity of a disk file that is not a folder; nullopt for any other
// handle.
std::optional<FileIdentity> DiskFileIdentity(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  return FileIdentity{information.dwVolumeSerialNumber,
                      (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

bool Rewind(HANDLE handle) {
  LARGE_INTEGER start{};
  return SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) != FALSE;
}

}  // namespace

std::optional<File> File::OpenForReading(std::u16string_view path) noexcept {
  const std::optional<std::wstring> name = WideName(path);
  if (!name) return std::nullopt;
  const HANDLE handle = OpenExisting(*name, GENERIC_READ, kShareReadWrite);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileIdentity> identity = DiskFileIdentity(handle);
  if (!identity) {
    CloseHandle(handle);
    return std::nullopt;
  }
  return File(FromHandle(handle), *identity);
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

std::optional<uint64_t> File::Size() const noexcept {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(AsHandle(handle_), &size) || size.QuadPart < 0) return std::nullopt;
  return static_cast<uint64_t>(size.QuadPart);
}

std::optional<OutputFile> OutputFile::Create(std::u16string_view path, const File* spared) noexcept {
  std::optional<std::wstring> name = WideName(path);
  if (!name) return std::nullopt;
  // An existing file is looked at through a handle that may do nothing with
  // it, so that nothing but a disk file is ever opened for writing, and the
  // spared file is not opened for writing at all.
  const HANDLE look = OpenExisting(*name, 0, kShareAll);
  std::optional<FileIdentity> existing;
  if (look != INVALID_HANDLE_VALUE) {
    existing = DiskFileIdentity(look);
    CloseHandle(look);
    if (!existing || IsSpared(*existing, spared)) return std::nullopt;
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return std::nullopt;  // a folder, a missing folder, a name the system refuses
  }
  // Not truncated by the open: the file the name leads to now is checked
  // again before it is emptied, since the name may have changed meanwhile.
  const HANDLE handle =
      CreateFileW(name->c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileIdentity> opened = DiskFileIdentity(handle);
  const bool usable = opened && !IsSpared(*opened, spared) && (!existing || *opened == *existing) &&
                      Rewind(handle) && SetEndOfFile(handle);
  if (!usable) {
    CloseHandle(handle);
    return std::nullopt;
  }
  return OutputFile(FromHandle(handle), *opened, std::move(*name));
}

bool OutputFile::Write(std::span<const uint8_t> bytes) noexcept {
  while (!failed_ && !bytes.empty()) {
    DWORD put = 0;
    const auto size = static_cast<DWORD>(std::min<size_t>(bytes.size(), kMaxTransfer));
    if (WriteFile(AsHandle(handle_), bytes.data(), size, &put, nullptr) && put > 0) {
      bytes = bytes.subspan(put);
    } else {
      failed_ = true;
    }
  }
  return !failed_;
}

bool OutputFile::Close(intptr_t handle) noexcept { return CloseHandle(AsHandle(handle)) != FALSE; }

void OutputFile::Empty(intptr_t handle) noexcept {
  if (Rewind(AsHandle(handle))) SetEndOfFile(AsHandle(handle));
}

// Through a handle of its own with the right to delete, which takes effect
// once every handle of the file is closed.
void OutputFile::RemoveIfStillOurs() const noexcept {
  const HANDLE handle = OpenExisting(name_, DELETE, kShareAll);
  if (handle == INVALID_HANDLE_VALUE) return;
  if (DiskFileIdentity(handle) == identity_) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
  }
  CloseHandle(handle);
}

}  // namespace halvorn
