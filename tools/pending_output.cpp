// What a pending output does on any system: the new file is delivered only
// when it has its complete size, and why it has not is told.
#include "tools/pending_output.h"

#include "tools/messages.h"
#include "tools/standard_streams.h"

namespace halvorn::cli {
namespace {

constexpr const char* kNotWhole = "it was not written whole";

}  // namespace

const std::string& PendingOutput::Name() const {
  static const std::string standardOutput = kStandardOutputName;
  return ToStandardOutput() ? standardOutput : out_;
}

bool PendingOutput::CheckComplete(int descriptor, const CompleteSize& completeSize, const std::string& unwritten,
                                  std::optional<uint64_t> expectedSize) const {
  const std::optional<uint64_t> size = WrittenSize(descriptor);
  std::string reason;
  if (!size) {
    reason = kNotWhole;
  } else if (*size == 0) {
    reason = WhyEmpty(expectedSize, unwritten);
  } else if (completeSize(descriptor) != *size) {
    reason = kNotWhole;
  }
  if (!reason.empty()) ReportCannot("write", Name(), reason);
  return reason.empty();
}

bool PendingOutput::Commit(const CompleteSize& completeSize, const std::string& unwritten,
                           std::optional<uint64_t> expectedSize) {
  const int descriptor = OpenWritten();
  bool delivered = false;
  if (descriptor < 0) {
    ReportCannot("write", Name(), kNotWhole);
  } else {
    delivered = CheckComplete(descriptor, completeSize, unwritten, expectedSize) && Deliver(descriptor);
    CloseDescriptor(descriptor);
  }
  Release();
  return delivered;
}

}  // namespace halvorn::cli
