// An output that is seen only whole: the export writes a new file, which
// replaces OUT once it is complete (see common/output_file.h for how). Until
// then OUT stays as it was, and the new file goes on every failure and on
// every end of the run. OUT "-" is standard output: the complete file is
// copied to it from a scratch file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/output_file.h"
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

  // Makes the empty new file. False, with the reason told, when OUT exists
  // but is neither a regular file nor a link to one, may not be written, or
  // when no file can be made.
  bool Create();

  // The new file, for the export to write.
  const std::string& Path() const { return path_; }

  // Puts the new file in place of OUT when it has its complete size, or
  // copies it to standard output. False, with the reason told, otherwise:
  // `unwritten` when the export left it empty for a reason other than a full
  // file system or a file-size limit. `expectedSize`, when known before the
  // export runs, tells those two apart.
  bool Commit(const CompleteSize& completeSize, const std::string& unwritten,
              std::optional<uint64_t> expectedSize = std::nullopt);

 private:
  bool ToStandardOutput() const { return out_ == "-"; }
  const std::string& Name() const;
  int Descriptor() const;
  std::string WhyEmpty(int descriptor, std::optional<uint64_t> expectedSize, const std::string& unwritten) const;
  bool CheckComplete(int descriptor, const CompleteSize& completeSize, const std::string& unwritten,
                     std::optional<uint64_t> expectedSize) const;
  bool Deliver(int descriptor);

  std::string out_;   // as named
  std::string path_;  // the new file, as the export reaches it
  std::optional<OutputFile> file_;  // OUT's replacement
  TemporaryFile scratch_;           // standard output's
  RemovedOnSignal removal_;         // a replacement that has a name of its own
};

}  // namespace halvorn::cli
