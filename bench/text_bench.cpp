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
// Two more comparisons, each of the export with itself or with a program that
// does the same drawing: at 100 × 100 the 60 lines against the 7 of them that
// show, both written to a memory file system (on a disk, replacing the old
// file costs more than the difference); and at 100 × 100, 600 × 600 and
// 800 × 1000 the export against a minimal FreeType program that draws the
// same picture (FreeTypeFloor below).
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
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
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
  bool againstFreeType;  // also timed against FreeTypeFloor
};
constexpr Size kSizes[] = {{"100x100", 100, 100, 20, 0, true},        {"600x600", 600, 600, 20, 0, true},
                           {"800x800", 800, 800, 20, 0, false},       {"800x1000", 800, 1000, 20, 0, true},
                           {"4000x4000", 4000, 4000, 20, 0, false},   {"10000x10000", 10000, 10000, 40, 1, false}};
const Size& kSmall = kSizes[0];
// The lines whose tops (1, 17, ..., 97) lie in the small picture.
constexpr int kVisibleLines = 7;

struct CallPeak {
  double resident;  // MB resident before the call
  double peak;      // MB resident at most during it
};

const fs::path kWorkDir = bench::ScratchFolder("text");
fs::path TextPath() { return kWorkDir / "text.txt"; }
fs::path VisibleTextPath() { return kWorkDir / "visible.txt"; }
fs::path OutputPath() { return kWorkDir / "out.bmp"; }

// A folder on a memory file system where there is one, where an output costs
// what its bytes cost: no disk hides a difference of a few microseconds.
const char kMemoryFileSystem[] = "/dev/shm";
const fs::path kMemoryDir =
    (fs::is_directory(kMemoryFileSystem) ? fs::path(kMemoryFileSystem) : fs::temp_directory_path()) /
    ("halvorn-text-bench-memory-" + std::to_string(::getpid()));

// One row of the export: a picture size, a line height, the text and where
// the picture goes.
struct Drawing {
  const Size* size;
  int32_t lineHeight;
  std::string name;
  fs::path text = TextPath();
  fs::path output = OutputPath();
  CallPeak callPeak{0, 0};  // measured on the small picture only
};

size_t PixelBytes(const Size& size) { return halvorn::gfx::PixelArrayBytes(size.width, size.height).value(); }

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Every printable character shows up, in an order that changes from line to
// line; the text's first lines, those that show in the small picture, are a
// text of their own.
void PrepareText() {
  fs::create_directories(kWorkDir);
  fs::create_directories(kMemoryDir);
  std::string text, visible;
  uint32_t state = 12345;
  for (int line = 0; line < kLines; ++line) {
    for (int column = 0; column < kColumns; ++column) {
      state = state * 1664525u + 1013904223u;
      text.push_back(static_cast<char>(' ' + (state >> 16) % 95));
    }
    text.push_back('\n');
    if (line + 1 == kVisibleLines) visible = text;
  }
  WriteText(TextPath(), text);
  WriteText(VisibleTextPath(), visible);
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

void RemoveOutput(benchmark::State& state, const fs::path& output) {
  state.PauseTiming();
  fs::remove(output);
  state.ResumeTiming();
}

bool OutputHasSize(const Size& size, const fs::path& output) {
  std::error_code error;
  return fs::file_size(output, error) == kHeaderSize + PixelBytes(size);
}

// Some of the first line's pixels are dark: the text was drawn.
bool OutputHasText(const Size& size, const fs::path& output) {
  std::ifstream file(output, std::ios::binary);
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
    RemoveOutput(state, OutputPath());
    Floor(*size, headers);
  }
  if (!OutputHasSize(*size, OutputPath())) state.SkipWithError("no output");
}

// The least a program that draws the text itself does for the export's
// picture: FreeType with the export's face at its size, opened once and kept
// from call to call with every glyph rendered once, as the export's process
// keeps its font file, faces and glyphs. Each call reads the text file,
// fills a picture on the heap white, as the export's picture of up to 32 MB
// is, blends each line's glyphs in black where they meet the line's
// rectangle (left 1, top 16 k + 1, right and bottom the picture's), leaving
// out lines below the picture and characters past its right edge, and writes
// the file as Floor does. The text is this benchmark's own: lines of
// printable ASCII, each ended by a line feed.
class FreeTypeFloor {
 public:
  // Null when fontconfig has no face for the export's font or FreeType
  // cannot open it.
  static FreeTypeFloor* Shared() {
    static const std::unique_ptr<FreeTypeFloor> floor = Open();
    return floor.get();
  }
  ~FreeTypeFloor() {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  FreeTypeFloor(const FreeTypeFloor&) = delete;
  FreeTypeFloor& operator=(const FreeTypeFloor&) = delete;

  void Draw(const Size& size, const halvorn::testing_support::Bytes& headers, const fs::path& output) {
    const std::string_view text = Read(TextPath());
    const size_t total = kHeaderSize + PixelBytes(size);
    const auto file = std::make_unique_for_overwrite<uint8_t[]>(total);
    std::memcpy(file.get(), headers.data(), kHeaderSize);
    std::memset(file.get() + kHeaderSize, 0xFF, total - kHeaderSize);
    const Target target{file.get() + kHeaderSize, size,
                        static_cast<size_t>(halvorn::gfx::RowStride(static_cast<uint64_t>(size.width)))};
    size_t start = 0;
    for (int line = 0; line < kLines && start < text.size(); ++line) {
      const int64_t top = int64_t{line} * kLineHeight + kLeft;
      if (top >= size.height) break;
      int64_t penX = kLeft;
      for (size_t at = start; at < text.size() && text[at] != '\n' && penX + leftmostInk_ < size.width; ++at) {
        const CachedGlyph& glyph = GlyphOf(static_cast<unsigned char>(text[at]));
        Blend(target, glyph, penX + glyph.left, top + ascent_ - glyph.top, top);
        penX += glyph.advance;
      }
      start = text.find('\n', start);
      start = start == std::string_view::npos ? text.size() : start + 1;
    }
    if (!halvorn::bench::FloorReplace(output.string(), file.get(), total)) std::abort();
  }

 private:
  static constexpr int64_t kLeft = 1;  // each line's left edge; its top is one below its offset

  struct CachedGlyph {
    bool rendered = false;
    int64_t left = 0, top = 0, width = 0, rows = 0, advance = 0;
    // For each pixel, rows from the top, the share of the background that
    // shows through (255 minus the coverage), once for each channel.
    std::vector<uint8_t> keep;
  };
  struct Target {
    uint8_t* pixels;
    const Size& size;
    size_t stride;
  };

  FreeTypeFloor() = default;

  // The export's font: bold Courier New as fontconfig matches it, its cell
  // 16 pixels high (the face's Windows ascent plus descent).
  static std::unique_ptr<FreeTypeFloor> Open() {
    std::unique_ptr<FreeTypeFloor> floor(new FreeTypeFloor);
    if (FcInit() == FcFalse || FT_Init_FreeType(&floor->library_) != 0) return nullptr;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Courier New"));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    FcChar8* file = nullptr;
    int index = 0;
    const bool found = match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
    if (found) FcPatternGetInteger(match, FC_INDEX, 0, &index);
    const bool opened =
        found && FT_New_Face(floor->library_, reinterpret_cast<const char*>(file), index, &floor->face_) == 0;
    if (match != nullptr) FcPatternDestroy(match);
    if (!opened) return nullptr;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(floor->face_, FT_SFNT_OS2));
    if (os2 == nullptr || os2->usWinAscent + os2->usWinDescent == 0) return nullptr;
    const double unitsPerEm = floor->face_->units_per_EM;
    const double em = kLineHeight * unitsPerEm / (os2->usWinAscent + os2->usWinDescent);
    floor->ascent_ = std::llround(os2->usWinAscent * em / unitsPerEm);
    // A glyph's ink starts at most this far left of its origin.
    const double leftmostUnits = static_cast<double>(floor->face_->bbox.xMin);
    floor->leftmostInk_ = static_cast<int64_t>(std::floor(leftmostUnits * em / unitsPerEm)) - 1;
    if (FT_Set_Char_Size(floor->face_, 0, std::llround(em * 64), 72, 72) != 0) return nullptr;
    return floor;
  }

  std::string_view Read(const fs::path& path) {
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) std::abort();
    size_t length = 0;
    while (length < text_.size()) {
      const ssize_t got = read(in, text_.data() + length, text_.size() - length);
      if (got <= 0) break;
      length += static_cast<size_t>(got);
    }
    close(in);
    return {text_.data(), length};
  }

  const CachedGlyph& GlyphOf(unsigned char character) {
    CachedGlyph& glyph = glyphs_[character];
    if (glyph.rendered) return glyph;
    glyph.rendered = true;
    if (FT_Load_Char(face_, character, FT_LOAD_RENDER) != 0) return glyph;
    const FT_GlyphSlot slot = face_->glyph;
    glyph.advance = std::llround(static_cast<double>(slot->advance.x) / 64);
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = slot->bitmap.width;
    glyph.rows = slot->bitmap.rows;
    for (int64_t row = 0; row < glyph.rows; ++row) {
      const uint8_t* coverage = slot->bitmap.buffer + row * slot->bitmap.pitch;
      for (int64_t column = 0; column < glyph.width; ++column) {
        glyph.keep.insert(glyph.keep.end(), 3, static_cast<uint8_t>(255 - coverage[column]));
      }
    }
    return glyph;
  }

  // Black over the picture, as much as the coverage covers, rounded as the
  // export rounds it; only within the line's rectangle. The loop over a
  // row's bytes vectorises.
  static void Blend(const Target& target, const CachedGlyph& glyph, int64_t x, int64_t y, int64_t lineTop) {
    const int64_t left = std::max(x, kLeft), right = std::min<int64_t>(x + glyph.width, target.size.width);
    const int64_t top = std::max(y, lineTop), bottom = std::min<int64_t>(y + glyph.rows, target.size.height);
    if (left >= right) return;
    const auto bytes = static_cast<size_t>(right - left) * 3;
    for (int64_t row = top; row < bottom; ++row) {
      uint8_t* pixel = target.pixels + static_cast<size_t>(target.size.height - 1 - row) * target.stride +
                       static_cast<size_t>(left) * 3;
      const uint8_t* keep = glyph.keep.data() + static_cast<size_t>((row - y) * glyph.width + (left - x)) * 3;
      for (size_t i = 0; i < bytes; ++i) {
        const unsigned shown = pixel[i] * unsigned{keep[i]} + 128u;
        pixel[i] = static_cast<uint8_t>((shown + (shown >> 8)) >> 8);
      }
    }
  }

  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  int64_t ascent_ = 0;
  int64_t leftmostInk_ = 0;
  std::array<CachedGlyph, 256> glyphs_;
  std::vector<char> text_ = std::vector<char>(size_t{1} << 16);
};

halvorn::testing_support::Bytes ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

void BM_FreeType(benchmark::State& state, const Size* size) {
  FreeTypeFloor* floor = FreeTypeFloor::Shared();
  if (floor == nullptr) {
    state.SkipWithError("no font for the FreeType floor");
    return;
  }
  const auto headers = HeadersOf(*size);
  floor->Draw(*size, headers, OutputPath());  // untimed, as the floor's
  for (auto _ : state) {
    RemoveOutput(state, OutputPath());
    floor->Draw(*size, headers, OutputPath());
  }
  // A floor is only a floor if it makes the export's picture.
  auto* text2Bmp = bench::LoadExportOrExit<Text2BmpFunction>(HALVORN_TEXTBMP_LIBRARY, "Text2BMP");
  const fs::path exported = kWorkDir / "export.bmp";
  text2Bmp(exported.u16string().c_str(), TextPath().u16string().c_str(), size->height, size->width, kLineHeight);
  if (ReadFile(OutputPath()) != ReadFile(exported)) state.SkipWithError("not the export's picture");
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
  const std::u16string text = drawing->text.u16string(), out = drawing->output.u16string();
  const Size& size = *drawing->size;
  const auto draw = [&] { return text2Bmp(out.c_str(), text.c_str(), size.height, size.width, drawing->lineHeight); };
  draw();  // untimed, as the floor's
  for (auto _ : state) {
    RemoveOutput(state, drawing->output);
    benchmark::DoNotOptimize(draw());
  }
  // At 16 the text's first line has ink; far larger cells may show only white.
  if (!OutputHasSize(size, drawing->output) ||
      (drawing->lineHeight == kLineHeight && !OutputHasText(size, drawing->output))) {
    state.SkipWithError("no picture of the text");
  }
  if (&size == &kSmall) drawing->callPeak = MeasureCallPeak(draw);
}

std::string FloorName(const Size& size) { return std::string("BM_Floor/") + size.name; }
std::string FreeTypeName(const Size& size) { return std::string("BM_FreeType/") + size.name; }
std::string DrawingName(const Size& size) { return std::string("BM_Text2BMP/") + size.name; }

std::vector<Drawing>& Drawings() {
  static std::vector<Drawing> drawings = [] {
    std::vector<Drawing> made;
    for (const Size& size : kSizes) made.push_back({&size, kLineHeight, DrawingName(size)});
    for (const int32_t lineHeight : {900, 4640, 4641, 1000000, INT32_MAX, -4097, -1000000, INT32_MIN + 1, INT32_MIN}) {
      made.push_back({&kSmall, lineHeight, DrawingName(kSmall) + "/line_height:" + std::to_string(lineHeight)});
    }
    return made;
  }();
  return drawings;
}

// The small picture of all the lines and of only those that show, on the
// memory file system.
std::vector<Drawing>& VisibleLinePair() {
  static std::vector<Drawing> pair = {
      {&kSmall, kLineHeight, DrawingName(kSmall) + "/memory_fs/lines:" + std::to_string(kLines), TextPath(),
       kMemoryDir / "out.bmp"},
      {&kSmall, kLineHeight, DrawingName(kSmall) + "/memory_fs/lines:" + std::to_string(kVisibleLines),
       VisibleTextPath(), kMemoryDir / "out.bmp"}};
  return pair;
}

void Register(benchmark::internal::Benchmark* registered, const Size& size) {
  registered->Unit(benchmark::kMillisecond)->Repetitions(size.repetitions)->UseRealTime();
  if (size.iterations > 0) registered->Iterations(size.iterations);
}

void RegisterAll() {
  for (const Size& size : kSizes) {
    Register(benchmark::RegisterBenchmark(FloorName(size).c_str(), BM_Floor, &size), size);
  }
  for (const Size& size : kSizes) {
    if (size.againstFreeType) {
      Register(benchmark::RegisterBenchmark(FreeTypeName(size).c_str(), BM_FreeType, &size), size);
    }
  }
  for (std::vector<Drawing>* drawings : {&Drawings(), &VisibleLinePair()}) {
    for (Drawing& drawing : *drawings) {
      Register(benchmark::RegisterBenchmark(drawing.name.c_str(), BM_Text2BMP, &drawing), *drawing.size);
    }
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
  for (const Size& size : kSizes) {
    const double floor = medians.Median(FreeTypeName(size)), drawn = medians.Median(DrawingName(size));
    if (floor <= 0 || drawn <= 0) continue;
    std::printf("Text2BMP / minimal FreeType %s, line height %d (medians of this run): %.3f  (%.3f ms / %.3f ms)\n",
                size.name, kLineHeight, drawn / floor, drawn, floor);
  }
  const std::vector<Drawing>& pair = VisibleLinePair();
  const double all = medians.Median(pair[0].name), visible = medians.Median(pair[1].name);
  if (all > 0 && visible > 0) {
    std::printf("Text2BMP %s, %d lines / its %d visible lines, written to %s (medians of this run): %.3f  "
                "(%.3f ms / %.3f ms)\n",
                kSmall.name, kLines, kVisibleLines, kMemoryDir.parent_path().c_str(), all / visible, all, visible);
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
  fs::remove_all(kMemoryDir);
  return 0;
}
