// Pending outputs on POSIX systems: the export writes OUT's replacement, or
// standard output's scratch file, through the name /proc gives its
// descriptor.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/unicode.h"
#include "tools/file_checks.h"
#include "tools/messages.h"
#include "tools/pending_output.h"
#include "tools/standard_streams.h"

namespace halvorn::cli {
namespace {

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
std::string PendingOutput::WhyEmpty(std::optional<uint64_t> expectedSize, const std::string& unwritten) const {
  const int descriptor = Descriptor();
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

std::optional<uint64_t> PendingOutput::WrittenSize(int descriptor) {
  struct stat status;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(status.st_size);
}

bool PendingOutput::Deliver(int descriptor) {
  if (ToStandardOutput()) return CopyToStdout(descriptor);
  SignalsHeld held;
  const bool placed = file_->Commit();
  removal_.Forget();
  if (!placed) ReportCannot("write", out_, errno);
  return placed;
}

// Read by the name the export wrote, which for a named temporary may now be
// another file than the one made for it.
int PendingOutput::OpenWritten() { return ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

// The handler stops watching a temporary's name before the name goes.
void PendingOutput::Release() {
  SignalsHeld held;
  removal_.Forget();
  file_.reset();
  scratch_.Remove();
}

}  // namespace halvorn::cli
