// Little-endian fields of a RIFF file, whatever the host's byte order.
#pragma once

#include <cstdint>

inline std::uint16_t read_le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Each byte is widened before its shift, since p[3] << 24 as an int would reach the sign bit from
// 0x80 up. Bytes 44 AC 00 00 give 0xAC44, or 44100.
inline std::uint32_t read_le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void write_le16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    // No mask needed: 16 bits shifted by 8 leave one byte.
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void write_le32(unsigned char* p, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>((v >> (8 * k)) & 0xFF);
}
