// The JPEG files a folder stands for: those it holds, by name, and with
// recursion those of its subfolders too. A link to a folder is not followed,
// so a walk meets no loop; one through a mount is cut where a folder comes
// round again.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace halvorn::cli {

// A name ending in .jpg, .jpeg or .jpe, in any case.
bool IsJpegName(const std::string& name);

// Takes each file found; false stops the walk.
using FileVisitor = std::function<bool(const std::string& path)>;

struct WalkResult {
  size_t files = 0;     // JPEG files visited
  bool failed = false;  // a folder could not be read (told)
  bool stopped = false; // the visitor stopped the walk
};

// Visits the regular files (or links to them) with a JPEG name in `folder`,
// in name order; with `recursive`, each subfolder is walked where its name
// falls among them.
WalkResult WalkFolder(const std::string& folder, bool recursive, const FileVisitor& visit);

}  // namespace halvorn::cli
