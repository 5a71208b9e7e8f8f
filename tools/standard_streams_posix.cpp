// Descriptors and the standard streams on POSIX systems.
#include <sys/stat.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/standard_streams.h"

namespace halvorn::cli {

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

ssize_t ReadAt(int descriptor, void* buffer, size_t size, uint64_t offset) {
  return ::pread(descriptor, buffer, size, static_cast<off_t>(offset));
}

void CloseDescriptor(int descriptor) { ::close(descriptor); }

namespace {

// A device already at its end, as /dev/null is, holds the empty stream, the
// same as an empty file. The read cannot wait: the descriptor does not block.
bool IsEmptyDevice(int descriptor, const struct stat& status) {
  char byte;
  return S_ISCHR(status.st_mode) && ::read(descriptor, &byte, 1) == 0;
}

}  // namespace

int OpenStream(const std::string& name, std::string& reason) {
  // Opened without blocking, to refuse a device before it is read. A FIFO
  // is a stream, as standard input is, so it is opened again to wait for its
  // writer.
  int descriptor = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat status;
  const char* refusal = nullptr;
  if (descriptor >= 0 && ::fstat(descriptor, &status) == 0 && !S_ISREG(status.st_mode) &&
      !IsEmptyDevice(descriptor, status)) {
    ::close(descriptor);
    descriptor = S_ISFIFO(status.st_mode) ? ::open(name.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (!S_ISFIFO(status.st_mode)) refusal = "not a regular file or a FIFO";
  }
  if (descriptor < 0) reason = refusal != nullptr ? refusal : std::strerror(errno);
  return descriptor;
}

bool StandardInputIsOpen() { return ::fcntl(STDIN_FILENO, F_GETFD) >= 0; }

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

bool WriteText(std::FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

}  // namespace halvorn::cli
