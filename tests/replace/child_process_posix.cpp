#include "tests/replace/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace halvorn::testing_support {
namespace {

// The bytes of a plan prepared before the fork, since the child may only
// make async-signal-safe calls until it execs.
struct ExecArguments {
  std::vector<std::string> strings;
  std::vector<char*> argv;
  std::vector<std::string> environmentStrings;
  std::vector<char*> envp;

  explicit ExecArguments(const ChildPlan& plan) : strings(plan.arguments) {
    for (std::string& argument : strings) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (char** variable = environ; *variable != nullptr; ++variable) {
      if (std::strncmp(*variable, "TMPDIR=", 7) != 0) environmentStrings.emplace_back(*variable);
    }
    if (!plan.temporaryFolder.empty()) environmentStrings.push_back("TMPDIR=" + plan.temporaryFolder);
    for (std::string& variable : environmentStrings) envp.push_back(variable.data());
    envp.push_back(nullptr);
  }
};

// In the forked child: every signal at its default action and none blocked,
// whatever the test process set (it ignores SIGPIPE, and an ignored signal
// stays ignored across exec), the limit, the standard streams, the program.
[[noreturn]] void BecomeChild(const ExecArguments& exec, const ChildPlan& plan, int input, int output) {
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &fallback, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // A child that a signal ends dumps no core beside the test.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  if (plan.fileSizeLimit) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(*plan.fileSizeLimit);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  if (dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0) _exit(126);
  execve(exec.argv[0], exec.argv.data(), exec.envp.data());
  _exit(127);
}

// Writes all of `bytes` to `descriptor` and closes it; stops early when the
// reader is gone (SIGPIPE is ignored in the test process, so that is EPIPE).
void Feed(int descriptor, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t put = write(descriptor, bytes.data() + sent, bytes.size() - sent);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    sent += static_cast<size_t>(put);
  }
  close(descriptor);
}

// The child's and the test's end of one standard stream of the child: a pipe
// when the test feeds or hears it, /dev/null otherwise (no test end then).
struct Stream {
  int child = -1;
  int test = -1;
};

bool OpenStream(bool piped, bool childReads, Stream& stream) {
  if (!piped) {
    stream.child = open("/dev/null", (childReads ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    return stream.child >= 0;
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  stream.child = ends[childReads ? 0 : 1];
  stream.test = ends[childReads ? 1 : 0];
  return true;
}

class PosixChild final : public ChildProcess {
 public:
  PosixChild(pid_t pid, int announcements, int feed, const std::string* input) : pid_(pid), announcements_(announcements) {
    if (input != nullptr) feeder_ = std::thread(Feed, feed, std::cref(*input));
  }
  ~PosixChild() override {
    if (!ending_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (announcements_ >= 0) close(announcements_);
  }

  std::optional<Clock::time_point> NextAnnouncement() override {
    if (announcements_ < 0) return std::nullopt;
    pollfd watch{announcements_, POLLIN, 0};
    const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(kChildDeadline).count();
    if (poll(&watch, 1, static_cast<int>(waitMs)) != 1) return std::nullopt;
    char byte;
    if (read(announcements_, &byte, 1) != 1) return std::nullopt;
    return Clock::now();
  }

  void Interrupt(int signal) override { kill(pid_, signal); }

  Ending Wait() override {
    if (ending_) return *ending_;
    const auto deadline = Clock::now() + kChildDeadline;
    int status = 0;
    bool hung = false;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        hung = true;
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (feeder_.joinable()) feeder_.join();
    ending_ = Ending{WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status), hung};
    return *ending_;
  }

 private:
  pid_t pid_;
  int announcements_;
  std::thread feeder_;
  std::optional<Ending> ending_;
};

}  // namespace

std::string Describe(const Ending& ending) {
  if (ending.hung) return "hung, and was killed at the deadline";
  if (ending.exited) return "exited with status " + std::to_string(ending.code);
  return "ended by signal " + std::to_string(ending.code) + " (" + strsignal(ending.code) + ")";
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const ChildPlan& plan, std::string& error) {
  // A child that ends while it is fed must not end the test with it.
  signal(SIGPIPE, SIG_IGN);
  const ExecArguments exec(plan);
  Stream input, output;
  const bool opened = OpenStream(plan.input != nullptr, true, input) && OpenStream(plan.announces, false, output);
  const pid_t pid = opened ? fork() : -1;
  if (pid == 0) BecomeChild(exec, plan, input.child, output.child);
  if (pid < 0) error = "cannot start " + plan.arguments.front() + ": " + std::strerror(errno);
  for (const int descriptor : {input.child, output.child, pid < 0 ? input.test : -1, pid < 0 ? output.test : -1}) {
    if (descriptor >= 0) close(descriptor);
  }
  if (pid < 0) return nullptr;
  return std::make_unique<PosixChild>(pid, output.test, input.test, plan.input);
}

}  // namespace halvorn::testing_support
