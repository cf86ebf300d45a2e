#pragma once
// The one place where a file's text becomes a Document: parsing through the
// story format's plugin with a plugin failure contained per file, and the
// reader of the StoryData passage's JSON.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document.hpp"
#include "core/span.hpp"
#include "core/uri/url.hpp"
#include "core/workspace/story_metadata.hpp"
#include "core/workspace/workspace.hpp"
#include "formats/plugin/format_registry.hpp"
#include "formats/plugin/parse_result.hpp"
#include "server/handlers/helpers/uri.hpp"

namespace tolm_server::handlers::helpers::parsing {

using uri::normalize_file_uri;

using ParsedFile = std::pair<tolm_core::document::Document, tolm_formats::plugin::ParseResult>;

// Parses a whole file with the plugin of `format` (the core plugin when the
// format has none). `.js` files go through the plugin's script-file parse.
// A plugin that throws yields a document without passages, a log line and,
// for files other than scripts, one "tolm-panic" diagnostic. Never throws.
ParsedFile parse_with_format_plugin(tolm_formats::plugin::FormatRegistry& registry, const tolm_core::uri::Url& uri,
                                    std::string_view text, tolm_core::passage::StoryFormat format,
                                    std::int32_t version);

using PreparedParse = tolm_formats::plugin::FormatPluginMut::PreparedParse;
using Preparer = tolm_formats::plugin::FormatPluginMut::Preparer;

// What prepares parses of `format` (none when its plugin prepares nothing),
// holding a copy of what it reads from the plugin.
std::shared_ptr<const Preparer> preparer_for(const tolm_formats::plugin::FormatRegistry& registry,
                                             tolm_core::passage::StoryFormat format);
// The part of `parse_with_format_plugin` that only reads the plugin, for
// parsing many files on several threads: touches nothing shared. None for
// script files and when the preparation fails (finishing parses again and
// reports it).
std::unique_ptr<PreparedParse> prepare_with(const Preparer& preparer, const tolm_core::uri::Url& uri,
                                            std::string_view text);
// `parse_with_format_plugin`, completing `prepared` when given (files are
// finished in the order they are to be parsed); what is left of it is the
// caller's to drop. The passages of a finished preparation go to the
// document only (the result's list is left empty), which has no snapshot.
ParsedFile finish_with_format_plugin(tolm_formats::plugin::FormatRegistry& registry, const tolm_core::uri::Url& uri,
                                     std::string_view text, tolm_core::passage::StoryFormat format,
                                     std::int32_t version, PreparedParse* prepared);

// Makes the plugin that parsed the file of `uri` with `format` forget what
// the file gave its registries. While a change of the story format is not
// yet followed, a stored document's format is not the resolved one: give
// the document's.
void forget_contributions(tolm_formats::plugin::FormatRegistry& registry, std::string_view uri,
                          tolm_core::passage::StoryFormat format);

// A document with the text and no passages, and an empty, unsuccessful result.
ParsedFile empty_document(const tolm_core::uri::Url& uri, std::string_view text,
                          tolm_core::passage::StoryFormat format, std::int32_t version);

// The story metadata of the JSON object that starts at the text's first "{".
std::optional<tolm_core::workspace::StoryMetadata> parse_story_data_json(std::string_view text);

// The text of the StoryData passage whose header line starts at
// `header_start`: the lines after its header up to the next line that
// starts with "::" (or the end of the text). Empty when another header
// follows at once: the passage holds nothing, however the next one reads.
std::string_view story_data_body(std::string_view text, std::size_t header_start);

// The document's first StoryData passage whose JSON reads, in `text` (the
// document's text): two in one file are read as two in two files are. Null
// without one.
const tolm_core::passage::Passage* read_story_data(const tolm_core::document::Document& document,
                                                   std::string_view text);

// The story metadata of that passage; none without one.
std::optional<tolm_core::workspace::StoryMetadata> story_metadata_of(const tolm_core::document::Document& document,
                                                                     std::string_view text);

// The "format" of that passage as it is written there, read from `text`;
// none without one or when it names no format.
std::optional<std::string> story_format_name_of(const tolm_core::document::Document& document,
                                                std::string_view text);

// Why a StoryData passage gives no story metadata: where its JSON stops
// being JSON (the bytes at fault, absolute in the document's text, and
// "line L, column C: ..." in the document's lines), or that it holds no
// JSON object (no bytes then).
struct StoryDataFault {
    std::optional<tolm_core::ByteRange> bytes;
    std::string problem;
};
// None when the passage's JSON reads. `text` is the document's text.
std::optional<StoryDataFault> story_data_fault(const tolm_core::passage::Passage& story_data,
                                               std::string_view text);
// Every StoryData passage of the document whose JSON does not read, in
// order, with its fault.
std::vector<std::pair<const tolm_core::passage::Passage*, StoryDataFault>> story_data_faults(
    const tolm_core::document::Document& document, std::string_view text);

// Replaces the workspace's story metadata with that of the document's
// StoryData passage that reads, when one does; otherwise leaves it as it was.
void extract_and_set_metadata(tolm_core::workspace::Workspace& workspace,
                              const tolm_core::document::Document& document, std::string_view text);

// True when the path's extension is "js" in any ASCII case.
bool is_script_file(const tolm_core::uri::Url& uri);
// The same for a URI given as text; false when the text is no URI.
bool is_script_file(std::string_view uri);

}  // namespace tolm_server::handlers::helpers::parsing
