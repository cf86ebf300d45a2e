// "textDocument/references" (every occurrence in the workspace) and
// "textDocument/documentHighlight" (a story variable's reads and writes, else
// the occurrences in the current document).
#include <algorithm>
#include <tuple>

#include "server/handlers/helpers/feature_frame.hpp"
#include "server/handlers/helpers/feature_params.hpp"
#include "server/handlers/helpers/link_target.hpp"
#include "server/handlers/helpers/navigation.hpp"
#include "server/handlers/navigation.hpp"

namespace tolm_server::handlers::navigation {

namespace position = helpers::position;
namespace feature_params = helpers::feature_params;
namespace nav = helpers::navigation;
using tolm_core::ByteRange;
using tolm_core::document::Document;

namespace {

constexpr int kHighlightText = 1;
constexpr int kHighlightRead = 2;
constexpr int kHighlightWrite = 3;

struct Occurrence {
    const Document* document = nullptr;
    ByteRange bytes;
    std::string_view text;
};

// Every occurrence of the target, in the documents `only` admits (all when
// null). Templates unknown to the plugin, or without a plugin, give none.
std::vector<Occurrence> occurrences(const state::ServerStateInner& state, std::uint64_t generation,
                                    const NavTarget& target, const Document* only) {
    const auto* plugin = state.format_registry.get(state.workspace.resolve_format());
    std::vector<Occurrence> out;
    auto admitted = [only](const Document* d) { return !only || d == only; };
    // Identifiers and template names are found in the texts of the admitted documents.
    auto scan_texts = [&](auto&& offsets_in) {
        for (const Document& document : state.workspace.documents()) {
            if (!admitted(&document)) continue;
            auto cached = state.open_documents.find(document.uri);
            if (cached == state.open_documents.end()) continue;
            const std::string_view text = cached->second;
            for (std::size_t at : offsets_in(text)) out.push_back({&document, {at, at + target.name.size()}, text});
        }
    };
    switch (target.kind) {
        case NavTarget::Kind::Passage: {
            const auto index = nav::passage_index(state, generation);
            for (const auto& site : index->sites(target.name)) {
                if (!admitted(site.document)) continue;
                const ByteRange bytes = site.link ? helpers::link_target::link_bytes(*site.passage, *site.link)
                                                  : nav::header_name_or_line_bytes(site.text, *site.passage);
                out.push_back({site.document, bytes, site.text});
            }
            for (const auto& site : nav::literal_index(state, generation)->sites(target.name)) {
                if (admitted(site.document)) out.push_back({site.document, site.bytes, site.text});
            }
            break;
        }
        case NavTarget::Kind::Macro: {
            // The strings an alias names it by.
            for (const auto& site : alias_sites(state, target)) {
                const Document* document = state.workspace.get_document(site.url.as_str());
                if (document && admitted(document)) out.push_back({document, site.bytes, site.text});
            }
            const auto index = nav::invocation_index(state, generation);
            for (const auto& site : index->sites(target.name)) {
                if (admitted(site.document)) {
                    out.push_back({site.document, nav::invocation_name_bytes(*site.passage, *site.invocation),
                                   site.text});
                }
            }
            break;
        }
        case NavTarget::Kind::Function:
            for (const auto& use : function_sites(state, target.name, only)) {
                out.push_back({use.document, use.bytes, use.text});
            }
            break;
        case NavTarget::Kind::Template:
            if (plugin && plugin->find_template(target.name)) {
                scan_texts([&](std::string_view text) { return template_name_offsets(text, target.name); });
            }
            break;
    }
    return out;
}

struct Placed {
    std::string_view uri;
    Range range;
    int kind = kHighlightText;
};

// Sorted stably by URI text, then start line and column; a place equal to
// the one before it (URI and range) is dropped, keeping the higher kind: a
// variable both read and written there (an input macro's autocheck, a
// compound assignment) shows as written.
std::vector<Placed> sorted_unique(std::vector<Placed> placed) {
    const auto key = [](const Placed& p) { return std::tie(p.uri, p.range.start.line, p.range.start.character); };
    std::stable_sort(placed.begin(), placed.end(), [&](const Placed& a, const Placed& b) { return key(a) < key(b); });
    std::vector<Placed> out;
    for (const Placed& p : placed) {
        if (!out.empty() && out.back().uri == p.uri && out.back().range == p.range) {
            out.back().kind = std::max(out.back().kind, p.kind);
        } else {
            out.push_back(p);
        }
    }
    return out;
}

}  // namespace

json references_inner(const state::ServerStateInner& state, std::uint64_t generation, std::string_view uri,
                      std::uint32_t line, std::uint32_t character, bool include_declaration) {
    auto target = resolve_target_at_cursor(state, uri, line, character);
    if (!target) return nullptr;
    nav::LineIndexes lines;
    std::vector<Placed> placed;
    for (const auto& o : occurrences(state, generation, *target, nullptr)) {
        placed.push_back({o.document->uri, lines.of(o.text).range(o.bytes.start, o.bytes.end)});
    }
    // The definition of a macro, function or template, where definition
    // leads: listed when the editor asks for the declaration, and left out
    // otherwise (a function's name is found there among the uses). A
    // passage's header always comes with its links. A macro the story
    // defines twice has each definition listed.
    // The sites outlive the loop: the places keep views of their URIs.
    const auto definitions = definition_sites(state, *target, SameFileRule::Lenient);
    for (const auto& definition : definitions) {
        const Placed site{definition.url.as_str(), definition.range};
        if (include_declaration) {
            placed.push_back(site);
        } else {
            std::erase_if(placed, [&](const Placed& p) { return p.uri == site.uri && p.range == site.range; });
        }
    }
    json::array_t out;
    for (const auto& p : sorted_unique(std::move(placed))) out.push_back(location_json(p.uri, p.range));
    return helpers::feature_frame::list_or_null(std::move(out));
}

json references(state::StateLock& inner, const json& params) {
    auto key = feature_params::text_document_key(params);
    auto at = feature_params::position(params);
    if (!key || !at) return nullptr;
    // The protocol's context.includeDeclaration; without it, as false.
    bool include_declaration = false;
    if (auto context = params.find("context"); context != params.end() && context->is_object()) {
        auto flag = context->find("includeDeclaration");
        include_declaration = flag != context->end() && flag->is_boolean() && flag->get<bool>();
    }
    auto guard = inner.read();
    return references_inner(*guard, guard.generation(), *key, at->line, at->character, include_declaration);
}

json document_highlight_inner(const state::ServerStateInner& state, std::uint64_t generation, std::string_view uri,
                              std::uint32_t line, std::uint32_t character) {
    auto cached = helpers::feature_frame::cached_document(state, std::string(uri));
    if (!cached || !cached->document) return nullptr;
    const std::string_view text = cached->text;
    const Document* document = cached->document;
    const std::size_t offset = position::position_to_byte_offset(text, line, character);
    const position::LineIndex lines(text);

    std::vector<Placed> placed;
    if (const auto found = document->var_op_at(offset)) {
        // Each operation at its span: the parts of a literal carry its
        // writes, not the path it is given to.
        const tolm_core::SmallString& variable = found->op->name;
        for (const auto& passage : document->passages) {
            for (const auto& op : passage.var_ops) {
                if (op.name != variable) continue;
                const Range range =
                    lines.range(passage.base_offset + op.span.start, passage.base_offset + op.span.end);
                placed.push_back({uri, range, op.is_write ? kHighlightWrite : kHighlightRead});
            }
        }
    } else {
        auto target = resolve_target_at_cursor(state, uri, line, character);
        if (!target) return nullptr;
        if (target->kind == NavTarget::Kind::Template &&
            !state.format_registry.get(state.workspace.resolve_format())) {
            return nullptr;
        }
        for (const auto& o : occurrences(state, generation, *target, document)) {
            placed.push_back({uri, lines.range(o.bytes.start, o.bytes.end), kHighlightText});
        }
        // The name in a definition this document holds is among them, as a
        // passage's header is.
        for (const auto& definition : definition_sites(state, *target, SameFileRule::Lenient)) {
            if (definition.url.as_str() == uri) placed.push_back({uri, definition.range, kHighlightText});
        }
    }
    json::array_t out;
    for (const auto& p : sorted_unique(std::move(placed))) {
        out.push_back(json{{"range", position::to_json(p.range)}, {"kind", p.kind}});
    }
    return helpers::feature_frame::list_or_null(std::move(out));
}

json document_highlight(state::StateLock& inner, const json& params) {
    auto key = feature_params::text_document_key(params);
    auto at = feature_params::position(params);
    if (!key || !at) return nullptr;
    auto guard = inner.read();
    return document_highlight_inner(*guard, guard.generation(), *key, at->line, at->character);
}

}  // namespace tolm_server::handlers::navigation

namespace tolm_server::state {

json ServerState::references(const json& params) { return handlers::navigation::references(*inner, params); }
json ServerState::document_highlight(const json& params) {
    return handlers::navigation::document_highlight(*inner, params);
}

}  // namespace tolm_server::state
