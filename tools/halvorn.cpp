// halvorn: runs the libraries' exports from the command line. Each library is
// loaded by name and its export looked up by name, as a host application does.
#include <dlfcn.h>

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/ansi_text.h"
#include "common/utf16.h"
#include "halvorn/bmp_image.h"
#include "halvorn/exif_info.h"
#include "halvorn/text_bmp.h"
#include "tools/file_checks.h"
#include "tools/pending_output.h"

namespace {

using halvorn::cli::CheckReadable;
using halvorn::cli::PendingOutput;
using halvorn::cli::ReportCannot;

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Each command's synopsis and what it does.
struct Command {
  const char* name;
  const char* synopsis;
  const char* description;
};

constexpr Command kExif = {
    "exif", "halvorn exif FILE|FOLDER... [--report PATH]",
    "  Prints the EXIF report of each JPEG FILE in UTF-8; a FOLDER stands for the\n"
    "  .jpg, .jpeg and .jpe files in it, by name. When there is more than one\n"
    "  file, each report is headed by a line \"==> FILE <==\". With --report (one\n"
    "  FILE, not a folder), the report is also written to PATH.\n"};
constexpr Command kCompose = {
    "compose", "halvorn compose BASE OVERLAY X Y OUT [--and]",
    "  Places the bitmap OVERLAY on the bitmap BASE with its top-left corner at\n"
    "  (X, Y), copied over it or, with --and, combined by a bitwise AND, and saves\n"
    "  the result as the 24-bit BMP file OUT.\n"};
constexpr Command kText = {
    "text", "halvorn text TEXTFILE OUT --size WIDTHxHEIGHT --line-height N",
    "  Draws the first 60 lines of TEXTFILE in bold Courier New, N pixels a line,\n"
    "  on a white picture of WIDTH x HEIGHT pixels, saved as the BMP file OUT.\n"
    "  N is also the font's cell height: 0 picks the default cell, and a negative\n"
    "  N is an em height, the lines then rising one above the other.\n"};
constexpr const Command* kCommands[] = {&kExif, &kCompose, &kText};

constexpr const char* kExitText =
    "Exit status: 0 on success, 1 when a file could not be read or written,\n"
    "2 on a usage error.\n";

void PrintUsage(std::FILE* out) {
  const char* lead = "usage: ";
  for (const Command* command : kCommands) {
    std::fprintf(out, "%s%s\n", lead, command->synopsis);
    lead = "       ";
  }
  std::fprintf(out, "%shalvorn --help | --version | COMMAND --help\n", lead);
}

// The help of one command, or of all of them.
int PrintHelp(const Command* only) {
  for (const Command* command : kCommands) {
    if (only == nullptr || only == command) std::printf("%s\n%s", command->synopsis, command->description);
  }
  std::printf("\n%s", kExitText);
  return kOk;
}

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

int UsageError(const char* message) {
  std::fprintf(stderr, "halvorn: %s\n", message);
  PrintUsage(stderr);
  return kUsage;
}

constexpr const char* kStdoutName = "standard output";

// Standard output is checked where it is flushed, after each report and at
// exit: a failed or short write fails the run, its reason told once.
bool FlushStdout() {
  static bool told = false;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  if (!told) ReportCannot("write", kStdoutName, errno);
  told = true;
  return false;
}

// The UTF-16 form of a command-line argument, which the system hands over as UTF-8.
std::u16string Utf16(const std::string& text) {
  std::u16string out(text.size(), u'\0');
  out.resize(halvorn::AnsiToUtf16(text, out));
  return out;
}

std::string Utf8(std::u16string_view text) {
  std::string out(text.size() * halvorn::kMaxUtf8BytesPerUnit, '\0');
  out.resize(halvorn::EncodeUtf8(text, out));
  return out;
}

template <typename Function>
Function* LoadExport(const char* library, const char* name) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    ReportCannot("load", library, dlerror());
    return nullptr;
  }
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) ReportCannot("load", name, std::string("no such export in ") + library);
  return reinterpret_cast<Function*>(symbol);
}

// Whether `a` and `b` name the same existing file.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

bool IsJpegName(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".jpg" || extension == ".jpeg" || extension == ".jpe";
}

// Adds the files an operand stands for: itself, or a folder's JPEG files by
// name. False, with the reason told, when a folder cannot be listed.
bool AddOperand(const std::string& operand, std::vector<std::string>& files) {
  std::error_code error;
  if (!std::filesystem::is_directory(operand, error)) {
    files.push_back(operand);
    return true;
  }
  std::vector<std::string> found;
  std::filesystem::directory_iterator entry(operand, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    std::error_code ignored;
    if (entry->is_regular_file(ignored) && IsJpegName(entry->path())) found.push_back(entry->path().string());
  }
  if (error) {
    ReportCannot("read", operand, error.value());
    return false;
  }
  std::sort(found.begin(), found.end());
  files.insert(files.end(), found.begin(), found.end());
  return true;
}

int RunExif(const std::vector<std::string>& args) {
  std::vector<std::string> operands;
  std::string reportPath;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--report") {
      if (++i == args.size()) return UsageError("--report needs a PATH");
      reportPath = args[i];
    } else if (args[i].starts_with("--")) {
      return UsageError(("unknown option " + args[i]).c_str());
    } else {
      operands.push_back(args[i]);
    }
  }
  if (operands.empty()) return UsageError("exif needs a FILE");
  int status = kOk;
  std::vector<std::string> files;
  for (const std::string& operand : operands) {
    if (!AddOperand(operand, files)) status = kFailed;
  }
  if (!reportPath.empty()) {
    if (operands.size() > 1 || files.size() != 1 || files[0] != operands[0]) {
      return UsageError("--report takes one FILE only");
    }
    // The report would take the photo's place.
    if (SameFile(reportPath, files[0])) {
      ReportCannot("write", reportPath, "it is the JPEG file to be read");
      return kFailed;
    }
  }

  using ExifInfoFunction = decltype(EXIFInfo);
  auto* exifInfo = LoadExport<ExifInfoFunction>("libHalvornEXIFInfo.so.1", "EXIFInfo");
  if (exifInfo == nullptr) return kFailed;
  // A report file that cannot be made fails the run, but not the printed report.
  std::optional<PendingOutput> report;
  if (!reportPath.empty() && !report.emplace(reportPath).Create()) {
    report.reset();
    status = kFailed;
  }

  bool first = true;
  for (const std::string& file : files) {
    if (!CheckReadable(file)) {
      status = kFailed;
      continue;
    }
    if (files.size() > 1) std::printf("%s==> %s <==\n", first ? "" : "\n", file.c_str());
    first = false;
    const std::u16string jpeg = Utf16(file);
    const std::u16string reportFile = Utf16(report ? report->Path() : "");
    const std::string text = Utf8(exifInfo(jpeg.c_str(), reportFile.c_str()));
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed here too, to keep the reports and the error lines in order.
    if (!FlushStdout()) status = kFailed;
    // The report file holds the report, in the UTF-8 that was printed.
    const auto reportSize = [&text](int) -> std::optional<uint64_t> { return text.size(); };
    if (report && !report->Commit(reportSize, "the report was not written")) status = kFailed;
  }
  return status;
}

// A whole decimal number that fits 32 bits.
bool ParseCoordinate(const std::string& text, int32_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

// A BMP file is complete when its size is the one its header declares: "BM",
// then the file's size as a little-endian 32-bit number.
std::optional<uint64_t> DeclaredBmpSize(int descriptor) {
  uint8_t header[6];
  if (::pread(descriptor, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) || header[0] != 'B' ||
      header[1] != 'M') {
    return std::nullopt;
  }
  return uint64_t{header[2]} | uint64_t{header[3]} << 8 | uint64_t{header[4]} << 16 | uint64_t{header[5]} << 24;
}

int RunCompose(const std::vector<std::string>& args) {
  std::vector<std::string> operands;
  int32_t mode = 0;
  for (const std::string& arg : args) {
    if (arg == "--and") {
      mode = 1;
    } else if (arg.starts_with("--")) {
      return UsageError(("unknown option " + arg).c_str());
    } else {
      operands.push_back(arg);
    }
  }
  if (operands.size() != 5) return UsageError("compose needs BASE OVERLAY X Y OUT");
  int32_t x = 0, y = 0;
  if (!ParseCoordinate(operands[2], x) || !ParseCoordinate(operands[3], y)) {
    return UsageError("X and Y must be whole numbers");
  }
  const std::string& out = operands[4];
  if (!CheckReadable(operands[0]) || !CheckReadable(operands[1])) return kFailed;

  using BmpImageFunction = decltype(BMPImage);
  auto* bmpImage = LoadExport<BmpImageFunction>("libHalvornIMGIMG.so.1", "BMPImage");
  if (bmpImage == nullptr) return kFailed;
  PendingOutput output(out);
  if (!output.Create()) return kFailed;
  bmpImage(Utf16(operands[0]).c_str(), Utf16(operands[1]).c_str(), x, y, mode, Utf16(output.Path()).c_str());
  // The export writes nothing when an input is not a bitmap it reads.
  if (output.Commit(DeclaredBmpSize, "'" + operands[0] + "' and '" + operands[1] + "' are not both bitmap files")) {
    return kOk;
  }
  return kFailed;
}

// "WIDTHxHEIGHT", both whole numbers.
bool ParseSize(const std::string& text, int32_t& width, int32_t& height) {
  const size_t cross = text.find('x');
  return cross != std::string::npos && ParseCoordinate(text.substr(0, cross), width) &&
         ParseCoordinate(text.substr(cross + 1), height);
}

int RunText(const std::vector<std::string>& args) {
  std::vector<std::string> operands;
  std::string size, lineHeight;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--size" || args[i] == "--line-height") {
      if (i + 1 == args.size()) return UsageError((args[i] + " needs a value").c_str());
      std::string& value = args[i] == "--size" ? size : lineHeight;
      value = args[++i];
    } else if (args[i].starts_with("--")) {
      return UsageError(("unknown option " + args[i]).c_str());
    } else {
      operands.push_back(args[i]);
    }
  }
  if (operands.size() != 2) return UsageError("text needs TEXTFILE OUT");
  int32_t width = 0, height = 0, line = 0;
  if (!ParseSize(size, width, height)) return UsageError("--size must be WIDTHxHEIGHT");
  if (!ParseCoordinate(lineHeight, line)) return UsageError("--line-height must be a whole number");
  if (width <= 0 || height <= 0) return UsageError("--size needs a width and a height above 0");
  const std::string& out = operands[1];
  if (!CheckReadable(operands[0])) return kFailed;

  using TextBmpFunction = decltype(Text2BMP);
  auto* text2Bmp = LoadExport<TextBmpFunction>("libHalvornTextBMP.so.1", "Text2BMP");
  if (text2Bmp == nullptr) return kFailed;
  PendingOutput output(out);
  if (!output.Create()) return kFailed;
  text2Bmp(Utf16(output.Path()).c_str(), Utf16(operands[0]).c_str(), height, width, line);
  if (output.Commit(DeclaredBmpSize, "no picture was made from '" + operands[0] + "'")) return kOk;
  return kFailed;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("no command given");
  if (IsHelp(args[0]) || args[0] == "help") return PrintHelp(nullptr);
  if (args[0] == "--version") {
    std::printf("halvorn %s\n", HALVORN_VERSION);
    return kOk;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  using Runner = int (*)(const std::vector<std::string>&);
  const std::pair<const Command*, Runner> runners[] = {{&kExif, RunExif}, {&kCompose, RunCompose}, {&kText, RunText}};
  for (const auto& [command, run] : runners) {
    if (args[0] != command->name) continue;
    if (std::any_of(rest.begin(), rest.end(), IsHelp)) return PrintHelp(command);
    return run(rest);
  }
  return UsageError(("unknown command " + args[0]).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int status = Run(std::vector<std::string>(argv + 1, argv + argc));
  if (!FlushStdout()) return kFailed;
  if (std::fclose(stdout) != 0) {
    ReportCannot("write", kStdoutName, errno);
    return kFailed;
  }
  return status;
}
