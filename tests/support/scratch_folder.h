// A fresh folder for one test, named after the running test and a random
// number so parallel test processes never share one, and removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace halvorn::testing_support {

class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view prefix)
      : path_(std::filesystem::temp_directory_path() /
              (std::string(prefix) + "-" + std::to_string(std::random_device{}()) + "-" + TestName())) {
    std::filesystem::remove_all(path_);
    // Only the folder itself: a name that would nest it fails here rather
    // than leave parent folders behind.
    std::filesystem::create_directory(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  // A parameterised test's name is "test/parameter"; the slash would nest the
  // folder in one that nothing removes, so the name is kept to one component.
  static std::string TestName() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '.');
    return name;
  }

  std::filesystem::path path_;
};

}  // namespace halvorn::testing_support
