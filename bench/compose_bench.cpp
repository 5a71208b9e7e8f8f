// BMPImage as a host calls it, on a 4000 × 3000 24-bit base and a 1000 × 1000
// overlay ANDed at (100, 100), against the floor measured in the same run:
// read both files into fresh page-aligned, huge-page-advised memory and write
// one of the base's size into a new file that replaces the output, with the
// system calls the export's output makes. Outputs are removed before each
// timed call, untimed. The ratio and one call's peak memory are printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "bitmapcore/pixel_layout.h"
#include "halvorn/bmp_image.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/resident_memory.h"

namespace {

namespace fs = std::filesystem;
namespace bench = halvorn::bench;

using BmpImageFunction = decltype(BMPImage);

constexpr int32_t kBaseWidth = 4000, kBaseHeight = 3000;
constexpr int32_t kOverlaySide = 1000;

const fs::path kWorkDir = bench::ScratchFolder("compose");
fs::path BasePath() { return kWorkDir / "base.bmp"; }
fs::path OverlayPath() { return kWorkDir / "overlay.bmp"; }
fs::path OutputPath() { return kWorkDir / "out.bmp"; }

size_t PixelArrayBytes(int32_t width, int32_t height) { return halvorn::gfx::PixelArrayBytes(width, height).value(); }

// A 24-bit file of random pixels, written as a host's file would be.
void WriteBmp24(const fs::path& path, int32_t width, int32_t height, uint32_t seed) {
  halvorn::testing_support::Bytes pixels(PixelArrayBytes(width, height));
  uint32_t state = seed;
  for (auto& byte : pixels) byte = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  const auto bytes = halvorn::testing_support::Bmp24File(width, height, std::move(pixels));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

void PrepareInputs() {
  fs::create_directories(kWorkDir);
  if (!fs::exists(BasePath())) WriteBmp24(BasePath(), kBaseWidth, kBaseHeight, 1);
  if (!fs::exists(OverlayPath())) WriteBmp24(OverlayPath(), kOverlaySide, kOverlaySide, 2);
}

// Fresh memory each time, as a call of the export gets it.
uint8_t* MapBuffer(size_t size) {
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) std::abort();
  madvise(block, size, MADV_HUGEPAGE);
  return static_cast<uint8_t*>(block);
}

size_t ReadWhole(const fs::path& path, uint8_t*& buffer) {
  const int descriptor = open(path.c_str(), O_RDONLY);
  const auto size = static_cast<size_t>(lseek(descriptor, 0, SEEK_END));
  buffer = MapBuffer(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(descriptor, buffer + done, size - done, static_cast<off_t>(done));
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(descriptor);
  return size;
}

void Floor() {
  uint8_t* base = nullptr;
  uint8_t* overlay = nullptr;
  const size_t baseSize = ReadWhole(BasePath(), base);
  const size_t overlaySize = ReadWhole(OverlayPath(), overlay);
  if (!bench::FloorReplace(OutputPath().string(), base, baseSize)) std::abort();
  benchmark::DoNotOptimize(overlay[overlaySize - 1]);
  munmap(base, baseSize);
  munmap(overlay, overlaySize);
}

void RemoveOutput(benchmark::State& state) {
  state.PauseTiming();
  fs::remove(OutputPath());
  state.ResumeTiming();
}

void BM_Floor(benchmark::State& state) {
  PrepareInputs();
  for (auto _ : state) {
    RemoveOutput(state);
    Floor();
  }
}

void BM_BMPImageAnd(benchmark::State& state) {
  PrepareInputs();
  auto* bmpImage = bench::LoadExportOrExit<BmpImageFunction>(HALVORN_IMGIMG_LIBRARY, "BMPImage");
  const std::u16string base = BasePath().u16string(), overlay = OverlayPath().u16string(),
                       out = OutputPath().u16string();
  for (auto _ : state) {
    RemoveOutput(state);
    benchmark::DoNotOptimize(bmpImage(base.c_str(), overlay.c_str(), 100, 100, 1, out.c_str()));
  }
  if (fs::file_size(OutputPath()) != halvorn::testing_support::kBmpHeadersSize + PixelArrayBytes(kBaseWidth, kBaseHeight)) {
    state.SkipWithError("no output");
  }
}

BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_BMPImageAnd)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true)->UseRealTime();

// One untimed call's peak resident memory beyond what the process held before
// it, against the bound of 1.1 times the output surface plus the decoded
// overlay (the base is held only as the output), and the floor's beside it.
void PrintPeakMemory() {
  auto* bmpImage = bench::LoadExportOrExit<BmpImageFunction>(HALVORN_IMGIMG_LIBRARY, "BMPImage");
  const std::u16string base = BasePath().u16string(), overlay = OverlayPath().u16string(),
                       out = OutputPath().u16string();
  fs::remove(OutputPath());
  const auto growth = halvorn::testing_support::PeakResidentGrowth(
      [&] { benchmark::DoNotOptimize(bmpImage(base.c_str(), overlay.c_str(), 100, 100, 1, out.c_str())); });
  const double surface = static_cast<double>(PixelArrayBytes(kBaseWidth, kBaseHeight)) / 1e6;
  const double decodedOverlay = static_cast<double>(PixelArrayBytes(kOverlaySide, kOverlaySide)) / 1e6;
  const double bound = 1.1 * (surface + decodedOverlay);
  if (!growth) {
    std::printf("peak memory of a call: not measurable here (bound %.1f MB)\n", bound);
    return;
  }
  const double peak = static_cast<double>(*growth) / 1e6;
  std::printf("peak memory of a call: %.1f MB, %.2f of the bound 1.1 x (surface %.1f MB + overlay %.1f MB) = %.1f MB\n",
              peak, peak / bound, surface, decodedOverlay, bound);
  fs::remove(OutputPath());
  const auto floorGrowth = halvorn::testing_support::PeakResidentGrowth(Floor);
  if (floorGrowth) std::printf("peak memory of the floor: %.1f MB\n", static_cast<double>(*floorGrowth) / 1e6);
}

void PrintSummary(const bench::MedianReporter& medians) {
  const double floor = medians.Median("BM_Floor"), composed = medians.Median("BM_BMPImageAnd");
  if (floor > 0 && composed > 0) {
    std::printf("BMPImage AND / floor (medians of this run): %.2f  (%.2f ms / %.2f ms)\n", composed / floor,
                composed, floor);
  }
  PrintPeakMemory();
}

}  // namespace

int main(int argc, char** argv) {
  bench::MedianReporter reporter(PrintSummary);
  bench::RunInterleaved(argc, argv, reporter);
  fs::remove_all(kWorkDir);
  return 0;
}
