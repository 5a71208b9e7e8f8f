// The JPEG files a folder stands for: those it holds, by name, and with
// recursion those of its subfolders too. A link to a folder is not followed;
// a folder that comes round again through a mount is a loop, told and not
// walked. Nothing is skipped in silence: every folder or entry the walk
// cannot read is told with its reason and counted.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace halvorn::cli {

// A name ending in .jpg, .jpeg or .jpe, in any case.
bool IsJpegName(const std::string& name);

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
