#pragma once
// An editor change parsed where it happened: the passages of the held text
// that the change touched are parsed again through the story format's
// plugin and put in place of the ones they replace, so a keystroke costs
// the passages it touched rather than the file.
#include <cstddef>
#include <cstdint>

#include "core/uri/url.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::helpers::region {

// The passages an edit touched: the document's passages [first, first +
// count), whose text [start, old_end) became [start, new_end) of the held
// text. `start` is 0 or the header line of passage `first`; `old_end` the
// header line of the passage after them or the old text's end.
struct TouchedPassages {
    std::size_t first = 0;
    std::size_t count = 0;
    std::size_t start = 0;
    std::size_t old_end = 0;
    std::size_t new_end = 0;
};

// The passages whose text held bytes [edit_start, edit_old_end) of the old
// text, widened to whole passages: a passage whose header line the edit
// reaches by its first two bytes gives way to the one before it, and the
// passage right after the edit is included when the edit ends at its
// header line. `old_size` is the old text's length, `shift` how far the text
// after the edit moved.
TouchedPassages touched_passages(const tolm_core::document::Document& document, std::size_t edit_start,
                                 std::size_t edit_old_end, std::size_t old_size, std::ptrdiff_t shift);

// Parses again the passages of the held text of `uri` that the edit of
// bytes [edit_start, edit_old_end) into [edit_start, edit_new_end) touched
// (adding `line_shift` lines), and stores them with the model update. False when the whole file must be
// parsed instead (the workspace is being indexed, a script file, a story
// metadata passage or a passage name the file holds twice is concerned, or
// the plugin cannot parse the part alone); the model is then unchanged
// apart from the plugin's registries, which the parse of the whole file
// sets right. Call with the write side held.
bool reparse_touched_passages(state::ServerStateInner& inner, std::uint64_t generation, const tolm_core::uri::Url& uri,
                              std::int32_t version, std::size_t edit_start, std::size_t edit_old_end,
                              std::size_t edit_new_end, std::ptrdiff_t line_shift);

}  // namespace tolm_server::handlers::helpers::region
