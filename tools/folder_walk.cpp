#include "tools/folder_walk.h"

#include <algorithm>
#include <cctype>

namespace halvorn::cli {

// The extension starts at the name's last dot; a name whose only dot leads
// it (".jpg") has none.
bool IsJpegName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".jpg" || extension == ".jpeg" || extension == ".jpe";
}

}  // namespace halvorn::cli
