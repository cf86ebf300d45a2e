// Renaming a passage, a user macro, a function or a template: whether the
// symbol can take a new name, the range offered for it, and the edits over
// every document whose text the server holds.
#include <algorithm>
#include <iterator>
#include <map>
#include <optional>

#include "core/html_text.hpp"
#include "core/js/node.hpp"
#include "core/text.hpp"
#include "formats/header.hpp"
#include "formats/plugin/code_strings.hpp"
#include "server/handlers/helpers/link_target.hpp"
#include "server/handlers/helpers/navigation.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "server/handlers/helpers/passage_extent.hpp"
#include "server/handlers/helpers/story_data_start.hpp"
#include "server/handlers/navigation.hpp"

namespace tolm_server::handlers::navigation {

namespace position = helpers::position;
namespace nav = helpers::navigation;
using tolm_core::ByteRange;
using tolm_core::document::Document;
using tolm_core::passage::Passage;

namespace {

// A name that a bare macro argument reads back as itself: ASCII letters,
// digits and '_', beginning with no '_' (which would make it a temporary
// variable), and none of the words that stand for a value.
bool is_bare_word(std::string_view name) {
    static constexpr std::string_view kValues[] = {"true", "false", "null", "undefined", "NaN"};
    return !name.empty() && name.front() != '_' &&
           std::find(std::begin(kValues), std::end(kValues), name) == std::end(kValues) &&
           std::all_of(name.begin(), name.end(),
                       [](char c) { return tolm_core::text::is_ascii_alphanumeric(c) || c == '_'; });
}

// Whether the string literal whose content is `content` is alone inside a
// backquoted expression, white space around it.
bool in_backquotes(std::string_view text, ByteRange content) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    if (content.start < 2 || content.end + 1 >= text.size()) return false;
    std::size_t before = content.start - 2;
    while (before > 0 && blank(text[before])) --before;
    std::size_t after = content.end + 1;
    while (after < text.size() && blank(text[after])) ++after;
    return text[before] == '`' && after < text.size() && text[after] == '`';
}

// A string literal's content with every backquote escaped, as JavaScript
// reads it all the same.
std::string with_backquotes_escaped(std::string_view content) {
    std::string out;
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '\\' && i + 1 < content.size()) {
            out += content.substr(i, 2);
            ++i;
            continue;
        }
        if (content[i] == '`') out.push_back('\\');
        out.push_back(content[i]);
    }
    return out;
}

bool overlaps(ByteRange a, ByteRange b) { return a.start == b.start || (a.start < b.end && b.start < a.end); }

// The names inside the closing tags "<</name>>" of a passage's text.
std::vector<ByteRange> closing_tag_names(std::string_view text, ByteRange extent, std::string_view name) {
    std::vector<ByteRange> out;
    const std::string_view part = text.substr(extent.start, extent.length());
    for (std::size_t at = part.find("<</"); at != std::string_view::npos; at = part.find("<</", at + 3)) {
        std::size_t i = at + 3;
        while (i < part.size() && part[i] == ' ') ++i;
        if (part.substr(i, name.size()) != name) continue;
        const std::size_t end = i + name.size();
        if (end < part.size() && is_definition_site_char(part[end])) continue;
        out.push_back({extent.start + i, extent.start + end});
    }
    return out;
}

class EditCollector {
public:
    explicit EditCollector(std::string_view new_name) : new_name_(new_name) {}

    // Appends an edit unless it overlaps (or repeats) one already kept for
    // the document: the editor refuses a rename whose edits overlap. The
    // edit writes `replacement`, by default the new name.
    void add(const std::string& uri, std::string_view text, ByteRange bytes,
             std::optional<std::string_view> replacement = std::nullopt) {
        auto& kept = kept_[uri];
        auto next = kept.lower_bound(bytes.start);
        if (next != kept.end() && overlaps(bytes, {next->first, next->second})) return;
        if (next != kept.begin() && overlaps(bytes, {std::prev(next)->first, std::prev(next)->second})) return;
        kept.emplace(bytes.start, bytes.end);
        edits_[uri].push_back(
            {lines_.of(text).range(bytes.start, bytes.end), bytes, std::string(replacement.value_or(new_name_))});
    }
    // The edit of the definition site, first in its document's list.
    void add_definition(const std::optional<DefinitionSite>& site) {
        if (site) add(site->url.as_str(), site->text, site->bytes);
    }
    RenameEdits take() { return std::move(edits_); }

private:
    std::string_view new_name_;
    RenameEdits edits_;
    std::map<std::string, std::map<std::size_t, std::size_t>> kept_;
    nav::LineIndexes lines_;
};

std::optional<DefinitionSite> strict_site(const state::ServerStateInner& state, const NavTarget& target) {
    auto record = definition_record(state, target);
    if (!record) return std::nullopt;
    return locate_definition_site(state, *record, SameFileRule::Strict);
}

}  // namespace

bool definition_confirmed(const NavTarget& target, const state::ServerStateInner& state) {
    if (!state.format_registry.get(state.workspace.resolve_format())) return false;
    if (target.kind == NavTarget::Kind::Passage) return state.workspace.has_passage(target.name);
    const auto reads = [&](const std::optional<DefinitionSite>& site) {
        return site && site->bytes.end <= site->text.size() &&
               site->text.substr(site->bytes.start, site->bytes.length()) == target.name;
    };
    // Every definition, the one the story runs first: a rename that left one
    // definition of a macro the story defines twice would leave its calls
    // running another body.
    const auto records = definition_records(state, target);
    return !records.empty() && std::all_of(records.begin(), records.end(), [&](const DefinitionRecord& record) {
        return reads(locate_definition_site(state, record, SameFileRule::Strict));
    });
}

json rename_range_at_cursor(const state::ServerStateInner& state, std::string_view uri, std::uint32_t line,
                            std::uint32_t character) {
    auto target = resolve_target_at_cursor(state, uri, line, character);
    if (!target || !definition_confirmed(*target, state)) return nullptr;
    auto cached = state.open_documents.find(std::string(uri));
    if (cached == state.open_documents.end()) return nullptr;
    const std::string_view text = cached->second;
    const std::size_t offset = position::position_to_byte_offset(text, line, character);
    const auto answer = [&](ByteRange bytes) {
        const position::LineIndex lines(text);
        return json{{"range", position::to_json(lines.range(bytes.start, bytes.end))}, {"placeholder", target->name}};
    };

    const Document* document = state.workspace.get_document(uri);
    switch (target->kind) {
        case NavTarget::Kind::Passage:
            if (!document) return nullptr;
            for (const Passage& passage : document->passages) {
                if (passage.name == target->name) {
                    if (passage.name_span) return answer(position::passage_name_bytes(text, passage));
                    // Without a recorded name, the header line under the cursor offers the name found in it.
                    const ByteRange header = position::passage_header_bytes(text, passage);
                    if (header.start <= offset && offset <= header.end) {
                        return answer(position::passage_name_bytes(text, passage));
                    }
                }
                for (const auto& link : passage.links) {
                    const ByteRange bytes = helpers::link_target::link_bytes(passage, link);
                    if (state.workspace.link_target_name(link.target) == target->name && bytes.contains(offset) &&
                        helpers::link_target::is_passage_link(state.workspace, link)) {
                        return answer(bytes);
                    }
                }
            }
            return nullptr;
        case NavTarget::Kind::Macro:
        case NavTarget::Kind::Template:
            // The name in one of its definitions offers itself, as a call does.
            for (const auto& site : definition_sites(state, *target, SameFileRule::Strict)) {
                if (site.url.as_str() == uri && site.bytes.start <= offset && offset < site.bytes.end) {
                    return answer(site.bytes);
                }
            }
            if (target->kind == NavTarget::Kind::Template) return answer(template_call_bytes_at(text, offset));
            if (!document) return nullptr;
            for (const Passage& passage : document->passages) {
                for (const auto& invocation : passage.macro_invocations) {
                    const ByteRange bytes = nav::invocation_name_bytes(passage, invocation);
                    if (invocation.name == target->name && bytes.contains(offset)) return answer(bytes);
                }
            }
            return nullptr;
        case NavTarget::Kind::Function:
            return answer(word_bytes_at(text, offset));
    }
    return nullptr;
}

RenameEdits collect_rename_edits(const NavTarget& target, std::string_view new_name,
                                 const state::ServerStateInner& state, std::uint64_t generation) {
    const auto* plugin = state.format_registry.get(state.workspace.resolve_format());
    const std::string& old_name = target.name;
    EditCollector edits(new_name);

    switch (target.kind) {
        case NavTarget::Kind::Passage: {
            const auto index = nav::passage_index(state, generation);
            for (const auto& site : index->sites(old_name)) {
                const std::string& uri = site.document->uri;
                if (!site.link) {
                    // A header writes the name in its escaped form.
                    edits.add(uri, site.text, position::passage_name_bytes(site.text, *site.passage),
                              tolm_formats::header::escape_name(new_name));
                } else if (auto bytes = helpers::link_target::target_name_bytes(state.workspace, site.text,
                                                                                   *site.passage, *site.link)) {
                    // A string argument holds the name escaped for its quote, an HTML
                    // attribute value escaped for HTML.
                    const auto quote =
                        helpers::link_target::string_argument_quote(site.text, *site.passage, *site.link, *bytes);
                    const auto attribute =
                        quote ? std::nullopt
                              : helpers::link_target::attribute_value_quote(site.text, *site.passage, *site.link, *bytes);
                    if (quote) {
                        // The whole of a string whose value is the name,
                        // however it was escaped ("'\\'Tis'").
                        ByteRange at = *bytes;
                        const ByteRange whole = helpers::link_target::link_bytes(*site.passage, *site.link);
                        if (auto literal = tolm_formats::plugin::literal_string(site.text, whole);
                            literal && tolm_core::text::trim(literal->value) == old_name) {
                            at = literal->content;
                        }
                        std::string content = tolm_core::js::escape_string_content(new_name, *quote);
                        // A string that is a backquoted expression of its own
                        // (<<goto `"Hall"`>>) ends at a bare backquote.
                        if (in_backquotes(site.text, at)) content = with_backquotes_escaped(content);
                        edits.add(uri, site.text, at, content);
                    } else if (!is_bare_word(new_name) &&
                               helpers::link_target::is_bare_argument(*site.passage, *site.link, *bytes)) {
                        // A bare argument reads a single word: any other name
                        // goes into a string.
                        edits.add(uri, site.text, *bytes,
                                  '"' + tolm_core::js::escape_string_content(new_name, '"') + '"');
                    } else if (attribute) {
                        // A bare value is quoted: the new name may hold white space.
                        const char q = *attribute != '\0' ? *attribute : '"';
                        std::string value = tolm_core::html_text::escape_attribute_value(new_name, q);
                        edits.add(uri, site.text, *bytes, *attribute != '\0' ? value : q + value + q);
                    } else {
                        edits.add(uri, site.text, *bytes);
                    }
                }
            }
            // A string a link through a variable leads by holds the name
            // escaped for its quote.
            for (const auto& site : nav::literal_index(state, generation)->sites(old_name)) {
                edits.add(site.document->uri, site.text, site.content(),
                          tolm_core::js::escape_string_content(new_name, site.quote()));
            }
            // The story data names the start passage; where it names none,
            // the story starts at the passage the default names, and a
            // rename of that passage names it in the story data.
            bool start_named = false;
            std::optional<std::pair<const Document*, std::size_t>> first_story_data;
            for (const Document& document : state.workspace.documents()) {
                auto cached = state.open_documents.find(document.uri);
                if (cached == state.open_documents.end()) continue;
                const std::string_view text = cached->second;
                const auto extents = helpers::passage_extent::passage_extents(text, document);
                for (std::size_t i = 0; i < document.passages.size() && i < extents.size(); ++i) {
                    if (document.passages[i].name != "StoryData") continue;
                    const std::size_t body = helpers::passage_extent::header_line(text, extents[i].start).end;
                    if (body >= extents[i].end) continue;
                    const std::string_view json = text.substr(body, extents[i].end - body);
                    // The story data is the first that reads.
                    if (!first_story_data && helpers::parsing::parse_story_data_json(json)) {
                        first_story_data.emplace(&document, i);
                    }
                    for (const auto& start : helpers::story_data_start::start_values(json)) {
                        start_named = true;
                        if (start.value != old_name) continue;
                        edits.add(document.uri, text, {body + start.content.start, body + start.content.end},
                                  helpers::story_data_start::json_string_content(new_name));
                    }
                }
            }
            if (!start_named && first_story_data && state.workspace.start_passage_name() == old_name) {
                const auto& [document, i] = *first_story_data;
                const std::string_view text = state.open_documents.at(document->uri);
                const auto extents = helpers::passage_extent::passage_extents(text, *document);
                const std::size_t body = helpers::passage_extent::header_line(text, extents[i].start).end;
                const std::string_view json = text.substr(body, extents[i].end - body);
                if (auto insertion = helpers::story_data_start::start_insertion(json, new_name)) {
                    edits.add(document->uri, text, {body + insertion->at, body + insertion->at},
                              std::move(insertion->text));
                }
            }
            break;
        }

        case NavTarget::Kind::Macro: {
            // Every definition, where the story defines the macro twice.
            for (const auto& site : definition_sites(state, target, SameFileRule::Strict)) edits.add_definition(site);
            // The strings that make other macros aliases of it: the alias
            // goes on calling the macro under its new name.
            for (const auto& site : alias_sites(state, target)) edits.add_definition(site);
            const Passage* previous = nullptr;
            const Document* extents_of = nullptr;
            std::vector<ByteRange> extents;
            const auto index = nav::invocation_index(state, generation);
            for (const auto& site : index->sites(old_name)) {
                edits.add(site.document->uri, site.text, nav::invocation_name_bytes(*site.passage, *site.invocation));
                if (site.passage == previous) continue;
                previous = site.passage;
                // The closing tags of a container macro are renamed with it.
                if (site.document != extents_of) {
                    extents = helpers::passage_extent::passage_extents(site.text, *site.document);
                    extents_of = site.document;
                }
                const auto at = static_cast<std::size_t>(site.passage - site.document->passages.data());
                for (const auto& bytes : closing_tag_names(site.text, extents[at], old_name)) {
                    edits.add(site.document->uri, site.text, bytes);
                }
            }
            break;
        }

        case NavTarget::Kind::Function:
            // A shorthand property keeps its key: `{roll}` becomes `{roll: toss}`.
            for (const auto& use : function_sites(state, old_name)) {
                const std::string shorthand = use.shorthand ? old_name + ": " + std::string(new_name) : "";
                edits.add(use.document->uri, use.text, use.bytes,
                          use.shorthand ? std::optional<std::string_view>(shorthand) : std::nullopt);
            }
            break;

        case NavTarget::Kind::Template:
            edits.add_definition(strict_site(state, target));
            if (!plugin || !plugin->find_template(old_name)) break;
            for (const Document& document : state.workspace.documents()) {
                auto cached = state.open_documents.find(document.uri);
                if (cached == state.open_documents.end()) continue;
                for (std::size_t at : template_name_offsets(cached->second, old_name)) {
                    edits.add(document.uri, cached->second, {at, at + old_name.size()});
                }
            }
            break;
    }
    return edits.take();
}

}  // namespace tolm_server::handlers::navigation
