// The CLI's checks of the files it names to the exports, which cannot say
// themselves why a file was not read.
#pragma once

#include <limits.h>

#include <cstddef>
#include <optional>
#include <string>

namespace halvorn::cli {

// The longest path the system opens, in bytes of UTF-8 and without its
// terminator: on Windows 32767 UTF-16 units, each at most three bytes.
#if defined(_WIN32)
inline constexpr size_t kMaxPathBytes = 32767 * 3;
#else
inline constexpr size_t kMaxPathBytes = PATH_MAX - 1;
#endif

// Why a file cannot be read: as a message tells it, after "cannot read
// 'X': ", and as a JSON or CSV record's Error.
struct ReadFailure {
  std::string told;
  std::string record;
};

// The failure of a system call that set `error` (an errno value).
ReadFailure FailureOf(int error);

// A file that is opened but is no regular file: a folder, a device, a FIFO.
extern const ReadFailure kNotRegular;

// Paths reach the exports as UTF-16, so a name that is not UTF-8 cannot be
// named to them.
extern const ReadFailure kNotNameable;
bool CheckNameable(const char* verb, const std::string& path);

// The first `count` bytes of `path` (fewer when the file is shorter), when
// it is a regular file the CLI can read; nullopt, with `failure` saying why
// and nothing told, when it is not.
std::optional<std::string> ReadHead(const std::string& path, size_t count, ReadFailure& failure);

// Whether `path` is a regular file the CLI can open for reading; the reason
// is told when it is not.
bool CheckReadable(const std::string& path);

// Whether `path` names a folder, or a link to one; "-" never does.
bool IsFolder(const std::string& path);

// Whether `a` and `b` name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace halvorn::cli
