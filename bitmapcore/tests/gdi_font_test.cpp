// The system's layer makes fonts of fixed-pitch faces only. Asked for fixed
// pitch, the font mapper still gives a face named when the system has it,
// even a proportional one: the layer then makes no font.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "bitmapcore/graphics.h"

namespace halvorn::gfx {
namespace {

// Keeps the first proportional TrueType family it is shown, and stops.
int CALLBACK KeepProportional(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD type, LPARAM kept) {
  // The bit named for fixed pitch is set for a variable-pitch face; "@" names
  // a family's vertical form.
  const bool proportional = (metrics->tmPitchAndFamily & TMPF_FIXED_PITCH) != 0;
  if ((type & TRUETYPE_FONTTYPE) == 0 || !proportional || font->lfFaceName[0] == L'@') return 1;
  *reinterpret_cast<std::u16string*>(kept) = reinterpret_cast<const char16_t*>(font->lfFaceName);
  return 0;
}

// A proportional family of the system's with the characters the layer asks
// for; empty when it has none.
std::u16string ProportionalFamily() {
  LOGFONTW wanted = {};
  wanted.lfCharSet = ANSI_CHARSET;
  std::u16string family;
  const HDC context = CreateCompatibleDC(nullptr);
  EnumFontFamiliesExW(context, &wanted, KeepProportional, reinterpret_cast<LPARAM>(&family), 0);
  DeleteDC(context);
  return family;
}

TEST(GdiFont, AProportionalFaceMakesNoFont) {
  const std::u16string proportional = ProportionalFamily();
  if (proportional.empty()) GTEST_SKIP() << "the system has no proportional TrueType family";
  const FontHandle font = CreateTextFont(20, 700, proportional);
  EXPECT_EQ(font, nullptr) << std::wstring(proportional.begin(), proportional.end());
  ReleaseGraphicsObject(font);
  const FontHandle courier = CreateTextFont(20, 700, u"Courier New");
  EXPECT_NE(courier, nullptr);
  ReleaseGraphicsObject(courier);
  EXPECT_EQ(LiveGraphicsObjects(), 0u);
}

}  // namespace
}  // namespace halvorn::gfx
