/*
 * Reads little-endian integers from a byte span, building wider ones from narrower. Nothing checks
 * bounds: the caller ensures the whole field fits.
 */
#pragma once
// Little-endian field access for ZIP records.

#include <cstdint>
#include <span>

namespace pubcore::zip {

inline std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Bytes 50 4B 03 04 give halves 0x4B50 and 0x0403, so 0x04034B50.
inline std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(le16(b, at)) | (static_cast<std::uint32_t>(le16(b, at + 2)) << 16);
}
inline std::uint64_t le64(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint64_t>(le32(b, at)) | (static_cast<std::uint64_t>(le32(b, at + 4)) << 32);
}

}  // namespace pubcore::zip
