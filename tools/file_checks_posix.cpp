// The CLI's checks of files on POSIX systems.
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/unicode.h"
#include "tools/file_checks.h"

namespace halvorn::cli {

std::optional<std::string> ReadHead(const std::string& path, size_t count, ReadFailure& failure) {
  if (!IsValidUtf8(path)) {
    failure = kNotNameable;
    return std::nullopt;
  }
  // Opened without blocking, so that a FIFO with no writer, or a device,
  // cannot stall the check before it is refused.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    failure = FailureOf(errno);
    return std::nullopt;
  }
  struct stat status;
  std::string head(count, '\0');
  std::optional<ReadFailure> refusal;
  ssize_t got = 0;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    refusal = kNotRegular;
  } else if (count > 0 && (got = ::pread(descriptor, head.data(), count, 0)) < 0) {
    refusal = FailureOf(errno);
  }
  ::close(descriptor);
  if (refusal) {
    failure = std::move(*refusal);
    return std::nullopt;
  }
  head.resize(static_cast<size_t>(got));
  return head;
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return path != "-" && std::filesystem::is_directory(path, error);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace halvorn::cli
