#pragma once
// Which macro tag closes which, as SugarCube finds a macro's body: from the
// opening tag it searches the source onward for the close tag of the same
// name, counting further openers of that name, whatever markup lies between.
// The index is built once per scanned text, on first use.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace tolm_formats::sugarcube::parser::core {

class TagPairs {
public:
    // `offset` is the body offset of `text`'s first byte; all positions
    // asked and answered are body offsets. The text must outlive the index.
    TagPairs(std::string_view text, std::uint64_t offset) : text_(text), offset_(offset) {}

    // The end of the close tag that closes the opening tag starting at
    // `tag_start`; none when no close tag of its name follows it.
    std::optional<std::uint64_t> close_end(std::uint64_t tag_start);

private:
    void build();

    std::string_view text_;
    std::uint64_t offset_;
    bool built_ = false;
    std::unordered_map<std::uint64_t, std::uint64_t> close_end_;
};

}  // namespace tolm_formats::sugarcube::parser::core
