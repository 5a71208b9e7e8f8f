// The CLI's own files, which live only while they are needed: made without a
// name where the file system allows it (on Windows, deleted by the system
// when closed), so that no end of the run can leave them behind, and
// otherwise removed when their owner ends and also when a signal ends the
// run. On Windows the console's Ctrl+C, Ctrl+Break and close end a run as
// SIGINT and SIGHUP do.
#pragma once

#if !defined(_WIN32)
#include <signal.h>
#endif

#include <string>

namespace halvorn::cli {

// A name the ending signals remove while it is watched. The name must stay
// where it is until Forget.
class RemovedOnSignal {
 public:
  RemovedOnSignal() = default;
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;
  ~RemovedOnSignal() { Forget(); }

  // False, with errno set, when too many names are watched already.
  bool Watch(const std::string& name);
  void Forget();

 private:
  int slot_ = -1;  // where the signal handler finds the name
};

// Holds the ending signals back while a file and the name the handler sees
// change together.
class SignalsHeld {
 public:
  SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld();

#if !defined(_WIN32)
 private:
  sigset_t previous_;
#endif
};

// A private scratch file in the system's temporary folder ($TMPDIR, else
// /tmp; on Windows the user's temporary folder), readable and writable by
// its owner only.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { Remove(); }

  // Makes the empty file, open for reading and writing; without a name where
  // the file system allows it, else "halvorn-WHAT-XXXXXX" (on Windows
  // "halvorn-WHAT-XXXXXXXX", deleted on close). False, with errno set, when
  // it cannot be made; EILSEQ when the name would not be valid UTF-8.
  bool Create(const char* what);

  // The name an export reaches the file by: "/proc/self/fd/N" for a file
  // without a name.
  const std::string& Path() const { return path_; }
  int Descriptor() const { return descriptor_; }

  void Remove();

 private:
  int descriptor_ = -1;
  bool named_ = false;
  std::string path_;
  RemovedOnSignal removal_;
};

#if !defined(_WIN32)
// The descriptor's name in /proc, by which an export opens the file it has
// open.
std::string DescriptorPath(int descriptor);
#endif

}  // namespace halvorn::cli
