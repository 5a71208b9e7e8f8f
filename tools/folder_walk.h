// The JPEG files a folder stands for: those it holds, by name, and with
// recursion those of its subfolders too. A link to a folder is not followed;
// a folder that comes round again through a mount is a loop, told and not
// walked. Nothing is skipped in silence: every folder or entry the walk
// cannot read is told with its reason and counted.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorn::cli {

// A name ending in .jpg, .jpeg or .jpe, in any case.
bool IsJpegName(std::string_view name);

// The entries of one folder that a walk takes, by name, kept in one block
// of memory, so that a folder of many files needs none for each.
class FolderEntries {
 public:
  void Add(std::string_view name, bool folder);
  void SortByName();
  size_t Size() const { return entries_.size(); }
  // Ended by a NUL, so that it can be handed to the system as it is.
  std::string_view Name(size_t i) const { return std::string_view(names_).substr(entries_[i].start, entries_[i].size); }
  bool IsFolder(size_t i) const { return entries_[i].folder; }

 private:
  struct Entry {
    size_t start;  // in names_
    size_t size;
    bool folder;
  };
  std::string names_;
  std::vector<Entry> entries_;
};

// Takes each file found: `path` names it as the walk reached it, and
// `openable` opens it while the visit lasts. They differ only for a file
// whose path is too long to open, which `openable` reaches through its
// folder's open descriptor. False stops the walk.
using FileVisitor = std::function<bool(const std::string& path, const std::string& openable)>;

struct WalkResult {
  size_t files = 0;       // JPEG files visited
  size_t unreadable = 0;  // folders and entries that could not be read (each told)
  bool stopped = false;   // the visitor stopped the walk
};

// Visits the regular files (or links to them) with a JPEG name in `folder`,
// in name order; with `recursive`, each subfolder is walked where its name
// falls among them. A link with a JPEG name whose target cannot be looked up
// is visited too, so that reading it tells why it fails. `result` counts as
// the walk goes, so that a visit knows what was found unreadable before it.
void WalkFolder(const std::string& folder, bool recursive, const FileVisitor& visit, WalkResult& result);

}  // namespace halvorn::cli
