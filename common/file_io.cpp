// The platform-independent part of the output file: a file is committed
// only when every write and the close went well, and removed otherwise.
#include <utility>

#include "common/file_io.h"

namespace halvorn {

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoFileHandle)),
      identity_(other.identity_),
      name_(std::move(other.name_)),
      failed_(other.failed_) {}

bool OutputFile::IsSpared(const FileIdentity& identity, const File* spared) noexcept {
  return spared != nullptr && identity == spared->Identity();
}

OutputFile::~OutputFile() {
  if (handle_ != kNoFileHandle) Discard();
}

bool OutputFile::Commit() noexcept {
  if (handle_ == kNoFileHandle) return false;
  if (failed_) {
    Discard();
    return false;
  }
  // A close can be the first to tell that the data did not reach the file.
  if (!Close(std::exchange(handle_, kNoFileHandle))) {
    RemoveIfStillOurs();
    return false;
  }
  return true;
}

// Emptied first, so that no other name of the file (a hard link) is left
// with part of a picture; removed while still open, so that the identity
// compared cannot pass to another file.
void OutputFile::Discard() noexcept {
  const intptr_t handle = std::exchange(handle_, kNoFileHandle);
  Empty(handle);
  RemoveIfStillOurs();
  Close(handle);
}

}  // namespace halvorn
