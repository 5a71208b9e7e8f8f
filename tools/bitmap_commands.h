// `halvorn compose` and `halvorn text`: the two commands that save a bitmap.
#pragma once

#include <string>
#include <vector>

namespace halvorn::cli {

// Each runs its command on its arguments and returns the exit status.
int RunCompose(const std::vector<std::string>& args);
int RunText(const std::vector<std::string>& args);

}  // namespace halvorn::cli
