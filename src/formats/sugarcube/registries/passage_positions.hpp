#pragma once
// Where each passage body starts in its file: turns the body-relative spans
// and lines of the variable tree into file positions.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

namespace tolm_formats::sugarcube::registries::variable_tree {

struct PassageKey {
    std::string file;
    std::string passage;
};
struct PassageKeyView {
    std::string_view file;
    std::string_view passage;
};

struct PassageKeyLess {
    using is_transparent = void;
    static PassageKeyView view(const PassageKey& k) { return {k.file, k.passage}; }
    static PassageKeyView view(const PassageKeyView& k) { return k; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
        auto x = view(a);
        auto y = view(b);
        return std::tie(x.file, x.passage) < std::tie(y.file, y.passage);
    }
};

struct PassagePosition {
    std::uint64_t body_start = 0;  // byte offset of the body in the file
    std::uint32_t body_line = 0;   // 0-based line of the body's first line
    bool operator==(const PassagePosition&) const = default;
};

// (file URI, passage name) -> body position.
using PassagePositionMap = std::map<PassageKey, PassagePosition, PassageKeyLess>;

// Finds the "::" header lines of a file text; of two headers of one name the
// first counts, as it does in the story graph.
PassagePositionMap compute_passage_positions(std::string_view text, std::string_view uri);

}  // namespace tolm_formats::sugarcube::registries::variable_tree
