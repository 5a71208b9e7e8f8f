// halvorn: runs the libraries' exports from the command line. Each library is
// loaded by name and its export looked up by name, as a host application does.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "common/ansi_text.h"
#include "common/utf16.h"
#include "halvorn/exif_info.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr const char* kUsageText =
    "usage: halvorn exif FILE... [--report PATH]\n"
    "       halvorn --help\n";

constexpr const char* kHelpText =
    "halvorn exif FILE... [--report PATH]\n"
    "  Prints the EXIF report of each JPEG FILE in UTF-8. With --report (one FILE\n"
    "  only), the report is also written to PATH.\n"
    "\n"
    "Exit status: 0 on success, 1 when a file could not be read or written,\n"
    "2 on a usage error.\n";

int UsageError(const char* message) {
  std::fprintf(stderr, "halvorn: %s\n%s", message, kUsageText);
  return kUsage;
}

void ReportCannot(const char* verb, const std::string& path, int error) {
  std::fprintf(stderr, "halvorn: cannot %s '%s': %s\n", verb, path.c_str(), std::strerror(error));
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
    std::fprintf(stderr, "halvorn: cannot load %s: %s\n", library, dlerror());
    return nullptr;
  }
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) std::fprintf(stderr, "halvorn: %s has no export %s\n", library, name);
  return reinterpret_cast<Function*>(symbol);
}

// The export cannot say that a file was unreadable, so the host checks first.
// Paths reach the export as UTF-16, so a name that is not UTF-8 cannot be named.
bool CheckReadable(const std::string& path) {
  if (!halvorn::IsValidUtf8(path)) {
    std::fprintf(stderr, "halvorn: cannot read '%s': the file name is not valid UTF-8\n", path.c_str());
    return false;
  }
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    ReportCannot("read", path, errno);
    return false;
  }
  ::close(descriptor);
  return true;
}

// Whether the export managed to create the report file.
bool CheckWritten(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (descriptor < 0) {
    ReportCannot("write", path, errno);
    return false;
  }
  ::close(descriptor);
  return true;
}

int RunExif(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  std::string reportPath;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--report") {
      if (++i == args.size()) return UsageError("--report needs a PATH");
      reportPath = args[i];
    } else if (args[i].starts_with("--")) {
      return UsageError(("unknown option " + args[i]).c_str());
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.empty()) return UsageError("exif needs a FILE");
  if (!reportPath.empty() && files.size() > 1) return UsageError("--report takes one FILE only");

  using ExifInfoFunction = decltype(EXIFInfo);
  auto* exifInfo = LoadExport<ExifInfoFunction>("libHalvornEXIFInfo.so.1", "EXIFInfo");
  if (exifInfo == nullptr) return kFailed;

  int status = kOk;
  for (const std::string& file : files) {
    if (!CheckReadable(file)) {
      status = kFailed;
      continue;
    }
    const std::u16string jpeg = Utf16(file);
    const std::u16string report = Utf16(reportPath);
    const std::string text = Utf8(exifInfo(jpeg.c_str(), report.c_str()));
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);  // keeps the reports and the error lines in order
    if (!reportPath.empty() && !CheckWritten(reportPath)) status = kFailed;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError("no command given");
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kHelpText, stdout);
    return kOk;
  }
  if (args[0] == "exif") return RunExif({args.begin() + 1, args.end()});
  return UsageError(("unknown command " + args[0]).c_str());
}
