// halvorn exif over batches of JPEG files, each row timed in turns with its
// floor on the same files, pass by pass, and told by the median of its
// ratios to that floor over interleaved repetitions.
//
// - Warm (10,000 hard links of the corpus, in the page cache): EXIFInfo
//   called in this process, one file after another as a host calls it, and
//   on N threads that take the files in turn, each against the C floor on as
//   many threads (open without blocking, fstat, the reads to the start of
//   scan, close). The CLI in text, JSON and CSV and with --jobs 1 against
//   EXIFInfo on one thread, and with --jobs N against EXIFInfo on N threads:
//   what the CLI adds beyond the export is starting the process and loading
//   the library, listing the folder, checking each file and printing each
//   report in its format to a file.
// - Cold (2,000 real copies, each emptied from the page cache before every
//   pass): EXIFInfo on 1 and N threads and the CLI with --jobs N, against the
//   C floor on as many threads; with the bytes each file pulled from the disk.
// - For scale, over 1,000 of the warm files: two other Exif readers, against
//   the CLI printing JSON on the same files.
//
// N is the number of processors this process may run on.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "halvorn/exif_info.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace bench = halvorn::bench;

using ExifInfoFunction = decltype(EXIFInfo);
using Clock = std::chrono::steady_clock;

constexpr size_t kWarmFiles = 10000;
// Real copies, each with pages of its own to drop: enough that a cold pass on
// all cores takes tens of milliseconds.
constexpr size_t kColdFiles = 2000;
// The other readers take a second or more for this many.
constexpr size_t kPeerFiles = 1000;
constexpr int kRepetitions = 9;
// exiftool takes about 5 s a pass of kPeerFiles.
constexpr int kSlowRepetitions = 5;

const fs::path kWorkDir = bench::ScratchFolder("cli");
// What a row's command prints, and a floor's, apart so that the row's can be
// checked after the floor ran.
fs::path OutputPath() { return kWorkDir / "out"; }
fs::path FloorOutputPath() { return kWorkDir / "floor_out"; }

ExifInfoFunction* exifInfo = nullptr;

struct Batch {
  fs::path folder;
  std::vector<std::string> paths;
  std::vector<std::u16string> paths16;  // as EXIFInfo takes them
  bool cold = false;                    // emptied from the page cache before each pass
};
Batch warm;
Batch cold;
Batch peers;

// ---------------------------------------------------------------------------
// The batches, made once before any timing.

void Add(Batch& batch, const fs::path& path) {
  batch.paths.push_back(path.string());
  batch.paths16.push_back(path.u16string());
}

// Fills `batch` with `count` files named after the corpus files in turn,
// each a hard link of `corpus`'s copy or, with `copy`, a file of its own.
bool FillBatch(Batch& batch, const std::vector<fs::path>& corpus, size_t count, bool copy) {
  std::error_code error;
  fs::create_directories(batch.folder, error);
  for (size_t i = 0; i < count && !error; ++i) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%05zu_", i);
    const fs::path& source = corpus[i % corpus.size()];
    const fs::path photo = batch.folder / (prefix + source.filename().string());
    if (copy) {
      fs::copy_file(source, photo, error);
    } else {
      fs::create_hard_link(source, photo, error);
    }
    Add(batch, photo);
  }
  if (error) std::fprintf(stderr, "cli_bench: cannot fill %s: %s\n", batch.folder.c_str(), error.message().c_str());
  return !error;
}

// Pages still to be written cannot be dropped from the page cache.
bool WriteOut(const fs::path& folder) {
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = descriptor >= 0 && syncfs(descriptor) == 0;
  if (descriptor >= 0) close(descriptor);
  return synced;
}

// The corpus copied once into the scratch folder; the warm batch and the
// peers' share its cached pages through links.
bool MakeBatches() {
  std::error_code error;
  const fs::path copies = kWorkDir / "corpus";
  fs::create_directories(copies, error);
  std::vector<fs::path> corpus;
  for (const auto& entry : fs::directory_iterator(HALVORN_CORPUS_DIR, error)) {
    if (entry.path().extension() != ".jpg") continue;
    corpus.push_back(copies / entry.path().filename());
    fs::copy_file(entry.path(), corpus.back(), fs::copy_options::overwrite_existing, error);
    if (error) break;
  }
  if (error || corpus.empty()) {
    std::fprintf(stderr, "cli_bench: cannot copy the *.jpg of %s\n", HALVORN_CORPUS_DIR);
    return false;
  }
  std::sort(corpus.begin(), corpus.end());
  warm.folder = kWorkDir / "photos";
  peers.folder = kWorkDir / "peers";
  cold.folder = kWorkDir / "cold";
  cold.cold = true;
  return FillBatch(warm, corpus, kWarmFiles, false) && FillBatch(peers, corpus, kPeerFiles, false) &&
         FillBatch(cold, corpus, kColdFiles, true) && WriteOut(cold.folder);
}

// Empties the page cache of each file of the batch; false when one fails.
bool DropFromPageCache(const Batch& batch) {
  for (const std::string& path : batch.paths) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool dropped = posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED) == 0;
    close(descriptor);
    if (!dropped) return false;
  }
  return true;
}

unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// The first of `name` on the PATH that may be run.
std::optional<std::string> FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  for (std::string_view rest = path != nullptr ? path : ""; !rest.empty();) {
    const size_t colon = std::min(rest.find(':'), rest.size());
    const std::string candidate = std::string(rest.substr(0, colon)) + "/" + std::string(name);
    if (colon > 0 && access(candidate.c_str(), X_OK) == 0) return candidate;
    rest.remove_prefix(std::min(colon + 1, rest.size()));
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// One pass over a batch. Each returns the bytes its reads pulled from the
// disk, or nullopt when it failed.

using Pass = std::function<std::optional<uint64_t>()>;

uint64_t DiskBytes(const rusage& usage) { return static_cast<uint64_t>(usage.ru_inblock) * 512; }

uint64_t DiskBytesOfThisProcess() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return DiskBytes(usage);
}

// Runs `work` on `threads` threads at once; each takes the index of its next
// file from the shared counter until none is left.
template <typename Work>
void OnThreads(unsigned threads, const Work& work) {
  std::atomic<size_t> next{0};
  std::vector<std::jthread> workers;
  for (unsigned i = 1; i < threads; ++i) workers.emplace_back([&work, &next] { work(next); });
  work(next);
}

size_t Take(std::atomic<size_t>& next) { return next.fetch_add(1, std::memory_order_relaxed); }

Pass ExifInfoPass(const Batch& batch, unsigned threads) {
  return [&batch, threads]() -> std::optional<uint64_t> {
    const uint64_t before = DiskBytesOfThisProcess();
    OnThreads(threads, [&batch](std::atomic<size_t>& next) {
      for (size_t i = Take(next); i < batch.paths16.size(); i = Take(next)) {
        benchmark::DoNotOptimize(exifInfo(batch.paths16[i].c_str(), nullptr));
      }
    });
    return DiskBytesOfThisProcess() - before;
  };
}

Pass FloorPass(const Batch& batch, unsigned threads) {
  return [&batch, threads]() -> std::optional<uint64_t> {
    const uint64_t before = DiskBytesOfThisProcess();
    OnThreads(threads, [&batch](std::atomic<size_t>& next) {
      const auto buffers = std::make_unique<bench::FloorBuffers>();
      for (size_t i = Take(next); i < batch.paths.size(); i = Take(next)) {
        const int jpeg = bench::FloorOpen(batch.paths[i].c_str(), true);
        if (jpeg < 0) continue;
        bench::FloorScan(jpeg, *buffers);
        close(jpeg);
      }
      benchmark::ClobberMemory();
    });
    return DiskBytesOfThisProcess() - before;
  };
}

// Runs `args` with its stdout in `output`, and its stderr shown only with
// `showErrors`; the bytes it read from the disk, or nullopt unless it exits 0.
std::optional<uint64_t> RunCommand(std::vector<std::string> args, bool showErrors, const fs::path& output) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!showErrors) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  if (spawned != 0 || wait4(child, &status, 0, &usage) != child) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return DiskBytes(usage);
}

Pass CommandPass(std::vector<std::string> args, bool showErrors, const fs::path& output = OutputPath()) {
  return [args = std::move(args), showErrors, output] { return RunCommand(args, showErrors, output); };
}

// `halvorn exif -q [OPTIONS...] FOLDER`.
std::vector<std::string> CliArgs(std::vector<std::string> options, const Batch& batch) {
  std::vector<std::string> args = {HALVORN_CLI, "exif", "-q"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(batch.folder.string());
  return args;
}

// ---------------------------------------------------------------------------
// The rows. Each times its passes in turns with its floor's, on the same
// files, the order swapped every iteration, so that the load from elsewhere
// on the machine falls on both alike; its ratio is that of the two sums over
// a repetition.

struct Row {
  std::string name;
  const Batch* batch;
  Pass pass;
  std::string floorName;
  Pass floor;
  double target = 0.0;  // the most the ratio should be (0: no target)
  // The row's output has `expected` times `needle` (empty: not checked).
  std::string needle{};
  size_t expected = 0;
  int repetitions = kRepetitions;
};

std::vector<Row> rows;
std::vector<std::string> notes;  // what was left out of this run, and why

size_t CountIn(const fs::path& path, std::string_view needle) {
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

constexpr std::string_view kFloorCounter = "floor_ms";
constexpr std::string_view kRatioCounter = "ratio";
constexpr std::string_view kDiskCounter = "disk_KB_per_file";
constexpr std::string_view kFloorDiskCounter = "floor_disk_KB_per_file";

struct Timed {
  Clock::duration time{};
  uint64_t diskBytes = 0;
};

// One pass, after the batch left the page cache when it is a cold one; false
// when either failed. A command writes its `output` to a new file: freeing
// the last pass's is no part of its time.
bool TimeOne(const Pass& pass, const Batch& batch, const fs::path& output, Timed& total) {
  if (batch.cold && !DropFromPageCache(batch)) return false;
  std::error_code ignored;
  fs::remove(output, ignored);
  const auto start = Clock::now();
  const std::optional<uint64_t> read = pass();
  total.time += Clock::now() - start;
  if (read) total.diskBytes += *read;
  return read.has_value();
}

void TimePairs(benchmark::State& state, const Row* row) {
  Timed measured;
  Timed floor;
  bool rowFirst = true;
  for (auto _ : state) {
    const Clock::duration before = measured.time;
    const auto timeRow = [row, &measured] { return TimeOne(row->pass, *row->batch, OutputPath(), measured); };
    const auto timeFloor = [row, &floor] { return TimeOne(row->floor, *row->batch, FloorOutputPath(), floor); };
    const bool done = rowFirst ? timeRow() && timeFloor() : timeFloor() && timeRow();
    if (!done) {
      state.SkipWithError("a pass failed");
      return;
    }
    rowFirst = !rowFirst;
    state.SetIterationTime(std::chrono::duration<double>(measured.time - before).count());
  }
  if (!row->needle.empty() && CountIn(OutputPath(), row->needle) != row->expected) {
    state.SkipWithError("the output misses files");
    return;
  }
  const double floorMs = std::chrono::duration<double, std::milli>(floor.time).count();
  const double files = static_cast<double>(row->batch->paths.size()) * static_cast<double>(state.iterations());
  state.counters[std::string(kFloorCounter)] = benchmark::Counter(floorMs, benchmark::Counter::kAvgIterations);
  state.counters[std::string(kRatioCounter)] =
      floorMs > 0.0 ? std::chrono::duration<double, std::milli>(measured.time).count() / floorMs : 0.0;
  state.counters[std::string(kDiskCounter)] = static_cast<double>(measured.diskBytes) / 1024.0 / files;
  state.counters[std::string(kFloorDiskCounter)] = static_cast<double>(floor.diskBytes) / 1024.0 / files;
}

std::string Threads(unsigned n) { return std::to_string(n) + (n == 1 ? " thread" : " threads"); }

// Against the CLI printing JSON on one thread, as the others print theirs.
void AddPeers() {
  const std::string scale = "halvorn exif -q --json";
  const Pass cli = CommandPass(CliArgs({"--json"}, peers), true, FloorOutputPath());
  if (const std::optional<std::string> exiftool = FindOnPath("exiftool")) {
    rows.push_back({.name = "exiftool -j -fast2 DIR",
                    .batch = &peers,
                    .pass = CommandPass({*exiftool, "-j", "-fast2", peers.folder.string()}, false),
                    .floorName = scale,
                    .floor = cli,
                    .needle = "\"SourceFile\"",
                    .expected = kPeerFiles,
                    .repetitions = kSlowRepetitions});
  } else {
    notes.push_back("exiftool is not on the PATH: its row was not run");
  }
  const std::optional<std::string> exiv2 = FindOnPath("exiv2");
  if (!exiv2) {
    notes.push_back("exiv2 is not on the PATH: its row was not run");
    return;
  }
  // All the files on one command line: one process, as for the others.
  std::vector<std::string> args = {*exiv2, "-q", "pr"};
  args.insert(args.end(), peers.paths.begin(), peers.paths.end());
  rows.push_back({.name = "exiv2 -q pr FILE...",
                  .batch = &peers,
                  .pass = CommandPass(std::move(args), false),
                  .floorName = scale,
                  .floor = cli,
                  .needle = "File name",
                  .expected = kPeerFiles});
}

// A row of the CLI printing JSON over `batch`, with `options` before --json.
Row CliJsonRow(const Batch& batch, std::vector<std::string> options, std::string floorName, Pass floor,
               double target) {
  std::string name = "halvorn exif -q";
  for (const std::string& option : options) name += " " + option;
  name += " --json";
  options.push_back("--json");
  return {.name = std::move(name),
          .batch = &batch,
          .pass = CommandPass(CliArgs(std::move(options), batch), true),
          .floorName = std::move(floorName),
          .floor = std::move(floor),
          .target = target,
          .needle = "\n",
          .expected = batch.paths.size()};
}

std::string ExifInfoName(unsigned threads) { return "EXIFInfo on " + Threads(threads); }
std::string FloorName(unsigned threads) { return "C floor on " + Threads(threads); }

// The rows of `halvorn exif --jobs`, when this CLI has the option.
void AddJobs(unsigned n) {
  if (!RunCommand(CliArgs({"--jobs", "1"}, peers), false, OutputPath())) {
    notes.push_back("halvorn exif takes no --jobs: its rows were not run");
    return;
  }
  const std::string jobs = std::to_string(n);
  rows.push_back(CliJsonRow(warm, {"--jobs", "1"}, ExifInfoName(1), ExifInfoPass(warm, 1), 1.2));
  rows.push_back(CliJsonRow(warm, {"--jobs", jobs}, ExifInfoName(n), ExifInfoPass(warm, n), 1.25));
  Row coldRow = CliJsonRow(cold, {"--jobs", jobs}, FloorName(n), FloorPass(cold, n), 1.2);
  coldRow.name += ", cold";
  rows.push_back(std::move(coldRow));
}

void AddRows() {
  const unsigned n = UsableProcessors();
  for (const unsigned threads : {1u, n}) {
    for (const Batch* batch : {&warm, &cold}) {
      rows.push_back({.name = ExifInfoName(threads) + (batch->cold ? ", cold" : ""),
                      .batch = batch,
                      .pass = ExifInfoPass(*batch, threads),
                      .floorName = FloorName(threads),
                      .floor = FloorPass(*batch, threads)});
    }
  }
  const Pass oneThread = ExifInfoPass(warm, 1);
  rows.push_back({.name = "halvorn exif -q",
                  .batch = &warm,
                  .pass = CommandPass(CliArgs({}, warm), true),
                  .floorName = ExifInfoName(1),
                  .floor = oneThread});
  rows.push_back(CliJsonRow(warm, {}, ExifInfoName(1), oneThread, 0.0));
  // CSV has a header line before the files' lines.
  rows.push_back({.name = "halvorn exif -q --csv",
                  .batch = &warm,
                  .pass = CommandPass(CliArgs({"--csv"}, warm), true),
                  .floorName = ExifInfoName(1),
                  .floor = oneThread,
                  .needle = "\n",
                  .expected = kWarmFiles + 1});
  AddJobs(n);
  AddPeers();
}

void RegisterAll() {
  for (const Row& row : rows) {
    benchmark::RegisterBenchmark(row.name.c_str(), TimePairs, &row)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(row.repetitions)
        ->ComputeStatistics("iqr", bench::InterquartileRange)
        ->UseManualTime();
  }
}

// ---------------------------------------------------------------------------
// The table: each row's files a second and its floor's, the median of its
// ratios with their interquartile range, and on a cold batch the bytes each
// file pulled from the disk.

void PrintSummary(const bench::MedianReporter& medians) {
  std::printf("Medians of this run's repetitions; ratio: time / floor's, spread: the ratios' interquartile range.\n");
  std::printf("%-44s %6s %9s  %-22s %9s %6s %6s %8s  %s\n", "row", "files", "files/s", "floor", "files/s", "ratio",
              "spread", "disk KB", "target");
  for (const Row& row : rows) {
    const std::string& name = row.name;
    const double files = static_cast<double>(row.batch->paths.size());
    const double rowMs = medians.Median(name);
    const double floorMs = medians.MedianCounter(name, std::string(kFloorCounter));
    if (rowMs <= 0.0 || floorMs <= 0.0) continue;
    std::printf("%-44s %6.0f %9.0f  %-22s %9.0f %6.3f %6.3f", name.c_str(), files, files / rowMs * 1000.0,
                row.floorName.c_str(), files / floorMs * 1000.0, medians.MedianCounter(name, std::string(kRatioCounter)),
                medians.SpreadCounter(name, std::string(kRatioCounter)));
    if (row.batch->cold) {
      std::printf(" %3.1f/%3.1f", medians.MedianCounter(name, std::string(kDiskCounter)),
                  medians.MedianCounter(name, std::string(kFloorDiskCounter)));
    } else {
      std::printf(" %8s", "");
    }
    if (row.target > 0.0) std::printf("  at most %.2f", row.target);
    std::printf("\n");
  }
  std::printf("disk KB: read from the disk a file, by the row / by its floor (cold rows only).\n");
  for (const std::string& note : notes) std::printf("Note: %s\n", note.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  exifInfo = bench::LoadExportOrExit<ExifInfoFunction>(HALVORN_EXIF_LIBRARY, "EXIFInfo");
  const bool ready = MakeBatches();
  if (ready) {
    AddRows();
    RegisterAll();
    bench::MedianReporter reporter(PrintSummary);
    bench::RunInterleaved(argc, argv, reporter);
  }
  std::error_code ignored;
  fs::remove_all(kWorkDir, ignored);
  return ready ? 0 : 1;
}
