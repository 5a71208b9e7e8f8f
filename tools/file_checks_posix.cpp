// The CLI's checks of files on POSIX systems.
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/file_checks.h"
#include "tools/messages.h"

namespace halvorn::cli {
namespace {

constexpr const char* kNotRegular = "not a regular file";

}  // namespace

std::optional<std::string> ReadHead(const std::string& path, size_t count, const std::string& name) {
  if (!CheckNameable("read", path)) return std::nullopt;
  // Opened without blocking, so that a FIFO with no writer, or a device,
  // cannot stall the check before it is refused.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    ReportCannot("read", name, errno);
    return std::nullopt;
  }
  struct stat status;
  std::string head(count, '\0');
  const char* reason = nullptr;
  ssize_t got = 0;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    reason = kNotRegular;
  } else if (count > 0 && (got = ::pread(descriptor, head.data(), count, 0)) < 0) {
    reason = std::strerror(errno);
  }
  ::close(descriptor);
  if (reason != nullptr) {
    ReportCannot("read", name, reason);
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
