// Text2BMP where no monospaced font can be had: it writes no file, and one
// already at the path stays as it was. Each fontconfig set-up is tried in a
// child process, so this program never uses fontconfig itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bitmapcore/graphics.h"
#include "halvorn/text_bmp.h"
#include "tests/support/font_config.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using halvorn::testing_support::InstalledFont;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int32_t Convert(const fs::path& bmp, const fs::path& text) {
  return Text2BMP(bmp.u16string().c_str(), text.u16string().c_str(), 32, 64, 16);
}

// What went wrong with two calls in `folder`, one over an old file and one
// to a new path; empty when nothing did.
std::string ProblemsWithoutAFont(const fs::path& folder) {
  const std::string previous = "previous content";
  std::ofstream(folder / "text.txt") << "Ab\n";
  std::ofstream(folder / "old.bmp") << previous;
  std::string problems;
  if (Convert(folder / "old.bmp", folder / "text.txt") != 999) problems += "not 999; ";
  if (ReadText(folder / "old.bmp") != previous) problems += "the old file changed; ";
  if (Convert(folder / "new.bmp", folder / "text.txt") != 999) problems += "not 999; ";
  if (fs::exists(folder / "new.bmp")) problems += "a new file was written; ";
  if (halvorn::gfx::LiveGraphicsObjects() != 0) problems += "an object outlived its call; ";
  return problems;
}

TEST(TextToBmpWithoutAFont, WritesNoFileAndAnOldOneStays) {
  struct Case {
    const char* name;
    std::vector<InstalledFont> fonts;
  };
  const Case cases[] = {
      {"no font at all", {}},
      {"only proportional faces", {{"LiberationSans-Bold.ttf"}, {"LiberationSerif-Regular.ttf", "Courier New"}}},
  };
  const halvorn::testing_support::ScratchFolder scratch("halvorn-text-no-font");
  int folder = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = scratch.path() / std::to_string(folder++);
    const fs::path config = halvorn::testing_support::WriteFontConfig(dir, c.fonts);
    EXPECT_EQ(halvorn::testing_support::WithFontConfig(config, [&] { return ProblemsWithoutAFont(dir); }), "");
  }
}

}  // namespace
