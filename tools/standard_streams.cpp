// Standard input's copy and standard output's checks, on any system.
#include "tools/standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "tools/messages.h"

namespace halvorn::cli {
namespace {

constexpr size_t kCopyChunkBytes = 64 * 1024;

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
    // Checked before the chunk is written, so the copy never exceeds the limit: exactly 2^30 bytes
    // pass, one more fails.
    if (total > kMaxStandardInputBytes) return Failure{"read", "it is longer than 1 GiB"};
    if (!WriteAll(to, buffer, static_cast<size_t>(got))) return Failure{"copy", std::strerror(errno)};
  }
}

}  // namespace

bool FlushStdout() {
  static bool told = false;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  // The stream's error indicator stays set, so later calls fail too; `told` keeps them from
  // repeating the message.
  if (!told) ReportCannot("write", kStandardOutputName, errno);
  told = true;
  return false;
}

bool CopyToStdout(int descriptor) {
  char buffer[kCopyChunkBytes];
  uint64_t offset = 0;
  for (;;) {
    const ssize_t got = ReadAt(descriptor, buffer, sizeof buffer, offset);
    if (got < 0) {
      ReportCannot("read", kStandardOutputName, errno);
      return false;
    }
    if (got == 0) return FlushStdout();
    if (std::fwrite(buffer, 1, static_cast<size_t>(got), stdout) != static_cast<size_t>(got)) return FlushStdout();
    offset += static_cast<uint64_t>(got);
  }
}

bool StandardInputCopy::Create() {
  std::optional<Failure> failure;
  // Checked first: a closed standard input would be the copy's own
  // descriptor once the copy is made.
  if (!StandardInputIsOpen()) {
    failure = Failure{"read", std::strerror(errno)};
  } else if (!file_.Create("stdin")) {
    failure = Failure{"copy", std::strerror(errno)};
  } else {
    failure = CopyStream(kStandardInputDescriptor, file_.Descriptor());
  }
  if (!failure) return true;
  ReportCannot(failure->verb, kStandardInputName, failure->reason);
  file_.Remove();
  return false;
}

}  // namespace halvorn::cli
