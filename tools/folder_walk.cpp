/*
 * Walks a folder depth first and hands each JPEG path to a visitor. One Walk serves the whole
 * call: Folder lists and sorts a folder completely before it visits anything there, then calls
 * itself for subfolders. The levels share one result, so a visitor's stop unwinds them all, while
 * a folder that cannot be read is marked as failed and the walk goes on.
 */
#include "tools/folder_walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "tools/messages.h"

namespace halvorn::cli {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string name;
  std::string path;
  bool folder;
};

class Walk {
 public:
  Walk(bool recursive, const FileVisitor& visit) : recursive_(recursive), visit_(visit) {}

  void Folder(const std::string& folder) {
    if (!FirstVisit(folder)) return;
    std::vector<Entry> entries;
    if (!List(folder, entries)) return;
    for (const Entry& entry : entries) {
      if (entry.folder) {
        Folder(entry.path);
      } else {
        // Counted before the visit, so the file that stops the walk is included.
        ++result_.files;
        result_.stopped = !visit_(entry.path);
      }
      if (result_.stopped) return;
    }
  }

  const WalkResult& Result() const { return result_; }

 private:
  // False for a folder already walked: only a mount can bring one round again.
  bool FirstVisit(const std::string& folder) {
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0) return true;  // List tells why
    // Device and inode identify a folder whatever path led to it.
    return visited_.emplace(status.st_dev, status.st_ino).second;
  }

  // The JPEG files and, when recursive, the subfolders in `folder`, by name.
  bool List(const std::string& folder, std::vector<Entry>& entries) {
    std::error_code error;
    fs::directory_iterator entry(folder, error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
      std::error_code ignored;
      std::string name = entry->path().filename().string();
      // symlink_status does not follow a link, so a linked folder is passed over; is_regular_file
      // below does, so a linked file is taken. An entry whose type cannot be told is skipped
      // silently.
      if (recursive_ && entry->symlink_status(ignored).type() == fs::file_type::directory) {
        entries.push_back({std::move(name), entry->path().string(), true});
      } else if (IsJpegName(name) && entry->is_regular_file(ignored)) {
        entries.push_back({std::move(name), entry->path().string(), false});
      }
    }
    if (error) {
      ReportCannot("read", folder, error.value());
      result_.failed = true;
      return false;
    }
    // By bytes: B.jpg comes before a.jpg, and img10.jpg before img2.jpg.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
  }

  bool recursive_;
  const FileVisitor& visit_;
  std::set<std::pair<dev_t, ino_t>> visited_;
  WalkResult result_;
};

}  // namespace

// A.JPG passes; a file named just .jpg has no extension and does not.
bool IsJpegName(const std::string& name) {
  std::string extension = fs::path(name).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".jpg" || extension == ".jpeg" || extension == ".jpe";
}

WalkResult WalkFolder(const std::string& folder, bool recursive, const FileVisitor& visit) {
  Walk walk(recursive, visit);
  walk.Folder(folder);
  return walk.Result();
}

}  // namespace halvorn::cli
