// Standard input and output as the CLI uses them: "-" names them in place of
// a file. The exports read and write only regular files, so standard input
// is first copied to a private temporary file, and an output for standard
// output is copied to it once complete.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/temporary_file.h"

namespace halvorn::cli {

inline constexpr const char* kStandardInputName = "standard input";
inline constexpr const char* kStandardOutputName = "standard output";

// The name of a file operand in messages: "-" is standard input.
inline std::string InputName(const std::string& operand) {
  return operand == "-" ? kStandardInputName : operand;
}

// A read(2) that waits for data on a descriptor left non-blocking by
// whoever opened it, and is not cut short by a signal that does not end the
// run.
ssize_t ReadWaiting(int descriptor, char* buffer, size_t size);

// Standard output is checked where it is flushed: a failed or short write
// fails the run, its reason told once.
bool FlushStdout();

// Copies the file open as `descriptor`, from its start, to standard output.
bool CopyToStdout(int descriptor);

// The largest standard input copied: it keeps an endless stream from filling
// the temporary folder.
inline constexpr uint64_t kMaxStandardInputBytes = uint64_t{1} << 30;

// Standard input, read to its end into a private temporary file that is
// removed with this object. False from Create, with the reason told, when
// standard input cannot be read, is longer than the largest copy, or the
// copy cannot be written.
class StandardInputCopy {
 public:
  bool Create();
  const std::string& Path() const { return file_.Path(); }

 private:
  TemporaryFile file_;
};

}  // namespace halvorn::cli
