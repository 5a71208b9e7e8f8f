/*
 * Checks that a reader over a fixed array advances by what it reads, honours the byte order given
 * with each read, and refuses to pass the end.
 */
#include "common/byte_reader.h"

#include <gtest/gtest.h>

#include <array>

namespace halvorn {
namespace {

// Each byte holds its offset plus one, so an expected value shows which bytes were read and in
// what order.
constexpr std::array<uint8_t, 8> kBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

TEST(ByteReader, ReadsInBothOrders) {
  ByteReader little(kBytes);
  EXPECT_EQ(little.Read16(ByteOrder::LittleEndian), 0x0201);
  EXPECT_EQ(little.Read32(ByteOrder::LittleEndian), 0x06050403u);
  ByteReader big(kBytes);
  EXPECT_EQ(big.Read32(ByteOrder::BigEndian), 0x01020304u);
  EXPECT_EQ(big.Read32(ByteOrder::BigEndian), 0x05060708u);
  EXPECT_EQ(big.Remaining(), 0u);
}

TEST(ByteReader, ShortReadsFailAndLeaveThePosition) {
  ByteReader reader(kBytes);
  ASSERT_TRUE(reader.Skip(6));
  EXPECT_FALSE(reader.Read32(ByteOrder::BigEndian).has_value());
  EXPECT_FALSE(reader.ReadBytes(3).has_value());
  EXPECT_EQ(reader.Position(), 6u);
  EXPECT_EQ(reader.Read16(ByteOrder::BigEndian), 0x0708);
  EXPECT_FALSE(reader.Read8().has_value());
  EXPECT_FALSE(reader.Skip(1));
  // Offset 8, just past the last byte, is still a valid position.
  EXPECT_TRUE(reader.Seek(8));
  EXPECT_FALSE(reader.Seek(9));
  EXPECT_FALSE(reader.Seek(UINT64_MAX));
}

}  // namespace
}  // namespace halvorn
