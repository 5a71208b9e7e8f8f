// Scratch files and the ending signals on POSIX systems.
#include "tools/temporary_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/unicode.h"

namespace halvorn::cli {
namespace {

// The signals that end a run from outside (hang-up, interrupt, quit,
// termination, alarms, the user signals, profiling timers) or through its own
// output (a closed pipe, a file size or CPU time limit).
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGPIPE, SIGTERM, SIGXCPU,
                                  SIGXFSZ, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF};

// At most a copy of standard input, a scratch file for standard output and
// one pending output exist at a time.
constexpr int kSlots = 3;

// The named files, for the signal handler to remove.
std::atomic<const char*> watched[kSlots];
static_assert(std::atomic<const char*>::is_always_lock_free, "read in a signal handler");

// Only async-signal-safe calls: the signal, held back while this runs, then
// takes its default action and ends the run.
void RemoveWatchedAndEnd(int signal) {
  for (std::atomic<const char*>& name : watched) {
    if (const char* path = name.load()) ::unlink(path);
  }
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
void RemoveWatchedOnSignals() {
  struct sigaction action = {};
  action.sa_handler = RemoveWatchedAndEnd;
  action.sa_mask = EndingSignals();
  for (const int signal : kEndingSignals) {
    struct sigaction current;
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN &&
        current.sa_handler != RemoveWatchedAndEnd) {
      ::sigaction(signal, &action, nullptr);
    }
  }
}

std::filesystem::path TemporaryFolder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : folder;
}

}  // namespace

SignalsHeld::SignalsHeld() {
  const sigset_t set = EndingSignals();
  ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

SignalsHeld::~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

bool RemovedOnSignal::Watch(const std::string& name) {
  Forget();
  RemoveWatchedOnSignals();
  SignalsHeld held;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (watched[slot].load() == nullptr) {
      slot_ = slot;
      watched[slot].store(name.c_str());
      return true;
    }
  }
  errno = EMFILE;
  return false;
}

void RemovedOnSignal::Forget() {
  if (slot_ < 0) return;
  watched[slot_].store(nullptr);
  slot_ = -1;
}

std::string DescriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

bool TemporaryFile::Create(const char* what) {
  Remove();
  const std::filesystem::path folder = TemporaryFolder();
  descriptor_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // The export opens the file by its /proc name, which must lead to it.
  struct stat viaProc;
  if (descriptor_ >= 0 && ::stat(DescriptorPath(descriptor_).c_str(), &viaProc) == 0) {
    path_ = DescriptorPath(descriptor_);
    return true;
  }
  if (descriptor_ >= 0) ::close(descriptor_);
  std::string pattern = (folder / (std::string("halvorn-") + what + "-XXXXXX")).string();
  // A named file is handed to an export by its UTF-16 name, which only a
  // UTF-8 name gives back unchanged: another name would be another file.
  if (!IsValidUtf8(pattern)) {
    errno = EILSEQ;
    return false;
  }
  SignalsHeld held;
  descriptor_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (descriptor_ < 0) return false;
  path_ = std::move(pattern);
  named_ = true;
  if (removal_.Watch(path_)) return true;
  Remove();
  return false;
}

void TemporaryFile::Remove() {
  if (descriptor_ < 0) return;
  SignalsHeld held;
  if (named_) ::unlink(path_.c_str());
  removal_.Forget();
  ::close(descriptor_);
  descriptor_ = -1;
  named_ = false;
  path_.clear();
}

}  // namespace halvorn::cli
