// An output that is seen only whole: the export writes a temporary file,
// which replaces OUT once it is complete. Until then OUT stays as it was, and
// the temporary is removed on every failure and on the signals that end a run.
// OUT "-" is standard output: the complete file is copied to it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "tools/temporary_file.h"

namespace halvorn::cli {

class PendingOutput {
 public:
  // The size in bytes of the complete output, told from the written file
  // (open for reading as `descriptor`); nullopt when it cannot be told.
  using CompleteSize = std::function<std::optional<uint64_t>(int descriptor)>;

  explicit PendingOutput(std::string out) : out_(std::move(out)) {}
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // Makes the empty temporary file: hidden beside OUT, or a private one in
  // the temporary folder for standard output. False, with the reason told,
  // when OUT exists but is neither a regular file nor a link to one, or when
  // no file can be made. One output is pending at a time.
  bool Create();

  // The temporary file, for the export to write.
  const std::string& Path() const { return temporary_.Path(); }

  // Puts the temporary file in place of OUT when it has its complete size,
  // with OUT's permission bits (and its owner, when run as root), or copies
  // it to standard output. False, with the reason told, otherwise:
  // `unwritten` when the export left it empty.
  bool Commit(const CompleteSize& completeSize, const std::string& unwritten);

 private:
  bool ToStandardOutput() const { return out_ == "-"; }
  const std::string& Name() const;
  bool FindTarget();
  bool CheckComplete(int descriptor, const CompleteSize& completeSize, const std::string& unwritten) const;
  bool KeepAttributes(int descriptor) const;
  bool Deliver(int descriptor);

  std::string out_;     // as named
  std::string target_;  // the file to replace: OUT, or the file it links to
  mode_t mode_ = 0;     // the permission bits the replacement gets
  std::optional<std::pair<uid_t, gid_t>> owner_;  // kept only when run as root
  TemporaryFile temporary_;
};

}  // namespace halvorn::cli
