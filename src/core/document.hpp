#pragma once
// One source file of the story as the workspace holds it, and the snapshot of
// its text that incremental edits are applied to.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/passage.hpp"
#include "core/rope.hpp"

namespace tolm_core::document {

using passage::Passage;
using passage::StoryFormat;

// One element of an incremental change: replace bytes [start, end) of the
// current text with `text`. Offsets are absolute in the document's text.
struct ByteEdit {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string text;
    bool operator==(const ByteEdit&) const = default;
};

struct Document;

struct DocumentSnapshot {
    // The document's URI when the snapshot was made.
    std::string uri;
    rope::Rope text;
    // The document's passage names when the snapshot was made, in file order;
    // edits do not change them.
    std::vector<std::string> passage_names;
    // Follows the document's version through incremental changes.
    std::int32_t version = 0;

    static DocumentSnapshot from_document(const Document& document, std::string_view text);

    // Applies one edit. Both offsets clamp to the end of the text and move back
    // to the start of the character that holds them; the characters between
    // them are replaced by `text`. A start after the end (after clamping)
    // removes nothing and inserts `text` at the start.
    void apply_change(std::size_t start, std::size_t end, std::string_view text);

    bool operator==(const DocumentSnapshot&) const = default;
};

// A variable operation found at a place of a document: its passage, the
// operation, and the bytes of the document where it stands there.
struct VarOpAt {
    const Passage* passage = nullptr;
    const passage::VarOp* op = nullptr;
    ByteRange bytes;
};

struct Document {
    // The normalised file URI, in its text form.
    std::string uri;
    std::vector<Passage> passages;
    std::optional<DocumentSnapshot> snapshot;
    // The editor's version of the text; 0 for files read from disk.
    std::int32_t version = 0;
    // The story format the file was parsed with.
    StoryFormat format = StoryFormat::Core;
    // The format's reading of the whole story the file was parsed under
    // (see the format plugin's `story_reading`).
    std::uint64_t reading = 0;

    // Replaces the snapshot, present or not, by one of `text`.
    void set_snapshot_from_text(std::string_view text);

    // Applies `edits` in order (each addresses the text the previous ones
    // left), sets the document's and the snapshot's version and returns the
    // new full text. Without a snapshot nothing changes and none is returned.
    std::optional<std::string> apply_incremental_change(std::int32_t new_version,
                                                        std::span<const ByteEdit> edits);

    // The first passage, in file order, named exactly "StoryData".
    const Passage* story_data() const;
    // The first passage, in file order, named exactly "StoryTitle".
    const Passage* story_title() const;
    // The first variable operation, in file order, that stands at the
    // document offset `at` (by its span or its target); none when none does.
    std::optional<VarOpAt> var_op_at(std::size_t at) const;

    bool operator==(const Document&) const = default;
};

}  // namespace tolm_core::document
