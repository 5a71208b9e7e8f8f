#include "tools/temporary_file.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/unicode.h"

namespace halvorn::cli {
namespace {

// The signals that end a run from outside (hang-up, interrupt, quit,
// termination) or through its own output (a closed pipe, a file size or CPU
// time limit).
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGXCPU, SIGXFSZ};

// At most a copy of standard input and one pending output exist at a time.
constexpr int kSlots = 2;

// The temporary files, for the signal handler to remove.
std::atomic<const char*> temporaries[kSlots];
static_assert(std::atomic<const char*>::is_always_lock_free, "read in a signal handler");

// Only async-signal-safe calls: the signal, held back while this runs, then
// takes its default action and ends the run.
void RemoveTemporariesAndEnd(int signal) {
  for (std::atomic<const char*>& path : temporaries) {
    if (const char* name = path.load()) ::unlink(name);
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
void RemoveTemporariesOnSignals() {
  struct sigaction action = {};
  action.sa_handler = RemoveTemporariesAndEnd;
  action.sa_mask = EndingSignals();
  for (const int signal : kEndingSignals) {
    struct sigaction current;
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN &&
        current.sa_handler != RemoveTemporariesAndEnd) {
      ::sigaction(signal, &action, nullptr);
    }
  }
}

// Holds the ending signals back while a file and the name the handler sees
// change together.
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

int FreeSlot() {
  for (int slot = 0; slot < kSlots; ++slot) {
    if (temporaries[slot].load() == nullptr) return slot;
  }
  return -1;
}

}  // namespace

bool TemporaryFile::Create(std::string pattern) {
  Remove();
  // Every temporary is handed to an export by its UTF-16 name, which only a
  // UTF-8 name gives back unchanged: another name would be another file.
  if (!IsValidUtf8(pattern)) {
    errno = EILSEQ;
    return false;
  }
  RemoveTemporariesOnSignals();
  SignalsHeld held;
  const int slot = FreeSlot();
  if (slot < 0) {
    errno = EMFILE;
    return false;
  }
  const int descriptor = ::mkstemp(pattern.data());
  if (descriptor < 0) return false;
  ::close(descriptor);
  path_ = std::move(pattern);
  slot_ = slot;
  temporaries[slot_].store(path_.c_str());
  return true;
}

bool TemporaryFile::MoveTo(const std::string& target) {
  SignalsHeld held;
  if (::rename(path_.c_str(), target.c_str()) != 0) return false;
  temporaries[slot_].store(nullptr);
  path_.clear();
  return true;
}

void TemporaryFile::Remove() {
  if (path_.empty()) return;
  SignalsHeld held;
  ::unlink(path_.c_str());
  temporaries[slot_].store(nullptr);
  path_.clear();
}

std::string PrivateTemporaryPattern(const char* what) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) folder = "/tmp";
  return (folder / (std::string("halvorn-") + what + "-XXXXXX")).string();
}

}  // namespace halvorn::cli
