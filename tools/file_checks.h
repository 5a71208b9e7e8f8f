// How the CLI tells a failure, and its checks of the files it names to the
// exports, which cannot say themselves why a file was not read.
#pragma once

#include <string>

namespace halvorn::cli {

// Every failure is told in one form: "halvorn: cannot VERB 'WHAT': REASON".
void ReportCannot(const char* verb, const std::string& what, const std::string& reason);
void ReportCannot(const char* verb, const std::string& what, int error);

// Paths reach the exports as UTF-16, so a name that is not UTF-8 cannot be
// named to them.
bool CheckNameable(const char* verb, const std::string& path);

// Whether `path` is a regular file the CLI can open for reading; the reason
// is told when it is not.
bool CheckReadable(const std::string& path);

}  // namespace halvorn::cli
