// Descriptors and the standard streams on Windows: the C runtime's
// descriptors, in binary mode, over the system's handles; text to a console
// is written as UTF-16.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "common/windows_handles.h"
#include "tools/standard_streams.h"
#include "tools/windows_system.h"

namespace halvorn::cli {
namespace {

// One console write takes at most this many UTF-16 units.
constexpr size_t kConsoleChunkUnits = 16 * 1024;

HANDLE HandleOf(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

bool IsConsole(HANDLE handle, DWORD& mode) { return GetConsoleMode(handle, &mode) != FALSE; }

unsigned ChunkOf(size_t size) { return static_cast<unsigned>(std::min<size_t>(size, INT_MAX)); }

}  // namespace

// The runtime's read of a pipe gives 0 once its writer is gone, and is not
// cut short by anything.
ssize_t ReadWaiting(int descriptor, char* buffer, size_t size) { return _read(descriptor, buffer, ChunkOf(size)); }

bool WriteAll(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    const int put = _write(descriptor, data, ChunkOf(size));
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

ssize_t ReadAt(int descriptor, void* buffer, size_t size, uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const auto chunk = static_cast<DWORD>(std::min<size_t>(size, windows::kMaxTransfer));
  if (ReadFile(HandleOf(descriptor), buffer, chunk, &got, &where)) return static_cast<ssize_t>(got);
  const DWORD error = GetLastError();
  if (error == ERROR_HANDLE_EOF) return 0;
  errno = ErrnoOf(error);
  return -1;
}

void CloseDescriptor(int descriptor) { _close(descriptor); }

int OpenStream(const std::string& name, std::string& reason) {
  constexpr const char* kNotStream = "not a regular file or a FIFO";
  int error = 0;
  const HANDLE handle = OpenForReading(name, error);
  if (handle == INVALID_HANDLE_VALUE) {
    reason = error == 0 ? kNotStream : std::strerror(error);
    return -1;
  }
  // A pipe is reached only through a link, a name that leads to it.
  if (!windows::DiskFileInformation(handle) && GetFileType(handle) != FILE_TYPE_PIPE) {
    CloseHandle(handle);
    reason = kNotStream;
    return -1;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
  if (descriptor < 0) {
    CloseHandle(handle);
    reason = std::strerror(EMFILE);
  }
  return descriptor;
}

bool StandardInputIsOpen() {
  // -2: the runtime found no handle for it at the start.
  const intptr_t handle = _get_osfhandle(kStandardInputDescriptor);
  if (handle != -1 && handle != -2) return true;
  errno = EBADF;
  return false;
}

// The status line is drawn with terminal sequences, which a console shows
// once it is told to.
bool IsTerminal(std::FILE* stream) {
  const HANDLE handle = HandleOf(_fileno(stream));
  DWORD mode = 0;
  return IsConsole(handle, mode) && ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                                     SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING));
}

// A console shows bytes in its own code page: text for it goes as UTF-16,
// after whatever the stream holds already. Bytes that are not UTF-8 show as
// U+FFFD.
bool WriteText(std::FILE* stream, std::string_view text) {
  const HANDLE handle = HandleOf(_fileno(stream));
  DWORD mode = 0;
  if (!IsConsole(handle, mode)) return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  if (text.size() > INT_MAX) return false;
  std::fflush(stream);
  std::wstring wide(text.size(), L'\0');
  const int units = text.empty() ? 0
                                 : MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                       wide.data(), static_cast<int>(wide.size()));
  for (size_t done = 0; done < static_cast<size_t>(units);) {
    DWORD put = 0;
    const auto chunk = static_cast<DWORD>(std::min(static_cast<size_t>(units) - done, kConsoleChunkUnits));
    if (!WriteConsoleW(handle, wide.data() + done, chunk, &put, nullptr) || put == 0) return false;
    done += put;
  }
  return true;
}

}  // namespace halvorn::cli
