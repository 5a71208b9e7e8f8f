// The folder walk on Windows: each folder is listed by the system's find
// functions, by its system name (its \\?\ form when it is long), which also
// give each entry's kind. A folder that is a link to another (a symbolic
// link, a junction or a mounted volume) is not walked; other reparse points,
// as a cloud folder's, are. A folder reached again below itself all the
// same (through a link the system shows as a plain folder) is a loop.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_io.h"
#include "common/windows_handles.h"
#include "tools/folder_walk.h"
#include "tools/messages.h"
#include "tools/windows_system.h"

namespace halvorn::cli {
namespace {

// A folder on the way down from the one named to the one being walked.
struct Level {
  std::string path;
  std::optional<FileIdentity> identity;
  FolderEntries entries;  // by name
  size_t next = 0;             // the entry to take next
};

// What makes the folder at `path` itself, through a handle that may do
// nothing with it; nullopt when it cannot be told.
std::optional<FileIdentity> FolderIdentity(const std::string& path) {
  const std::optional<std::wstring> name = SystemName(path);
  if (!name) return std::nullopt;
  const HANDLE handle =
      CreateFileW(name->c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information;
  const bool told = GetFileInformationByHandle(handle, &information) != FALSE;
  CloseHandle(handle);
  if (!told) return std::nullopt;
  return windows::IdentityOf(information);
}

bool IsFolderLink(const WIN32_FIND_DATAW& found) {
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

// Names are joined by the separator the folder named uses: a slash when it
// has slashes only, else a backslash.
char SeparatorFor(const std::string& folder) {
  return folder.find('/') != std::string::npos && folder.find('\\') == std::string::npos ? '/' : '\\';
}

// Walks without recursion on the stack, so that no depth of folders can
// overflow it.
class Walk {
 public:
  Walk(bool recursive, const FileVisitor& visit, WalkResult& result)
      : recursive_(recursive), visit_(visit), result_(result) {}

  void Run(const std::string& folder) {
    separator_ = SeparatorFor(folder);
    Enter(folder);
    while (!levels_.empty() && !result_.stopped) Step();
  }

 private:
  void Step() {
    Level& level = levels_.back();
    if (level.next == level.entries.Size()) {
      levels_.pop_back();
      return;
    }
    const size_t entry = level.next++;
    std::string path = Joined(level.path, level.entries.Name(entry));
    if (level.entries.IsFolder(entry)) return Enter(std::move(path));
    ++result_.files;
    result_.stopped = !visit_(path, path);
  }

  // "C:" names the current folder of drive C, to which a name is joined
  // without a separator.
  std::string Joined(const std::string& folder, std::string_view name) const {
    std::string path = folder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':') path += separator_;
    return path += name;
  }

  // Lists the folder at `path` as the deepest level; what was listed before
  // an error is still walked.
  void Enter(std::string path) {
    const std::optional<FileIdentity> identity = FolderIdentity(path);
    for (const Level& ancestor : levels_) {
      if (identity && ancestor.identity == identity) {
        return Unreadable(path, "it loops back to " + Quoted(ancestor.path));
      }
    }
    levels_.push_back({std::move(path), identity, {}, 0});
    Level& level = levels_.back();
    if (const DWORD error = List(level); error != 0) Unreadable(level.path, error);
    level.entries.SortByName();
  }

  // The error that ended the listing, or 0.
  DWORD List(Level& level) {
    const std::optional<std::wstring> pattern = SystemName(Joined(level.path, "*"));
    if (!pattern) return ERROR_INVALID_NAME;
    WIN32_FIND_DATAW found;
    const HANDLE search =
        FindFirstFileExW(pattern->c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND ? 0 : error;  // no entry at all, not even "."
    }
    do {
      Take(level, found);
    } while (FindNextFileW(search, &found));
    const DWORD error = GetLastError();
    FindClose(search);
    return error == ERROR_NO_MORE_FILES ? 0 : error;
  }

  // Keeps a JPEG file (or a link to one, which reading follows) or, when
  // recursive, a subfolder that is not a link.
  void Take(Level& level, const WIN32_FIND_DATAW& found) {
    const std::wstring_view wide = found.cFileName;
    if (wide == L"." || wide == L"..") return;
    const std::string name = Utf8Name(wide);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      if (IsJpegName(name)) level.entries.Add(name, false);
    } else if (recursive_ && !IsFolderLink(found)) {
      level.entries.Add(name, true);
    }
  }

  // Tells that the folder at `path` cannot be read, and counts it.
  void Unreadable(const std::string& path, const std::string& reason) {
    ReportCannot("read", path, reason);
    ++result_.unreadable;
  }
  void Unreadable(const std::string& path, DWORD error) { Unreadable(path, std::strerror(ErrnoOf(error))); }

  bool recursive_;
  const FileVisitor& visit_;
  char separator_ = '\\';
  std::vector<Level> levels_;  // from the folder named down to the one walked
  WalkResult& result_;
};

}  // namespace

void WalkFolder(const std::string& folder, bool recursive, const FileVisitor& visit, WalkResult& result) {
  Walk(recursive, visit, result).Run(folder);
}

}  // namespace halvorn::cli
