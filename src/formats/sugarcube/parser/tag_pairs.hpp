#pragma once
// Which macro tag closes which, as SugarCube finds a macro's body: from the
// opening tag it searches the source onward for the close tag of the same
// name, counting further openers of that name, whatever markup lies between,
// comments included. The tags that part the body into clauses are found the
// same way. The index is built once per scanned text, on first use.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolm_formats::sugarcube::parser::core {

// Whether `tag` parts the body of a built-in macro into clauses
// (<<elseif>>, <<case>>, <<next>>, <<option>>, ...).
bool is_body_tag(std::string_view tag);
// Whether `tag` parts the body of the macro named `opener` (folded).
bool parts_body_of(std::string_view opener, std::string_view tag);

class TagPairs {
public:
    // `offset` is the body offset of `text`'s first byte; all positions
    // asked and answered are body offsets. The text must outlive the index.
    TagPairs(std::string_view text, std::uint64_t offset) : text_(text), offset_(offset) {}

    // The end of the close tag that closes the opening tag starting at
    // `tag_start`; none when no close tag of its name follows it.
    std::optional<std::uint64_t> close_end(std::uint64_t tag_start);

    // Marks the body of the opening tag at `tag_start` as one the scan reads
    // (its tag lies outside any comment). Positions asked of `clause_end`
    // from then on move forward.
    void enter(std::uint64_t tag_start);

    // Where the clause that holds `at` ends in the bodies entered: SugarCube
    // reads each clause's markup alone, so a comment in it does not run past
    // the next tag that parts or closes the body. None when no body entered
    // holds `at`.
    std::optional<std::uint64_t> clause_end(std::uint64_t at);

private:
    struct Body {
        std::uint64_t open_end = 0;
        std::uint64_t close_start = 0;
        std::uint64_t close_end = 0;
        // The starts of the tags that part the body, in order, then `close_start`.
        std::vector<std::uint64_t> parts;
    };

    void build();

    std::string_view text_;
    std::uint64_t offset_;
    bool built_ = false;
    std::unordered_map<std::uint64_t, Body> bodies_;
    // The bodies entered: the opening tags' starts until the index is
    // asked where a clause ends, then the bodies that may still hold the scan.
    std::vector<std::uint64_t> pending_;
    std::vector<const Body*> entered_;
};

}  // namespace tolm_formats::sugarcube::parser::core
