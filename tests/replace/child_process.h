// A program the crash tests start, interrupt and wait for: a host of an
// export, or the CLI. POSIX children get a signal; on Windows every
// interruption is TerminateProcess, which is what a killed host meets there.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvorn::testing_support {

using Clock = std::chrono::steady_clock;

// What a child is started with.
struct ChildPlan {
  std::vector<std::string> arguments;  // the program first
  std::string temporaryFolder;         // its TMPDIR (POSIX)
  // Bytes fed to its standard input through a pipe, as it takes them; null
  // for an empty standard input.
  const std::string* input = nullptr;
  // Its standard output is a pipe on which it says when its calls start and
  // end (one byte each); otherwise the output is discarded.
  bool announces = false;
  // RLIMIT_FSIZE's soft limit, with SIGXFSZ at its default action (POSIX).
  std::optional<uint64_t> fileSizeLimit;
};

// How a child ended.
struct Ending {
  bool exited = false;  // by itself, with `code` as its status; otherwise interrupted
  int code = 0;         // the exit status, or the signal that ended it
  bool hung = false;    // it had not ended by the deadline, and was killed
};

std::string Describe(const Ending& ending);

class ChildProcess {
 public:
  // The child, running; null, with `error` set, when it cannot be started.
  static std::unique_ptr<ChildProcess> Start(const ChildPlan& plan, std::string& error);
  virtual ~ChildProcess() = default;

  // When the child next announced a call boundary; nullopt when it ended,
  // or said nothing within the deadline.
  virtual std::optional<Clock::time_point> NextAnnouncement() = 0;
  // Sends `signal` (POSIX); on Windows, terminates the child whatever it is.
  virtual void Interrupt(int signal) = 0;
  // Waits for the end; a child still running at the deadline is killed.
  virtual Ending Wait() = 0;
};

// Long enough for the slowest call under a sanitizer or an emulator: a
// child that takes longer hangs.
inline constexpr auto kChildDeadline = std::chrono::seconds(60);

}  // namespace halvorn::testing_support
