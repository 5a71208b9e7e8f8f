// Pending outputs on Windows. A file the CLI holds open cannot be renamed
// over, so the export writes a scratch file in the temporary folder by name:
// one the CLI made and closed, so that the name is its own. Once the export
// is done the CLI opens it to be deleted when closed, and copies it, when
// complete, to standard output or through an output file of its own in place
// of OUT.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "common/windows_handles.h"
#include "common/windows_path.h"
#include "tools/export_calls.h"
#include "tools/file_checks.h"
#include "tools/messages.h"
#include "tools/pending_output.h"
#include "tools/standard_streams.h"
#include "tools/windows_system.h"

namespace halvorn::cli {
namespace {

constexpr const char* kNotRegular = "not a regular file";
constexpr size_t kCopyChunkBytes = 64 * 1024;

// Why OUT cannot be replaced, from what is at its name now, or else from the
// system's `error` (0 when it told none).
std::string WhyNotReplaceable(const std::string& out, DWORD error) {
  const std::optional<std::wstring> name = SystemName(out);
  if (!name) return kNotRegular;  // a device or a pipe
  const DWORD attributes = GetFileAttributesW(name->c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kNotRegular;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return std::strerror(EACCES);
  }
  return std::strerror(error != 0 ? ErrnoOf(error) : EACCES);
}

// Whether OUT can be replaced, told by a replacement made and dropped.
bool CheckReplaceable(const std::string& out) {
  SetLastError(0);
  if (OutputFile::Create(Utf16(out), 0)) return true;
  ReportCannot("write", out, WhyNotReplaceable(out, GetLastError()));
  return false;
}

bool HasRoomFor(const std::wstring& folder, uint64_t size) {
  ULARGE_INTEGER available{};
  return !GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr) || available.QuadPart >= size;
}

// The folder of OUT's replacement, where its room is counted.
std::wstring FolderOf(const std::string& out) {
  const std::wstring name = SystemName(out).value_or(L"");
  return name.substr(0, name.find_last_of(L'\\') + 1);
}

// Copies the file open as `descriptor`, from its start, into `file`.
bool CopyInto(int descriptor, OutputFile& file) {
  uint8_t buffer[kCopyChunkBytes];
  for (uint64_t offset = 0;;) {
    const ssize_t got = ReadAt(descriptor, buffer, sizeof buffer, offset);
    if (got <= 0) return got == 0;
    if (!file.Write(std::span(buffer, static_cast<size_t>(got)))) return false;
    offset += static_cast<uint64_t>(got);
  }
}

}  // namespace

bool PendingOutput::Create() {
  if (!ToStandardOutput() && !(CheckNameable("write", out_) && CheckReplaceable(out_))) return false;
  std::optional<ScratchFile> made;
  {
    SignalsHeld held;
    made = CreateScratchFile("out", 0);
    if (made) {
      CloseHandle(made->handle);
      if (!removal_.Watch(made->path)) {
        DeleteFileW(made->name.c_str());
        made.reset();
      }
    }
    if (made) scratch_ = made->name;
  }
  if (!made) {
    ReportCannot("write", Name(), errno);
    return false;
  }
  path_ = std::move(made->path);
  return true;
}

// From here on the scratch file goes with its descriptor, however the run
// ends.
int PendingOutput::OpenWritten() {
  const HANDLE handle = CreateFileW(scratch_.c_str(), GENERIC_READ | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_DELETE_ON_CLOSE | kOpenFlags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  {
    SignalsHeld held;
    removal_.Forget();
    scratch_.clear();
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
  if (descriptor < 0) CloseHandle(handle);
  return descriptor;
}

std::optional<uint64_t> PendingOutput::WrittenSize(int descriptor) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  LARGE_INTEGER size{};
  if (!windows::DiskFileInformation(handle) || !GetFileSizeEx(handle, &size) || size.QuadPart < 0) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(size.QuadPart);
}

// The export writes nothing when the disk has no room for the whole output.
std::string PendingOutput::WhyEmpty(std::optional<uint64_t> expectedSize, const std::string& unwritten) const {
  if (!HasRoomFor(TemporaryFolder(), expectedSize.value_or(kRoomProbeBytes))) return std::strerror(ENOSPC);
  return unwritten;
}

bool PendingOutput::Deliver(int descriptor) {
  if (ToStandardOutput()) return CopyToStdout(descriptor);
  const uint64_t size = WrittenSize(descriptor).value_or(0);
  std::optional<OutputFile> file = OutputFile::Create(Utf16(out_), size);
  if (file && CopyInto(descriptor, *file) && file->Commit()) return true;
  // The system's error is lost by the time a failed output is discarded.
  ReportCannot("write", out_, HasRoomFor(FolderOf(out_), size) ? WhyNotReplaceable(out_, 0) : std::strerror(ENOSPC));
  return false;
}

// A scratch file that was never opened to be deleted on close is deleted by
// name.
void PendingOutput::Release() {
  SignalsHeld held;
  if (!scratch_.empty()) DeleteFileW(scratch_.c_str());
  removal_.Forget();
  scratch_.clear();
}

}  // namespace halvorn::cli
