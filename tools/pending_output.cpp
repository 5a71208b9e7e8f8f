#include "tools/pending_output.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/unicode.h"
#include "tools/file_checks.h"
#include "tools/messages.h"
#include "tools/standard_streams.h"

namespace halvorn::cli {
namespace {

constexpr const char* kNotWhole = "it was not written whole";
// A report is far smaller: room for this much tells a full file system from
// an export that wrote nothing.
constexpr uint64_t kRoomProbeBytes = 64 * 1024;

// Why OUT cannot be replaced, from what is at its name now.
std::string WhyNotReplaceable(const std::string& out, int error) {
  struct stat status;
  if (::stat(out.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return "not a regular file";
  if (::lstat(out.c_str(), &status) == 0 && S_ISLNK(status.st_mode) && ::stat(out.c_str(), &status) != 0 &&
      errno == ENOENT) {
    return std::strerror(ENOENT);  // a link to nothing in a folder that is not there
  }
  return std::strerror(error != 0 ? error : EACCES);
}

}  // namespace

const std::string& PendingOutput::Name() const {
  static const std::string standardOutput = kStandardOutputName;
  return ToStandardOutput() ? standardOutput : out_;
}

int PendingOutput::Descriptor() const { return file_ ? file_->Descriptor() : scratch_.Descriptor(); }

bool PendingOutput::Create() {
  if (ToStandardOutput()) {
    if (!scratch_.Create("stdout")) {
      ReportCannot("write", Name(), errno);
      return false;
    }
    path_ = scratch_.Path();
    return true;
  }
  if (!CheckNameable("write", out_)) return false;
  {
    SignalsHeld held;
    errno = 0;
    std::optional<OutputFile> made = OutputFile::CreateNative(out_.c_str(), std::nullopt);
    const int error = errno;
    if (!made) {
      ReportCannot("write", out_, WhyNotReplaceable(out_, error));
      return false;
    }
    file_.emplace(std::move(*made));
    if (!file_->TemporaryName().empty() && !removal_.Watch(file_->TemporaryName())) {
      ReportCannot("write", out_, errno);
      file_.reset();
      return false;
    }
  }
  path_ = file_->ProcessPath();
  if (IsValidUtf8(path_)) return true;
  // A temporary beside a target whose name is not UTF-8 cannot be named to
  // the export.
  ReportCannot("write", out_, std::strerror(EILSEQ));
  file_.reset();
  removal_.Forget();
  return false;
}

// An empty output on a file system without room for it, or past the file-size
// limit, is told as such: the export writes nothing rather than part of it.
std::string PendingOutput::WhyEmpty(int descriptor, std::optional<uint64_t> expectedSize,
                                    const std::string& unwritten) const {
  const uint64_t probe = expectedSize.value_or(kRoomProbeBytes);
  // Checked before the probe, which past the limit would raise SIGXFSZ.
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && probe > limit.rlim_cur) {
    return std::strerror(EFBIG);
  }
  if (::fallocate(descriptor, 0, 0, static_cast<off_t>(probe)) != 0 && (errno == ENOSPC || errno == EDQUOT)) {
    return std::strerror(errno);
  }
  [[maybe_unused]] const int emptied = ::ftruncate(descriptor, 0);
  return unwritten;
}

bool PendingOutput::CheckComplete(int descriptor, const CompleteSize& completeSize, const std::string& unwritten,
                                  std::optional<uint64_t> expectedSize) const {
  struct stat status;
  std::string reason;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    reason = kNotWhole;
  } else if (status.st_size == 0) {
    reason = WhyEmpty(Descriptor(), expectedSize, unwritten);
  } else if (completeSize(descriptor) != static_cast<uint64_t>(status.st_size)) {
    reason = kNotWhole;
  }
  if (!reason.empty()) ReportCannot("write", Name(), reason);
  return reason.empty();
}

bool PendingOutput::Deliver(int descriptor) {
  if (ToStandardOutput()) return CopyToStdout(descriptor);
  SignalsHeld held;
  const bool placed = file_->Commit();
  removal_.Forget();
  if (!placed) ReportCannot("write", out_, errno);
  return placed;
}

bool PendingOutput::Commit(const CompleteSize& completeSize, const std::string& unwritten,
                           std::optional<uint64_t> expectedSize) {
  // Read by the name the export wrote, which for a named temporary may now be
  // another file than the one made for it.
  const int descriptor = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    ReportCannot("write", Name(), kNotWhole);
    return false;
  }
  const bool delivered = CheckComplete(descriptor, completeSize, unwritten, expectedSize) && Deliver(descriptor);
  ::close(descriptor);
  file_.reset();
  scratch_.Remove();
  return delivered;
}

}  // namespace halvorn::cli
