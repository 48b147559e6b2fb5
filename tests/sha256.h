// SHA-256 of a byte string, as lowercase hex.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

std::string sha256_hex(const std::string& bytes);

// The same over bytes given piece by piece.
class Sha256 {
public:
    Sha256();
    void add(const void* data, std::size_t bytes);
    // The hash of all that was added; the object is spent after it.
    std::string hex();

private:
    std::array<std::uint32_t, 8> h_;
    std::array<unsigned char, 64> block_{};
    std::size_t in_block_ = 0;
    std::uint64_t total_bytes_ = 0;
};
