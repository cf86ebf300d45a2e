#include "server/handlers/formatting.hpp"

#include <optional>
#include <string>
#include <vector>

#include "core/html_text.hpp"
#include "core/text.hpp"
#include "formats/chapbook/modifier_lines.hpp"
#include "server/handlers/helpers/feature_frame.hpp"
#include "server/handlers/helpers/feature_params.hpp"
#include "server/handlers/helpers/formatting.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "server/handlers/helpers/passage_extent.hpp"

namespace tolm_server::handlers::editing {

namespace {

namespace feature_params = helpers::feature_params;
using helpers::position::Position;
using helpers::text_edit::TextEdit;

json edits_json(const std::vector<TextEdit>& edits) {
    if (edits.empty()) return nullptr;
    json out = json::array();
    for (const auto& edit : edits) out.push_back(helpers::text_edit::to_json(edit));
    return out;
}

// The formatting edits of the document's text; none without one.
std::optional<std::vector<TextEdit>> document_edits(state::StateLock& inner, const json& params) {
    auto key = feature_params::text_document_key(params);
    // A script file is JavaScript as a whole: it has no Twee layout, and a
    // line starting "::" there may sit inside a string.
    if (!key || helpers::parsing::is_script_file(std::string_view(*key))) return std::nullopt;
    auto guard = inner.read();
    auto text = guard->open_documents.find(*key);
    if (text == guard->open_documents.end()) return std::nullopt;
    // Trailing white space the story's format reads stays.
    const auto format = guard->workspace.resolve_format();
    return helpers::formatting::format_twee_text(
        text->second, helpers::significant_space::story_reading(format, guard->format_registry.get(format)));
}

std::optional<Position> position_in(const json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    auto read = feature_params::position(json{{"position", *found}});
    if (!read) return std::nullopt;
    return Position{read->line, read->character};
}

// Whether the "[[" or "<<" at `at` of the document's text stands in code,
// where it opens an array (`<<set $grid to [[], []]>>`) or a shift rather
// than a link or a macro tag: in a script file, a script or stylesheet
// passage, a macro call's arguments, the body of a <<script>> or of an HTML
// script element, or a Chapbook JavaScript section. The text before it is
// read as it stands while the user types: a call or element not closed
// there holds it, whatever follows. A call's end is found in the passage's
// whole text, as the format finds it there: a string among the arguments
// may run on past the brackets (a template literal over lines). A
// <<script>> is one the passage's parse holds, so one shown in verbatim
// markup opens nothing.
bool typed_in_code(const state::ServerStateInner& inner, const std::string& key, std::string_view text,
                   std::size_t at, tolm_core::passage::StoryFormat format,
                   const tolm_formats::plugin::FormatPlugin* plugin) {
    using tolm_core::passage::StoryFormat;
    if (helpers::parsing::is_script_file(std::string_view(key))) return true;
    std::size_t body_start = 0;
    std::size_t body_end = text.size();
    const tolm_core::passage::Passage* passage = nullptr;
    const auto cached = helpers::feature_frame::cached_document(inner, key);
    if (cached && cached->document) {
        const auto extents = helpers::passage_extent::passage_extents(text, *cached->document);
        for (std::size_t i = 0; i < extents.size(); ++i) {
            if (at < extents[i].start || at >= extents[i].end) continue;
            passage = &cached->document->passages[i];
            if (passage->is_script_passage() || passage->is_stylesheet_passage()) return true;
            body_start = std::min(at, helpers::passage_extent::header_line(text, extents[i].start).end);
            body_end = std::max(at, std::min<std::size_t>(extents[i].end, text.size()));
            break;
        }
    }
    const std::string_view before = text.substr(body_start, at - body_start);
    if (plugin) {
        const auto call =
            plugin->find_macro_at_position(text.substr(body_start, body_end - body_start), before.size());
        if (call && call->start < before.size() && (call->unclosed || call->end > before.size())) return true;
    }
    // In SugarCube "<<script>>" is a macro, not an HTML script element.
    std::string html(before);
    if (format == StoryFormat::SugarCube) {
        for (std::size_t i = html.find("<<"); i != std::string::npos; i = html.find("<<", i + 2)) {
            html.replace(i, 2, "  ");
        }
    }
    const auto scripts = tolm_core::html_text::element_contents(html, "script");
    if (!scripts.empty() && scripts.back().end == html.size()) return true;
    if (format == StoryFormat::SugarCube && passage) {
        // A <<script>> the passage's reading holds (not one shown in a
        // verbatim or code run), its body not closed before the brackets.
        std::size_t body = 0;
        for (const auto& m : passage->macro_invocations) {
            const std::size_t end = passage->base_offset + m.span.end;
            if (m.name == "script" && end <= at && end > body) body = end;
        }
        if (body > 0 && body >= body_start &&
            text.substr(body, at - body).find("<</script>>") == std::string_view::npos) {
            return true;
        }
    }
    if (format == StoryFormat::Chapbook) {
        const auto sections = tolm_formats::chapbook::javascript_sections(before);
        if (!sections.empty() && sections.back().end == before.size()) return true;
    }
    return false;
}

}  // namespace

json formatting(state::StateLock& inner, const json& params) {
    auto edits = document_edits(inner, params);
    return edits ? edits_json(*edits) : json(nullptr);
}

json range_formatting(state::StateLock& inner, const json& params) {
    if (!params.is_object() || !params.contains("range")) return nullptr;
    const json& range = params["range"];
    auto start = position_in(range, "start");
    auto end = position_in(range, "end");
    if (!start || !end) return nullptr;
    auto edits = document_edits(inner, params);
    if (!edits) return nullptr;
    std::vector<TextEdit> kept;
    for (auto& edit : *edits) {
        if (edit.range.start.line >= start->line && edit.range.end.line <= end->line) kept.push_back(std::move(edit));
    }
    return edits_json(kept);
}

json on_type_formatting(state::StateLock& inner, const json& params) {
    auto key = feature_params::text_document_key(params);
    auto at = feature_params::position(params);
    if (!key || !at || !params.contains("ch") || !params["ch"].is_string()) return nullptr;
    const std::string& typed = params["ch"].get_ref<const std::string&>();
    if (typed.size() != 1) return nullptr;

    auto guard = inner.read();
    auto text = guard->open_documents.find(*key);
    if (text == guard->open_documents.end()) return nullptr;
    // The editor asks once the typed character is in the text, for the
    // position after it: the pair it may complete stands just before it.
    // A column past the line's end is read as the end, where the edit goes.
    const Position position = helpers::position::clamp_to_line_end(text->second, {at->line, at->character});
    const std::string_view line = helpers::position::line_text(text->second, at->line).value_or(std::string_view());
    const std::size_t offset = helpers::position::position_to_byte_offset(line, 0, position.character);
    if (offset < 3 || line[offset - 1] != typed[0]) return nullptr;
    const std::string_view opener = line.substr(offset - 3, 2);

    const auto format = guard->workspace.resolve_format();
    const auto* plugin = guard->format_registry.get(format);
    bool closes = false;
    if (typed == "]") {
        closes = opener == "[[";
    } else if (typed == ">" && opener == "<<") {
        // Only a format whose macros are written "<<name>>" closes the tag.
        closes = plugin && tolm_core::text::starts_with(plugin->format_macro_label("if"), "<<");
    }
    if (!closes) return nullptr;
    // Already closed: the character after the position is the second one.
    if (offset < line.size() && line[offset] == typed[0]) return nullptr;
    const std::size_t opener_at = static_cast<std::size_t>(line.data() - text->second.data()) + offset - 3;
    if (typed_in_code(*guard, *key, text->second, opener_at, format, plugin)) return nullptr;
    return edits_json({TextEdit{{position, position}, typed}});
}

}  // namespace tolm_server::handlers::editing

namespace tolm_server::state {

json ServerState::formatting(const json& params) { return handlers::editing::formatting(*inner, params); }
json ServerState::range_formatting(const json& params) { return handlers::editing::range_formatting(*inner, params); }
json ServerState::on_type_formatting(const json& params) {
    return handlers::editing::on_type_formatting(*inner, params);
}

}  // namespace tolm_server::state
