#include "tools/folder_walk.h"

#include <algorithm>

namespace halvorn::cli {

// The extension starts at the name's last dot; a name whose only dot leads
// it (".jpg") has none.
bool IsJpegName(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot);
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const auto is = [&extension, &lower](std::string_view wanted) {
    return std::ranges::equal(extension, wanted, {}, lower);
  };
  return is(".jpg") || is(".jpeg") || is(".jpe");
}

void FolderEntries::Add(std::string_view name, bool folder) {
  entries_.push_back({names_.size(), name.size(), folder});
  names_ += name;
  names_ += '\0';
}

void FolderEntries::SortByName() {
  std::sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) {
    return std::string_view(names_).substr(a.start, a.size) < std::string_view(names_).substr(b.start, b.size);
  });
}

}  // namespace halvorn::cli
