#include "bitmapcore/bmp/bitmap_file.h"

#include "common/file_io.h"

namespace halvorn::gfx {
namespace {

// A bitmap file read through the file's positioned reads.
class FileInput final : public BitmapFileInput {
 public:
  FileInput(File& file, uint64_t size) : file_(file), size_(size) {}
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, std::span<uint8_t> buffer) override { return file_.ReadAt(offset, buffer); }

 private:
  File& file_;
  uint64_t size_;
};

}  // namespace

bool DecodeBitmapFileAt(std::u16string_view path, PixelDestination& destination) noexcept {
  auto file = File::OpenForReading(path);
  const auto size = file ? file->Size() : std::nullopt;
  if (!size) return false;
  FileInput input(*file, *size);
  try {
    return DecodeBitmapFile(input, destination).has_value();
  } catch (...) {
    return false;  // no memory for the decoder's own buffers: no bitmap, as for any failure
  }
}

}  // namespace halvorn::gfx
