// A bounded reader over untrusted bytes: every read checks the bytes that
// remain and fails as a status, never by reading past the end or by forming a
// pointer outside the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace halvorn {

enum class ByteOrder { LittleEndian, BigEndian };

// Numbers from bytes whose extent the type fixes, for fields at constant
// positions of a record that was bounds-checked as a whole.
inline uint16_t Load16(std::span<const uint8_t, 2> bytes, ByteOrder order) {
  return order == ByteOrder::BigEndian ? static_cast<uint16_t>(bytes[0] << 8 | bytes[1])
                                       : static_cast<uint16_t>(bytes[1] << 8 | bytes[0]);
}
inline uint32_t Load32(std::span<const uint8_t, 4> bytes, ByteOrder order) {
  const uint32_t first = Load16(bytes.first<2>(), order), second = Load16(bytes.last<2>(), order);
  return order == ByteOrder::BigEndian ? first << 16 | second : second << 16 | first;
}

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t Size() const { return bytes_.size(); }
  size_t Position() const { return position_; }
  size_t Remaining() const { return bytes_.size() - position_; }

  // Each fails, leaving the position unchanged, when the bytes are not there.
  bool Seek(uint64_t position) {
    if (position > bytes_.size()) return false;
    position_ = static_cast<size_t>(position);
    return true;
  }
  bool Skip(uint64_t count) {
    if (count > Remaining()) return false;
    position_ += static_cast<size_t>(count);
    return true;
  }
  std::optional<std::span<const uint8_t>> ReadBytes(uint64_t count) {
    if (count > Remaining()) return std::nullopt;
    auto bytes = bytes_.subspan(position_, static_cast<size_t>(count));
    position_ += bytes.size();
    return bytes;
  }
  std::optional<uint8_t> Read8() {
    if (Remaining() < 1) return std::nullopt;
    return bytes_[position_++];
  }
  std::optional<uint16_t> Read16(ByteOrder order) {
    auto value = ReadUnsigned(2, order);
    if (!value) return std::nullopt;
    return static_cast<uint16_t>(*value);
  }
  std::optional<uint32_t> Read32(ByteOrder order) {
    auto value = ReadUnsigned(4, order);
    if (!value) return std::nullopt;
    return static_cast<uint32_t>(*value);
  }

 private:
  std::optional<uint64_t> ReadUnsigned(size_t width, ByteOrder order) {
    if (Remaining() < width) return std::nullopt;
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
      size_t index = order == ByteOrder::BigEndian ? i : width - 1 - i;
      value = (value << 8) | bytes_[position_ + index];
    }
    position_ += width;
    return value;
  }

  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

}  // namespace halvorn
