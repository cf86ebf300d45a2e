#pragma once
// Changes to the model made under the write side of the state lock: a parsed
// file stored, a file removed, the graph derived anew. Each keeps the
// per-document caches of the graph (variable strings, dynamic links) current
// and records what it changed for the diagnostics publisher.
#include <cstdint>
#include <optional>
#include <string>

#include "server/handlers/helpers/format_change.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "server/handlers/helpers/position.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::helpers::model {

// Stores the parse of a file: its format diagnostics, token groups and
// document. Once the workspace is indexed the graph is brought up to date
// for the names the document held and holds; before, the indexing builds it.
void store_parsed(state::ServerStateInner& inner, std::uint64_t generation, parsing::ParsedFile parsed);

// An edit of a stored document for which the plugin parsed only the
// passages the edit touched: passages [first, first + count) of the document
// give way to those of `result`, which the new text holds in [start, start +
// (old_end - start) + shift).
struct RegionParse {
    std::string uri;
    std::int32_t version = 0;
    std::size_t first = 0;
    std::size_t count = 0;
    std::size_t start = 0;
    std::size_t old_end = 0;
    std::ptrdiff_t shift = 0;
    // The region's first line, the line after it in the old text (none when
    // it reaches the end of the text) and how many lines it gained.
    std::uint32_t first_line = 0;
    std::optional<std::uint32_t> after_line;
    std::ptrdiff_t line_shift = 0;
    tolm_formats::plugin::ParseResult result;
};

// Stores such a parse: the passages, token and diagnostic groups of the
// region replaced in place (those after it moved), the variable uses, the
// graph nodes of the names concerned and the dynamic links of the new
// passages. Costs the region, the names and the moves of offsets; when the
// story's variable strings or definitions other files follow changed, the
// graph is derived anew as after any such change.
void store_region(state::ServerStateInner& inner, std::uint64_t generation, RegionParse parsed);

// The kept line index of a held text, made when missing or made for another
// text; null when the document has no held text.
position::LineIndex* kept_lines(state::ServerStateInner& inner, const std::string& uri);

// Stores the parses of many files and removes others as one change: the
// documents come and go without the graph being kept current, and `finish`
// derives the graph, the story metadata and the format once, as the
// indexing does, so that a change of thousands of files (a branch switch)
// costs time linear in the story. Within one write section.
class BulkUpdate {
public:
    BulkUpdate(state::ServerStateInner& inner, std::uint64_t generation) : inner_(inner), generation_(generation) {}
    // As `store_parsed`.
    void store(parsing::ParsedFile parsed);
    // As `remove_document`.
    void remove(const std::string& uri);
    // Brings everything derived up to date; the announcement of a new format, if any.
    std::optional<format_change::FormatChange> finish();

private:
    state::ServerStateInner& inner_;
    std::uint64_t generation_;
};

// Removes a file's document, its graph nodes (links into them stay, broken)
// and what it contributed to the plugin's registries. The text and
// diagnostics caches are the caller's.
void remove_document(state::ServerStateInner& inner, std::uint64_t generation, const std::string& uri);

// Reads the story metadata again from the StoryData passages held now: the
// first document in walking order whose StoryData passage reads gives it,
// none without one (a renamed header, JSON that does not parse), as an
// indexing of these texts would find it. The calls above do this once
// the workspace is indexed; the indexing does it when it finishes.
void refresh_story_metadata(state::ServerStateInner& inner);

// Derives the variable strings, dynamic links and the whole graph anew.
void rebuild_graph(state::ServerStateInner& inner, std::uint64_t generation);

// When the resolved story format is no longer the one files were parsed
// with (a StoryData passage or the configuration changed it), parses them
// again and derives the graph anew; the announcement for the editor, if so.
std::optional<format_change::FormatChange> follow_resolved_format(state::ServerStateInner& inner,
                                                                  std::uint64_t generation);

// Notes a write section that changes nothing the diagnostics or the kept
// indexes read (so that readers know it is accounted for).
void note_unchanged(state::ServerStateInner& inner, std::uint64_t generation);
// Notes a document whose text or caches changed outside the calls above.
void note_document(state::ServerStateInner& inner, std::uint64_t generation, const std::string& uri);
// Notes that anything may have changed (configuration, story metadata).
void note_everything(state::ServerStateInner& inner, std::uint64_t generation);

}  // namespace tolm_server::handlers::helpers::model
