// What the Windows file code shares: handles as the file classes keep them,
// opening an existing file, and telling a disk file's identity.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_io.h"
#include "common/windows_path.h"

namespace halvorn::windows {

// One read or write of the system takes at most this many bytes.
inline constexpr DWORD kMaxTransfer = DWORD{1} << 30;

inline HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
inline intptr_t FromHandle(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

inline HANDLE OpenExisting(const std::wstring& name, DWORD access, DWORD share) {
  return CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, kOpenFlags, nullptr);
}

// The system's facts of a disk file that is not a folder; nullopt for any
// other handle.
inline std::optional<BY_HANDLE_FILE_INFORMATION> DiskFileInformation(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  return information;
}

inline FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return FileIdentity{information.dwVolumeSerialNumber,
                      (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

inline std::optional<FileIdentity> DiskFileIdentity(HANDLE handle) {
  const std::optional<BY_HANDLE_FILE_INFORMATION> information = DiskFileInformation(handle);
  if (!information) return std::nullopt;
  return IdentityOf(*information);
}

}  // namespace halvorn::windows
