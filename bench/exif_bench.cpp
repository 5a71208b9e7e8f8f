// EXIFInfo as a host calls it, timed against the I/O floor of the same files in
// the same run: per corpus file and summed over the whole corpus, without a
// report file, with a new report file, and overwriting an existing one; and
// over the whole corpus with the CPU caches flushed before each call.
//
// Each benchmark alternates EXIFInfo and its floor, one pass over its files
// each, so that load from elsewhere on the machine falls on both alike. Its
// Time column is EXIFInfo's; the counters give both times per pass and their
// ratio over the repetition, and the table printed at the end gives each
// benchmark's medians over the repetitions. The CPU column counts both sides
// and the untimed clean-up.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "halvorn/exif_info.h"

namespace {

namespace fs = std::filesystem;

using ExifInfoFunction = decltype(EXIFInfo);

// ---------------------------------------------------------------------------
// The floor: the least any reader of these files does (bench_support.h), and
// the report file replaced the least way.

halvorn::bench::FloorBuffers floorBuffers;

// In the export's order: open the JPEG, read it, replace the report file
// with the report, close the JPEG.
void Floor(const char* jpegPath, bool checkType, const char* reportPath, const unsigned char* report,
           size_t reportSize) {
  const int jpeg = halvorn::bench::FloorOpen(jpegPath, checkType);
  if (jpeg >= 0) halvorn::bench::FloorScan(jpeg, floorBuffers);
  if (reportPath != nullptr && !halvorn::bench::FloorReplace(reportPath, report, reportSize)) {
    std::fputs("floor: the report file was not replaced\n", stderr);
  }
  if (jpeg >= 0) close(jpeg);
}

// ---------------------------------------------------------------------------
// The corpus and the library, set up once before any timing.

struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};

struct CorpusFile {
  std::string name;
  std::string path;
  std::u16string path16;
  std::string reportPath;
  std::u16string reportPath16;
  // The file's report as EXIFInfo writes it, page-aligned, for the floor to write.
  std::unique_ptr<unsigned char, FreeDeleter> report;
  size_t reportSize = 0;
};

ExifInfoFunction* exifInfo = nullptr;
std::vector<CorpusFile> corpus;
fs::path scratch;

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs EXIFInfo once with a report file per corpus file, which also brings
// every file into the page cache, and keeps the report for the floor.
bool LoadCorpus() {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(HALVORN_CORPUS_DIR, error)) {
    if (entry.path().extension() != ".jpg") continue;
    CorpusFile file;
    file.name = entry.path().filename().string();
    file.path = entry.path().string();
    file.path16 = entry.path().u16string();
    const fs::path report = scratch / (file.name + ".txt");
    file.reportPath = report.string();
    file.reportPath16 = report.u16string();
    corpus.push_back(std::move(file));
  }
  if (error || corpus.empty()) {
    std::fprintf(stderr, "exif_bench: no *.jpg in %s\n", HALVORN_CORPUS_DIR);
    return false;
  }
  std::sort(corpus.begin(), corpus.end(), [](const CorpusFile& a, const CorpusFile& b) { return a.name < b.name; });
  for (CorpusFile& file : corpus) {
    exifInfo(file.path16.c_str(), file.reportPath16.c_str());
    const std::string text = ReadWholeFile(file.reportPath);
    const size_t rounded = (text.size() / 4096 + 1) * 4096;
    file.report.reset(static_cast<unsigned char*>(std::aligned_alloc(4096, rounded)));
    std::memcpy(file.report.get(), text.data(), text.size());
    file.reportSize = text.size();
  }
  return true;
}

// ---------------------------------------------------------------------------
// The timed cases. Each benchmark times EXIFInfo and its floor on the same
// files in turns, the order swapped every iteration, so that both see the
// machine alike; its time is EXIFInfo's, and its counters give the floor's
// time and the ratio of the two over the repetition.

enum class Report { kNone, kNewFile, kOverwrite };

struct Case {
  std::string_view name;
  std::string_view title;
  Report report;
  // Each call, of EXIFInfo and of the floor alike, finds the CPU caches
  // flushed: the cost of a call made now and then, as a host makes it.
  bool cold = false;
  // The floor opens the JPEG as EXIFInfo must (FloorOpen), making the same
  // system calls: the floor of a reader that may read only regular files.
  bool floorChecksType = false;
};

constexpr Case kCases[] = {
    {"NoReport", "no report file", Report::kNone},
    // Opening an existing file with truncation first frees its page cache; this
    // case removes the report file, untimed, before each call.
    {"NewReportFile_TruncationExcluded", "new report file, removed untimed before each call", Report::kNewFile},
    {"OverwriteReport_TruncationIncluded", "existing report file, truncation timed", Report::kOverwrite},
    {"NoReport_Cold", "no report file, CPU caches flushed untimed before each call", Report::kNone, true},
    {"NoReport_FloorChecksFileType", "no report file, the floor opens without blocking and checks the type",
     Report::kNone, false, true},
    {"NoReport_Cold_FloorChecksFileType", "no report file, CPU caches flushed untimed, the floor opens and checks the type",
     Report::kNone, true, true},
};

// Flushing writes over a buffer twice the last-level cache (32 MiB here), one
// store per cache line: a store brings its line in and evicts another, where
// memset's non-temporal stores of a large block would leave the caches alone.
constexpr size_t kFlushBytes = size_t{64} << 20;
constexpr size_t kCacheLineBytes = 64;
// A flush costs milliseconds; a cold case runs this many passes per
// repetition. Fewer (4, 16) left one library's cold medians up to 0.1 apart
// from run to run; with 48 the rest of the spread is the floor's own.
constexpr benchmark::IterationCount kColdPasses = 48;

void FlushCaches() {
  static const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kFlushBytes]);
  static unsigned char stamp = 0;
  ++stamp;
  for (size_t i = 0; i < kFlushBytes; i += kCacheLineBytes) buffer[i] = stamp;
  benchmark::DoNotOptimize(buffer.get());
  benchmark::ClobberMemory();
}

constexpr std::string_view kExifCounter = "EXIFInfo_us";
constexpr std::string_view kFloorCounter = "floor_us";
constexpr std::string_view kRatioCounter = "ratio";

void CallExif(const CorpusFile& file, const Case& c) {
  benchmark::DoNotOptimize(
      exifInfo(file.path16.c_str(), c.report == Report::kNone ? nullptr : file.reportPath16.c_str()));
}

void CallFloor(const CorpusFile& file, const Case& c) {
  Floor(file.path.c_str(), c.floorChecksType, c.report == Report::kNone ? nullptr : file.reportPath.c_str(),
        file.report.get(), file.reportSize);
  benchmark::ClobberMemory();
}

using Clock = std::chrono::steady_clock;
using Call = void (*)(const CorpusFile&, const Case&);

// One pass over the files; a new report file or a cold call is timed call by
// call, so that removing the old file or flushing the caches stays outside
// the time.
Clock::duration TimePass(Call call, const Case& c, std::span<const CorpusFile> files) {
  const Report report = c.report;
  if (report != Report::kNewFile && !c.cold) {
    const auto start = Clock::now();
    for (const CorpusFile& file : files) call(file, c);
    return Clock::now() - start;
  }
  Clock::duration elapsed{};
  for (const CorpusFile& file : files) {
    if (report == Report::kNewFile) unlink(file.reportPath.c_str());
    if (c.cold) FlushCaches();
    const auto start = Clock::now();
    call(file, c);
    elapsed += Clock::now() - start;
  }
  return elapsed;
}

void RunPair(benchmark::State& state, const Case& c, std::span<const CorpusFile> files) {
  Clock::duration exifTotal{};
  Clock::duration floorTotal{};
  bool exifFirst = true;
  for (auto _ : state) {
    Clock::duration exif{};
    if (exifFirst) exif = TimePass(CallExif, c, files);
    floorTotal += TimePass(CallFloor, c, files);
    if (!exifFirst) exif = TimePass(CallExif, c, files);
    exifFirst = !exifFirst;
    exifTotal += exif;
    state.SetIterationTime(std::chrono::duration<double>(exif).count());
  }
  const double exifMicros = std::chrono::duration<double, std::micro>(exifTotal).count();
  const double floorMicros = std::chrono::duration<double, std::micro>(floorTotal).count();
  state.counters[std::string(kExifCounter)] = benchmark::Counter(exifMicros, benchmark::Counter::kAvgIterations);
  state.counters[std::string(kFloorCounter)] = benchmark::Counter(floorMicros, benchmark::Counter::kAvgIterations);
  state.counters[std::string(kRatioCounter)] = floorMicros > 0.0 ? exifMicros / floorMicros : 0.0;
}

std::string CorpusSubject() { return "corpus_sum_of_" + std::to_string(corpus.size()) + "_files"; }

std::string BenchmarkName(const Case& c, const std::string& subject) {
  return "EXIFInfo_vs_floor/" + std::string(c.name) + "/" + subject;
}

void Register(const Case& c, const std::string& subject, std::span<const CorpusFile> files) {
  auto* benchmark = benchmark::RegisterBenchmark(BenchmarkName(c, subject).c_str(),
                                                 [&c, files](benchmark::State& state) { RunPair(state, c, files); });
  benchmark->Unit(benchmark::kMicrosecond)->UseManualTime();
  if (c.cold) benchmark->Iterations(kColdPasses);
}

// The cold case and the type-checking floor only over the whole corpus: per
// file the flushes would take long, and the other floor tells nothing new.
void RegisterAll() {
  const std::span<const CorpusFile> all(corpus);
  for (const Case& c : kCases) {
    if (!c.cold && !c.floorChecksType) {
      for (size_t i = 0; i < all.size(); ++i) Register(c, all[i].name, all.subspan(i, 1));
    }
    Register(c, CorpusSubject(), all);
  }
}

// ---------------------------------------------------------------------------
// The summary: the console report as usual, then each benchmark's median
// counters as one table per case.

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // The median of the repetitions when there were several, else the one run.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (median || single) results_[run.run_name.function_name] = Take(run);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    out << "\nEXIFInfo / floor: microseconds per call (per pass for the whole corpus), medians of this run's "
           "repetitions.\n";
    for (const Case& c : kCases) {
      if (!HasCase(c)) continue;  // filtered out of this run
      out << "\n" << c.name << ": " << c.title << "\n";
      PrintRow(out, "file", "EXIFInfo", "floor", "ratio");
      for (const CorpusFile& file : corpus) PrintPair(out, c, file.name);
      PrintPair(out, c, CorpusSubject());
    }
    for (const Case& c : kCases) {
      if (c.report == Report::kNone) PrintTarget(out, c, c.cold ? kColdTarget : kWarmTarget);
    }
    out << "\n";
  }

 private:
  struct Counters {
    double exif;
    double floor;
    double ratio;
  };

  // The targets of the whole corpus without a report file, warm and cold.
  static constexpr double kWarmTarget = 1.2;
  static constexpr double kColdTarget = 1.15;

  void PrintTarget(std::ostream& out, const Case& c, double target) const {
    const auto found = results_.find(BenchmarkName(c, CorpusSubject()));
    if (found == results_.end()) return;
    char line[256];
    std::snprintf(line, sizeof line, "\n%.*s, whole corpus: %.3f (target: at most %.2f)", static_cast<int>(c.name.size()),
                  c.name.data(), found->second.ratio, target);
    out << line;
  }

  static Counters Take(const Run& run) {
    auto value = [&run](std::string_view name) {
      const auto found = run.counters.find(std::string(name));
      return found != run.counters.end() ? found->second.value : 0.0;
    };
    return {value(kExifCounter), value(kFloorCounter), value(kRatioCounter)};
  }

  static void PrintRow(std::ostream& out, std::string_view subject, std::string_view exif, std::string_view floor,
                       std::string_view ratio) {
    char line[256];
    std::snprintf(line, sizeof line, "  %-36.*s %10.*s %10.*s %7.*s\n", static_cast<int>(subject.size()),
                  subject.data(), static_cast<int>(exif.size()), exif.data(), static_cast<int>(floor.size()),
                  floor.data(), static_cast<int>(ratio.size()), ratio.data());
    out << line;
  }

  bool HasCase(const Case& c) const {
    const std::string prefix = BenchmarkName(c, "");
    return std::any_of(results_.begin(), results_.end(),
                       [&prefix](const auto& result) { return result.first.starts_with(prefix); });
  }

  void PrintPair(std::ostream& out, const Case& c, const std::string& subject) {
    const auto found = results_.find(BenchmarkName(c, subject));
    if (found == results_.end()) return;
    const Counters& counters = found->second;
    char exif[32];
    char floor[32];
    char ratio[32];
    std::snprintf(exif, sizeof exif, "%.2f", counters.exif);
    std::snprintf(floor, sizeof floor, "%.2f", counters.floor);
    std::snprintf(ratio, sizeof ratio, "%.3f", counters.ratio);
    PrintRow(out, subject, exif, floor, ratio);
  }

  std::map<std::string, Counters> results_;
};

}  // namespace

// The defaults come first, so that the same flags given on the command line win.
int main(int argc, char** argv) {
  std::vector<char*> args = {argv[0]};
  char repetitions[] = "--benchmark_repetitions=5";
  char aggregates[] = "--benchmark_display_aggregates_only=true";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char minTime[] = "--benchmark_min_time=0.1";
  for (char* flag : {repetitions, aggregates, interleave, minTime}) args.push_back(flag);
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  scratch = halvorn::bench::ScratchFolder("exif");
  fs::create_directories(scratch);
  exifInfo = halvorn::bench::LoadExportOrExit<ExifInfoFunction>(HALVORN_EXIF_LIBRARY, "EXIFInfo");
  const bool ready = LoadCorpus();
  if (ready) {
    RegisterAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return ready ? 0 : 1;
}
