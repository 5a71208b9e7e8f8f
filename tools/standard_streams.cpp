#include "tools/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "tools/messages.h"

namespace halvorn::cli {
namespace {

constexpr size_t kCopyChunkBytes = 64 * 1024;

bool WriteAll(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(descriptor, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

struct Failure {
  const char* verb;  // "read" or "copy"
  std::string reason;
};

// Copies `from` to its end into `to`, at most kMaxStandardInputBytes.
std::optional<Failure> CopyStream(int from, int to) {
  char buffer[kCopyChunkBytes];
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = ReadWaiting(from, buffer, sizeof buffer);
    if (got == 0) return std::nullopt;
    if (got < 0) return Failure{"read", std::strerror(errno)};
    total += static_cast<uint64_t>(got);
    static_assert(kMaxStandardInputBytes == uint64_t{1} << 30, "the message names the limit");
    if (total > kMaxStandardInputBytes) return Failure{"read", "it is longer than 1 GiB"};
    if (!WriteAll(to, buffer, static_cast<size_t>(got))) return Failure{"copy", std::strerror(errno)};
  }
}

}  // namespace

ssize_t ReadWaiting(int descriptor, char* buffer, size_t size) {
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, size);
    if (got >= 0 || (errno != EINTR && errno != EAGAIN)) return got;
    if (errno == EAGAIN) {
      pollfd ready = {descriptor, POLLIN, 0};
      ::poll(&ready, 1, -1);
    }
  }
}

bool FlushStdout() {
  static bool told = false;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  if (!told) ReportCannot("write", kStandardOutputName, errno);
  told = true;
  return false;
}

bool CopyToStdout(int descriptor) {
  char buffer[kCopyChunkBytes];
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(descriptor, buffer, sizeof buffer, offset);
    if (got < 0) {
      ReportCannot("read", kStandardOutputName, errno);
      return false;
    }
    if (got == 0) return FlushStdout();
    if (std::fwrite(buffer, 1, static_cast<size_t>(got), stdout) != static_cast<size_t>(got)) return FlushStdout();
    offset += got;
  }
}

bool StandardInputCopy::Create() {
  std::optional<Failure> failure;
  // Checked first: a closed standard input would be the copy's own
  // descriptor once the copy is made.
  if (::fcntl(STDIN_FILENO, F_GETFD) < 0) {
    failure = Failure{"read", std::strerror(errno)};
  } else if (!file_.Create("stdin")) {
    failure = Failure{"copy", std::strerror(errno)};
  } else {
    failure = CopyStream(STDIN_FILENO, file_.Descriptor());
  }
  if (!failure) return true;
  ReportCannot(failure->verb, kStandardInputName, failure->reason);
  file_.Remove();
  return false;
}

}  // namespace halvorn::cli
