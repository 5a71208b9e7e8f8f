#include "tools/file_checks.h"

#include "common/unicode.h"
#include "tools/messages.h"

namespace halvorn::cli {

bool CheckNameable(const char* verb, const std::string& path) {
  if (IsValidUtf8(path)) return true;
  ReportCannot(verb, path, "the file name is not valid UTF-8");
  return false;
}

}  // namespace halvorn::cli
