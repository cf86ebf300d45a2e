/*
 * Keeps a document's text in step with an editor's changes and answers lookups into its parsed
 * passages. A full text makes a fresh snapshot; later edits go into that snapshot's rope one after
 * another, and the resulting text is handed back to the caller. The passages are not parsed again
 * here, so after an edit their offsets still describe the earlier text until the owner replaces
 * them.
 */
#include "core/document.hpp"

#include <algorithm>

namespace tolm_core::document {

namespace {

// The pointer leads into the given vector and is valid only until that vector changes; null means
// no passage has the name.
const Passage* first_named(const std::vector<Passage>& passages, std::string_view name) {
    const auto it = std::find_if(passages.begin(), passages.end(),
                                 [name](const Passage& p) { return p.name == name; });
    return it == passages.end() ? nullptr : &*it;
}

}  // namespace

DocumentSnapshot DocumentSnapshot::from_document(const Document& document, std::string_view text) {
    DocumentSnapshot snapshot;
    snapshot.uri = document.uri;
    snapshot.text = rope::Rope(text);
    snapshot.passage_names.reserve(document.passages.size());
    for (const Passage& p : document.passages) snapshot.passage_names.push_back(p.name);
    snapshot.version = document.version;
    return snapshot;
}

void DocumentSnapshot::apply_change(std::size_t start, std::size_t end, std::string_view replacement) {
    const std::size_t n = text.len_bytes();
    const std::size_t s = std::min(start, n);
    const std::size_t e = std::min(end, n);
    // Going through character indices keeps an edit from splitting a character. In "aéb", where é
    // fills bytes 1 and 2, an edit of bytes 2 to 3 becomes characters 1 to 2 and replaces the
    // whole é.
    const std::size_t cs = text.byte_to_char(s);
    // A reversed range cannot come from a well-formed protocol range; it is
    // taken as an insertion at its start so that no text is lost.
    const std::size_t ce = s <= e ? text.byte_to_char(e) : cs;
    // Removing characters [cs, ce) and inserting at cs, in one rope edit.
    text.replace_bytes(text.char_to_byte(cs), text.char_to_byte(ce), replacement);
}

void Document::set_snapshot_from_text(std::string_view text) {
    snapshot = DocumentSnapshot::from_document(*this, text);
}

std::optional<std::string> Document::apply_incremental_change(std::int32_t new_version,
                                                              std::span<const ByteEdit> edits) {
    // Edits are relative to a known text, so without a snapshot the version must stay as it is
    // too.
    if (!snapshot) return std::nullopt;
    for (const ByteEdit& edit : edits) snapshot->apply_change(edit.start, edit.end, edit.text);
    version = new_version;
    snapshot->version = new_version;
    return snapshot->text.to_string();
}

const Passage* Document::story_data() const { return first_named(passages, "StoryData"); }
const Passage* Document::story_title() const { return first_named(passages, "StoryTitle"); }

std::optional<VarOpAt> Document::var_op_at(std::size_t at) const {
    for (const Passage& passage : passages) {
        // The offsets are unsigned: without this test the subtraction below would wrap round for a
        // passage that starts after `at`.
        if (at < passage.base_offset) continue;
        for (const auto& op : passage.var_ops) {
            // Operations are placed relative to their passage. With a base of 40, offset 47 is
            // looked up as 7, and a place of 5 to 9 is returned as 45 to 49.
            if (const auto place = op.place_holding(at - passage.base_offset)) {
                return VarOpAt{&passage, &op,
                               ByteRange{passage.base_offset + place->start, passage.base_offset + place->end}};
            }
        }
    }
    return std::nullopt;
}

}  // namespace tolm_core::document
