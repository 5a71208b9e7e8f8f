#include "tools/bitmap_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "bitmapcore/bmp/bitmap_file.h"
#include "bitmapcore/pixel_layout.h"
#include "halvorn/bmp_image.h"
#include "halvorn/text_bmp.h"
#include "tools/command_line.h"
#include "tools/file_checks.h"
#include "tools/export_calls.h"
#include "tools/messages.h"
#include "tools/pending_output.h"
#include "tools/standard_streams.h"
#include "tools/usage.h"

namespace halvorn::cli {
namespace {

// The whole numbers an argument may be.
struct WholeRange {
  int32_t lowest;
  int32_t highest;

  std::string Text() const {
    return "a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest);
  }
};

constexpr WholeRange kAnyCoordinate{INT32_MIN, INT32_MAX};
constexpr WholeRange kPictureSide{1, INT32_MAX};

// A whole decimal number within `range`.
bool ParseWhole(const std::string& text, WholeRange range, int32_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed < range.lowest || parsed > range.highest) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

// "WIDTHxHEIGHT", both sides of a picture.
bool ParseSize(const std::string& text, int32_t& width, int32_t& height) {
  const size_t cross = text.find('x');
  return cross != std::string::npos && ParseWhole(text.substr(0, cross), kPictureSide, width) &&
         ParseWhole(text.substr(cross + 1), kPictureSide, height);
}

// "text needs --size WIDTHxHEIGHT": an option the command cannot run without.
std::string Missing(const CommandHelp& help, const CommandOption& option) {
  return std::string(help.name) + " needs --" + option.longName + " " + option.valueName;
}

// Whether the decoder that loads bitmap files for the export takes `path`
// for one: it reads the headers and checks that the file holds the pixels
// they declare before it asks for their memory, which the probe refuses.
bool IsBitmapFile(const std::u16string& path) {
  struct HeaderProbe final : gfx::PixelDestination {
    bool reached = false;
    uint8_t* Allocate(int32_t, int32_t, uint64_t) override {
      reached = true;
      return nullptr;
    }
  } probe;
  gfx::DecodeBitmapFileAt(path, probe);
  return probe.reached;
}

// A BMP file is complete when its size is the one its header declares: "BM",
// then the file's size as a little-endian 32-bit number.
std::optional<uint64_t> DeclaredBmpSize(int descriptor) {
  uint8_t header[6];
  if (ReadAt(descriptor, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) || header[0] != 'B' ||
      header[1] != 'M') {
    return std::nullopt;
  }
  return uint64_t{header[2]} | uint64_t{header[3]} << 8 | uint64_t{header[4]} << 16 | uint64_t{header[5]} << 24;
}

// The size of a width × height picture's file: its two headers, then the
// pixel array.
uint64_t BmpFileSize(int32_t width, int32_t height) {
  constexpr uint64_t kHeadersBytes = 14 + 40;
  return kHeadersBytes + gfx::RowStride(static_cast<uint64_t>(width)) * static_cast<uint64_t>(height);
}

// An input as the export reads it: the file named, or for "-" a copy of
// standard input.
class Input {
 public:
  explicit Input(std::string operand) : operand_(std::move(operand)) {}

  // False, with the reason told, when it cannot be read.
  bool Open() {
    if (operand_ != "-") return CheckReadable(operand_);
    copy_.emplace();
    return copy_->Create();
  }
  std::u16string Path() const { return Utf16(copy_ ? copy_->Path() : operand_); }
  std::string Name() const { return InputName(operand_); }

 private:
  std::string operand_;
  std::optional<StandardInputCopy> copy_;
};

// Parses a bitmap command's line, whose last operand is its output and the
// others its inputs: nullopt with the status to exit with when it is a usage
// error or asks for help.
std::optional<CommandLine> ParseBitmapCommand(const std::vector<std::string>& args, bool negativeOperands,
                                              const CommandHelp& help, int& status) {
  std::string error;
  std::optional<CommandLine> line = ParseCommandLine(args, help.options, negativeOperands, error);
  if (!line) {
    status = UsageError(error);
  } else if (line->Has(kHelpOption)) {
    status = PrintHelp(&help);
    line.reset();
  } else if (std::count(line->operands.begin(), line->operands.end() - (line->operands.empty() ? 0 : 1), "-") > 1) {
    status = UsageError("standard input can be read only once");
    line.reset();
  }
  return line;
}

}  // namespace

int RunCompose(const std::vector<std::string>& args) {
  int status = kOk;
  // X and Y may be negative: "-20" is a number, not an option.
  const std::optional<CommandLine> line = ParseBitmapCommand(args, true, kComposeHelp, status);
  if (!line) return status;
  const std::vector<std::string>& operands = line->operands;
  if (operands.size() != 5) return UsageError("compose needs BASE OVERLAY X Y OUT");
  int32_t x = 0, y = 0;
  if (!ParseWhole(operands[2], kAnyCoordinate, x)) return UsageError("X must be " + kAnyCoordinate.Text());
  if (!ParseWhole(operands[3], kAnyCoordinate, y)) return UsageError("Y must be " + kAnyCoordinate.Text());
  Input base(operands[0]), overlay(operands[1]);
  if (!base.Open() || !overlay.Open()) return kFailed;
  // Each input that is not a bitmap file is told by name: the export would
  // only write nothing.
  bool bitmaps = true;
  for (const Input* input : {&base, &overlay}) {
    if (IsBitmapFile(input->Path())) continue;
    Report(Quoted(input->Name()) + " is not a bitmap file");
    bitmaps = false;
  }
  if (!bitmaps) return kFailed;

  using BmpImageFunction = decltype(::BMPImage);
  auto* bmpImage = LoadExportOrReport<BmpImageFunction>(kImgImgLibrary, "BMPImage");
  if (bmpImage == nullptr) return kFailed;
  PendingOutput output(operands[4]);
  if (!output.Create()) return kFailed;
  const int32_t mode = line->Has(compose_option::kAnd) ? 1 : 0;
  bmpImage(base.Path().c_str(), overlay.Path().c_str(), x, y, mode, Utf16(output.Path()).c_str());
  // Both are bitmap files, so the export wrote nothing for want of memory,
  // or for pixels past their headers that cannot be decoded.
  const std::string unwritten = "no picture was made from " + Quoted(base.Name()) + " and " +
                                Quoted(overlay.Name()) +
                                ": no memory could be had for the pictures, or the pixels of one cannot be decoded";
  return output.Commit(DeclaredBmpSize, unwritten) ? kOk : kFailed;
}

int RunText(const std::vector<std::string>& args) {
  int status = kOk;
  const std::optional<CommandLine> line = ParseBitmapCommand(args, false, kTextHelp, status);
  if (!line) return status;
  const std::vector<std::string>& operands = line->operands;
  if (operands.size() != 2) return UsageError("text needs TEXTFILE OUT");
  const std::optional<std::string> size = line->Value(text_option::kSize);
  const std::optional<std::string> lineHeightText = line->Value(text_option::kLineHeight);
  if (!size) return UsageError(Missing(kTextHelp, text_option::kSize));
  if (!lineHeightText) return UsageError(Missing(kTextHelp, text_option::kLineHeight));
  int32_t width = 0, height = 0, lineHeight = 0;
  if (!ParseSize(*size, width, height)) return UsageError("--size must be WIDTHxHEIGHT, each " + kPictureSide.Text());
  if (!ParseWhole(*lineHeightText, kAnyCoordinate, lineHeight)) {
    return UsageError("--line-height must be " + kAnyCoordinate.Text());
  }
  Input text(operands[0]);
  if (!text.Open()) return kFailed;

  using TextBmpFunction = decltype(::Text2BMP);
  auto* text2Bmp = LoadExportOrReport<TextBmpFunction>(kTextBmpLibrary, "Text2BMP");
  if (text2Bmp == nullptr) return kFailed;
  PendingOutput output(operands[1]);
  if (!output.Create()) return kFailed;
  text2Bmp(Utf16(output.Path()).c_str(), text.Path().c_str(), height, width, lineHeight);
  // The text is readable and the size above 0, so the export wrote nothing
  // for want of picture memory or of a monospaced font.
  const std::string unwritten = "no picture was made from " + Quoted(text.Name()) +
                                ": no memory could be had for the picture, or no monospaced font is installed "
                                "(Courier New, or Liberation Mono from the package fonts-liberation)";
  return output.Commit(DeclaredBmpSize, unwritten, BmpFileSize(width, height)) ? kOk : kFailed;
}

}  // namespace halvorn::cli
