// `halvorn exif`: the EXIF report of many files, as text, JSON Lines or CSV.
#pragma once

#include <string>
#include <vector>

namespace halvorn::cli {

// Runs the command on its arguments; returns the exit status.
int RunExif(const std::vector<std::string>& args);

}  // namespace halvorn::cli
