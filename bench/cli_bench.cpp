// halvorn exif over a batch of 10,000 JPEG files (the corpus repeated) in
// text, JSON and CSV, each against the floor measured in the same run:
// EXIFInfo called in this process over the same files, one after another, as
// a host calls it. The CLI's figure adds what a batch costs beyond the export:
// starting the process and loading the library, listing the folder, checking
// each file and printing each report in its format to a file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_support.h"
#include "halvorn/exif_info.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace bench = halvorn::bench;

using ExifInfoFunction = decltype(EXIFInfo);

constexpr size_t kFiles = 10000;
constexpr int kRepetitions = 9;

const fs::path kWorkDir = bench::ScratchFolder("cli");
fs::path PhotoFolder() { return kWorkDir / "photos"; }
fs::path OutputPath() { return kWorkDir / "out"; }

ExifInfoFunction* exifInfo = nullptr;
std::vector<std::u16string> photos;  // the batch, as EXIFInfo takes its paths

struct Format {
  const char* name;
  const char* option;  // null for text
};
constexpr Format kFormats[] = {{"text", nullptr}, {"json", "--json"}, {"csv", "--csv"}};

std::string FloorName() { return "floor_EXIFInfo_in_process"; }
std::string CliName(const Format& format) { return std::string("halvorn_exif_") + format.name; }

// The corpus copied once into the scratch folder, then linked under new names
// until the batch has kFiles files; links share the copies' cached pages.
bool MakeBatch() {
  std::error_code error;
  const fs::path copies = kWorkDir / "corpus";
  fs::create_directories(copies, error);
  fs::create_directories(PhotoFolder(), error);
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
  for (size_t i = 0; i < kFiles && !error; ++i) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%05zu_", i);
    const fs::path photo = PhotoFolder() / (prefix + corpus[i % corpus.size()].filename().string());
    fs::create_hard_link(corpus[i % corpus.size()], photo, error);
    photos.push_back(photo.u16string());
  }
  if (error) std::fprintf(stderr, "cli_bench: cannot link the batch: %s\n", error.message().c_str());
  return !error;
}

// Runs `halvorn exif -q [OPTION] FOLDER` with its stdout in OutputPath();
// false unless it exits 0.
bool RunCli(const Format& format) {
  std::vector<std::string> args = {HALVORN_CLI, "exif", "-q"};
  if (format.option != nullptr) args.emplace_back(format.option);
  args.push_back(PhotoFolder().string());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, OutputPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A JSON or CSV output has a line a file (CSV one more, its header).
bool OutputHasEveryFile(const Format& format) {
  if (format.option == nullptr) return true;
  std::ifstream output(OutputPath(), std::ios::binary);
  const auto lines = static_cast<size_t>(std::count(std::istreambuf_iterator<char>(output), {}, '\n'));
  return lines == kFiles + (std::string(format.name) == "csv" ? 1 : 0);
}

void BM_Floor(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::u16string& photo : photos) benchmark::DoNotOptimize(exifInfo(photo.c_str(), nullptr));
  }
  state.counters["files_per_s"] = benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Cli(benchmark::State& state, const Format* format) {
  for (auto _ : state) {
    if (!RunCli(*format)) {
      state.SkipWithError("halvorn exif failed");
      return;
    }
  }
  if (!OutputHasEveryFile(*format)) state.SkipWithError("the output misses files");
  state.counters["files_per_s"] = benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate);
}

void RegisterAll() {
  benchmark::RegisterBenchmark(FloorName().c_str(), BM_Floor)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(kRepetitions)
      ->UseRealTime();
  for (const Format& format : kFormats) {
    benchmark::RegisterBenchmark(CliName(format).c_str(), BM_Cli, &format)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions)
        ->UseRealTime();
  }
}

void PrintSummary(const bench::MedianReporter& medians) {
  const double floor = medians.Median(FloorName());
  std::printf("%zu files, medians of this run: files per second, and time / floor\n", kFiles);
  if (floor > 0) std::printf("  %-28s %10.0f\n", FloorName().c_str(), kFiles / (floor / 1000.0));
  for (const Format& format : kFormats) {
    const double cli = medians.Median(CliName(format));
    if (cli > 0 && floor > 0) {
      std::printf("  %-28s %10.0f  %.2f\n", CliName(format).c_str(), kFiles / (cli / 1000.0), cli / floor);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  exifInfo = bench::LoadExportOrExit<ExifInfoFunction>(HALVORN_EXIF_LIBRARY, "EXIFInfo");
  if (!MakeBatch()) return 1;
  RegisterAll();
  bench::MedianReporter reporter(PrintSummary);
  bench::RunInterleaved(argc, argv, reporter);
  std::error_code ignored;
  fs::remove_all(kWorkDir, ignored);
  return 0;
}
