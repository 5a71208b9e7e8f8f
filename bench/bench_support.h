// What the export benchmarks share: the export loaded by name as a host loads
// it, repetitions interleaved at random so drift of the machine hits export
// and floor alike, and a reporter that keeps this run's medians for the
// ratios printed at the end.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "exifreport/jpeg_markers.h"
#include "host/library_export.h"

namespace halvorn::bench {

// The export `name` of the library file `library`, or of the file that
// HALVORN_BENCH_LIBRARY names, so that one benchmark binary can time another
// build of the library (before and after a change, one right after the other);
// ends the run when either is missing.
template <typename Function>
Function* LoadExportOrExit(const char* library, const char* name) {
  if (const char* other = std::getenv("HALVORN_BENCH_LIBRARY"); other != nullptr && *other != '\0') library = other;
  ExportError error;
  auto* function = LoadExport<Function>(library, name, error);
  if (function == nullptr) {
    std::fprintf(stderr, "cannot load %s from %s: %s\n", name, library, error.reason.c_str());
    std::exit(1);
  }
  return function;
}

// The scratch folder of one benchmark program's run, named after the program
// and the process so that runs side by side never share one.
inline std::filesystem::path ScratchFolder(const char* benchmark) {
  return std::filesystem::temp_directory_path() /
         ("halvorn-" + std::string(benchmark) + "-bench-" + std::to_string(::getpid()));
}

// The floor of an output: `size` bytes written to a new file that replaces
// the one at `path` whole, with the system calls such an output makes (the
// size limit, the old file and whether it may be written, a file without a
// name in the folder, its space, the writes, its hidden name, the rename);
// false when any of them fails.
inline bool FloorReplace(const std::string& path, const unsigned char* bytes, size_t size) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || (limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur)) {
    return false;
  }
  struct stat old {};
  const bool exists = lstat(path.c_str(), &old) == 0;
  if (exists && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
  const size_t slash = path.rfind('/');
  const std::string folder = path.substr(0, slash);
  const int out = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (out < 0) return false;
  struct stat now {};
  bool done = (!exists || fstat(out, &now) == 0) &&
              (size < halvorn::OutputFile::kMinReservedBytes || fallocate(out, 0, 0, static_cast<off_t>(size)) == 0);
  for (size_t put = 0; done && put < size;) {
    const ssize_t wrote = write(out, bytes + put, size - put);
    done = wrote > 0;
    if (done) put += static_cast<size_t>(wrote);
  }
  const std::string self = "/proc/self/fd/" + std::to_string(out);
  const std::string hidden = folder + "/." + path.substr(slash + 1) + ".new";
  done = done && linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0;
  done = close(out) == 0 && done;
  return done && rename(hidden.c_str(), path.c_str()) == 0;
}

// ---------------------------------------------------------------------------
// The floor of reading a JPEG: the least any reader of these files does, in
// plain system calls and the same reads the export makes. One read() of 8 KiB
// into a page-aligned buffer; when a section runs past it, the rest in one
// read() of its own if it fills a buffer or more, else by another 8 KiB read.
// Every byte up to the end of the start-of-scan section is read; none is
// copied or kept.

// What the floor reads into: one set a thread.
struct FloorBuffers {
  static constexpr size_t kPageBytes = 8192;
  static constexpr size_t kMaxSectionBytes = 65535;
  alignas(4096) unsigned char page[kPageBytes];
  alignas(4096) unsigned char section[kMaxSectionBytes];
};

namespace floor_detail {

constexpr int kMaxFillBytes = 6;

struct FloorInput {
  int descriptor;
  FloorBuffers& buffers;
  size_t position;
  size_t end;
};

inline bool Refill(FloorInput& in) {
  const ssize_t got = read(in.descriptor, in.buffers.page, FloorBuffers::kPageBytes);
  if (got <= 0) return false;
  in.position = 0;
  in.end = static_cast<size_t>(got);
  return true;
}

inline int Byte(FloorInput& in) {
  if (in.position == in.end && !Refill(in)) return -1;
  return in.buffers.page[in.position++];
}

inline bool Pass(FloorInput& in, size_t count) {
  while (count > 0) {
    if (in.position == in.end) {
      if (count >= FloorBuffers::kPageBytes) {
        const ssize_t got = read(in.descriptor, in.buffers.section, count);
        if (got <= 0) return false;
        count -= static_cast<size_t>(got);
        continue;
      }
      if (!Refill(in)) return false;
    }
    const size_t take = std::min(count, in.end - in.position);
    in.position += take;
    count -= take;
  }
  return true;
}

}  // namespace floor_detail

// Reads the open JPEG `descriptor` to the end of its start-of-scan section.
inline void FloorScan(int descriptor, FloorBuffers& buffers) {
  floor_detail::FloorInput in = {descriptor, buffers, 0, 0};
  if (floor_detail::Byte(in) != exif::kMarkerPrefix || floor_detail::Byte(in) != exif::kStartOfImage) return;
  for (;;) {
    int marker = 0;
    for (int fill = 0; (marker = floor_detail::Byte(in)) == exif::kMarkerPrefix;) {
      if (++fill > floor_detail::kMaxFillBytes) return;
    }
    const int hi = floor_detail::Byte(in);
    const int lo = floor_detail::Byte(in);
    if (hi < 0 || lo < 0 || hi * 256 + lo < 2) return;
    if (!floor_detail::Pass(in, static_cast<size_t>(hi * 256 + lo - 2))) return;
    if (marker == exif::kStartOfScan || marker == exif::kEndOfImage) return;
  }
}

// Opens the JPEG, and with `checkType` the way a reader that must never block
// and may read only regular files opens it: without blocking, then one fstat.
inline int FloorOpen(const char* jpegPath, bool checkType) {
  if (!checkType) return open(jpegPath, O_RDONLY | O_CLOEXEC);
  const int jpeg = open(jpegPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat status;
  if (jpeg >= 0 && (fstat(jpeg, &status) != 0 || !S_ISREG(status.st_mode))) {
    close(jpeg);
    return -1;
  }
  return jpeg;
}

inline double PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The interquartile range of a benchmark's repetitions, as the statistic
// "iqr" (ComputeStatistics): the spread that the medians are told with.
inline double InterquartileRange(const std::vector<double>& values) {
  if (values.empty()) return 0.0;
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  const auto quartile = [&sorted](double fraction) {
    const double at = fraction * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<size_t>(at);
    const size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (at - static_cast<double>(below)) * (sorted[above] - sorted[below]);
  };
  return quartile(0.75) - quartile(0.25);
}

// Keeps the median of each benchmark's repetitions, by its registered name,
// with the medians of its counters and its "iqr" where it has one, and
// prints `summary` after the run.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  explicit MedianReporter(std::function<void(const MedianReporter&)> summary) : summary_(std::move(summary)) {}

  double Median(const std::string& name) const { return Find(medians_, name).time; }
  double Spread(const std::string& name) const { return Find(spreads_, name).time; }
  double MedianCounter(const std::string& name, const std::string& counter) const {
    return CounterOf(Find(medians_, name), counter);
  }
  double SpreadCounter(const std::string& name, const std::string& counter) const {
    return CounterOf(Find(spreads_, name), counter);
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const Kept kept = {run.GetAdjustedRealTime(), run.counters};
      if (run.aggregate_name == "median") medians_[run.run_name.function_name] = kept;
      if (run.aggregate_name == "iqr") spreads_[run.run_name.function_name] = kept;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");
    summary_(*this);
  }

 private:
  struct Kept {
    double time = 0.0;
    benchmark::UserCounters counters;
  };
  static double CounterOf(const Kept& kept, const std::string& counter) {
    const auto found = kept.counters.find(counter);
    return found == kept.counters.end() ? 0.0 : found->second.value;
  }
  static const Kept& Find(const std::map<std::string, Kept>& kept, const std::string& name) {
    static const Kept none;
    const auto found = kept.find(name);
    return found == kept.end() ? none : found->second;
  }

  std::function<void(const MedianReporter&)> summary_;
  std::map<std::string, Kept> medians_;
  std::map<std::string, Kept> spreads_;
};

// Runs the registered benchmarks with their repetitions interleaved at random
// and only their statistics shown; flags on the command line still win.
inline void RunInterleaved(int argc, char** argv, MedianReporter& reporter) {
  std::vector<char*> args = {argv[0]};
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
  args.push_back(interleave);
  args.push_back(aggregatesOnly);
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}

}  // namespace halvorn::bench
