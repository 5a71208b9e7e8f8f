#include "tools/pending_output.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tools/file_checks.h"

namespace halvorn::cli {
namespace {

constexpr const char* kNotWhole = "it was not written whole";

// The signals that end a run from outside (hang-up, interrupt, quit,
// termination) or through its own output (a closed pipe, a file size or CPU
// time limit).
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGXCPU, SIGXFSZ};

// The pending temporary file, for the signal handler to remove.
std::atomic<const char*> pendingPath{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read in a signal handler");

// Only async-signal-safe calls: the signal, held back while this runs, then
// takes its default action and ends the run.
void RemovePendingAndEnd(int signal) {
  if (const char* path = pendingPath.load()) ::unlink(path);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
}

// A signal the caller ignores (under nohup, say) stays ignored.
void RemovePendingOnSignals() {
  struct sigaction action = {};
  action.sa_handler = RemovePendingAndEnd;
  action.sa_mask = EndingSignals();
  for (const int signal : kEndingSignals) {
    struct sigaction current;
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
      ::sigaction(signal, &action, nullptr);
    }
  }
}

// Holds the ending signals back while the temporary file and the name the
// handler sees change together.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t set = EndingSignals();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

PendingOutput::~PendingOutput() {
  if (path_.empty()) return;
  SignalsHeld held;
  ::unlink(path_.c_str());
  pendingPath.store(nullptr);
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
  if (!CheckNameable("write", out_) || !FindTarget()) return false;
  RemovePendingOnSignals();
  const std::filesystem::path target(target_);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::string hidden = ".";  // appended, not added: GCC 12 misreads the sum as an overlap
  hidden += target.filename().string();
  hidden += ".halvorn-XXXXXX";
  std::string name = (folder / hidden).string();
  SignalsHeld held;
  const int descriptor = ::mkstemp(name.data());
  if (descriptor < 0) {
    ReportCannot("write", out_, errno);
    return false;
  }
  ::close(descriptor);
  path_ = std::move(name);
  pendingPath.store(path_.c_str());
  return true;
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
  if (reason != nullptr) ReportCannot("write", out_, reason);
  return reason == nullptr;
}

bool PendingOutput::KeepAttributes(int descriptor) const {
  if ((owner_ && ::fchown(descriptor, owner_->first, owner_->second) != 0) || ::fchmod(descriptor, mode_) != 0) {
    ReportCannot("write", out_, errno);
    return false;
  }
  return true;
}

bool PendingOutput::Commit(const CompleteSize& completeSize, const std::string& unwritten) {
  // An export removes a file it could not finish.
  const int descriptor = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    ReportCannot("write", out_, kNotWhole);
    return false;
  }
  // OUT is looked at again, as it is now, since the export may have run long.
  const bool ready = CheckComplete(descriptor, completeSize, unwritten) && FindTarget() && KeepAttributes(descriptor);
  ::close(descriptor);
  if (!ready) return false;
  SignalsHeld held;
  if (::rename(path_.c_str(), target_.c_str()) != 0) {
    ReportCannot("write", out_, errno);
    return false;
  }
  pendingPath.store(nullptr);
  path_.clear();
  return true;
}

}  // namespace halvorn::cli
