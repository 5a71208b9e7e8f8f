/*
 * Words the reasons a file cannot be read, once for messages and once for records, and builds the
 * checks that tell them on the platform's ReadHead.
 */
#include "tools/file_checks.h"

#include <cerrno>
#include <cstring>

#include "common/unicode.h"
#include "tools/messages.h"

namespace halvorn::cli {

const ReadFailure kNotRegular{"not a regular file", "Not a regular file"};

const ReadFailure kNotNameable{"the file name is not valid UTF-8", "File name is not valid UTF-8"};

ReadFailure FailureOf(int error) {
  std::string told = std::strerror(error);
  return {told, error == ENOENT ? "File not found" : told};
}

bool CheckNameable(const char* verb, const std::string& path) {
  if (IsValidUtf8(path)) return true;
  ReportCannot(verb, path, kNotNameable.told);
  return false;
}

// A count of 0 opens the file and checks its kind without reading a byte.
bool CheckReadable(const std::string& path) {
  ReadFailure failure;
  if (ReadHead(path, 0, failure)) return true;
  ReportCannot("read", path, failure.told);
  return false;
}

}  // namespace halvorn::cli
