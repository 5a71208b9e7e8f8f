// A host application of one export, for the tests that interrupt a call:
// it loads the export by name, as a host does, makes the call REPEAT times
// (once by default), and writes one byte to its standard output just before
// the first call and one just after the last, so that the test knows when
// the calls run.
//
//   output_host text BMP TEXTFILE HEIGHT WIDTH LINEHEIGHT [REPEAT]
//   output_host compose BASE OVERLAY X Y MODE BMP [REPEAT]
//   output_host exif JPEG REPORT [REPEAT]
//
// Paths are taken in the system's narrow encoding (UTF-8, or the ANSI code
// page on Windows); the tests give ASCII ones. Exit status 0 once the calls
// are made, 2 on a usage error, 3 when the export cannot be loaded.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "halvorn/bmp_image.h"
#include "halvorn/exif_info.h"
#include "halvorn/text_bmp.h"
#include "tests/support/library_files.h"

namespace {

std::u16string Path(const std::string& argument) { return std::filesystem::path(argument).u16string(); }

int32_t Number(const std::string& argument) { return static_cast<int32_t>(std::stol(argument)); }

template <typename Function>
Function* Load(const char* library, const char* name) {
  halvorn::ExportError error;
  Function* function = halvorn::LoadExport<Function>(library, name, error);
  if (function == nullptr) std::fprintf(stderr, "output_host: %s\n", error.reason.c_str());
  return function;
}

void Announce() {
  std::fputc('*', stdout);
  std::fflush(stdout);
}

// Each command's call, made from its arguments (the command's name first);
// empty when the export cannot be loaded.
using MakeCall = std::function<void()> (*)(const std::vector<std::string>&);

std::function<void()> TextCall(const std::vector<std::string>& a) {
  auto* text2Bmp = Load<decltype(Text2BMP)>(HALVORN_LIBRARY_FILE(HalvornTextBMP), "Text2BMP");
  if (text2Bmp == nullptr) return {};
  return [=, bmp = Path(a[1]), text = Path(a[2]), height = Number(a[3]), width = Number(a[4]), line = Number(a[5])] {
    text2Bmp(bmp.c_str(), text.c_str(), height, width, line);
  };
}

std::function<void()> ComposeCall(const std::vector<std::string>& a) {
  auto* bmpImage = Load<decltype(BMPImage)>(HALVORN_LIBRARY_FILE(HalvornIMGIMG), "BMPImage");
  if (bmpImage == nullptr) return {};
  return [=, base = Path(a[1]), overlay = Path(a[2]), x = Number(a[3]), y = Number(a[4]), mode = Number(a[5]),
          bmp = Path(a[6])] { bmpImage(base.c_str(), overlay.c_str(), x, y, mode, bmp.c_str()); };
}

std::function<void()> ExifCall(const std::vector<std::string>& a) {
  auto* exifInfo = Load<decltype(EXIFInfo)>(HALVORN_LIBRARY_FILE(HalvornEXIFInfo), "EXIFInfo");
  if (exifInfo == nullptr) return {};
  return [=, jpeg = Path(a[1]), report = Path(a[2])] { exifInfo(jpeg.c_str(), report.c_str()); };
}

struct Command {
  const char* name;
  size_t arguments;  // without the name and REPEAT
  MakeCall make;
};

constexpr Command kCommands[] = {{"text", 5, TextCall}, {"compose", 6, ComposeCall}, {"exif", 2, ExifCall}};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const Command* command = nullptr;
  for (const Command& known : kCommands) {
    if (!arguments.empty() && arguments[0] == known.name) command = &known;
  }
  long repeat = 1;
  if (command != nullptr && arguments.size() == command->arguments + 2) {
    repeat = std::stol(arguments.back());
    arguments.pop_back();
  }
  if (command == nullptr || arguments.size() != command->arguments + 1) {
    std::fprintf(stderr, "usage: output_host text|compose|exif ARGUMENTS... [REPEAT]\n");
    return 2;
  }
  const std::function<void()> call = command->make(arguments);
  if (!call) return 3;
  Announce();
  for (long i = 0; i < repeat; ++i) call();
  Announce();
  return 0;
}
