// A host whose worker threads call EXIFInfo, one thread for each JPEG file
// given, each checking that every result it gets is its own file's report,
// whole, in the same buffer each time. Then, as MODE says, the process ends
// once the threads have ended ("exit"), unloads the library once they have
// ended and then ends ("unload"), or ends while they are still calling
// ("running").
//
//   exif_thread_host exit|unload|running JPEG...
//
// Paths are taken in the system's narrow encoding; the tests give ASCII ones.
// Exit status 0 when every result was right, 1 when one was not, 2 on a usage
// error, 3 when the export cannot be loaded.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "halvorn/exif_info.h"
#include "tests/support/library_files.h"

namespace {

constexpr int kCallsPerThread = 20;
constexpr const char* kLibrary = HALVORN_LIBRARY_FILE(HalvornEXIFInfo);

using ExifInfoFunction = decltype(EXIFInfo);

// Drops the reference that loading the export took, which unloads the library.
void Unload() {
#if defined(_WIN32)
  FreeLibrary(GetModuleHandleA(kLibrary));
#else
  // The look-up takes a reference of its own.
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return;
  dlclose(library);
  dlclose(library);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (argc < 3 || (mode != "exit" && mode != "unload" && mode != "running")) {
    std::fputs("usage: exif_thread_host exit|unload|running JPEG...\n", stderr);
    return 2;
  }
  halvorn::ExportError error;
  ExifInfoFunction* const exifInfo = halvorn::LoadExport<ExifInfoFunction>(kLibrary, "EXIFInfo", error);
  if (exifInfo == nullptr) {
    std::fprintf(stderr, "exif_thread_host: %s\n", error.reason.c_str());
    return 3;
  }
  // What the workers share; in "running" they use it until the process is
  // gone, so it is freed only once they have ended.
  struct Shared {
    std::vector<std::u16string> jpegs;
    std::vector<std::u16string> expected;
    std::atomic<int> wrong{0};
    std::atomic<size_t> started{0};
  };
  Shared& shared = *new Shared;
  for (int i = 2; i < argc; ++i) {
    shared.jpegs.push_back(std::filesystem::path(argv[i]).u16string());
    shared.expected.emplace_back(exifInfo(shared.jpegs.back().c_str(), u""));
  }

  const bool forever = mode == "running";
  std::vector<std::thread> workers;
  for (size_t t = 0; t < shared.jpegs.size(); ++t) {
    workers.emplace_back([exifInfo, forever, t, &shared] {
      const char16_t* const jpeg = shared.jpegs[t].c_str();
      const char16_t* const first = exifInfo(jpeg, u"");
      ++shared.started;
      for (int call = 0; forever || call < kCallsPerThread; ++call) {
        const char16_t* const result = exifInfo(jpeg, u"");
        if (result != first || shared.expected[t] != result) ++shared.wrong;
      }
    });
  }
  if (forever) {
    while (shared.started < workers.size()) std::this_thread::yield();
    for (std::thread& worker : workers) worker.detach();
    return shared.wrong == 0 ? 0 : 1;
  }
  for (std::thread& worker : workers) worker.join();
  if (mode == "unload") Unload();
  const bool right = shared.wrong == 0;
  delete &shared;
  return right ? 0 : 1;
}
