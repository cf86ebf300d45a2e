#pragma once
// Texts for the tests that check a reader shared over a whole text against
// each reading alone: `count` texts of `length` characters drawn from
// `alphabet` (the characters the reader treats specially), the same ones
// for a given seed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolm_test {

inline std::vector<std::string> scrambled_texts(std::string_view alphabet, int count, int length,
                                                std::uint32_t seed) {
    std::vector<std::string> out;
    for (int t = 0; t < count; ++t) {
        std::string text;
        for (int i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            text += alphabet[(seed >> 16) % alphabet.size()];
        }
        out.push_back(std::move(text));
    }
    return out;
}

}  // namespace tolm_test
