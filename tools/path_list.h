// A list of paths read as it comes, one a line or NUL-separated, so that the
// files it names are read while it is still being written. Before each wait
// for more of the list, its owner is called on to write out what the files
// named so far gave, so that it is seen before the list ends.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace halvorn::cli {

class PathList {
 public:
  PathList(char separator, std::function<void()> beforeWait)
      : separator_(separator), beforeWait_(std::move(beforeWait)) {}
  PathList(const PathList&) = delete;
  PathList& operator=(const PathList&) = delete;
  ~PathList();

  // Opens the list in the file `name`, or standard input for "-". A FIFO or
  // a pipe is read as a stream; a device or a folder is refused, but for a
  // device with nothing to read, as /dev/null. False, with
  // the reason told, when it cannot be opened.
  bool Open(const std::string& name);

  // The next path, skipping empty entries; false at the end of the list or
  // when it cannot be read further (told). A path longer than the longest a
  // file may have is told and skipped. A NUL byte in a list separated by
  // line breaks ends it, told as a failure.
  bool Next(std::string& path);
  bool Failed() const { return failed_; }

 private:
  void Fill();
  void TellTooLong(std::string_view path);
  bool RefuseNul();

  std::string name_;
  int descriptor_ = -1;
  bool owned_ = false;
  char separator_;
  std::function<void()> beforeWait_;
  std::string buffer_;
  size_t position_ = 0;
  bool ended_ = false;
  bool skipping_ = false;  // the rest of a path too long to be one
  bool failed_ = false;
};

}  // namespace halvorn::cli
