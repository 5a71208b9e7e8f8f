#include "tools/file_checks.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/ansi_text.h"

namespace halvorn::cli {

void ReportCannot(const char* verb, const std::string& what, const std::string& reason) {
  std::fprintf(stderr, "halvorn: cannot %s '%s': %s\n", verb, what.c_str(), reason.c_str());
}

void ReportCannot(const char* verb, const std::string& what, int error) {
  ReportCannot(verb, what, std::strerror(error));
}

bool CheckNameable(const char* verb, const std::string& path) {
  if (IsValidUtf8(path)) return true;
  ReportCannot(verb, path, "the file name is not valid UTF-8");
  return false;
}

bool CheckReadable(const std::string& path) {
  if (!CheckNameable("read", path)) return false;
  // Opened without blocking, so that a FIFO with no writer, or a device,
  // cannot stall the check before it is refused.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    ReportCannot("read", path, errno);
    return false;
  }
  struct stat status;
  const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  ::close(descriptor);
  if (!regular) ReportCannot("read", path, "not a regular file");
  return regular;
}

}  // namespace halvorn::cli
