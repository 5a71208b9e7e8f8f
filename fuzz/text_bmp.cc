// Fuzz target over Text2BMP's whole text-file path: the line reader, the
// decoding, the font and the text drawing, and the picture's file. The input's
// first bytes give the picture's size, the line height and whether the picture
// replaces its own text file; the rest is the text file. Whenever a picture is
// written it must have exactly the headers and length of its size, white row
// padding and a white first column (lines start at x = 1), and every call must
// release every graphics object. Every check that fails traps, so the fuzzer
// records the input.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmapcore/graphics.h"
#include "bitmapcore/pixel_layout.h"
#include "halvorn/text_bmp.h"
#include "tests/support/bmp_builder.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// Small pictures and cells keep a run fast; larger ones only repeat the same
// loops. Extreme line heights, up to the whole int32 range, take the large-glyph
// path: a power of two from the line-height byte, whose top bit makes it
// negative.
constexpr uint32_t kMaxSide = 300;
constexpr int32_t kMinLineHeight = -40;
constexpr int32_t kMaxLineHeight = 80;
constexpr size_t kParameterBytes = 6;  // width (2), height (2), line height (1), flags (1)
constexpr uint8_t kSamePathFlag = 0x01;
constexpr uint8_t kExtremeHeightFlag = 0x02;
constexpr size_t kHeaderBytes = halvorn::testing_support::kBmpHeadersSize;

struct Parameters {
  int32_t width, height, lineHeight;
  bool samePath;
};

int32_t TakeLineHeight(uint8_t value, uint8_t flags) {
  if ((flags & kExtremeHeightFlag) == 0) {
    const int32_t lineHeights = kMaxLineHeight - kMinLineHeight + 1;
    return kMinLineHeight + value % lineHeights;
  }
  const int64_t magnitude = int64_t{1} << (value & 31);  // 1 to 2^31
  return static_cast<int32_t>((value & 0x80) != 0 ? -magnitude : std::min<int64_t>(magnitude, INT32_MAX));
}

Parameters TakeParameters(const uint8_t* data) {
  const auto side = [&](size_t at) {
    return static_cast<int32_t>(1 + (static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8) %
                                        kMaxSide);
  };
  return {side(0), side(2), TakeLineHeight(data[4], data[5]), (data[5] & kSamePathFlag) != 0};
}

// Files of this process alone, in memory when /dev/shm is there.
std::string ScratchPath(const char* suffix) {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/halvorn-text-fuzz-" + std::to_string(getpid()) + suffix;
}

const std::string& TextPath() {
  static const std::string path = ScratchPath(".txt");
  return path;
}
const std::string& BmpPath() {
  static const std::string path = ScratchPath(".bmp");
  return path;
}

void RemoveScratchFiles() {
  unlink(TextPath().c_str());
  unlink(BmpPath().c_str());
}

void WriteFile(const std::string& path, const uint8_t* bytes, size_t size) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Require(descriptor >= 0);
  for (size_t done = 0; done < size;) {
    const ssize_t put = write(descriptor, bytes + done, size - done);
    Require(put > 0);
    done += static_cast<size_t>(put);
  }
  close(descriptor);
}

// The file's bytes, or empty when there is no file.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return bytes;
  uint8_t buffer[65536];
  for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
  close(descriptor);
  return bytes;
}

void CheckPicture(const std::vector<uint8_t>& file, const Parameters& p) {
  const auto stride = static_cast<size_t>(halvorn::gfx::RowStride(static_cast<uint64_t>(p.width)));
  const size_t pixelBytes = halvorn::gfx::PixelArrayBytes(p.width, p.height).value();
  const std::vector<uint8_t> headers =
      halvorn::testing_support::Bmp24Headers(p.width, p.height, static_cast<uint32_t>(pixelBytes));
  Require(file.size() == kHeaderBytes + pixelBytes);
  Require(std::equal(headers.begin(), headers.end(), file.begin()));

  uint64_t sum = 0;  // every pixel is read, so that one never written shows under a memory sanitizer
  for (size_t row = 0; row < static_cast<size_t>(p.height); ++row) {
    const uint8_t* pixels = file.data() + kHeaderBytes + row * stride;
    for (size_t i = 0; i < 3; ++i) Require(pixels[i] == 0xFF);  // column 0
    for (size_t i = 3; i < static_cast<size_t>(p.width) * 3; ++i) sum += pixels[i];
    for (size_t i = static_cast<size_t>(p.width) * 3; i < stride; ++i) Require(pixels[i] == 0xFF);
  }
  // Row 0, the top row, is stored last; with a line height of 0 or more no
  // line's cell starts above row 1.
  if (p.lineHeight >= 0) {
    const uint8_t* top = file.data() + kHeaderBytes + static_cast<size_t>(p.height - 1) * stride;
    for (size_t i = 0; i < static_cast<size_t>(p.width) * 3; ++i) Require(top[i] == 0xFF);
  }
  volatile uint64_t sink = sum;
  (void)sink;
}

std::u16string Utf16(const std::string& path) { return {path.begin(), path.end()}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kParameterBytes) return 0;
  const Parameters p = TakeParameters(data);
  // The text goes to the file from a heap block of exactly its size.
  const size_t textSize = size - kParameterBytes;
  auto text = std::make_unique<uint8_t[]>(textSize);
  if (textSize > 0) std::memcpy(text.get(), data + kParameterBytes, textSize);
  WriteFile(TextPath(), text.get(), textSize);
  const std::string& bmpPath = p.samePath ? TextPath() : BmpPath();
  if (!p.samePath) unlink(bmpPath.c_str());

  Require(Text2BMP(Utf16(bmpPath).c_str(), Utf16(TextPath()).c_str(), p.height, p.width, p.lineHeight) == 999);
  Require(halvorn::gfx::LiveGraphicsObjects() == 0);
  // The text file exists and both sides are positive, so the picture is written.
  CheckPicture(ReadFile(bmpPath), p);
  // Removed after each input: fuzzing processes end without running exit
  // handlers.
  RemoveScratchFiles();
  return 0;
}
