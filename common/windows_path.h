// Paths as the Windows system is handed them. Only a file on a drive
// (X:\...) or on a share (\\server\share\...) is ever opened: a name in the
// device namespace (\\.\pipe\x, \\?\GLOBALROOT\..., a reserved name such as
// COM1 or NUL) reaches its pipe server or device at the open itself, before
// the handle could be told apart from a file's. A full path longer than the
// system's classic limit opens only in the \\?\ form, which is used for it.
//
// The classification of full paths is plain string work, compiled
// everywhere so that its tests run on every build; asking the system for a
// full path exists on Windows only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace halvorn {

// The longest full path, in UTF-16 units, that opens without the \\?\ form:
// the system's classic limit of 260 less the terminating NUL.
inline constexpr size_t kMaxClassicPathUnits = 259;

// Whether `path`, full or not, lies in the device namespace: \\.\..., //./...,
// \??\..., or a \\?\ path that names no drive (\\?\X:\...) and no share
// (\\?\UNC\server\share...).
bool InDeviceNamespace(std::u16string_view path) noexcept;

// The name to open a full path by, as the system's full-path function gives
// it: the path itself, or its \\?\ form when it is longer than
// kMaxClassicPathUnits. Nullopt when it names anything but a file on a drive
// or a share: the device namespace, a share of pipes or mailslots, a reserved
// device name as its last component (in any spelling: "nul.txt", "COM1 "),
// or a path that is not full.
std::optional<std::u16string> OpenableFullPath(std::u16string_view fullPath);

#if defined(_WIN32)
// What every file is opened with: should a name reach a pipe nonetheless, its
// server may learn who the caller is but never act as the caller.
inline constexpr DWORD kOpenFlags = FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

// The name to hand to CreateFileW for `path`, relative or full, as a caller
// gave it; nullopt when it must not be opened: empty, holding a NUL, outside
// the files of drives and shares (see OpenableFullPath), or a path the
// system cannot make full.
std::optional<std::wstring> SystemPath(std::u16string_view path) noexcept;
#endif

}  // namespace halvorn
