// The hover request and its chain of recognisers.
#include "server/handlers/hover.hpp"

#include "core/script_file.hpp"
#include "server/handlers/helpers/feature_params.hpp"
#include "server/handlers/hover_support.hpp"
#include "server/logging.hpp"

namespace tolm_server::handlers::hover {

namespace {

constexpr std::string_view kTarget = "tolm_server::handlers::hover";

namespace position = helpers::position;

struct ChainInput {
    std::string_view text;
    std::string_view uri;
    std::size_t offset = 0;
    helpers::feature_params::ProtocolPosition cursor;
    tolm_core::passage::StoryFormat format = tolm_core::passage::StoryFormat::Core;
    const Document* document = nullptr;
    const FormatPlugin* plugin = nullptr;
    const TokenGroups& groups;
    const WorkspaceIndexes& indexes;
};

// A passage of the workspace shown on the header line under the cursor of a
// document the workspace does not hold: its facts, the cursor line's place.
Passage relocated_to_header_line(const Passage& found, std::string_view text, std::size_t offset) {
    const auto line = support::cursor_line(text, offset);
    Passage copy = found;
    copy.base_offset = 0;
    copy.span = {line.start, line.start + line.text.size()};
    copy.name_span.reset();
    return copy;
}

std::optional<Hover> header_hover(const ChainInput& in) {
    // A script file is code from its first line on.
    if (tolm_core::is_script_file(in.uri)) return std::nullopt;
    if (in.document) {
        // The passage that holds the cursor; if none does, the one whose
        // header line does, of this document (a name held twice must not be
        // measured against another file's offsets).
        if (const Passage* passage = support::passage_at(*in.document, in.offset)) {
            return try_passage_header_hover(in.text, in.offset, *passage, in.indexes);
        }
        for (const Passage& passage : in.document->passages) {
            const auto bytes = position::passage_header_bytes(in.text, passage);
            if (bytes.start <= in.offset && in.offset <= bytes.end) {
                return try_passage_header_hover(in.text, in.offset, passage, in.indexes);
            }
        }
        return std::nullopt;
    }
    const auto& workspace = in.indexes.workspace();
    auto name = position::find_passage_at_position_span_based(in.text, workspace, in.uri, in.cursor.line,
                                                              in.cursor.character);
    if (!name) return std::nullopt;
    auto found = workspace.find_passage(*name);
    if (!found) return std::nullopt;
    return try_passage_header_hover(in.text, in.offset, relocated_to_header_line(*found->second, in.text, in.offset),
                                    in.indexes);
}

// The block-markup texts describe SugarCube's markup. Harlowe, Chapbook and
// Snowman read "#" as a heading and "!" as plain text, so there they would
// mislead; a story without a format gets them as SugarCube's.
bool explains_sugarcube_markup(tolm_core::passage::StoryFormat format) {
    using tolm_core::passage::StoryFormat;
    return format == StoryFormat::SugarCube || format == StoryFormat::Core;
}

std::optional<Hover> run_chain(const ChainInput& in) {
    const auto& workspace = in.indexes.workspace();
    if (in.plugin) {
        if (auto answer = in.plugin->provide_hover(in.text, workspace, in.uri, in.offset, in.groups)) {
            log::info(kTarget, "hover: provide_hover returned Some ({} chars)", answer->markdown.size());
            Hover h{std::move(answer->markdown), std::nullopt};
            if (answer->range) h.range = position::byte_range_to_lsp_range(in.text, *answer->range);
            return h;
        }
    }
    if (auto h = header_hover(in)) return h;
    if (in.plugin) {
        if (auto h = try_macro_arg_ref_hover(in.text, in.offset, in.document, *in.plugin, in.indexes)) return h;
        // A property segment of a variable path explains the property; the
        // variable hover (whose range covers the whole path) comes next.
        if (!support::tokens_at(in.text, in.groups, in.offset, tolm_formats::plugin::SemanticTokenType::Property)
                 .empty()) {
            if (auto h = try_property_hover(in.text, in.offset, *in.plugin, in.groups, in.document)) return h;
        }
        if (auto h = try_variable_hover(in.text, in.offset, in.document, *in.plugin, in.groups, in.indexes)) return h;
        if (auto h = try_operator_hover(in.text, in.offset, *in.plugin, in.groups)) return h;
    } else if (auto h = try_macro_arg_ref_hover_no_plugin(in.text, in.offset, in.document, in.indexes)) {
        return h;
    }
    if (auto h = try_link_hover(in.text, in.offset, in.document, in.indexes)) return h;
    if (in.plugin) {
        if (auto h = try_template_hover(in.text, in.offset, *in.plugin, in.groups)) return h;
        if (auto h = try_function_hover(in.text, in.offset, *in.plugin, in.groups)) return h;
        if (auto h = try_property_hover(in.text, in.offset, *in.plugin, in.groups, in.document)) return h;
        if (auto h = try_close_tag_hover(in.text, in.offset, *in.plugin)) return h;
        if (auto h = try_macro_hover(in.text, in.offset, in.document, *in.plugin, workspace.format_version())) return h;
    }
    if (explains_sugarcube_markup(in.format)) {
        // SugarCube's tokens tell what its parse reads there; a story
        // without a format has no parse of its markup.
        std::optional<ParsedMarkup> parsed;
        if (in.format == tolm_core::passage::StoryFormat::SugarCube) {
            using tolm_formats::plugin::SemanticTokenType;
            parsed.emplace();
            for (const SemanticTokenType type :
                 {SemanticTokenType::Heading, SemanticTokenType::ListMarker, SemanticTokenType::Blockquote,
                  SemanticTokenType::BlockquoteBlock, SemanticTokenType::HorizontalRule, SemanticTokenType::CodeBlock,
                  SemanticTokenType::InlineCode, SemanticTokenType::Prose}) {
                for (const auto& token : support::tokens_at(in.text, in.groups, in.offset, type)) {
                    parsed->tokens.push_back({type, token.start});
                }
            }
        }
        if (auto h = try_block_markup_hover(in.text, in.offset, parsed)) return h;
    }
    if (in.plugin) {
        const std::string_view line = support::nth_line(in.text, in.cursor.line).value_or(std::string_view());
        if (auto h = try_global_hover(line, in.cursor.line, in.cursor.character, *in.plugin)) return h;
    }
    return std::nullopt;
}

}  // namespace

json to_json(const Hover& hover, helpers::markup::Markup markup) {
    json out{{"contents", helpers::markup::content(hover.markdown, markup)}};
    if (hover.range) out["range"] = position::to_json(*hover.range);
    return out;
}

json hover(state::StateLock& inner, const json& params, helpers::markup::Markup markup) {
    auto key = helpers::feature_params::text_document_key(params);
    auto cursor = helpers::feature_params::position(params);
    if (!key || !cursor) return nullptr;

    auto guard = inner.read();
    auto text_it = guard->open_documents.find(*key);
    if (text_it == guard->open_documents.end()) return nullptr;
    const auto& workspace = guard->workspace;
    const auto format = workspace.resolve_format();
    log::info(kTarget, "hover: uri={}, pos={}:{}, format={}", *key, cursor->line, cursor->character,
              tolm_core::passage::to_string(format));

    const std::string_view text = text_it->second;
    const FormatPlugin* plugin = guard->format_registry.get(format);
    static const TokenGroups kNoGroups;
    auto groups_it = guard->token_groups.find(*key);
    const TokenGroups& groups = groups_it == guard->token_groups.end() ? kNoGroups : groups_it->second;
    const WorkspaceIndexes indexes(workspace, plugin, guard->derived, guard.generation(),
                                   guard->current_variable_uses(guard.generation()));

    // A column past the line's end is read as the end: the word a hover
    // names may end there.
    const auto at = position::locate(text, {cursor->line, cursor->character});
    const ChainInput input{text,
                           *key,
                           at.offset,
                           {at.position.line, at.position.character},
                           format,
                           workspace.get_document(*key),
                           plugin,
                           groups,
                           indexes};
    auto answer = run_chain(input);
    if (!answer) return nullptr;
    return to_json(*answer, markup);
}

}  // namespace tolm_server::handlers::hover

namespace tolm_server::state {

json ServerState::hover(const json& params) {
    return handlers::hover::hover(*inner, params,
                                  handlers::helpers::markup::preferred(client, jsonrpc::DocumentationSite::Hover));
}

}  // namespace tolm_server::state
