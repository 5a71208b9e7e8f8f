// A fontconfig set-up of a test's own, which knows only the font files the
// test names, and a child process that uses it. Fontconfig reads its set-up
// once per process, at its first use, and the layer keeps the face it found:
// each set-up is tried in a child forked from a test program that has used
// neither itself.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace halvorn::testing_support {

// The Liberation fonts, which the build needs.
inline constexpr char kLiberationFolder[] = "/usr/share/fonts/truetype/liberation";

struct InstalledFont {
  const char* file;              // a file of kLiberationFolder
  const char* family = nullptr;  // the family it is given in place of its own, if any
};

// Writes folder/fonts.conf, a set-up whose only fonts are `fonts`, linked into
// folder/fonts; returns its path.
inline std::filesystem::path WriteFontConfig(const std::filesystem::path& folder,
                                             const std::vector<InstalledFont>& fonts) {
  const std::filesystem::path fontFolder = folder / "fonts";
  std::filesystem::create_directories(fontFolder);
  std::ofstream config(folder / "fonts.conf");
  config << "<?xml version=\"1.0\"?>\n<fontconfig>\n";
  if (!fonts.empty()) config << "<dir>" << fontFolder.string() << "</dir>\n";
  for (const InstalledFont& font : fonts) {
    const std::filesystem::path link = fontFolder / font.file;
    std::filesystem::create_symlink(std::filesystem::path(kLiberationFolder) / font.file, link);
    if (font.family == nullptr) continue;
    // Renamed as fontconfig scans it, so that one font file stands for a face
    // of another family.
    config << "<match target=\"scan\"><test name=\"file\"><string>" << link.string() << "</string></test>"
           << "<edit name=\"family\" mode=\"assign_replace\"><string>" << font.family << "</string></edit></match>\n";
  }
  config << "</fontconfig>\n";
  return folder / "fonts.conf";
}

// What `call` returns in a child process whose fontconfig set-up is
// `config`; a note saying so when the child fails.
inline std::string WithFontConfig(const std::filesystem::path& config, const std::function<std::string()>& call) {
  int report[2];
  if (pipe(report) != 0) return "no pipe";
  const pid_t child = fork();
  if (child < 0) return "no child process";
  if (child == 0) {
    close(report[0]);
    setenv("FONTCONFIG_FILE", config.c_str(), 1);
    const std::string result = call();
    const bool sent = write(report[1], result.data(), result.size()) == static_cast<ssize_t>(result.size());
    _exit(sent ? 0 : 1);
  }
  close(report[1]);
  std::string result;
  char buffer[256];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<size_t>(got));
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child process failed: " + result;
  return result;
}

}  // namespace halvorn::testing_support
