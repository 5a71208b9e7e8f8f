#include "tools/path_list.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/unicode.h"
#include "tools/file_checks.h"
#include "tools/messages.h"
#include "tools/standard_streams.h"

namespace halvorn::cli {
namespace {

constexpr size_t kReadBytes = 64 * 1024;
// How much of a path too long to take is shown.
constexpr size_t kShownPrefixBytes = 60;

}  // namespace

PathList::~PathList() {
  if (owned_) CloseDescriptor(descriptor_);
}

bool PathList::Open(const std::string& name) {
  name_ = name == "-" ? kStandardInputName : name;
  if (name == "-") {
    descriptor_ = kStandardInputDescriptor;
    return true;
  }
  std::string reason;
  const int descriptor = OpenStream(name, reason);
  if (descriptor < 0) {
    ReportCannot("read", name, reason);
    return false;
  }
  descriptor_ = descriptor;
  owned_ = true;
  return true;
}

void PathList::Fill() {
  buffer_.erase(0, position_);
  position_ = 0;
  beforeWait_();
  const size_t kept = buffer_.size();
  buffer_.resize(kept + kReadBytes);
  const ssize_t got = ReadWaiting(descriptor_, buffer_.data() + kept, kReadBytes);
  buffer_.resize(kept + static_cast<size_t>(got > 0 ? got : 0));
  if (got < 0) {
    ReportCannot("read", name_, errno);
    failed_ = true;
  }
  ended_ = got <= 0;
}

void PathList::TellTooLong(std::string_view path) {
  std::string_view shown = path.substr(0, kShownPrefixBytes);
  shown.remove_suffix(Utf8CutAtEnd(shown));
  ReportCannot("read", std::string(shown) + "...", std::strerror(ENAMETOOLONG));
  failed_ = true;
}

bool PathList::RefuseNul() {
  ReportCannot("read", name_, "it holds a NUL byte; a list of NUL-separated paths needs -0 (--null)");
  failed_ = true;
  ended_ = true;
  buffer_.clear();
  position_ = 0;
  return false;
}

bool PathList::Next(std::string& path) {
  for (;;) {
    const size_t end = buffer_.find(separator_, position_);
    // No path holds a NUL: a list of lines with one in it was written for
    // -0, and read as lines it would name files that are not meant. Nothing
    // of it is read from there on.
    const size_t stop = end == std::string::npos ? buffer_.size() : end;
    if (separator_ != '\0' && std::string_view(buffer_).substr(position_, stop - position_).find('\0') !=
                                   std::string_view::npos) {
      return RefuseNul();
    }
    if (end == std::string::npos && !ended_) {
      // A path too long to be one is told once and let go as it comes.
      if (!skipping_ && buffer_.size() - position_ > kMaxPathBytes) {
        TellTooLong(std::string_view(buffer_).substr(position_));
        skipping_ = true;
      }
      if (skipping_) position_ = buffer_.size();
      Fill();
      continue;
    }
    // The last path may lack its separator.
    if (end == std::string::npos && position_ == stop) return false;
    const std::string_view entry = std::string_view(buffer_).substr(position_, stop - position_);
    position_ = end == std::string::npos ? stop : end + 1;
    if (std::exchange(skipping_, false) || entry.empty()) continue;
    if (entry.size() > kMaxPathBytes) {
      TellTooLong(entry);
      continue;
    }
    path.assign(entry);
    return true;
  }
}

}  // namespace halvorn::cli
