// The Text2BMP export: up to 60 lines of a text file drawn in bold Courier
// New on a white 24-bit picture, saved as a BMP file.
#include <algorithm>
#include <cstring>
#include <limits>

#include "bitmapcore/graphics.h"
#include "bitmapcore/owned_graphics.h"
#include "bitmapcore/pixel_surface.h"
#include "common/ansi_text.h"
#include "common/file_io.h"
#include "common/utf16.h"
#include "halvorn/text_bmp.h"
#include "textbitmap/line_reader.h"

namespace halvorn::text {
namespace {

constexpr int32_t kResult = 999;
constexpr int kMaxLines = 60;
// One read takes at most this many bytes of a line; the rest of a longer line
// comes as the next piece, which counts as a line of its own.
constexpr size_t kMaxPieceBytes = 999;
constexpr int32_t kBoldWeight = 700;
constexpr char16_t kFaceName[] = u"Courier New";
constexpr int32_t kLeft = 1;  // each line's left edge; its top is one below its offset

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void DrawLines(File& textFile, gfx::ContextHandle context, int32_t width, int32_t height, int32_t lineHeight) {
  LineReader reader(textFile);
  AnsiPieceDecoder decoder;
  char piece[kMaxPieceBytes];
  char16_t text[kMaxPieceBytes];
  int64_t offset = 0;
  for (int line = 0; line < kMaxLines; ++line, offset += lineHeight) {
    const int32_t top = ClampToInt32(offset + 1);
    // A text drawn from at or below the picture's bottom is clipped away
    // whole; when lines do not rise, every later line's top lies there too,
    // so nothing more of the file can show.
    if (top >= height && lineHeight >= 0) break;
    const size_t length = reader.ReadLine(piece);
    if (length == 0) break;
    // A NUL ends the drawn text; a tab draws as one space, with no tab stops.
    const size_t drawn = static_cast<size_t>(std::find(piece, piece + length, '\0') - piece);
    std::replace(piece, piece + drawn, '\t', ' ');
    // A piece that fills its read without a line feed is cut there, maybe
    // inside a character that the next piece finishes.
    const bool goesOn = drawn == kMaxPieceBytes && piece[drawn - 1] != '\n';
    const size_t units = decoder.Decode({piece, drawn}, goesOn, text);
    const gfx::TextRect rect{kLeft, top, width, height};
    gfx::DrawTextRect(context, {text, units}, rect, gfx::kTextFormatPlain);
    if (reader.AtEnd()) break;
  }
}

void DrawTextFile(std::u16string_view bmpPath, std::u16string_view textPath, int32_t height, int32_t width,
                  int32_t lineHeight) {
  // Without the text there is no picture, and no file: the text file is
  // opened first, so that one that cannot be (a missing file, a folder, a
  // FIFO, a device) costs no picture memory and no font.
  std::optional<File> textFile = File::OpenForReading(textPath);
  if (!textFile) return;
  // Without a font there is no picture either: a white one would pass for a
  // text drawn, and would replace the file a caller had.
  // The font is selected into the surface's context, so it is declared
  // before the surface, to be released after it.
  const gfx::OwnedFont font(gfx::CreateTextFont(lineHeight, kBoldWeight, kFaceName));
  if (font.Get() == nullptr) return;
  const gfx::OwnedContext display(gfx::OpenScreenContext(u"DISPLAY"));
  const gfx::PixelSurface surface = gfx::CreatePixelSurface(display.Get(), width, height);
  // Nor is there one without pixels.
  if (surface.Pixels == nullptr) return;
  std::memset(surface.Pixels, 0xFF, gfx::PixelBytes(surface));
  gfx::SelectIntoContext(surface.Context(), font.Get());
  DrawLines(*textFile, surface.Context(), width, height, lineHeight);
  textFile.reset();  // closed before the picture is saved, which may replace it
  gfx::WriteBmpFile(surface, bmpPath);
}

}  // namespace
}  // namespace halvorn::text

extern "C" HALVORN_API int32_t Text2BMP(const char16_t* BmpPath, const char16_t* TextPath, int32_t PictureHeight,
                                        int32_t PictureWidth, int32_t LineHeight) {
  try {
    halvorn::text::DrawTextFile(halvorn::Utf16Argument(BmpPath), halvorn::Utf16Argument(TextPath), PictureHeight,
                                PictureWidth, LineHeight);
  } catch (...) {
  }
  return halvorn::text::kResult;
}
