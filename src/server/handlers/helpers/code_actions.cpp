#include "server/handlers/helpers/code_actions.hpp"

#include <algorithm>
#include <utility>

#include "core/analysis/analysis_engine.hpp"
#include "core/text.hpp"
#include "formats/header.hpp"
#include "formats/plugin/link_readback.hpp"
#include "server/handlers/helpers/diagnostics.hpp"
#include "server/handlers/helpers/link_target.hpp"
#include "server/handlers/helpers/parsing.hpp"

namespace tolm_server::handlers::helpers::code_actions {

namespace text = tolm_core::text;
using state::ServerStateInner;
using text_edit::TextEdit;
using tolm_core::passage::Passage;
using tolm_core::passage::SpecialPassageBehaviorKind;
using tolm_formats::plugin::FormatPlugin;

namespace {

// The fixed texts around the passage name in the analysis's own messages.
constexpr std::string_view kPassagePrefix = "Passage '";
constexpr std::string_view kUnreachableMiddle = "' is unreachable from start passage '";
constexpr std::string_view kEmptySuffix = "' has no content";

std::optional<std::string> quoted_with(std::string_view message, char quote) {
    const std::size_t open = message.find(quote);
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = message.find(quote, open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(message.substr(open + 1, close - open - 1));
}

// Calls visit(index, line) for every line of the text (its break dropped,
// nothing after a final break; the first after a byte order mark) until it
// returns false.
template <typename Visit>
void for_each_line(std::string_view s, Visit&& visit) {
    position::LineBreaks breaks(s);
    std::size_t index = 0;
    for (std::size_t pos = text::byte_order_mark_length(s); pos < s.size(); ++index) {
        const auto brk = breaks.next(pos);
        const std::size_t end = brk ? brk->start : s.size();
        if (!visit(index, s.substr(pos, end - pos))) return;
        pos = brk ? brk->end : s.size();
    }
}

std::size_t line_count(std::string_view s) {
    std::size_t count = 0;
    for_each_line(s, [&count](std::size_t, std::string_view) {
        ++count;
        return true;
    });
    return count;
}

// The passage name of a header line ("::" and at least nothing more); none
// for other lines.
std::optional<std::string> header_name(std::string_view line) {
    if (line.size() < 2 || line[0] != ':' || line[1] != ':') return std::nullopt;
    return tolm_formats::header::extract_passage_name(line.substr(2));
}

// The index of the first header line named `name`.
std::optional<std::size_t> header_line(std::string_view s, std::string_view name) {
    std::optional<std::size_t> found;
    for_each_line(s, [&](std::size_t index, std::string_view line) {
        auto header = header_name(line);
        if (header && *header == name) found = index;
        return !found;
    });
    return found;
}

// The line just past passage `name`: the next header of another passage, or
// the line count when the text ends first. None without a header of that name.
std::optional<std::size_t> passage_end_line(std::string_view s, std::string_view name) {
    bool inside = false;
    std::optional<std::size_t> end;
    for_each_line(s, [&](std::size_t index, std::string_view line) {
        auto header = header_name(line);
        if (!header) return true;
        if (!inside) {
            inside = *header == name;
        } else if (*header != name) {
            end = index;
        }
        return !end;
    });
    if (!inside) return std::nullopt;
    return end ? *end : line_count(s);
}

// The body of the first passage named `name`: the index of its first line
// and its bytes, up to the next header line or the text's end.
struct BodyLines {
    std::size_t line = 0;
    std::size_t start = 0;
    std::size_t end = 0;
};

std::optional<BodyLines> passage_body(std::string_view s, std::string_view name) {
    std::optional<BodyLines> body;
    bool done = false;
    for_each_line(s, [&](std::size_t index, std::string_view line) {
        const std::size_t at = static_cast<std::size_t>(line.data() - s.data());
        auto header = header_name(line);
        if (body && header) {
            body->end = at;
            done = true;
        } else if (!body && header && *header == name) {
            body = BodyLines{index + 1, s.size(), s.size()};
            const auto brk = position::next_line_break(s, at);
            if (brk) body->start = brk->end;
        }
        return !done;
    });
    return body;
}

// `content` inserted at the start of line `line`. At or past the end of a
// text without a final line feed it goes after the last line, on a line of
// its own: the editor would otherwise glue it to that line, which may be a
// passage header.
TextEdit insert_at_line(std::string_view s, std::size_t line, std::string content) {
    // In the text's own line breaks (its first one), so that the file keeps its line ends.
    const auto first_break = position::next_line_break(s, 0);
    const std::string_view line_break =
        first_break ? s.substr(first_break->start, first_break->end - first_break->start) : std::string_view("\n");
    if (line_break != "\n") {
        std::string converted;
        for (char c : content) {
            if (c == '\n') {
                converted += line_break;
            } else {
                converted += c;
            }
        }
        content = std::move(converted);
    }
    const std::size_t lines = line_count(s);
    if (line < lines || s.empty() || position::ends_with_line_break(s)) {
        const auto at = position::Position{static_cast<std::uint32_t>(line), 0};
        return TextEdit{{at, at}, std::move(content)};
    }
    const auto at = position::byte_offset_to_position(s, s.size());
    return TextEdit{{at, at}, std::string(line_break) + content};
}

const std::string* text_of(const ServerStateInner& state, std::string_view key) {
    auto found = state.open_documents.find(std::string(key));
    return found == state.open_documents.end() ? nullptr : &found->second;
}

// Where a new passage goes: the StoryData passage's file, else the first
// story file (in URI order) whose text the server holds; never a script file.
std::optional<std::string> new_passage_document(const ServerStateInner& state) {
    if (auto key = state.workspace.find_passage_file_key("StoryData")) return std::string(*key);
    const std::string* best = nullptr;
    for (const auto& [key, text] : state.open_documents) {
        if (parsing::is_script_file(std::string_view(key))) continue;
        if (!best || key < *best) best = &key;
    }
    if (!best) return std::nullopt;
    return *best;
}

// `content` appended to the end of the file chosen for new passages.
WorkspaceEdit append_passage(const ServerStateInner& state, std::string content) {
    auto key = new_passage_document(state);
    if (!key) return {};
    const std::string* s = text_of(state, *key);
    if (!s) return {};
    return {std::make_pair(*key, insert_at_line(*s, line_count(*s), std::move(content)))};
}

const FormatPlugin* story_plugin(const ServerStateInner& state) {
    return state.format_registry.get(state.workspace.resolve_format());
}

std::optional<std::string> startup_definition(const FormatPlugin* plugin) {
    if (!plugin) return std::nullopt;
    for (const auto& def : plugin->all_special_passages()) {
        if (def.behavior.is(SpecialPassageBehaviorKind::Startup) && def.contributes_variables) return def.name;
    }
    return std::nullopt;
}

// Whether a link written into the passage belongs to the story's
// navigation: never in story metadata (StoryData must hold only its JSON), a
// script or a stylesheet, nor in a special passage that takes no part in the
// passage graph (StoryInit, widget passages), whose text is never shown.
bool can_hold_story_link(const Passage& p) {
    if (p.is_metadata_passage() || p.is_script_passage() || p.is_stylesheet_passage()) return false;
    return !p.special_def || p.special_def->participates_in_graph;
}

}  // namespace

std::optional<std::string> extract_variable_name(std::string_view message, const std::vector<char>& sigils) {
    if (sigils.empty()) return std::nullopt;
    for (std::string_view word : text::split_whitespace(message)) {
        if (std::find(sigils.begin(), sigils.end(), word.front()) == sigils.end()) continue;
        while (!word.empty() && word.back() == ':') word.remove_suffix(1);
        while (!word.empty() && word.back() == ',') word.remove_suffix(1);
        if (word.size() > 1) return std::string(word);
    }
    return std::nullopt;
}

std::optional<std::string> extract_quoted_name(std::string_view message) {
    if (auto name = quoted_with(message, '\'')) return name;
    return quoted_with(message, '"');
}

std::optional<std::string> extract_passage_from_diag(std::string_view message) {
    if (auto name = extract_quoted_name(message)) return name;
    const std::string lowered = text::ascii_lowercase(message);
    const std::size_t at = lowered.find("passage ");
    if (at == std::string::npos) return std::nullopt;
    const auto words = text::split_whitespace(message.substr(at + 8));
    if (words.empty()) return std::nullopt;
    std::string_view word = words.front();
    while (!word.empty() && word.back() == ':') word.remove_suffix(1);
    if (word.empty()) return std::nullopt;
    return std::string(word);
}

std::optional<std::string> passage_from_server_message(std::string_view message) {
    if (auto target = diagnostics::broken_link_target(message)) return target;
    if (!text::starts_with(message, kPassagePrefix)) return std::nullopt;
    const std::string_view rest = message.substr(kPassagePrefix.size());
    if (const std::size_t middle = rest.find(kUnreachableMiddle);
        middle != std::string_view::npos && rest.back() == '\'') {
        return std::string(rest.substr(0, middle));
    }
    if (text::ends_with(rest, kEmptySuffix)) return std::string(rest.substr(0, rest.size() - kEmptySuffix.size()));
    return std::nullopt;
}

std::unordered_set<std::string> unreachable_passages(const ServerStateInner& state) {
    std::unordered_set<std::string> out;
    for (auto& d : state.workspace.graph.detect_unreachable(state.workspace.start_passage_name())) {
        out.insert(std::move(d.passage));
    }
    return out;
}

std::optional<std::string> find_nearest_reachable_passage(const ServerStateInner& state, std::string_view target,
                                                           const std::unordered_set<std::string>& unreachable) {
    // Without its start passage nothing in the story is reached from it.
    if (!state.workspace.has_passage(state.workspace.start_passage_name())) return std::nullopt;
    if (auto found = state.workspace.find_passage(target)) {
        for (const Passage& p : found->first->passages) {
            if (p.name == target || unreachable.count(p.name) != 0) continue;
            if (can_hold_story_link(p)) return p.name;
        }
    }
    const std::string_view start = state.workspace.start_passage_name();
    if (state.workspace.has_passage(start)) return std::string(start);
    return std::nullopt;
}

std::vector<std::string> missing_link_targets_touching(const ServerStateInner& state, const std::string& key,
                                                       std::size_t from, std::size_t to) {
    std::vector<std::string> out;
    const auto* document = state.workspace.get_document(key);
    if (!document) return out;
    for (const Passage& passage : document->passages) {
        for (const auto& link : passage.links) {
            const auto bytes = link_target::link_bytes(passage, link);
            if (bytes.end < from || bytes.start > to) continue;
            if (!link_target::is_passage_link(state.workspace, link)) continue;
            const std::string_view target = state.workspace.link_target_name(link.target);
            if (state.workspace.has_passage(target)) continue;
            if (std::find(out.begin(), out.end(), target) == out.end()) out.emplace_back(target);
        }
    }
    return out;
}

bool can_create_passage(const ServerStateInner& state, const std::string& name) {
    if (!tolm_formats::header::header_can_hold(name)) return false;
    const auto severity =
        diagnostics::severity_for(tolm_core::graph::DiagnosticKind::InvalidPassageName, state.workspace.config);
    return !severity || *severity > 2 || tolm_core::analysis::invalid_name_messages(state.workspace, name).empty();
}

WorkspaceEdit create_passage_edit(const ServerStateInner& state, std::string_view name) {
    return append_passage(state, "\n:: " + tolm_formats::header::escape_name(name) + "\n");
}

// The header line named `name` that is the last header at or before `line`.
std::optional<std::size_t> header_line_holding(std::string_view s, std::string_view name, std::size_t line) {
    std::optional<std::size_t> found;
    for_each_line(s, [&](std::size_t index, std::string_view text) {
        if (index > line) return false;
        if (auto header = header_name(text)) found = *header == name ? std::optional(index) : std::nullopt;
        return true;
    });
    return found;
}

WorkspaceEdit add_content_template_edit(const ServerStateInner& state, std::string_view name,
                                        const std::optional<FindingPlace>& at) {
    if (at) {
        if (const std::string* s = text_of(state, at->key)) {
            if (auto line = header_line_holding(*s, name, at->line)) {
                return {std::make_pair(at->key, insert_at_line(*s, *line + 1, std::string(name) + "\n"))};
            }
        }
    }
    auto key = state.workspace.find_passage_file_key(name);
    if (!key) return {};
    const std::string* s = text_of(state, *key);
    if (!s) return {};
    auto line = header_line(*s, name);
    if (!line) return {};
    return {std::make_pair(std::string(*key), insert_at_line(*s, *line + 1, std::string(name) + "\n"))};
}

WorkspaceEdit add_link_edit(const ServerStateInner& state, std::string_view from, std::string_view to) {
    auto key = state.workspace.find_passage_file_key(from);
    if (!key) return {};
    const std::string* s = text_of(state, *key);
    if (!s) return {};
    auto line = passage_end_line(*s, from);
    if (!line) return {};
    std::string content = tolm_formats::plugin::written_link(to, tolm_formats::plugin::WrittenLink::Simple) + "\n";
    // Where the story's format shows the link whatever the story's state;
    // the passage's end unless it says otherwise.
    const auto body = passage_body(*s, from);
    if (const FormatPlugin* plugin = story_plugin(state); plugin && body) {
        const std::string_view text = std::string_view(*s).substr(body->start, body->end - body->start);
        const auto place = plugin->shown_text_place(text);
        if (place.offset < text.size()) line = body->line + line_count(text.substr(0, place.offset));
        content = place.lead + content;
    }
    return {std::make_pair(std::string(*key), insert_at_line(*s, *line, std::move(content)))};
}

WorkspaceEdit initialize_var_in_story_init_edit(const ServerStateInner& state, std::string_view variable) {
    const FormatPlugin* plugin = story_plugin(state);
    if (!plugin) return {};
    auto snippet = plugin->variable_assignment_snippet(variable, "0");
    if (!snippet) return {};
    const auto startup = startup_definition(plugin);
    const std::string name = startup ? *startup : std::string("Startup");
    auto key = state.workspace.find_passage_file_key(name);
    if (!startup || !key) {
        // No start-up passage yet: the fix creates it.
        return append_passage(state, "\n:: " + tolm_formats::header::escape_name(name) + "\n" + *snippet + "\n");
    }
    const std::string* s = text_of(state, *key);
    if (!s) return {};
    const std::size_t line = passage_end_line(*s, name).value_or(1);
    return {std::make_pair(std::string(*key), insert_at_line(*s, line, *snippet + "\n"))};
}

std::string startup_passage_name(const FormatPlugin* plugin) {
    return startup_definition(plugin).value_or("Startup");
}

std::vector<char> variable_sigil_chars(const FormatPlugin* plugin) {
    std::vector<char> out;
    if (!plugin) return out;
    for (const auto& sigil : plugin->variable_sigils()) out.push_back(sigil.sigil);
    return out;
}

}  // namespace tolm_server::handlers::helpers::code_actions
