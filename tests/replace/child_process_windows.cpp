/*
 * Runs a test's child on Windows and reports how it ended. Start gives the child inheritable
 * standard handles, NUL or the write end of a pipe, and hands the process handle and the pipe's
 * read end to a WindowsChild, which closes both. Announcements are polled from that pipe, and Wait
 * turns the exit code into an Ending that it keeps, so later calls and the destructor do not wait
 * again.
 */
#include "tests/replace/child_process.h"

#include <windows.h>

#include <thread>

namespace halvorn::testing_support {
namespace {

// The exit code a terminated child is given: no host returns it.
constexpr UINT kTerminatedCode = 0xDEAD;

std::wstring Wide(const std::string& utf8) {
  // The first call only measures. The length is passed explicitly, so no terminator is counted:
  // the two bytes of "é" give one unit.
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
  return wide;
}

// Each argument in quotes: the tests' arguments hold no quote and end in no
// backslash, so nothing inside needs escaping.
std::wstring CommandLine(const std::vector<std::string>& arguments) {
  std::wstring line;
  // The arguments "a b" and "c" become "a b" "c", the space going before each one but the first.
  for (const std::string& argument : arguments) line += (line.empty() ? L"\"" : L" \"") + Wide(argument) + L"\"";
  return line;
}

HANDLE OpenNul(DWORD access) {
  // The TRUE makes the handle inheritable; without it the child could not use it as a standard
  // stream.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
}

class WindowsChild final : public ChildProcess {
 public:
  WindowsChild(HANDLE process, HANDLE announcements) : process_(process), announcements_(announcements) {}
  ~WindowsChild() override {
    if (!ending_) {
      TerminateProcess(process_, kTerminatedCode);
      Wait();
    }
    if (announcements_ != nullptr) CloseHandle(announcements_);
    CloseHandle(process_);
  }

  std::optional<Clock::time_point> NextAnnouncement() override {
    if (announcements_ == nullptr) return std::nullopt;
    const auto deadline = Clock::now() + kChildDeadline;
    for (DWORD ready = 0; Clock::now() < deadline;) {
      // Peeking keeps the deadline, since ReadFile would block on an empty pipe. Just one byte is
      // taken per call, so a second announcement already queued stays for the next call.
      if (!PeekNamedPipe(announcements_, nullptr, 0, nullptr, &ready, nullptr)) return std::nullopt;  // it ended
      if (ready > 0) {
        char byte;
        DWORD got = 0;
        if (!ReadFile(announcements_, &byte, 1, &got, nullptr) || got != 1) return std::nullopt;
        return Clock::now();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::nullopt;
  }

  // Terminating a child that has already ended fails, which leaves the flag unset.
  void Interrupt(int) override { terminated_ = TerminateProcess(process_, kTerminatedCode) != 0; }

  Ending Wait() override {
    if (ending_) return *ending_;
    const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(kChildDeadline).count();
    const bool hung = WaitForSingleObject(process_, static_cast<DWORD>(waitMs)) != WAIT_OBJECT_0;
    if (hung) {
      TerminateProcess(process_, kTerminatedCode);
      // TerminateProcess returns before the process is gone, so the exit code is final only after
      // this second wait.
      WaitForSingleObject(process_, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    // Both are needed: a child that finished with 0 just before the interruption counts as exited.
    const bool interrupted = hung || (terminated_ && code == kTerminatedCode);
    ending_ = Ending{!interrupted, static_cast<int>(code), hung};
    return *ending_;
  }

 private:
  HANDLE process_;
  HANDLE announcements_;
  bool terminated_ = false;
  std::optional<Ending> ending_;
};

}  // namespace

std::string Describe(const Ending& ending) {
  if (ending.hung) return "hung, and was terminated at the deadline";
  if (ending.exited) return "exited with code " + std::to_string(ending.code);
  return "terminated";
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const ChildPlan& plan, std::string& error) {
  if (plan.input != nullptr || plan.fileSizeLimit) {
    error = "a Windows child takes no standard input and no file size limit";
    return nullptr;
  }
  HANDLE announcements = nullptr;
  HANDLE output = nullptr;
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (plan.announces) {
    // A failed pipe takes the same value as a failed OpenNul, so one check below covers both.
    if (!CreatePipe(&announcements, &output, &inherited, 0)) output = INVALID_HANDLE_VALUE;
    // Both ends were created inheritable, but the read end belongs to the test alone.
    if (announcements != nullptr) SetHandleInformation(announcements, HANDLE_FLAG_INHERIT, 0);
  } else {
    output = OpenNul(GENERIC_WRITE);
  }
  const HANDLE input = OpenNul(GENERIC_READ);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  // CreateProcessW may write into its command line, so it gets a mutable buffer.
  std::wstring line = CommandLine(plan.arguments);
  const bool ok = output != INVALID_HANDLE_VALUE && input != INVALID_HANDLE_VALUE &&
                  CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started);
  if (!ok) error = "cannot start " + plan.arguments.front() + ": error " + std::to_string(GetLastError());
  // The test's copy of the write end must go: while it stayed open, the pipe would not break when
  // the child ends, and NextAnnouncement would wait out its deadline.
  for (const HANDLE handle : {input, output}) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  if (!ok) {
    if (announcements != nullptr) CloseHandle(announcements);
    return nullptr;
  }
  CloseHandle(started.hThread);
  return std::make_unique<WindowsChild>(started.hProcess, announcements);
}

}  // namespace halvorn::testing_support
