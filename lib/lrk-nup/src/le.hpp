// Little-endian field reads from byte buffers whose bounds the caller has checked.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace lrk::nup::detail {

// Puts the value together byte by byte, lowest first, so host byte order and buffer alignment do
// not matter: bytes 34 12 read as 16 bits give 0x1234.
template <class T>
T load_le(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    // The inner cast widens the byte before shifting, since a plain int cannot be shifted by 56.
    value = static_cast<T>(value | static_cast<T>(static_cast<T>(bytes[at + i]) << (8 * i)));
  }
  return value;
}

inline std::uint8_t u8(std::span<const std::uint8_t> b, std::uint64_t at) { return b[at]; }
inline std::uint16_t u16(std::span<const std::uint8_t> b, std::uint64_t at) {
  return load_le<std::uint16_t>(b, at);
}
inline std::uint32_t u32(std::span<const std::uint8_t> b, std::uint64_t at) {
  return load_le<std::uint32_t>(b, at);
}
inline std::uint64_t u64(std::span<const std::uint8_t> b, std::uint64_t at) {
  return load_le<std::uint64_t>(b, at);
}

}  // namespace lrk::nup::detail
