/*
 * Draws 16 random bytes, fixes the version and variant bits in two of them and writes them as
 * hexadecimal digits with hyphens.
 */
#include "core/workspace/uuid.hpp"

#include <array>
#include <cstdint>
#include <random>

namespace tolm_core::workspace {

std::string uuid_v4() {
    std::random_device device;
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::uint32_t word = device();
        // Each word fills four bytes, lowest first: 0x11223344 gives 44 33 22 11.
        for (std::size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The hyphens fall after 4, 6, 8 and 10 bytes.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace tolm_core::workspace
