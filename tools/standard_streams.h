// Standard input and output as the CLI uses them: "-" names them in place of
// a file. The exports read and write only regular files, so standard input
// is first copied to a private temporary file, and an output for standard
// output is copied to it once complete.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/temporary_file.h"

namespace halvorn::cli {

inline constexpr const char* kStandardInputName = "standard input";
inline constexpr const char* kStandardOutputName = "standard output";
inline constexpr int kStandardInputDescriptor = 0;

// The name of a file operand in messages: "-" is standard input.
inline std::string InputName(const std::string& operand) {
  return operand == "-" ? kStandardInputName : operand;
}

// The calls on open files whose system calls differ: POSIX descriptors, and
// on Windows the C runtime's descriptors over the system's handles.

// A read(2) that waits for data on a descriptor left non-blocking by
// whoever opened it, and is not cut short by a signal that does not end the
// run.
ssize_t ReadWaiting(int descriptor, char* buffer, size_t size);

// Writes all of `data`; false, with errno set, when the file takes less.
bool WriteAll(int descriptor, const char* data, size_t size);

// Reads up to `size` bytes at `offset`, fewer only at the end of the file;
// -1, with errno set, on a read error. On Windows it moves the descriptor's
// position.
ssize_t ReadAt(int descriptor, void* buffer, size_t size, uint64_t offset);

void CloseDescriptor(int descriptor);

// Opens the file `name` to be read as a stream: a regular file, or a FIFO
// or a pipe, waited on for its writer. -1, with `reason` set, for a device,
// a folder or a file that cannot be opened.
int OpenStream(const std::string& name, std::string& reason);

// Whether standard input is open at all; false with errno set.
bool StandardInputIsOpen();

// Whether `stream` is a terminal that the status line can be drawn on.
bool IsTerminal(std::FILE* stream);

// Writes UTF-8 `text` to `stream`, standard output or standard error: on a
// Windows console as UTF-16, so that every name shows as it is written,
// elsewhere its bytes as they are. False on a short write.
bool WriteText(std::FILE* stream, std::string_view text);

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
