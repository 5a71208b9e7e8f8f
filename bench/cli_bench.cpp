// halvorn exif over batches of JPEG files, each row against a floor measured
// in the same run, its repetitions interleaved at random with every other
// row's, and told by the median of their times a file.
//
// - Warm (10,000 hard links of the corpus, in the page cache): the CLI in
//   text, JSON and CSV, and with --jobs 1, against EXIFInfo called in this
//   process over the same files one after another, as a host calls it; the
//   CLI with --jobs N against EXIFInfo on N threads that take the files in
//   turn. What the CLI adds beyond the export is starting the process and
//   loading the library, listing the folder, checking each file and printing
//   each report in its format to a file. EXIFInfo itself is told against the
//   C floor: open without blocking, fstat, the reads to the start of scan,
//   close.
// - Cold (2,000 real copies, each emptied from the page cache before every
//   pass): the CLI with --jobs N and EXIFInfo on 1 and N threads, against the
//   C floor on as many threads; with the bytes each file pulled from the disk.
// - For scale, over 1,000 of the warm files: two other Exif readers.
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
fs::path OutputPath() { return kWorkDir / "out"; }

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

// Runs `args` with its stdout in OutputPath(), and its stderr shown only
// with `showErrors`; the bytes it read from the disk, or nullopt unless it exits 0.
std::optional<uint64_t> RunCommand(std::vector<std::string> args, bool showErrors) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, OutputPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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

Pass CommandPass(std::vector<std::string> args, bool showErrors) {
  return [args = std::move(args), showErrors] { return RunCommand(args, showErrors); };
}

// `halvorn exif -q [OPTIONS...] FOLDER`.
std::vector<std::string> CliArgs(std::vector<std::string> options, const Batch& batch) {
  std::vector<std::string> args = {HALVORN_CLI, "exif", "-q"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(batch.folder.string());
  return args;
}

// ---------------------------------------------------------------------------
// The rows.

struct Row {
  std::string name;
  const Batch* batch;
  Pass pass;
  // The row whose time a file this one's is divided by, if any, and the most
  // that ratio should be (0: no target).
  std::string against{};
  double target = 0.0;
  // The output has `expected` times `needle` (empty: not checked).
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

constexpr std::string_view kDiskCounter = "disk_KB_per_file";

void TimePasses(benchmark::State& state, const Row* row) {
  uint64_t diskBytes = 0;
  for (auto _ : state) {
    if (row->batch->cold && !DropFromPageCache(*row->batch)) {
      state.SkipWithError("the batch could not be dropped from the page cache");
      return;
    }
    const auto start = Clock::now();
    const std::optional<uint64_t> read = row->pass();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!read) {
      state.SkipWithError("the command failed");
      return;
    }
    diskBytes += *read;
  }
  if (!row->needle.empty() && CountIn(OutputPath(), row->needle) != row->expected) {
    state.SkipWithError("the output misses files");
  }
  const double files = static_cast<double>(row->batch->paths.size());
  state.counters["files_per_s"] = benchmark::Counter(files, benchmark::Counter::kIsIterationInvariantRate);
  state.counters[std::string(kDiskCounter)] =
      static_cast<double>(diskBytes) / 1024.0 / (files * static_cast<double>(state.iterations()));
}

std::string Threads(unsigned n) { return std::to_string(n) + (n == 1 ? "_thread" : "_threads"); }

void AddPeers() {
  const std::string scale = "halvorn_exif_json";
  if (const std::optional<std::string> exiftool = FindOnPath("exiftool")) {
    rows.push_back({.name = "exiftool_j_fast2",
                    .batch = &peers,
                    .pass = CommandPass({*exiftool, "-j", "-fast2", peers.folder.string()}, false),
                    .against = scale,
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
  rows.push_back({.name = "exiv2_q_pr",
                  .batch = &peers,
                  .pass = CommandPass(std::move(args), false),
                  .against = scale,
                  .needle = "File name",
                  .expected = kPeerFiles});
}

// A row of the CLI printing JSON over `batch`, with `options` before --json.
Row CliJsonRow(std::string name, const Batch& batch, std::vector<std::string> options, std::string against,
               double target) {
  options.push_back("--json");
  return {.name = std::move(name),
          .batch = &batch,
          .pass = CommandPass(CliArgs(std::move(options), batch), true),
          .against = std::move(against),
          .target = target,
          .needle = "\n",
          .expected = batch.paths.size()};
}

// The rows of `halvorn exif --jobs`, when this CLI has the option.
void AddJobs(unsigned n) {
  if (!RunCommand(CliArgs({"--jobs", "1"}, peers), false)) {
    notes.push_back("halvorn exif takes no --jobs: its rows were not run");
    return;
  }
  const std::string jobs = std::to_string(n);
  rows.push_back(CliJsonRow("halvorn_exif_json_jobs_1", warm, {"--jobs", "1"}, "EXIFInfo_" + Threads(1), 1.2));
  rows.push_back(CliJsonRow("halvorn_exif_json_jobs_" + jobs, warm, {"--jobs", jobs}, "EXIFInfo_" + Threads(n), 1.25));
  rows.push_back(CliJsonRow("halvorn_exif_json_jobs_" + jobs + "_cold", cold, {"--jobs", jobs},
                            "floor_C_" + Threads(n) + "_cold", 1.2));
}

void AddRows() {
  const unsigned n = UsableProcessors();
  for (const unsigned threads : {1u, n}) {
    const std::string floor = "floor_C_" + Threads(threads);
    const std::string exif = "EXIFInfo_" + Threads(threads);
    rows.push_back({.name = floor, .batch = &warm, .pass = FloorPass(warm, threads)});
    rows.push_back({.name = exif, .batch = &warm, .pass = ExifInfoPass(warm, threads), .against = floor});
    rows.push_back({.name = floor + "_cold", .batch = &cold, .pass = FloorPass(cold, threads)});
    rows.push_back(
        {.name = exif + "_cold", .batch = &cold, .pass = ExifInfoPass(cold, threads), .against = floor + "_cold"});
  }
  const std::string oneThread = "EXIFInfo_" + Threads(1);
  rows.push_back({.name = "halvorn_exif_text", .batch = &warm, .pass = CommandPass(CliArgs({}, warm), true),
                  .against = oneThread});
  rows.push_back(CliJsonRow("halvorn_exif_json", warm, {}, oneThread, 0.0));
  // CSV has a header line before the files' lines.
  rows.push_back({.name = "halvorn_exif_csv",
                  .batch = &warm,
                  .pass = CommandPass(CliArgs({"--csv"}, warm), true),
                  .against = oneThread,
                  .needle = "\n",
                  .expected = kWarmFiles + 1});
  AddJobs(n);
  AddPeers();
}

void RegisterAll() {
  for (const Row& row : rows) {
    benchmark::RegisterBenchmark(row.name.c_str(), TimePasses, &row)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(row.repetitions)
        ->ComputeStatistics("iqr", bench::InterquartileRange)
        ->UseManualTime();
  }
}

// ---------------------------------------------------------------------------
// The table: each row's files a second, its spread, the bytes a cold file
// pulled from the disk, and its time a file against the row it is told
// against.

double SecondsPerFile(const bench::MedianReporter& medians, const Row& row) {
  return medians.Median(row.name) / 1000.0 / static_cast<double>(row.batch->paths.size());
}

void PrintSummary(const bench::MedianReporter& medians) {
  std::printf("Medians of this run's repetitions; spread: their interquartile range, of the median.\n");
  std::printf("%-34s %6s %10s %7s %8s  %s\n", "row", "files", "files/s", "spread", "disk KB", "time a file / row's");
  for (const Row& row : rows) {
    const double perFile = SecondsPerFile(medians, row);
    if (perFile <= 0.0) continue;
    std::printf("%-34s %6zu %10.0f %6.1f%%", row.name.c_str(), row.batch->paths.size(), 1.0 / perFile,
                100.0 * medians.Spread(row.name) / medians.Median(row.name));
    if (row.batch->cold) {
      std::printf(" %8.1f", medians.MedianCounter(row.name, std::string(kDiskCounter)));
    } else {
      std::printf(" %8s", "");
    }
    const auto against = std::find_if(rows.begin(), rows.end(), [&row](const Row& r) { return r.name == row.against; });
    const double base = against != rows.end() ? SecondsPerFile(medians, *against) : 0.0;
    if (base > 0.0) std::printf("  %.3f of %s", perFile / base, row.against.c_str());
    if (base > 0.0 && row.target > 0.0) std::printf(" (target: at most %.2f)", row.target);
    std::printf("\n");
  }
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
