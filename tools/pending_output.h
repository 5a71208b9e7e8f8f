// An output that is seen only whole: the export writes a hidden temporary
// file beside OUT, which replaces OUT once it is complete. Until then OUT
// stays as it was, and the temporary is removed on every failure and on the
// signals that end a run.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace halvorn::cli {

class PendingOutput {
 public:
  // The size in bytes of the complete output, told from the written file
  // (open for reading as `descriptor`); nullopt when it cannot be told.
  using CompleteSize = std::function<std::optional<uint64_t>(int descriptor)>;

  explicit PendingOutput(std::string out) : out_(std::move(out)) {}
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput();

  // Makes the empty temporary file. False, with the reason told, when OUT
  // exists but is neither a regular file nor a link to one, or when no file
  // can be made beside it. One output is pending at a time.
  bool Create();

  // The temporary file, for the export to write.
  const std::string& Path() const { return path_; }

  // Puts the temporary file in place of OUT when it has its complete size,
  // with OUT's permission bits (and its owner, when run as root). False, with
  // the reason told, otherwise: `unwritten` when the export left it empty.
  bool Commit(const CompleteSize& completeSize, const std::string& unwritten);

 private:
  bool FindTarget();
  bool CheckComplete(int descriptor, const CompleteSize& completeSize, const std::string& unwritten) const;
  bool KeepAttributes(int descriptor) const;

  std::string out_;     // as named, for messages
  std::string target_;  // the file to replace: OUT, or the file it links to
  mode_t mode_ = 0;     // the permission bits the replacement gets
  std::optional<std::pair<uid_t, gid_t>> owner_;  // kept only when run as root
  std::string path_;    // the temporary file, until committed
};

}  // namespace halvorn::cli
