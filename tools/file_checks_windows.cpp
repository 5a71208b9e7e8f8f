// The CLI's checks of files on Windows, by the system names of their paths.
#include <windows.h>

#include <optional>
#include <utility>

#include "common/file_io.h"
#include "common/unicode.h"
#include "common/windows_handles.h"
#include "tools/file_checks.h"
#include "tools/windows_system.h"

namespace halvorn::cli {
namespace {

// What makes the file at `path` itself; nullopt when it is not a disk file.
std::optional<FileIdentity> IdentityAt(const std::string& path) {
  const std::optional<std::wstring> name = SystemName(path);
  if (!name) return std::nullopt;
  // A handle that may do nothing with the file, which opens whatever it is.
  const HANDLE handle = windows::OpenExisting(*name, 0, kShareAll);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileIdentity> identity = windows::DiskFileIdentity(handle);
  CloseHandle(handle);
  return identity;
}

}  // namespace

std::optional<std::string> ReadHead(const std::string& path, size_t count, ReadFailure& failure) {
  if (!IsValidUtf8(path)) {
    failure = kNotNameable;
    return std::nullopt;
  }
  int error = 0;
  const HANDLE handle = OpenForReading(path, error);
  if (handle == INVALID_HANDLE_VALUE) {
    failure = error == 0 ? kNotRegular : FailureOf(error);
    return std::nullopt;
  }
  std::string head(count, '\0');
  DWORD got = 0;
  std::optional<ReadFailure> refusal;
  if (!windows::DiskFileInformation(handle)) {
    refusal = kNotRegular;
  } else if (count > 0 && !ReadFile(handle, head.data(), static_cast<DWORD>(count), &got, nullptr)) {
    refusal = FailureOf(ErrnoOf(GetLastError()));
  }
  CloseHandle(handle);
  if (refusal) {
    failure = std::move(*refusal);
    return std::nullopt;
  }
  head.resize(got);
  return head;
}

bool IsFolder(const std::string& path) {
  const std::optional<std::wstring> name = path != "-" ? SystemName(path) : std::nullopt;
  if (!name) return false;
  const DWORD attributes = GetFileAttributesW(name->c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  const std::optional<FileIdentity> first = IdentityAt(a);
  return first && first == IdentityAt(b);
}

}  // namespace halvorn::cli
