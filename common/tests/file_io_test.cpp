#include "common/file_io.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "tests/support/scratch_folder.h"

namespace halvorn {
namespace {

// A file past 4 GiB, whose offsets and size a 32-bit file offset cannot hold:
// a sparse file with one marker byte at its end, which takes no disk space.
TEST(File, ReadsPastFourGibibytes) {
  const testing_support::ScratchFolder folder("halvorn-file-io");
  const auto path = folder.path() / "sparse.bin";
  constexpr uint64_t kMarkerAt = (uint64_t{1} << 32) + 5;
  {
    std::ofstream out(path, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(kMarkerAt));
    out.put('M');
    ASSERT_TRUE(out.good());
  }
  auto file = File::OpenForReading(path.u16string());
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->Size(), kMarkerAt + 1);
  std::array<uint8_t, 2> bytes{};
  EXPECT_EQ(file->ReadAt(kMarkerAt - 1, bytes), 2u);
  EXPECT_EQ(bytes, (std::array<uint8_t, 2>{0, 'M'}));
  // The same offset cut to 32 bits holds zeros.
  EXPECT_EQ(file->ReadAt(kMarkerAt & 0xFFFFFFFF, bytes), 2u);
  EXPECT_EQ(bytes, (std::array<uint8_t, 2>{0, 0}));
}

}  // namespace
}  // namespace halvorn
