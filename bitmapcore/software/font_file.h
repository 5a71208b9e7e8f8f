// Finds the font file for a face name and weight through fontconfig, and keeps
// its bytes: both once per process, since fontconfig's start is slow and every
// font object of the same face reads the same file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace halvorn::gfx {

struct FontFile {
  std::string path;
  int32_t faceIndex;
  // The family has no face of the weight asked for, so its regular face is
  // to be emboldened.
  bool embolden;
  std::vector<uint8_t> bytes;
};

// Weights at or above this pick the bold face.
inline constexpr int32_t kBoldWeight = 600;

// The file of a monospaced face for `face` at `weight`: `face` itself or a
// face drawn to its metrics, else the monospaced face fontconfig ranks first
// for the weight. Never a proportional face, which would not keep a text's
// columns; null when no monospaced face can be found or read. Looked up once
// per face and weight. Safe to call from any thread; the result lives until
// the process exits or the library is unloaded, after every face that reads
// it.
std::shared_ptr<const FontFile> FindFontFile(std::u16string_view face, int32_t weight);

}  // namespace halvorn::gfx
