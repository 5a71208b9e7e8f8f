// Text2BMP as a host calls it, on a text of 60 lines of 80 printable ASCII
// characters with a line height of 16, at 100 × 100, 600 × 600, 800 × 800,
// 800 × 1000, 4000 × 4000 and 10000 × 10000, each against the floor measured
// beside it in the same run: fill a pixel array of the picture's size with
// white in fresh huge-page-advised memory that starts on a 2 MB boundary, and
// write the headers and the pixels into a new file that replaces the output,
// with the system calls the export's output makes. The 100 × 100 picture is
// also drawn at line heights no text is read at, up to the ends of the 32-bit
// range: its work and its memory must stay those of the picture. For those
// rows the process's resident memory during one call is also measured.
// Outputs are removed before each timed call, untimed.
//
// Memory this virtual machine has had free for a second or two is handed back
// to the host, and touching it again faults twice: a 300 MB call then takes
// 3-10 times as long. Each repetition therefore starts with one untimed call,
// which leaves the memory the timed calls get as a host calling the export
// over and over leaves it. The large picture's repetitions then time one call
// each, many of them, so that a call slowed all the same is one sample of many
// rather than part of every repetition's mean (with the automatic count, a
// slow first probe would even stand as the whole repetition).
// The ratios and the peak memory are printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "bitmapcore/pixel_layout.h"
#include "halvorn/text_bmp.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/resident_memory.h"

namespace {

namespace fs = std::filesystem;
namespace bench = halvorn::bench;

using Text2BmpFunction = decltype(Text2BMP);

constexpr int kLines = 60, kColumns = 80;
constexpr int32_t kLineHeight = 16;
constexpr size_t kHeaderSize = halvorn::testing_support::kBmpHeadersSize;

struct Size {
  const char* name;
  int32_t width, height;
  int repetitions;
  int iterations;  // timed calls per repetition; 0: as many as fill the minimum time
};
constexpr Size kSizes[] = {{"100x100", 100, 100, 20, 0},       {"600x600", 600, 600, 20, 0},
                           {"800x800", 800, 800, 20, 0},       {"800x1000", 800, 1000, 20, 0},
                           {"4000x4000", 4000, 4000, 20, 0},   {"10000x10000", 10000, 10000, 40, 1}};
const Size& kSmall = kSizes[0];

struct CallPeak {
  double resident;  // MB resident before the call
  double peak;      // MB resident at most during it
};

// One row of the export: a picture size and a line height.
struct Drawing {
  const Size* size;
  int32_t lineHeight;
  std::string name;
  CallPeak callPeak{0, 0};  // measured on the small picture only
};

const fs::path kWorkDir = bench::ScratchFolder("text");
fs::path TextPath() { return kWorkDir / "text.txt"; }
fs::path OutputPath() { return kWorkDir / "out.bmp"; }

size_t PixelBytes(const Size& size) { return halvorn::gfx::PixelArrayBytes(size.width, size.height).value(); }

// Every printable character shows up, in an order that changes from line to line.
void PrepareText() {
  fs::create_directories(kWorkDir);
  std::string text;
  uint32_t state = 12345;
  for (int line = 0; line < kLines; ++line) {
    for (int column = 0; column < kColumns; ++column) {
      state = state * 1664525u + 1013904223u;
      text.push_back(static_cast<char>(' ' + (state >> 16) % 95));
    }
    text.push_back('\n');
  }
  std::ofstream(TextPath(), std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The two headers the export writes before the pixels.
halvorn::testing_support::Bytes HeadersOf(const Size& size) {
  return halvorn::testing_support::Bmp24Headers(size.width, size.height, static_cast<uint32_t>(PixelBytes(size)));
}

// Headers and pixels in one fresh mapping, so the pixels sit at the same
// offset modulo 64 in memory as in the file, starting on a 2 MB boundary so
// that every whole 2 MB of it can be one huge page: both as the export's do.
void Floor(const Size& size, const halvorn::testing_support::Bytes& headers) {
  const size_t total = kHeaderSize + PixelBytes(size);
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  constexpr size_t kHugePage = size_t{2} << 20;
  const size_t usable = (total + page - 1) / page * page;
  const size_t mapped = usable + kHugePage;
  void* block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) std::abort();
  const auto address = reinterpret_cast<uintptr_t>(block);
  auto* bytes = static_cast<uint8_t*>(block) + (kHugePage - address % kHugePage) % kHugePage;
  madvise(bytes, usable, MADV_HUGEPAGE);
  std::memcpy(bytes, headers.data(), kHeaderSize);
  std::memset(bytes + kHeaderSize, 0xFF, total - kHeaderSize);
  if (!halvorn::bench::FloorReplace(OutputPath().string(), bytes, total)) std::abort();
  munmap(block, mapped);
}

void RemoveOutput(benchmark::State& state) {
  state.PauseTiming();
  fs::remove(OutputPath());
  state.ResumeTiming();
}

bool OutputHasSize(const Size& size) {
  std::error_code error;
  return fs::file_size(OutputPath(), error) == kHeaderSize + PixelBytes(size);
}

// Some of the first line's pixels are dark: the text was drawn.
bool OutputHasText(const Size& size) {
  std::ifstream file(OutputPath(), std::ios::binary);
  const auto stride = static_cast<size_t>(halvorn::gfx::RowStride(static_cast<uint64_t>(size.width)));
  std::vector<char> rows(stride * kLineHeight);
  // Rows are stored bottom-up: the top line's cell is at the file's end.
  file.seekg(static_cast<std::streamoff>(kHeaderSize + stride * static_cast<size_t>(size.height - kLineHeight - 1)));
  file.read(rows.data(), static_cast<std::streamsize>(rows.size()));
  size_t dark = 0;
  for (const char byte : rows) dark += static_cast<uint8_t>(byte) < 0x80 ? 1 : 0;
  return file && dark > 0;
}

void BM_Floor(benchmark::State& state, const Size* size) {
  const auto headers = HeadersOf(*size);
  Floor(*size, headers);  // untimed: see the top of the file
  for (auto _ : state) {
    RemoveOutput(state);
    Floor(*size, headers);
  }
  if (!OutputHasSize(*size)) state.SkipWithError("no output");
}

// A field of /proc/self/status, in MB.
double StatusMegabytes(std::string_view field) {
  return static_cast<double>(halvorn::testing_support::ProcessStatusBytes(field).value_or(0)) / (1024.0 * 1024.0);
}

// The process's own peak, kept across the resets below.
double processPeakMegabytes = 0;

// The process's resident memory before `call` and at most during it.
template <typename Call>
CallPeak MeasureCallPeak(Call&& call) {
  processPeakMegabytes = std::max(processPeakMegabytes, StatusMegabytes("VmHWM"));
  halvorn::testing_support::ResetPeakResident();
  const double resident = StatusMegabytes("VmRSS");
  call();
  return {resident, StatusMegabytes("VmHWM")};
}

void BM_Text2BMP(benchmark::State& state, Drawing* drawing) {
  auto* text2Bmp = bench::LoadExportOrExit<Text2BmpFunction>(HALVORN_TEXTBMP_LIBRARY, "Text2BMP");
  const std::u16string text = TextPath().u16string(), out = OutputPath().u16string();
  const Size& size = *drawing->size;
  const auto draw = [&] { return text2Bmp(out.c_str(), text.c_str(), size.height, size.width, drawing->lineHeight); };
  draw();  // untimed, as the floor's
  for (auto _ : state) {
    RemoveOutput(state);
    benchmark::DoNotOptimize(draw());
  }
  // At 16 the text's first line has ink; far larger cells may show only white.
  if (!OutputHasSize(size) || (drawing->lineHeight == kLineHeight && !OutputHasText(size))) {
    state.SkipWithError("no picture of the text");
  }
  if (&size == &kSmall) drawing->callPeak = MeasureCallPeak(draw);
}

std::string FloorName(const Size& size) { return std::string("BM_Floor/") + size.name; }

std::vector<Drawing>& Drawings() {
  static std::vector<Drawing> drawings = [] {
    std::vector<Drawing> made;
    for (const Size& size : kSizes) made.push_back({&size, kLineHeight, std::string("BM_Text2BMP/") + size.name});
    for (const int32_t lineHeight : {900, 4640, 4641, 1000000, INT32_MAX, -4097, -1000000, INT32_MIN + 1, INT32_MIN}) {
      made.push_back({&kSmall, lineHeight, std::string("BM_Text2BMP/") + kSmall.name + "/line_height:" +
                                               std::to_string(lineHeight)});
    }
    return made;
  }();
  return drawings;
}

void Register(benchmark::internal::Benchmark* registered, const Size& size) {
  registered->Unit(benchmark::kMillisecond)->Repetitions(size.repetitions)->UseRealTime();
  if (size.iterations > 0) registered->Iterations(size.iterations);
}

void RegisterAll() {
  for (const Size& size : kSizes) {
    Register(benchmark::RegisterBenchmark(FloorName(size).c_str(), BM_Floor, &size), size);
  }
  for (Drawing& drawing : Drawings()) {
    Register(benchmark::RegisterBenchmark(drawing.name.c_str(), BM_Text2BMP, &drawing), *drawing.size);
  }
}

void PrintSummary(const bench::MedianReporter& medians) {
  for (const Drawing& drawing : Drawings()) {
    const Size& size = *drawing.size;
    const double floor = medians.Median(FloorName(size)), drawn = medians.Median(drawing.name);
    if (floor <= 0 || drawn <= 0) continue;
    std::printf("Text2BMP %s, line height %d / floor (medians of this run): %.2f  (%.3f ms / %.3f ms)", size.name,
                drawing.lineHeight, drawn / floor, drawn, floor);
    if (&size == &kSmall) {
      std::printf("; resident at most %.1f MB during one call, %.1f MB before it", drawing.callPeak.peak,
                  drawing.callPeak.resident);
    }
    std::printf("\n");
  }
  std::printf("peak resident memory of this process: %.1f MB (largest picture %.1f MB)\n",
              std::max(processPeakMegabytes, bench::PeakResidentMegabytes()),
              static_cast<double>(kHeaderSize + PixelBytes(kSizes[std::size(kSizes) - 1])) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  PrepareText();
  RegisterAll();
  bench::MedianReporter reporter(PrintSummary);
  bench::RunInterleaved(argc, argv, reporter);
  fs::remove_all(kWorkDir);
  return 0;
}
