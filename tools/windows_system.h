// What the CLI's Windows files share: the system names of the CLI's UTF-8
// paths, the errno value of a system error, scratch files in the temporary
// folder, and the set-up of a run.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorn::cli {

// Every use of a file shared: reading, writing, and deleting or renaming it.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A system name as the portable code holds UTF-16 (wchar_t is 16 bits).
inline std::u16string_view AsUtf16(std::wstring_view name) {
  return {reinterpret_cast<const char16_t*>(name.data()), name.size()};
}

// The name to open `path` by, as common/windows_path.h gives it, a long
// path in its verbatim form; nullopt for a name that must not be opened (a
// device, a pipe, a reserved name).
std::optional<std::wstring> SystemName(const std::string& path);

// The UTF-8 form of a system name; an unpaired surrogate becomes U+FFFD.
std::string Utf8Name(std::wstring_view name);

// The errno value that says what the system error `error` says, so that the
// messages tell it as on other systems.
int ErrnoOf(DWORD error);

// Opens the existing file at `path` for reading, shared with every other
// use. INVALID_HANDLE_VALUE when it cannot be opened, with `error` the errno
// value that says why, or 0 for a name that must not be opened and a folder.
HANDLE OpenForReading(const std::string& path, int& error);

// The user's temporary folder, ending with its separator.
std::wstring TemporaryFolder();

struct ScratchFile {
  HANDLE handle;
  std::wstring name;  // as the system opens it
  std::string path;   // the same in UTF-8, which names it to an export
};

// A new file "halvorn-WHAT-XXXXXXXX" in the temporary folder, open for
// reading and writing with `flags` added to the open's, shared with every
// other use. Nullopt, with errno set, when none can be made; EILSEQ when its
// name would not come back unchanged from UTF-8.
std::optional<ScratchFile> CreateScratchFile(const char* what, DWORD flags);

// Sets up a run before its command: libraries are loaded from the program's
// folder and the system's only, never the current folder or PATH; the
// standard streams pass bytes unchanged (no CR added before LF, no end at
// Ctrl+Z); a missing disk fails an open without a dialog box. Returns the
// arguments after the program's name, in UTF-8.
std::vector<std::string> StartWindowsRun(int argc, wchar_t** argv);

}  // namespace halvorn::cli
