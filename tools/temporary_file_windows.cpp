// Scratch files on Windows: in the user's temporary folder, deleted by the
// system when the CLI closes them, or when the process ends however it ends.
// A name the CLI must remove itself is watched: the console's Ctrl+C,
// Ctrl+Break and close (and log-off and shut-down) remove it before the
// system's default handling ends the run. A process started with Ctrl+C
// ignored gets no such event, and the run goes on as before.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/windows_path.h"
#include "tools/export_calls.h"
#include "tools/temporary_file.h"
#include "tools/windows_system.h"

namespace halvorn::cli {
namespace {

// Only a pending output's scratch file is watched, and a run has one at a
// time; the others are spare.
constexpr int kSlots = 3;
// Tries at a fresh name before giving up.
constexpr int kNameTries = 16;

// The names the console handler removes, and the lock that holds it back
// while they change. Never destroyed: the handler may run while the run's
// static objects are.
struct Watched {
  CRITICAL_SECTION lock;
  std::wstring names[kSlots];
};

Watched& TheWatched() {
  static Watched* const watched = [] {
    auto* made = new Watched;
    InitializeCriticalSection(&made->lock);
    return made;
  }();
  return *watched;
}

// Runs on a thread that the system starts for the event. The lock is never
// given back, so that no file is made after the names are removed; the run
// then ends as the system's default handler ends it.
BOOL WINAPI RemoveWatchedAndEnd(DWORD) {
  Watched& watched = TheWatched();
  EnterCriticalSection(&watched.lock);
  for (const std::wstring& name : watched.names) {
    if (!name.empty()) DeleteFileW(name.c_str());
  }
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

// A tag that differs from call to call and from process to process.
unsigned FreshTag() {
  static unsigned calls = 0;
  return static_cast<unsigned>(GetTickCount64() * 2654435761u) ^ (GetCurrentProcessId() << 12) ^ ++calls;
}

}  // namespace

std::wstring TemporaryFolder() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(static_cast<DWORD>(std::size(folder)), folder);
  return length > 0 && length < std::size(folder) ? std::wstring(folder, length) : std::wstring(L".\\");
}

std::optional<ScratchFile> CreateScratchFile(const char* what, DWORD flags) {
  const std::wstring stem = TemporaryFolder() + L"halvorn-" + std::wstring(what, what + std::strlen(what)) + L"-";
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < kNameTries && error == ERROR_FILE_EXISTS; ++attempt) {
    wchar_t tag[9];
    std::swprintf(tag, std::size(tag), L"%08x", FreshTag());
    const std::optional<std::wstring> name = SystemPath(AsUtf16(stem + tag));
    if (!name) break;
    ScratchFile made{INVALID_HANDLE_VALUE, *name, Utf8Name(*name)};
    // Named to an export in UTF-8, the name must lead back to this file.
    if (Utf16(made.path) != AsUtf16(*name)) {
      errno = EILSEQ;
      return std::nullopt;
    }
    made.handle = CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION | flags,
                              nullptr);
    if (made.handle != INVALID_HANDLE_VALUE) return made;
    error = GetLastError();
  }
  errno = error == ERROR_FILE_EXISTS ? EEXIST : ErrnoOf(error);
  return std::nullopt;
}

SignalsHeld::SignalsHeld() { EnterCriticalSection(&TheWatched().lock); }

SignalsHeld::~SignalsHeld() { LeaveCriticalSection(&TheWatched().lock); }

bool RemovedOnSignal::Watch(const std::string& name) {
  Forget();
  [[maybe_unused]] static const bool handled = SetConsoleCtrlHandler(RemoveWatchedAndEnd, TRUE) != FALSE;
  const std::optional<std::wstring> systemName = SystemName(name);
  if (!systemName) {
    errno = ENOENT;
    return false;
  }
  SignalsHeld held;
  std::wstring* names = TheWatched().names;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (names[slot].empty()) {
      slot_ = slot;
      names[slot] = *systemName;
      return true;
    }
  }
  errno = EMFILE;
  return false;
}

void RemovedOnSignal::Forget() {
  if (slot_ < 0) return;
  SignalsHeld held;
  TheWatched().names[slot_].clear();
  slot_ = -1;
}

bool TemporaryFile::Create(const char* what) {
  Remove();
  std::optional<ScratchFile> made = CreateScratchFile(what, FILE_FLAG_DELETE_ON_CLOSE);
  if (!made) return false;
  descriptor_ = _open_osfhandle(reinterpret_cast<intptr_t>(made->handle), 0);
  if (descriptor_ < 0) {
    CloseHandle(made->handle);
    errno = EMFILE;
    return false;
  }
  path_ = std::move(made->path);
  return true;
}

// Closing the file deletes it.
void TemporaryFile::Remove() {
  if (descriptor_ < 0) return;
  _close(descriptor_);
  descriptor_ = -1;
  path_.clear();
}

}  // namespace halvorn::cli
