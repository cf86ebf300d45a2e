#pragma once
// What each write section changed in the model, kept until the diagnostics
// publisher has seen it. Every record carries the generation of the write
// section that made it (see `WriteGuard::generation`), so the publisher can
// tell when a write section left no record and then start from scratch.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolm_server::incremental {

struct ModelChange {
    std::uint64_t generation = 0;
    // Documents whose text, passages or format diagnostics changed, or that
    // came or went; their lists are always published again.
    std::vector<std::string> documents;
    // Passage names whose graph facts may have changed (the changed
    // documents' names before and after included).
    std::vector<std::string> names;
    // Whether the changed documents held or hold variable reads: related
    // locations that may have moved.
    bool reads = false;
    // Documents of which only some passages were parsed again, in the order
    // of the edits: passages [first, first + removed) gave way to `added`
    // new ones. Their lists are published again.
    struct Splice {
        std::string uri;
        std::size_t first = 0;
        std::size_t removed = 0;
        std::size_t added = 0;
        // The region's bytes in the new text, its first line and the line
        // after it in the old text (none when it reaches the end of the text;
        // both lines start a line) and the lines it gained: positions before
        // it stay, those after it move by whole lines.
        std::size_t start = 0;
        std::size_t new_end = 0;
        std::uint32_t first_line = 0;
        std::optional<std::uint32_t> after_line;
        std::ptrdiff_t line_shift = 0;
    };
    std::vector<Splice> splices;
    // Everything may have changed (format, configuration, metadata ...).
    bool everything = false;
};

class ChangeLog {
public:
    // The record of the write section of `generation`, made on first use.
    ModelChange& at(std::uint64_t generation) {
        if (records_.empty() || records_.back().generation != generation) {
            records_.push_back(ModelChange{});
            records_.back().generation = generation;
        }
        return records_.back();
    }
    const std::vector<ModelChange>& records() const { return records_; }
    // Forgets the records up to `generation`.
    void prune(std::uint64_t generation) {
        std::erase_if(records_, [generation](const ModelChange& r) { return r.generation <= generation; });
    }

private:
    std::vector<ModelChange> records_;
};

}  // namespace tolm_server::incremental
