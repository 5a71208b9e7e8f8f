// Which face a font of "Courier New" is made of, on fontconfig set-ups of the
// test's own: Courier New itself, else a face drawn to its metrics, else
// another monospaced face, and never a proportional one. Each set-up is tried
// in a child process, so this program never uses fontconfig itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmapcore/graphics.h"
#include "bitmapcore/software/font_file.h"
#include "tests/support/font_config.h"
#include "tests/support/scratch_folder.h"

namespace halvorn::gfx {
namespace {

using testing_support::InstalledFont;

constexpr char16_t kFace[] = u"Courier New";
constexpr int32_t kBold = 700;
constexpr int32_t kRegular = 400;

// The chosen file's name, and whether its face is emboldened; "no font".
std::string Chosen(int32_t weight) {
  const auto file = FindFontFile(kFace, weight);
  const FontHandle font = CreateTextFont(16, weight, kFace);
  const bool made = font != nullptr;
  ReleaseGraphicsObject(font);
  if (made != (file != nullptr)) return "the font object and the font file disagree";
  if (file == nullptr) return "no font";
  return std::filesystem::path(file->path).filename().string() + (file->embolden ? " emboldened" : "");
}

TEST(FontChoice, AMonospacedFaceOrNone) {
  const InstalledFont sansBold{"LiberationSans-Bold.ttf"};
  const InstalledFont monoRegular{"LiberationMono-Regular.ttf"};
  const InstalledFont monoBold{"LiberationMono-Bold.ttf"};
  struct Case {
    const char* name;
    std::vector<InstalledFont> fonts;
    int32_t weight;
    const char* chosen;
  };
  const Case cases[] = {
      {"no font at all", {}, kBold, "no font"},
      {"only a proportional face, which a request for monospace would match", {sansBold}, kBold, "no font"},
      {"a proportional face named Courier New -> another monospaced face",
       {{sansBold.file, "Courier New"}, {monoBold.file, "Other Mono"}}, kBold, "LiberationMono-Bold.ttf"},
      {"Courier New, regular only -> it, before a bold face drawn to its metrics",
       {{monoRegular.file, "Courier New"}, monoBold}, kBold, "LiberationMono-Regular.ttf emboldened"},
      {"a face drawn to Courier New's metrics, regular only -> it, before another bold monospaced face",
       {sansBold, monoRegular, {monoBold.file, "Other Mono"}}, kBold, "LiberationMono-Regular.ttf emboldened"},
      {"no face alike -> another monospaced family's bold face",
       {sansBold, {monoRegular.file, "Other Mono"}, {monoBold.file, "Other Mono"}}, kBold, "LiberationMono-Bold.ttf"},
      {"no face alike, regular weight -> that family's regular face",
       {sansBold, {monoRegular.file, "Other Mono"}, {monoBold.file, "Other Mono"}}, kRegular,
       "LiberationMono-Regular.ttf"},
  };
  const testing_support::ScratchFolder scratch("halvorn-font-choice");
  int folder = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto config = testing_support::WriteFontConfig(scratch.path() / std::to_string(folder++), c.fonts);
    EXPECT_EQ(testing_support::WithFontConfig(config, [&] { return Chosen(c.weight); }), c.chosen);
  }
}

}  // namespace
}  // namespace halvorn::gfx
