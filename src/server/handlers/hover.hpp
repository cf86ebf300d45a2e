#pragma once
// "textDocument/hover": a fixed chain of recognisers, each of which either
// explains what lies under the cursor in Markdown or declines; the first
// answer wins. Offsets are bytes of the document's text; ranges go out in
// UTF-16 columns.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/document.hpp"
#include "core/passage.hpp"
#include "core/workspace/workspace.hpp"
#include "formats/plugin/format_plugin.hpp"
#include "formats/plugin/parse_result.hpp"
#include "formats/types/variables.hpp"
#include "server/concurrency/derived_cache.hpp"
#include "server/handlers/helpers/incoming_links.hpp"
#include "server/handlers/helpers/markup.hpp"
#include "server/handlers/helpers/position.hpp"
#include "server/handlers/helpers/variable_uses.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::hover {

using json = nlohmann::json;
using tolm_core::document::Document;
using tolm_core::passage::Passage;
using tolm_core::workspace::Workspace;
using tolm_formats::plugin::FormatPlugin;
using TokenGroups = std::vector<tolm_formats::plugin::PassageTokenGroup>;

struct Hover {
    std::string markdown;
    std::optional<helpers::position::Range> range;
    bool operator==(const Hover&) const = default;
};

// {"contents": {"kind": "markdown", "value": ...}, "range": ...}, the
// contents as plain text for a client that prefers it.
json to_json(const Hover& hover, helpers::markup::Markup markup = helpers::markup::Markup::Markdown);

// The hover for the request's document and position, or null.
json hover(state::StateLock& inner, const json& params, helpers::markup::Markup markup);

// Workspace-wide look-ups several recognisers need, each built on first use.
// Taken from the server state they come from its derived cache and so are
// built once per model change.
class WorkspaceIndexes {
public:
    WorkspaceIndexes(const Workspace& workspace, const FormatPlugin* plugin);
    WorkspaceIndexes(const Workspace& workspace, const FormatPlugin* plugin, const concurrency::DerivedCache& cache,
                     std::uint64_t generation,
                     const helpers::variable_uses::VariableUseIndex* kept_variable_uses = nullptr);

    const Workspace& workspace() const { return workspace_; }
    const helpers::incoming_links::IncomingLinkIndex& incoming() const;
    const helpers::variable_uses::VariableUseIndex& variable_uses() const;
    // The plugin's variable diagnostics for the story's start passage.
    const std::vector<tolm_formats::types::VariableDiagnostic>& variable_diagnostics() const;

private:
    const Workspace& workspace_;
    const FormatPlugin* plugin_;
    const concurrency::DerivedCache* cache_ = nullptr;
    std::uint64_t generation_ = 0;
    mutable std::shared_ptr<const helpers::incoming_links::IncomingLinkIndex> incoming_;
    mutable std::shared_ptr<const helpers::variable_uses::VariableUseIndex> variable_uses_;
    // Kept current by the model updates, when it is: no build needed.
    const helpers::variable_uses::VariableUseIndex* kept_variable_uses_ = nullptr;
    mutable std::shared_ptr<const std::vector<tolm_formats::types::VariableDiagnostic>> variable_diagnostics_;
};

// --- passages and links ---
// The passage's header line: name, special role, counts, tags, incoming.
std::optional<Hover> try_passage_header_hover(std::string_view text, std::size_t offset, const Passage& passage,
                                              const WorkspaceIndexes& indexes);
// The display text, the target or the whole of the link under the cursor.
std::optional<Hover> try_link_hover(std::string_view text, std::size_t offset, const Document* document,
                                    const WorkspaceIndexes& indexes);
// What a link or a macro argument names: compact ("Referenced by") or full
// (file, links, tags, variables written and read).
std::string build_passage_target_hover_text_impl(std::string_view name, const Document& document,
                                                 const Passage& passage, const WorkspaceIndexes& indexes,
                                                 bool compact);

// --- macros ---
std::optional<Hover> try_macro_arg_ref_hover(std::string_view text, std::size_t offset, const Document* document,
                                             const FormatPlugin& plugin, const WorkspaceIndexes& indexes);
std::optional<Hover> try_macro_arg_ref_hover_no_plugin(std::string_view text, std::size_t offset,
                                                       const Document* document, const WorkspaceIndexes& indexes);
// `version`: the story's version of its format, which decides whether a
// macro's deprecation holds.
std::optional<Hover> try_macro_hover(std::string_view text, std::size_t offset, const Document* document,
                                     const FormatPlugin& plugin,
                                     std::optional<tolm_core::workspace::FormatVersion> version);
std::optional<Hover> try_close_tag_hover(std::string_view text, std::size_t offset, const FormatPlugin& plugin);

// --- variables and the symbols of passage code ---
std::optional<Hover> try_variable_hover(std::string_view text, std::size_t offset, const Document* document,
                                        const FormatPlugin& plugin, const TokenGroups& groups,
                                        const WorkspaceIndexes& indexes);
std::optional<Hover> try_property_hover(std::string_view text, std::size_t offset, const FormatPlugin& plugin,
                                        const TokenGroups& groups, const Document* document);
std::optional<Hover> try_operator_hover(std::string_view text, std::size_t offset, const FormatPlugin& plugin,
                                        const TokenGroups& groups);
std::optional<Hover> try_function_hover(std::string_view text, std::size_t offset, const FormatPlugin& plugin,
                                        const TokenGroups& groups);
std::optional<Hover> try_template_hover(std::string_view text, std::size_t offset, const FormatPlugin& plugin,
                                        const TokenGroups& groups);
// `line_text` is line `line` of the document without its line ending.
std::optional<Hover> try_global_hover(std::string_view line_text, std::uint32_t line, std::uint32_t character,
                                      const FormatPlugin& plugin);

// --- block markup at the start of a line ---
// What the story's parse reads at the cursor: its tokens that hold it, by
// type and start. Line-start markup depends on more than its line: a
// passage whose lines SugarCube joins (nobr) has it on no line of its own,
// code runs over it, and SugarCube's version reads blanks after a rule's
// dashes differently. On a line of dashes the parse reads a horizontal
// rule, text the page shows (SugarCube shows each "--" as an em dash) or
// neither (code, verbatim text, a comment).
struct ParsedMarkup {
    struct Token {
        tolm_formats::plugin::SemanticTokenType type;
        std::size_t start = 0;
    };
    std::vector<Token> tokens;
    // Whether a token of `type` holds the cursor.
    bool reads(tolm_formats::plugin::SemanticTokenType type) const {
        return std::any_of(tokens.begin(), tokens.end(), [&](const Token& t) { return t.type == type; });
    }
    // Whether one of them starts at `offset`: the markup opens there.
    bool opens(tolm_formats::plugin::SemanticTokenType type, std::size_t offset) const {
        return std::any_of(tokens.begin(), tokens.end(),
                           [&](const Token& t) { return t.type == type && t.start == offset; });
    }
};

// `parsed` is what the parse of the story's format reads at the cursor,
// where one reads its markup (SugarCube's tokens): each hover explains only
// markup read there. Without it the markup is read from the line alone: a
// line of four or more dashes followed by nothing but blanks is a rule.
std::optional<Hover> try_block_markup_hover(std::string_view text, std::size_t offset,
                                            const std::optional<ParsedMarkup>& parsed = std::nullopt);

}  // namespace tolm_server::handlers::hover
