#pragma once
// Line starts of one passage body, so that the line of any offset is a binary
// search instead of a count of line feeds.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tolm_formats::sugarcube::registries::variable_tree {

class LineIndex {
public:
    LineIndex() = default;
    explicit LineIndex(std::string_view text) : length_(text.size()) {
        // Lines end as in an editor: at "\n", "\r\n" (counted at its "\n")
        // and a lone "\r".
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
                feeds_.push_back(i);
            }
        }
    }

    // The number of line breaks before byte min(offset, length): the 0-based line.
    std::uint32_t line_of(std::uint64_t offset) const {
        const std::uint64_t limit = std::min<std::uint64_t>(offset, length_);
        auto it = std::lower_bound(feeds_.begin(), feeds_.end(), limit);
        return static_cast<std::uint32_t>(it - feeds_.begin());
    }
    std::uint64_t length() const { return length_; }

private:
    std::vector<std::uint64_t> feeds_;  // offsets of the line breaks' last bytes, ascending
    std::uint64_t length_ = 0;
};

}  // namespace tolm_formats::sugarcube::registries::variable_tree
