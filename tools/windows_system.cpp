// The Windows pieces the CLI's Windows files share.
#include "tools/windows_system.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "common/unicode.h"
#include "common/windows_handles.h"
#include "common/windows_path.h"
#include "tools/export_calls.h"
#include "tools/file_checks.h"

namespace halvorn::cli {

std::optional<std::wstring> SystemName(const std::string& path) { return SystemPath(Utf16(path)); }

std::string Utf8Name(std::wstring_view name) {
  return Utf8(AsUtf16(name));
}

// Callers put the result in errno or pass it to strerror, so an error without a case of its own
// still needs a value: EIO.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    // A file that another program holds open without sharing reads as a permission error.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    default: return EIO;
  }
}

HANDLE OpenForReading(const std::string& path, int& error) {
  const std::optional<std::wstring> name = SystemName(path);
  if (!name) {
    // An empty path is reported as missing; a name refused for another reason gives 0, which
    // OpenStream turns into its "not a regular file" message.
    error = path.empty() ? ENOENT : 0;
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = windows::OpenExisting(*name, GENERIC_READ, kShareAll);
  if (handle != INVALID_HANDLE_VALUE) return handle;
  // A folder opens only as a folder: its open for reading is denied.
  const DWORD systemError = GetLastError();
  // The system error is saved first, since the folder check may make calls that replace it. Access
  // denied on a folder gives 0, on a file EACCES.
  error = systemError == ERROR_ACCESS_DENIED && IsFolder(path) ? 0 : ErrnoOf(systemError);
  return INVALID_HANDLE_VALUE;
}

std::vector<std::string> StartWindowsRun(int argc, wchar_t** argv) {
  // This governs only libraries loaded at run time after the call, so it comes before the rest of
  // the set-up.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // Descriptors 0, 1 and 2 are switched before anything is read or written, since text mode would
  // alter JPEG bytes passing through them.
  for (int descriptor = 0; descriptor <= 2; ++descriptor) _setmode(descriptor, _O_BINARY);
  std::vector<std::string> args;
  // Starts at 1 to leave out the program's name; an argument with an unpaired surrogate arrives
  // with U+FFFD in its place and no longer names the same file.
  for (int i = 1; i < argc; ++i) args.push_back(Utf8Name(argv[i]));
  return args;
}

}  // namespace halvorn::cli
