// Outputs on Windows: a new file beside the target that the system deletes
// if the process ends before it is put in place (a delete disposition on its
// handle, cleared just before the rename), renamed over the target by its
// handle; the target itself where the folder takes no new file.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "common/output_file.h"
#include "common/windows_handles.h"
#include "common/windows_path.h"

namespace halvorn {

using namespace windows;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Tries at a fresh temporary name before giving up.
constexpr int kTemporaryNameTries = 16;

// The name to open a name made from another one by, as SystemPath gives it.
std::optional<std::wstring> SystemName(const std::wstring& name) {
  return SystemPath({reinterpret_cast<const char16_t*>(name.data()), name.size()});
}

// The name of the file a handle has open, its links followed.
std::optional<std::wstring> FinalName(HANDLE handle) {
  const DWORD needed = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (needed == 0) return std::nullopt;
  std::wstring final(needed, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(handle, final.data(), needed, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= needed) return std::nullopt;
  final.resize(length);
  return final;
}

size_t BaseStart(const std::wstring& name) {
  const size_t separator = name.find_last_of(L"\\/");
  return separator == std::wstring::npos ? 0 : separator + 1;
}

bool SetDeleteDisposition(HANDLE handle, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// The file at a name, as a replacement must know it.
struct Existing {
  std::wstring target;  // the full name to replace, as SystemPath gives it: where the name's links lead
  std::optional<FileIdentity> identity;  // of the file there, when there is one
};

// Nullopt when the name leads to something that is not replaced: a file that
// is not a disk file, a folder, the input file, a read-only file, or a name
// the system refuses. The file is looked at through a handle that may do
// nothing with it, so that nothing but a disk file is ever opened for writing.
std::optional<Existing> LookAt(const std::wstring& name, const File* input) {
  const HANDLE look = OpenExisting(name, 0, kShareAll);
  if (look == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return std::nullopt;  // a folder, a missing folder, a refused name
    return Existing{name, std::nullopt};
  }
  const std::optional<BY_HANDLE_FILE_INFORMATION> information = DiskFileInformation(look);
  const std::optional<std::wstring> final = information ? FinalName(look) : std::nullopt;
  const std::optional<std::wstring> target = final ? SystemName(*final) : std::nullopt;
  CloseHandle(look);
  if (!information || !target || (information->dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return std::nullopt;
  const FileIdentity identity = IdentityOf(*information);
  if (input != nullptr && input->CouldBe(identity)) return std::nullopt;
  return Existing{*target, identity};
}

// A new file under a fresh hidden name beside `target`: ".NAME.XXXXXXXX".
HANDLE MakeTemporary(const std::wstring& target, std::wstring& name) {
  const size_t base = BaseStart(target);
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    wchar_t tag[16];
    const auto random = static_cast<unsigned>(GetTickCount64() * 2654435761u) ^ GetCurrentProcessId() ^
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(&name)) ^ static_cast<unsigned>(attempt);
    std::swprintf(tag, std::size(tag), L".%08x", random);
    const std::optional<std::wstring> made = SystemName(target.substr(0, base) + L"." + target.substr(base) + tag);
    if (!made) return INVALID_HANDLE_VALUE;
    name = *made;
    const HANDLE handle =
        CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, kOpenFlags, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  return INVALID_HANDLE_VALUE;
}

// The existing file itself, emptied, for a folder that takes no new file.
HANDLE OpenInPlace(const Existing& existing) {
  const HANDLE handle =
      CreateFileW(existing.target.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, kOpenFlags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  LARGE_INTEGER start{};
  if (DiskFileIdentity(handle) != existing.identity || !SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(handle)) {
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// Takes the file's space before any byte is written, so that a full disk
// fails the call before it writes much.
bool Reserve(HANDLE handle, uint64_t size) {
  if (size < OutputFile::kMinReservedBytes) return true;
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation)) return true;
  const DWORD error = GetLastError();
  return error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL;
}

bool RenameOver(HANDLE handle, const std::wstring& target) {
  const size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<uint8_t> block(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(block.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::copy(target.begin(), target.end(), rename->FileName);
  return SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(block.size())) != FALSE;
}

// Through a handle of its own with the right to delete, which takes effect
// once every handle of the file is closed.
void RemoveIfIdentity(const std::wstring& name, const std::optional<FileIdentity>& identity) {
  const HANDLE handle = OpenExisting(name, DELETE, kShareAll);
  if (handle == INVALID_HANDLE_VALUE) return;
  if (DiskFileIdentity(handle) == identity) SetDeleteDisposition(handle, true);
  CloseHandle(handle);
}

}  // namespace

std::optional<OutputFile> OutputFile::Create(std::u16string_view path, uint64_t size, const File* input) noexcept {
  try {
    const std::optional<std::wstring> name = SystemPath(path);
    if (!name) return std::nullopt;
    std::optional<Existing> existing = LookAt(*name, input);
    if (!existing) return std::nullopt;
    std::wstring temporary;
    Way way = Way::kTemporary;
    HANDLE handle = MakeTemporary(existing->target, temporary);
    if (handle != INVALID_HANDLE_VALUE) {
      // Deleted by the system if the process ends before the rename; a file
      // system that cannot do that still has the temporary removed on every
      // failure.
      SetDeleteDisposition(handle, true);
    } else if (GetLastError() == ERROR_ACCESS_DENIED && existing->identity) {
      way = Way::kInPlace;
      temporary.clear();
      handle = OpenInPlace(*existing);
    }
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    OutputFile file(FromHandle(handle), way, std::move(existing->target), std::move(temporary), size);
    if (!Reserve(handle, size)) return std::nullopt;  // the new file is discarded
    return file;
  } catch (...) {
    return std::nullopt;  // no memory for a name; a file already made is discarded
  }
}

bool OutputFile::Write(std::span<const uint8_t> bytes) noexcept {
  while (!failed_ && !bytes.empty()) {
    DWORD put = 0;
    const auto size = static_cast<DWORD>(std::min<size_t>(bytes.size(), kMaxTransfer));
    if (WriteFile(AsHandle(handle_), bytes.data(), size, &put, nullptr) && put > 0) {
      bytes = bytes.subspan(put);
      written_ += put;
    } else {
      failed_ = true;
    }
  }
  return !failed_;
}

// WriteFile takes one block; gathered writes need page-aligned ones.
bool OutputFile::WritePieces(std::initializer_list<std::span<const uint8_t>> pieces) noexcept {
  for (const std::span<const uint8_t> piece : pieces) Write(piece);
  return !failed_;
}

bool OutputFile::PutInPlace() noexcept {
  const HANDLE handle = AsHandle(std::exchange(handle_, kNoFileHandle));
  if (way_ == Way::kInPlace) return CloseHandle(handle) != FALSE;
  // A kill between clearing the disposition and the rename leaves the
  // temporary under its hidden name: the one window without the guarantee.
  bool placed = false;
  try {
    placed = SetDeleteDisposition(handle, false) && RenameOver(handle, target_);
  } catch (...) {
    placed = false;  // no memory for the rename's block
  }
  if (!placed) SetDeleteDisposition(handle, true);
  CloseHandle(handle);
  if (!placed) DeleteFileW(temporary_.c_str());  // where the disposition did not take
  return placed;
}

void OutputFile::Discard() noexcept {
  const HANDLE handle = AsHandle(std::exchange(handle_, kNoFileHandle));
  if (way_ == Way::kInPlace) {
    // Emptied, so that no other name of the file is left with part of an
    // output, then removed.
    LARGE_INTEGER start{};
    if (SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) SetEndOfFile(handle);
    RemoveIfIdentity(target_, DiskFileIdentity(handle));
    CloseHandle(handle);
    return;
  }
  SetDeleteDisposition(handle, true);
  CloseHandle(handle);
  DeleteFileW(temporary_.c_str());  // where the disposition did not take
}

}  // namespace halvorn
