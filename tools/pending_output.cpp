#include "tools/pending_output.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tools/file_checks.h"
#include "tools/messages.h"
#include "tools/standard_streams.h"

namespace halvorn::cli {
namespace {

constexpr const char* kNotWhole = "it was not written whole";

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The hidden temporary beside `target`: ".NAME.halvorn-XXXXXX".
std::string HiddenPattern(const std::string& target) {
  const std::filesystem::path path(target);
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::string hidden = ".";  // appended, not added: GCC 12 misreads the sum as an overlap
  hidden += path.filename().string();
  hidden += ".halvorn-XXXXXX";
  return (folder / hidden).string();
}

}  // namespace

const std::string& PendingOutput::Name() const {
  static const std::string standardOutput = kStandardOutputName;
  return ToStandardOutput() ? standardOutput : out_;
}

// The file OUT names, and what its replacement keeps of it. A link is
// followed, so that its target is replaced and the link stays.
bool PendingOutput::FindTarget() {
  struct stat status;
  if (::lstat(out_.c_str(), &status) != 0) {
    if (errno != ENOENT) {
      ReportCannot("write", out_, errno);
      return false;
    }
    target_ = out_;
    mode_ = NewFileMode();
    owner_.reset();
    return true;
  }
  target_ = out_;
  if (S_ISLNK(status.st_mode)) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(out_.c_str(), nullptr), &std::free);
    if (resolved == nullptr || ::stat(resolved.get(), &status) != 0) {
      ReportCannot("write", out_, errno);
      return false;
    }
    target_ = resolved.get();
  }
  if (!S_ISREG(status.st_mode)) {
    ReportCannot("write", out_, "not a regular file");
    return false;
  }
  mode_ = status.st_mode & 0777;
  if (::geteuid() == 0) {
    owner_.emplace(status.st_uid, status.st_gid);
  } else {
    owner_.reset();
  }
  return true;
}

bool PendingOutput::Create() {
  if (ToStandardOutput()) {
    if (temporary_.Create(PrivateTemporaryPattern("stdout"))) return true;
    ReportCannot("write", Name(), errno);
    return false;
  }
  if (!CheckNameable("write", out_) || !FindTarget()) return false;
  if (temporary_.Create(HiddenPattern(target_))) return true;
  ReportCannot("write", out_, errno);
  return false;
}

bool PendingOutput::CheckComplete(int descriptor, const CompleteSize& completeSize,
                                  const std::string& unwritten) const {
  struct stat status;
  const char* reason = nullptr;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    reason = kNotWhole;
  } else if (status.st_size == 0) {
    reason = unwritten.c_str();
  } else if (completeSize(descriptor) != static_cast<uint64_t>(status.st_size)) {
    reason = kNotWhole;
  }
  if (reason != nullptr) ReportCannot("write", Name(), reason);
  return reason == nullptr;
}

bool PendingOutput::KeepAttributes(int descriptor) const {
  if ((owner_ && ::fchown(descriptor, owner_->first, owner_->second) != 0) || ::fchmod(descriptor, mode_) != 0) {
    ReportCannot("write", out_, errno);
    return false;
  }
  return true;
}

// Standard output gets a copy; OUT gets the file itself, looked at again as
// it is now, since the export may have run long.
bool PendingOutput::Deliver(int descriptor) {
  if (ToStandardOutput()) return CopyToStdout(descriptor);
  if (!FindTarget() || !KeepAttributes(descriptor)) return false;
  if (temporary_.MoveTo(target_)) return true;
  ReportCannot("write", out_, errno);
  return false;
}

bool PendingOutput::Commit(const CompleteSize& completeSize, const std::string& unwritten) {
  // An export removes a file it could not finish.
  const int descriptor = ::open(Path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    ReportCannot("write", Name(), kNotWhole);
    return false;
  }
  const bool delivered = CheckComplete(descriptor, completeSize, unwritten) && Deliver(descriptor);
  ::close(descriptor);
  temporary_.Remove();
  return delivered;
}

}  // namespace halvorn::cli
