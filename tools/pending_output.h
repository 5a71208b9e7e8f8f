// An output that is seen only whole: the export writes a new file, which
// replaces OUT once it is complete (see common/output_file.h for how). Until
// then OUT stays as it was, and the new file goes on every failure and on
// every end of the run. OUT "-" is standard output: the complete file is
// copied to it from a scratch file. On Windows, where a file open in the CLI
// cannot be renamed over, the export writes a scratch file in the temporary
// folder, which the CLI then puts in place of OUT through an output file of
// its own.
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
  ~PendingOutput() { Release(); }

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
  bool CheckComplete(int descriptor, const CompleteSize& completeSize, const std::string& unwritten,
                     std::optional<uint64_t> expectedSize) const;

  // A report is far smaller: room for this much tells a full file system
  // from an export that wrote nothing.
  static constexpr uint64_t kRoomProbeBytes = 64 * 1024;

  // The platform's part:
  // The new file as the export left it, open for reading; -1 when it is gone.
  int OpenWritten();
  // The size of the new file open as `descriptor`; nullopt when it is not a
  // regular file.
  static std::optional<uint64_t> WrittenSize(int descriptor);
  // Why the export left the new file empty.
  std::string WhyEmpty(std::optional<uint64_t> expectedSize, const std::string& unwritten) const;
  bool Deliver(int descriptor);
  // Lets go of the new file and of everything made for it.
  void Release();

  std::string out_;   // as named
  std::string path_;  // the new file, as the export reaches it
#if defined(_WIN32)
  std::wstring scratch_;  // the new file's system name
#else
  int Descriptor() const;           // the new file's, open for writing
  std::optional<OutputFile> file_;  // OUT's replacement
  TemporaryFile scratch_;           // standard output's
#endif
  RemovedOnSignal removal_;  // a new file that has a name of its own
};

}  // namespace halvorn::cli
