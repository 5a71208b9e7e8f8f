// The platform-independent part of an output: the new file is put in place
// only when every write went well and it holds its whole size.
#include "common/output_file.h"

#include <utility>

namespace halvorn {

OutputFile::OutputFile(intptr_t handle, Way way, NativePath target, NativePath temporary,
                       std::optional<uint64_t> size) noexcept
    : handle_(handle), way_(way), target_(std::move(target)), temporary_(std::move(temporary)), size_(size) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoFileHandle)),
      way_(other.way_),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      size_(other.size_),
      written_(other.written_),
      failed_(other.failed_) {}

OutputFile::~OutputFile() {
  if (handle_ != kNoFileHandle) Discard();
}

bool OutputFile::Commit() noexcept {
  if (handle_ == kNoFileHandle) return false;
  if (failed_ || (size_ && written_ != *size_)) {
    Discard();
    return false;
  }
  return PutInPlace();
}

}  // namespace halvorn
