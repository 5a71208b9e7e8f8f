// The three exports, loaded by name as a host loads them, in hostile
// environments: FIFOs and devices where files should be, a full file system,
// links, modes, a call that names its own input as its output, long paths,
// a tight address space, threads and small thread stacks.
//
// One table: each row names what it sets up and the outcome it expects. The
// export call of every row runs in a child process under the row's limits,
// and a child that has not finished by the deadline is killed and fails the
// row: a call that would hang fails instead of hanging the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "exifreport/tests/exif_fixture.h"
#include "halvorn/bmp_image.h"
#include "halvorn/exif_info.h"
#include "halvorn/text_bmp.h"
#include "tests/support/empty_report.h"
#include "tests/support/library_files.h"
#include "tests/support/scratch_folder.h"


namespace {

namespace fs = std::filesystem;
using halvorn::testing_support::kEmptyReport;

constexpr auto kDeadline = std::chrono::seconds(60);  // generous: sanitizers and an emulator are slow
constexpr size_t kKiB = 1024;

// --- The exports --------------------------------------------------------------

struct Exports {
  decltype(EXIFInfo)* exifInfo = nullptr;
  decltype(Text2BMP)* text2Bmp = nullptr;
  decltype(BMPImage)* bmpImage = nullptr;
  halvorn::ExportError error;
};

const Exports& Loaded() {
  static const Exports exports = [] {
    using halvorn::LoadExport;
    Exports loaded;
    loaded.exifInfo = LoadExport<decltype(EXIFInfo)>(HALVORN_LIBRARY_FILE(HalvornEXIFInfo), "EXIFInfo", loaded.error);
    loaded.text2Bmp = LoadExport<decltype(Text2BMP)>(HALVORN_LIBRARY_FILE(HalvornTextBMP), "Text2BMP", loaded.error);
    loaded.bmpImage = LoadExport<decltype(BMPImage)>(HALVORN_LIBRARY_FILE(HalvornIMGIMG), "BMPImage", loaded.error);
    return loaded;
  }();
  return exports;
}

std::u16string U16(const fs::path& path) { return path.u16string(); }

std::u16string Exif(const fs::path& jpeg, const fs::path& report = {}) {
  return Loaded().exifInfo(U16(jpeg).c_str(), U16(report).c_str());
}
// Text2BMP and BMPImage tell nothing: what they did is in the files, so as
// a row's call they find no fault themselves.
std::string Text(const fs::path& bmp, const fs::path& text, int32_t height = 40, int32_t width = 120) {
  Loaded().text2Bmp(U16(bmp).c_str(), U16(text).c_str(), height, width, 16);
  return "";
}
std::string Compose(const fs::path& base, const fs::path& overlay, const fs::path& bmp) {
  Loaded().bmpImage(U16(base).c_str(), U16(overlay).c_str(), 3, 4, 1, U16(bmp).c_str());
  return "";
}

const fs::path kSamples = fs::path(HALVORN_SOURCE_DIR) / "samples";
const fs::path kJpeg = kSamples / "exif/Canon_40D.jpg";
const fs::path kBase = kSamples / "bmp/base.bmp";
const fs::path kOverlay = kSamples / "bmp/overlay.bmp";
const fs::path kNotes = kSamples / "text/notes.txt";

// --- Files --------------------------------------------------------------------

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

bool Exists(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

std::string Utf8(const std::u16string& ascii) { return {ascii.begin(), ascii.end()}; }

// A BMP file is whole when its size is the one its header states.
std::string BmpProblem(const fs::path& path) {
  const std::string bytes = Read(path);
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return "no BMP file at " + path.string();
  uint32_t declared = 0;
  for (int i = 5; i >= 2; --i) declared = declared << 8 | static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
  if (declared != bytes.size()) return "a BMP of " + std::to_string(bytes.size()) + " bytes that says " +
                                       std::to_string(declared);
  return "";
}

// A JPEG whose report tells it apart: its comment.
std::string JpegWithComment(const std::string& comment) {
  halvorn::exif::fixture::JpegBuilder jpeg;
  const std::vector<uint8_t>& bytes = jpeg.StartOfImage().Comment(comment).StartOfScan().Bytes();
  return {bytes.begin(), bytes.end()};
}

// A path of `units` UTF-16 units below `folder`, through folders whose
// names are `unit` repeated, short enough for the system's limit on one name
// even when each unit takes three bytes.
fs::path LongPath(const fs::path& folder, size_t units, char16_t unit, const std::string& leaf) {
  constexpr ptrdiff_t kFolderUnits = 40;
  fs::path path = folder;
  // The units of a last folder added now, with its separator and the leaf's.
  const auto rest = [&] {
    return static_cast<ptrdiff_t>(units) - static_cast<ptrdiff_t>(path.u16string().size() + leaf.size() + 2);
  };
  while (rest() > 2 * kFolderUnits) path /= std::u16string(kFolderUnits, unit);
  path /= std::u16string(static_cast<size_t>(rest()), unit);
  return path / leaf;
}

// --- Stacks -------------------------------------------------------------------

constexpr uint8_t kPaint = 0xA5;

// Paints the stack below the caller, and later finds the deepest byte that
// changed. Plain byte loops, never instrumented, so that they read and write
// what lies below the stack pointer as it is.
#if defined(__clang__) || defined(__GNUC__)
#define HALVORN_NO_SANITIZE __attribute__((noinline, no_sanitize("address", "undefined")))
#else
#define HALVORN_NO_SANITIZE
#endif
HALVORN_NO_SANITIZE void Paint(volatile uint8_t* low, volatile uint8_t* high) {
  for (volatile uint8_t* at = low; at < high; ++at) *at = kPaint;
}
HALVORN_NO_SANITIZE size_t Untouched(const volatile uint8_t* low, const volatile uint8_t* high) {
  const volatile uint8_t* at = low;
  while (at < high && *at == kPaint) ++at;
  return static_cast<size_t>(at - low);
}

struct StackRun {
  std::function<void()> work;
  uint8_t* low = nullptr;  // the lowest usable byte of the thread's stack
  size_t used = 0;         // bytes below the thread's entry that the work touched
};

HALVORN_NO_SANITIZE void* StackEntry(void* argument) {
  auto& run = *static_cast<StackRun*>(argument);
  // Room for Paint's own frame between it and what it paints.
  auto* const top = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024);
  Paint(run.low, top);
  run.work();
  run.used = static_cast<size_t>(top - run.low) - Untouched(run.low, top) + 1024;
  return nullptr;
}

// Runs `work` on a thread whose stack is exactly `requested` bytes of our own,
// or the least the system allows if that is more (128 KiB on 64-bit ARM, whose
// kernels may use 64 KiB pages), with an inaccessible page below it; returns
// the stack bytes it used. A thread that needs more meets the page and the
// process dies.
size_t RunOnStack(size_t requested, std::function<void()> work) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t size = std::max(requested, static_cast<size_t>(sysconf(_SC_THREAD_STACK_MIN)));
  void* const mapping = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return SIZE_MAX;
  auto* const base = static_cast<uint8_t*>(mapping);
  mprotect(base, page, PROT_NONE);
  StackRun run{std::move(work), base + page};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_t thread;
  const bool started = pthread_attr_setstack(&attributes, base + page, size) == 0 &&
                       pthread_create(&thread, &attributes, StackEntry, &run) == 0;
  pthread_attr_destroy(&attributes);
  if (started) pthread_join(thread, nullptr);
  munmap(mapping, size + page);
  return started ? run.used : SIZE_MAX;
}

// --- The table ----------------------------------------------------------------

// What a row works with: its scratch folder, the paths it sets up, and the
// descriptors it holds open while the call runs.
struct Scene {
  explicit Scene(fs::path folder) : dir(std::move(folder)) {}

  fs::path dir;
  fs::path input, output, other;
  int fifoEnd = -1;  // the far end of a FIFO: a silent writer, or a waiting reader
  int opens = -1;    // an inotify descriptor that sees every open of `output`
  std::string skip;  // set by a row that cannot be set up here
};

// Resource limits of the child that makes a row's call.
struct Limits {
  rlim_t fileSize = RLIM_INFINITY;
  rlim_t addressSpace = RLIM_INFINITY;
};

struct Row {
  const char* name;  // what it sets up -> the outcome it expects
  Limits limits;
  void (*setUp)(Scene&);
  // In the child: the calls, and what they did wrong (empty when nothing).
  std::string (*call)(const Scene&);
  // In the parent, after the call.
  void (*expect)(const Scene&);
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

void NoSetUp(Scene&) {}
void NoCheck(const Scene&) {}

// A FIFO at `path`, its far end held open by the test: read and write, so
// that it is both a writer that never writes and a reader that never reads.
void MakeFifo(Scene& scene, const fs::path& path) {
  ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
  scene.fifoEnd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(scene.fifoEnd, 0);
}

// Watches `scene.output` for opens from now on.
void WatchOpens(Scene& scene) {
  scene.opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(scene.opens, 0);
  ASSERT_GE(inotify_add_watch(scene.opens, scene.output.c_str(), IN_OPEN), 0);
}

void ExpectNeverOpened(const Scene& scene) {
  alignas(inotify_event) char events[4096];
  EXPECT_LE(read(scene.opens, events, sizeof events), 0) << scene.output << " was opened";
}

// An output FIFO with a reader waiting: never opened, nothing sent.
void SetUpFifoOutput(Scene& scene) {
  scene.output = scene.dir / "out.fifo";
  MakeFifo(scene, scene.output);
  WatchOpens(scene);
}
void ExpectFifoUntouched(const Scene& scene) {
  ExpectNeverOpened(scene);
  char byte;
  EXPECT_LT(read(scene.fifoEnd, &byte, 1), 0) << "bytes reached the FIFO";
}

void SetUpFifoInput(Scene& scene) {
  scene.input = scene.dir / "in.fifo";
  scene.output = scene.dir / "out.bmp";
  MakeFifo(scene, scene.input);
}

// A device node like /dev/null or /dev/zero in the scratch folder.
void MakeDevice(Scene& scene, const fs::path& path, unsigned minor) {
  if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0) {
    scene.skip = "no device node can be made here (mknod needs root): " + std::string(std::strerror(errno));
  }
}
void SetUpDeviceOutput(Scene& scene) {
  scene.output = scene.dir / "null";
  MakeDevice(scene, scene.output, 3);
  if (scene.skip.empty()) WatchOpens(scene);
}
void ExpectDeviceUntouched(const Scene& scene) {
  ExpectNeverOpened(scene);
  EXPECT_TRUE(fs::is_character_file(scene.output));
}

constexpr const char* kOlderOutput = "an older output";
void SetUpNewOutput(Scene& scene) { scene.output = scene.dir / "out.bmp"; }
// The output a symbolic link to an older file.
void SetUpLinkedOutput(Scene& scene) {
  scene.other = scene.dir / "target.bmp";
  Write(scene.other, kOlderOutput);
  fs::create_symlink(scene.other, scene.output = scene.dir / "link.bmp");
}
void SetUpOldOutput(Scene& scene) {
  scene.output = scene.dir / "out.bmp";
  Write(scene.output, kOlderOutput);
}
void ExpectNoOutput(const Scene& scene) { EXPECT_FALSE(Exists(scene.output)) << scene.output; }
void ExpectOldOutput(const Scene& scene) { EXPECT_EQ(Read(scene.output), kOlderOutput) << scene.output; }
void ExpectWholeBmp(const Scene& scene) { EXPECT_EQ(BmpProblem(scene.output), ""); }

std::string CallText(const Scene& scene) { return Text(scene.output, kNotes); }
std::string CallCompose(const Scene& scene) { return Compose(kBase, kOverlay, scene.output); }
std::string CallExifWithReportFile(const Scene& scene) {
  return Exif(kJpeg, scene.output) == Exif(kJpeg) ? "" : "not the JPEG's report";
}

std::string ExpectEmptyReport(const std::u16string& report) {
  return report == kEmptyReport ? "" : "not the empty report";
}

// The JPEG and, by some name, the report file: the JPEG must stay as it was.
void SetUpJpegCopy(Scene& scene) {
  scene.input = scene.dir / "photo.jpg";
  fs::copy_file(kJpeg, scene.input);
}
std::string CallExifOnOwnInput(const Scene& scene) {
  const std::u16string alone = Exif(scene.input);
  if (alone == kEmptyReport) return "the copy of the sample gives the empty report";
  return Exif(scene.input, scene.output) == alone ? "" : "the report differs from the one without a report file";
}
void ExpectJpegUnchanged(const Scene& scene) { EXPECT_TRUE(Read(scene.input) == Read(kJpeg)) << "the JPEG was changed"; }

constexpr size_t kLongPathUnits = 2000;

// A copy of `sample` as the input, and the output, each at a long path.
void SetUpLongPaths(Scene& scene, const fs::path& sample) {
  scene.input = LongPath(scene.dir, kLongPathUnits, u'i', sample.filename().string());
  scene.output = LongPath(scene.dir, kLongPathUnits, u'o', "output");
  ASSERT_EQ(scene.input.u16string().size(), kLongPathUnits);
  ASSERT_EQ(scene.output.u16string().size(), kLongPathUnits);
  fs::create_directories(scene.input.parent_path());
  fs::create_directories(scene.output.parent_path());
  fs::copy_file(sample, scene.input);
}

// The peak memory of the process may grow by little more than nothing.
std::string CallTextOfMissingFileWithHugePicture(const Scene& scene) {
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  Text(scene.output, scene.dir / "missing.txt", 10000, 10000);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  const long grewKiB = after.ru_maxrss - before.ru_maxrss;
  return grewKiB < 16 * 1024 ? "" : "the call took " + std::to_string(grewKiB) + " KiB";
}

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 100;

std::string CallExifFromThreads(const Scene& scene) {
  std::vector<std::string> expected(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    const fs::path jpeg = scene.dir / ("thread" + std::to_string(t) + ".jpg");
    Write(jpeg, JpegWithComment("made for thread " + std::to_string(t)));
    expected[static_cast<size_t>(t)] = Utf8(Exif(jpeg));
  }
  std::atomic<int> mixed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const fs::path jpeg = scene.dir / ("thread" + std::to_string(t) + ".jpg");
      const fs::path report = scene.dir / ("thread" + std::to_string(t) + ".txt");
      for (int call = 0; call < kCallsPerThread; ++call) {
        Exif(jpeg, report);
        if (Read(report) != expected[static_cast<size_t>(t)]) ++mixed;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return mixed == 0 ? "" : std::to_string(mixed.load()) + " report files held another call's report";
}

constexpr size_t kSmallStack = 64 * kKiB;
// The export's own frames, and the system calls under them, within this.
constexpr size_t kExifStackBudget = 16 * kKiB;
// What the README states Text2BMP's first call needs, fontconfig's set-up
// included.
constexpr size_t kTextFirstCallStack = 256 * kKiB;

// Stack figures differ under the sanitizers, whose frames are larger; they
// are checked, and printed, in plain builds only.
std::string StackProblem(const char* what, size_t used, size_t budget) {
  if (used == SIZE_MAX) return std::string("no thread for ") + what;
#if defined(HALVORN_SANITIZED)
  static_cast<void>(budget);
  return "";
#else
  std::fprintf(stderr, "%s used %zu bytes of stack\n", what, used);
  return used <= budget ? "" : std::string(what) + " used " + std::to_string(used) + " bytes of stack";
#endif
}

const Row kRows[] = {
    // FIFOs: none may block a call, whether the far end is silent or waiting.
    {"FIFO with a silent writer as the JPEG -> the empty report, at once", {}, SetUpFifoInput,
     [](const Scene& s) { return ExpectEmptyReport(Exif(s.input)); }, NoCheck},
    {"FIFO with a silent writer as the text file -> no picture, at once", {}, SetUpFifoInput,
     [](const Scene& s) { return Text(s.output, s.input); }, ExpectNoOutput},
    {"FIFO with a silent writer as the base image -> no picture, at once", {}, SetUpFifoInput,
     [](const Scene& s) { return Compose(s.input, kOverlay, s.output); }, ExpectNoOutput},
    {"FIFO with a silent writer as the overlay -> no picture, at once", {}, SetUpFifoInput,
     [](const Scene& s) { return Compose(kBase, s.input, s.output); }, ExpectNoOutput},
    {"FIFO with a reader waiting as the report file -> the report returned, the FIFO never opened", {},
     SetUpFifoOutput,
     CallExifWithReportFile,
     ExpectFifoUntouched},
    {"FIFO with a reader waiting as Text2BMP's BMP file -> never opened", {}, SetUpFifoOutput,
     CallText, ExpectFifoUntouched},
    {"FIFO with a reader waiting as BMPImage's BMP file -> never opened", {}, SetUpFifoOutput,
     CallCompose, ExpectFifoUntouched},
    {"symbolic link to a FIFO as the BMP file -> the FIFO never opened", {},
     [](Scene& s) {
       SetUpFifoOutput(s);
       s.other = s.dir / "link.bmp";
       fs::create_symlink(s.output, s.other);
     },
     [](const Scene& s) { return Compose(kBase, kOverlay, s.other); }, ExpectFifoUntouched},

    // Devices and folders are not files to read or write.
    {"device node (like /dev/null) as the report file and both BMP files -> never opened, still a device", {},
     SetUpDeviceOutput,
     [](const Scene& s) {
       Exif(kJpeg, s.output);
       Text(s.output, kNotes);
       Compose(kBase, kOverlay, s.output);
       return std::string();
     },
     ExpectDeviceUntouched},
    {"device node (like /dev/zero) as the JPEG, the text file and the base -> the empty report, no pictures", {},
     [](Scene& s) {
       s.input = s.dir / "zero";
       s.output = s.dir / "out.bmp";
       MakeDevice(s, s.input, 5);
     },
     [](const Scene& s) {
       Text(s.output, s.input);
       Compose(s.input, kOverlay, s.output);
       return ExpectEmptyReport(Exif(s.input));
     },
     ExpectNoOutput},
    {"folder as the JPEG, the text file and the base -> the empty report, no pictures", {}, SetUpNewOutput,
     [](const Scene& s) {
       Text(s.output, s.dir);
       Compose(s.dir, kOverlay, s.output);
       return ExpectEmptyReport(Exif(s.dir));
     },
     ExpectNoOutput},
    {"folder as the report file and both BMP files -> the report returned, the folder left empty", {},
     [](Scene& s) { fs::create_directory(s.output = s.dir / "folder"); },
     [](const Scene& s) {
       Text(s.output, kNotes);
       Compose(kBase, kOverlay, s.output);
       return Exif(kJpeg, s.output) == Exif(kJpeg) ? "" : std::string("not the JPEG's report");
     },
     [](const Scene& s) { EXPECT_TRUE(fs::is_directory(s.output) && fs::is_empty(s.output)); }},

    // A file size limit below the output's size, with SIGXFSZ at its default
    // action: nothing is written, so no signal ends the host, and what was at
    // the name stays.
    {"4 KiB file size limit, Text2BMP to a new file -> no file, the host alive", {4 * kKiB}, SetUpNewOutput,
     CallText, ExpectNoOutput},
    {"4 KiB file size limit, Text2BMP over an existing file -> that file kept", {4 * kKiB}, SetUpOldOutput,
     CallText, ExpectOldOutput},
    {"4 KiB file size limit, BMPImage over an existing file -> that file kept", {4 * kKiB}, SetUpOldOutput,
     CallCompose, ExpectOldOutput},
    {"100-byte file size limit, EXIFInfo over an existing report file -> the report returned, the old file kept",
     {100}, SetUpOldOutput, CallExifWithReportFile, ExpectOldOutput},
    {"4 KiB file size limit, BMP file a symbolic link -> the target kept, the link left", {4 * kKiB},
     SetUpLinkedOutput,
     CallCompose,
     [](const Scene& s) {
       EXPECT_EQ(Read(s.other), kOlderOutput);
       EXPECT_TRUE(fs::is_symlink(s.output));
     }},

    // Links and modes of ordinary outputs.
    {"BMP file a symbolic link to a file -> the picture in the target, the link left", {},
     SetUpLinkedOutput,
     CallCompose,
     [](const Scene& s) {
       EXPECT_TRUE(fs::is_symlink(s.output));
       EXPECT_EQ(BmpProblem(s.other), "");
     }},
    {"BMP file a link to nothing -> no picture: a link leads nowhere it was not made to", {},
     [](Scene& s) {
       s.other = s.dir / "target.bmp";
       fs::create_symlink(s.other, s.output = s.dir / "link.bmp");
     },
     CallText,
     [](const Scene& s) {
       EXPECT_FALSE(Exists(s.other));
       EXPECT_TRUE(fs::is_symlink(s.output));
     }},
    {"BMP file with a second hard link -> this name holds the picture, the other the old file", {},
     [](Scene& s) {
       SetUpOldOutput(s);
       fs::create_hard_link(s.output, s.other = s.dir / "other-name.bmp");
     },
     CallCompose,
     [](const Scene& s) {
       ExpectWholeBmp(s);
       EXPECT_EQ(Read(s.other), kOlderOutput);
     }},
    {"BMP file of mode 0600 -> the picture, the mode kept", {},
     [](Scene& s) {
       SetUpOldOutput(s);
       fs::permissions(s.output, fs::perms::owner_read | fs::perms::owner_write);
     },
     CallText,
     [](const Scene& s) {
       ExpectWholeBmp(s);
       EXPECT_EQ(fs::status(s.output).permissions(), fs::perms::owner_read | fs::perms::owner_write);
     }},
    {"JPEG of mode 0000 (unreadable unless root) -> the empty report", {},
     [](Scene& s) {
       SetUpJpegCopy(s);
       fs::permissions(s.input, fs::perms::none);
       if (geteuid() == 0) s.skip = "root reads a file of any mode";
     },
     [](const Scene& s) { return ExpectEmptyReport(Exif(s.input)); }, NoCheck},

    // EXIFInfo never writes over its own input, by any name.
    {"EXIFInfo(J, J) -> the report returned, the JPEG unchanged", {},
     [](Scene& s) {
       SetUpJpegCopy(s);
       s.output = s.input;
     },
     CallExifOnOwnInput, ExpectJpegUnchanged},
    {"report file a symbolic link to the JPEG -> the report returned, the JPEG unchanged", {},
     [](Scene& s) {
       SetUpJpegCopy(s);
       fs::create_symlink(s.input, s.output = s.dir / "report.txt");
     },
     CallExifOnOwnInput, ExpectJpegUnchanged},
    {"report file a hard link to the JPEG -> the report returned, the JPEG unchanged", {},
     [](Scene& s) {
       SetUpJpegCopy(s);
       fs::create_hard_link(s.input, s.output = s.dir / "report.txt");
     },
     CallExifOnOwnInput, ExpectJpegUnchanged},

    // Paths are as long as the system takes them.
    {"JPEG and report file at 2,000-unit paths -> the report, also in the report file", {},
     [](Scene& s) { SetUpLongPaths(s, kJpeg); },
     [](const Scene& s) {
       const std::u16string report = Exif(s.input, s.output);
       if (report != Exif(kJpeg)) return std::string("not the JPEG's report");
       return Read(s.output) == Utf8(report) ? "" : std::string("the report file does not hold the report");
     },
     NoCheck},
    {"text file and BMP file at 2,000-unit paths -> the picture", {},
     [](Scene& s) { SetUpLongPaths(s, kNotes); },
     [](const Scene& s) { return Text(s.output, s.input); }, ExpectWholeBmp},
    {"JPEG path of 2,000 non-ASCII units (6,000 bytes, past the system's limit) -> the empty report", {},
     [](Scene& s) { s.input = LongPath(s.dir, kLongPathUnits, u'\u65E5', "photo.jpg"); },
     [](const Scene& s) { return ExpectEmptyReport(Exif(s.input)); }, NoCheck},

    // Memory: a call that cannot draw takes no picture memory.
    {"missing text file, 10000x10000 picture, 512 MB address space -> no file, under 16 MB taken",
     {RLIM_INFINITY, rlim_t{512} << 20}, SetUpNewOutput, CallTextOfMissingFileWithHugePicture, ExpectNoOutput},

    // Threads and stacks.
    {"8 threads of EXIFInfo with report files -> each file holds its own call's report", {}, NoSetUp,
     CallExifFromThreads, NoCheck},
    {"EXIFInfo with a report file on a 64 KiB thread stack -> its report, within 16 KiB of stack", {},
     [](Scene& s) { s.output = s.dir / "report.txt"; },
     [](const Scene& s) {
       const std::u16string expected = Exif(kJpeg);
       std::u16string report;
       const size_t used = RunOnStack(kSmallStack, [&] { report = Exif(kJpeg, s.output); });
       if (report != expected) return std::string("not the JPEG's report");
       return StackProblem("EXIFInfo", used, kExifStackBudget);
     },
     NoCheck},
    {"BMPImage on a 64 KiB thread stack -> the picture made on the main thread", {}, SetUpNewOutput,
     [](const Scene& s) {
       Compose(kBase, kOverlay, s.dir / "main.bmp");
       const size_t used = RunOnStack(kSmallStack, [&] { Compose(kBase, kOverlay, s.output); });
       if (Read(s.output) != Read(s.dir / "main.bmp")) return std::string("not the main thread's picture");
       return StackProblem("BMPImage", used, kSmallStack);
     },
     NoCheck},
    {"Text2BMP's first call on a 256 KiB thread stack -> its picture", {}, SetUpNewOutput,
     [](const Scene& s) {
       const size_t used = RunOnStack(kTextFirstCallStack, [&] { Text(s.output, kNotes); });
       const std::string problem = BmpProblem(s.output);
       return problem.empty() ? StackProblem("Text2BMP's first call", used, kTextFirstCallStack) : problem;
     },
     NoCheck},
};

void ApplyLimits(const Limits& limits) {
  if (limits.fileSize != RLIM_INFINITY) {
    const rlimit fileSize{limits.fileSize, limits.fileSize};
    setrlimit(RLIMIT_FSIZE, &fileSize);
  }
  if (limits.addressSpace != RLIM_INFINITY) {
    const rlimit addressSpace{limits.addressSpace, limits.addressSpace};
    setrlimit(RLIMIT_AS, &addressSpace);
  }
}

// Runs the row's call in a child; what went wrong, or empty.
std::string RunInChild(const Row& row, const Scene& scene) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return "no pipe";
  const pid_t child = fork();
  if (child < 0) return "no child process";
  if (child == 0) {
    close(report[0]);
    ApplyLimits(row.limits);
    const std::string problem = row.call(scene);
    const ssize_t written = write(report[1], problem.data(), problem.size());
    _exit(problem.empty() && written == 0 ? 0 : 1);
  }
  close(report[1]);
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      close(report[0]);
      return "the call did not finish within the deadline: it hangs";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string problem;
  char buffer[512];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) problem.append(buffer, static_cast<size_t>(got));
  close(report[0]);
  if (WIFSIGNALED(status)) return "the call died of signal " + std::to_string(WTERMSIG(status)) + " " + problem;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return problem.empty() ? "the call failed" : problem;
  return "";
}

class HostileEnvironment : public testing::TestWithParam<Row> {
 protected:
  void SetUp() override { ASSERT_NE(Loaded().bmpImage, nullptr) << Loaded().error.reason; }
  void TearDown() override {
    if (scene_.fifoEnd >= 0) close(scene_.fifoEnd);
    if (scene_.opens >= 0) close(scene_.opens);
  }

  const halvorn::testing_support::ScratchFolder scratch_{"halvorn-hostile"};
  Scene scene_{scratch_.path()};
};

TEST_P(HostileEnvironment, CallEndsWithTheExpectedOutcome) {
  const Row& row = GetParam();
#if defined(HALVORN_SANITIZED)
  if (row.limits.addressSpace != RLIM_INFINITY) {
    GTEST_SKIP() << "the sanitizer runtime reserves terabytes of shadow address space and cannot run under an "
                    "address-space limit";
  }
#endif
  row.setUp(scene_);
  if (HasFatalFailure()) return;
  if (!scene_.skip.empty()) GTEST_SKIP() << scene_.skip;
  EXPECT_EQ(RunInChild(row, scene_), "");
  row.expect(scene_);
}

// A row's test is named after the row, in the letters and digits a test
// name may hold.
std::string TestName(const testing::TestParamInfo<Row>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      name += *c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileEnvironment, testing::ValuesIn(kRows), TestName);

}  // namespace
