// Which symbol the cursor is on, the scanners that find further occurrences
// of a name in a text, and the place where a plugin's definition record
// points.
#include "server/handlers/navigation.hpp"

#include <algorithm>

#include "core/script_file.hpp"
#include "core/text.hpp"
#include "server/handlers/helpers/navigation.hpp"

namespace tolm_server::handlers::navigation {

namespace position = helpers::position;
using tolm_core::ByteRange;

namespace {

// How far past the record's offset a defined name is looked for.
constexpr std::size_t kDefinitionLookahead = 256;

// Stricter than is_template_name_char on purpose: the character right after a '?' has to be a
// letter for a template call, so "?1st" or a "?" that ends a sentence starts no name, while
// digits, '_' and '-' may follow later in it.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// '$' belongs to the word, so "$roll" is one word and a search for "roll" does not stop inside it.
// The occurrence search and the cursor lookup share this test and have to agree on where a word
// ends.
bool is_word_char(char c) { return tolm_core::text::is_ascii_alphanumeric(c) || c == '_' || c == '$'; }

// Admits '-' as well, so that a macro name such as "hp-bar" is one run and not two words. A
// closing tag's name is bounded by the same test when a macro is renamed.
bool is_definition_site_char(char c) { return is_word_char(c) || c == '-'; }

// Takes '-' but not '$', unlike the two tests above: in "?hero$x" the template name ends after
// "hero".
bool is_template_name_char(char c) { return tolm_core::text::is_ascii_alphanumeric(c) || c == '_' || c == '-'; }

// Advances at once, so a new iterator already stands on the first name, or is done if the text
// holds none.
NameScan::iterator::iterator(std::string_view text, Mode mode) : text_(text), mode_(mode), done_(false) {
    advance();
}

NameScan::iterator& NameScan::iterator::operator++() {
    advance();
    return *this;
}

// Moves to the next name at or after pos_, leaving current_ on it and pos_ just behind it. When no
// name is left, done_ is set and pos_ rests at the end of the text.
void NameScan::iterator::advance() {
    const std::size_t n = text_.size();
    std::size_t start = n;
    if (mode_ == Mode::Identifiers) {
        while (pos_ < n && !is_word_char(text_[pos_])) ++pos_;
        start = pos_;
    } else {
        while (pos_ + 1 < n && !(text_[pos_] == '?' && is_ascii_letter(text_[pos_ + 1]))) ++pos_;
        // The name starts behind the '?', which is not part of it. The loop stops one byte short
        // of the end, as a '?' there has no letter after it; that case becomes n and ends the
        // scan.
        start = pos_ + 1 < n ? pos_ + 1 : n;
    }
    if (start >= n) {
        done_ = true;
        pos_ = n;
        return;
    }
    // The character at start passes this test in both modes, so the name is at least one byte long
    // and each call moves pos_ forward.
    const auto in_name = mode_ == Mode::Identifiers ? is_word_char : is_template_name_char;
    std::size_t end = start;
    while (end < n && in_name(text_[end])) ++end;
    current_ = {start, text_.substr(start, end - start)};
    pos_ = end;
}

NameScan identifiers_in_text(std::string_view text) { return NameScan(text, NameScan::Mode::Identifiers); }

NameScan template_invocations_in_text(std::string_view text) { return NameScan(text, NameScan::Mode::Templates); }

namespace {

// The empty name is refused here because all_of is true for an empty range, and an empty needle
// would be found at every offset.
bool all_word_chars(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), is_word_char);
}

// Offsets of `needle` in `text` that no character `in_name` takes
// follows; with `word_start`, also none precedes. The name's offset is
// `skip` bytes in.
template <typename InName>
std::vector<std::size_t> bounded_occurrences(std::string_view text, std::string_view needle, bool word_start,
                                             std::size_t skip, InName in_name) {
    std::vector<std::size_t> out;
    // The search resumes one byte on rather than behind the match, so a candidate that fails its
    // boundary test cannot hide one that overlaps it.
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
        const std::size_t end = at + needle.size();
        // Looking for "roll", this drops the match in "$roll" and the next test drops the one in
        // "rolls".
        if (word_start && at > 0 && in_name(text[at - 1])) continue;
        if (end < text.size() && in_name(text[end])) continue;
        out.push_back(at + skip);
    }
    return out;
}

}  // namespace

std::vector<std::size_t> identifier_offsets(std::string_view text, std::string_view name) {
    // A name with any other character, such as a hyphen, yields no offsets: the boundary test
    // knows only word characters and could not tell where such a name ends.
    if (!all_word_chars(name)) return {};
    return bounded_occurrences(text, name, true, 0, is_word_char);
}

std::vector<std::size_t> template_name_offsets(std::string_view text, std::string_view name) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_template_name_char)) return {};
    std::string needle(1, '?');
    needle.append(name);
    // The needle carries the '?', and the skip of 1 takes it off again: in "a ?hero" the needle is
    // found at 2 and the offset returned is 3, where a rename writes. What stands before the '?'
    // does not matter, so "x?hero" counts too.
    return bounded_occurrences(text, needle, false, 1, is_template_name_char);
}

// Finds the name a definition record's offset points at or shortly before. An offset inside a name
// starts the range right there, with no step back to the name's beginning; otherwise the first
// name character within the lookahead starts it. In ("hp-bar") with offset 0, the bracket and the
// quote are passed over and the range is 2 to 8.
ByteRange identifier_bytes_at_offset(std::string_view text, std::size_t offset) {
    const std::size_t n = text.size();
    const std::size_t s = std::min(offset, n);
    std::optional<std::size_t> start;
    if (offset < n && is_definition_site_char(text[s])) {
        start = s;
    } else {
        const std::size_t limit = std::min(n, s + kDefinitionLookahead);
        for (std::size_t i = s; i < limit; ++i) {
            if (is_definition_site_char(text[i])) {
                start = i;
                break;
            }
        }
    }
    // Nothing found gives an empty range at the offset as it came, which may lie past the end of
    // the text, so a caller has to check the bounds before it cuts the text with it.
    if (!start) return {offset, offset};
    std::size_t end = *start;
    while (end < n && is_definition_site_char(text[end])) ++end;
    // A run such as "-roll" gives "roll". One hyphen is dropped, no more, and a lone "-" stays as
    // it is so that the range does not become empty.
    if (end - *start > 1 && text[*start] == '-') ++*start;
    return {*start, end};
}

Range identifier_range_at_offset(std::string_view text, std::size_t offset) {
    const ByteRange r = identifier_bytes_at_offset(text, offset);
    return {position::byte_offset_to_position(text, r.start), position::byte_offset_to_position(text, r.end)};
}

namespace {

// The run of characters `in_run` takes that holds `offset` or ends there.
template <typename InRun>
ByteRange run_at(std::string_view text, std::size_t offset, InRun in_run) {
    // Walks back from the offset first, so a cursor just behind a word still finds it: offset 4 in
    // "roll(" gives 0 to 4. With no fitting character on the left or at the offset, start and end
    // stay equal and the range is empty.
    std::size_t start = std::min(offset, text.size());
    while (start > 0 && in_run(text[start - 1])) --start;
    std::size_t end = start;
    while (end < text.size() && in_run(text[end])) ++end;
    return {start, end};
}

}  // namespace

ByteRange word_bytes_at(std::string_view text, std::size_t offset) { return run_at(text, offset, is_word_char); }

// Gives the name without its '?', or an empty range at the offset when the run there is no
// template call. A cursor before the '?' is not on the name, since '?' is no name character and
// the walk back cannot cross it.
ByteRange template_call_bytes_at(std::string_view text, std::size_t offset) {
    const ByteRange name = run_at(text, offset, is_template_name_char);
    if (name.length() == 0 || name.start == 0 || text[name.start - 1] != '?' || !is_ascii_letter(text[name.start])) {
        return {offset, offset};
    }
    return name;
}

// Tries the kinds in a fixed order and returns the first that fits: passage, macro call, the name
// inside a macro's or template's definition, function, template call. The order decides where one
// spelling could be several things. The text comes from the open documents, so a document the
// server holds no text for has no target.
std::optional<NavTarget> resolve_target_at_cursor(const state::ServerStateInner& state, std::string_view uri,
                                                  std::uint32_t line, std::uint32_t character) {
    auto cached = state.open_documents.find(std::string(uri));
    if (cached == state.open_documents.end()) return std::nullopt;
    const std::string_view text = cached->second;
    const auto& workspace = state.workspace;
    const std::size_t offset = position::position_to_byte_offset(text, line, character);

    // Comes before the plugin lookup, so passages are still found when no plugin is registered for
    // the story's format.
    if (auto name = helpers::navigation::passage_named_at(state, uri, text, line, character)) {
        return NavTarget{NavTarget::Kind::Passage, std::move(*name)};
    }
    const auto* plugin = state.format_registry.get(workspace.resolve_format());
    if (!plugin) return std::nullopt;

    if (const auto* document = workspace.get_document(uri)) {
        for (const auto& passage : document->passages) {
            for (const auto& invocation : passage.macro_invocations) {
                // Name spans count from the passage's base_offset, while the cursor offset counts
                // from the start of the file, so the base is added before they are compared.
                const std::size_t start = passage.base_offset + invocation.name_span.start;
                const std::size_t end = passage.base_offset + invocation.name_span.end;
                // The end is exclusive: a cursor just behind the last letter is not on this call,
                // though the function lookup further down does accept that place.
                if (!(start <= offset && offset < end)) continue;
                // The first invocation under the cursor decides for its passage.
                if (plugin->find_macro(invocation.name) || !plugin->is_custom_macro(invocation.name)) break;
                return NavTarget{NavTarget::Kind::Macro, invocation.name};
            }
        }
    }

    // A story macro's or template's name where its definition names it
    // ("hpbar" of <<widget "hpbar">>, "hero" of Template.add("hero", ...))
    // stands for it, as a call of it does.
    if (const ByteRange name = run_at(text, offset, is_definition_site_char); offset < name.end) {
        // run_at also returns a run that ends at the offset; the condition above leaves that one
        // out, so the cursor has to be in front of one of the name's characters.
        std::string word(text.substr(name.start, name.length()));
        // The range under the cursor must equal the definition's range exactly, so the same word
        // elsewhere in the text is not taken for the definition. The lenient rule still gives a
        // site when the recorded passage is not in the file; definition_confirmed asks again with
        // the strict rule before a rename goes ahead.
        const auto defined_here = [&](const NavTarget& target) {
            // Any of its definitions, where the story defines it twice.
            const auto sites = definition_sites(state, target, SameFileRule::Lenient);
            return std::any_of(sites.begin(), sites.end(), [&](const DefinitionSite& site) {
                return site.url.as_str() == uri && site.bytes.start == name.start && site.bytes.end == name.end;
            });
        };
        NavTarget macro{NavTarget::Kind::Macro, word};
        // The plugin's lookups run before defined_here, which has to locate every definition in
        // the texts, so an ordinary word is turned away without that work. A name the plugin's
        // find_macro knows is never treated as the story's own macro.
        if (!plugin->find_macro(word) && plugin->is_custom_macro(word) && defined_here(macro)) return macro;
        // This is the last use of word, which is moved from here; the checks below read templ.name
        // instead.
        NavTarget templ{NavTarget::Kind::Template, std::move(word)};
        if (plugin->find_template(templ.name) && defined_here(templ)) return templ;
    }

    if (const ByteRange word = word_bytes_at(text, offset); word.length() != 0) {
        const std::string name(text.substr(word.start, word.length()));
        // A function where the code calls or names it, never a word of prose, a
        // string or a property spelled alike.
        if (plugin->find_function(name)) {
            for (const auto& use : function_sites(state, name, workspace.get_document(uri))) {
                // Comparing whole ranges ties the answer to the use under the cursor, not to some
                // other use of the same name in the document.
                if (use.bytes == word) return NavTarget{NavTarget::Kind::Function, name};
            }
        }
    }
    if (const ByteRange called = template_call_bytes_at(text, offset); called.length() != 0) {
        std::string name(text.substr(called.start, called.length()));
        if (plugin->find_template(name)) return NavTarget{NavTarget::Kind::Template, std::move(name)};
    }
    return std::nullopt;
}

namespace {

// The word spelling `name` inside the macro tag that opens at `offset`.
std::optional<ByteRange> name_in_macro_tag(std::string_view text, std::size_t offset, std::string_view name) {
    // The offset is clamped because substr throws when it starts past the end of the text. An
    // empty name also stops here, which sends records without a macro name to the plain search in
    // bytes_at.
    if (name.empty() || text.substr(std::min(offset, text.size()), 2) != "<<") return std::nullopt;
    const std::size_t close = text.find(">>", offset + 2);
    // The search ends at the tag's ">>", at the lookahead limit or at the end of the text,
    // whichever comes first, so a name in a later tag or in the body is not picked up.
    const std::size_t end = std::min(close == std::string_view::npos ? text.size() : close,
                                     offset + kDefinitionLookahead);
    // The loop has no step of its own: i moves by one over other characters and jumps to the end
    // of a run that does not match.
    for (std::size_t i = offset + 2; i < end;) {
        if (!is_definition_site_char(text[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < end && is_definition_site_char(text[j])) ++j;
        // Whole runs are compared. For "hpbar" in <<widget "hpbar">> with the tag at 0, the run
        // "widget" (2 to 8) fails and the run at 10 to 15 matches; "hpbar2" would not.
        if (text.substr(i, j - i) == name) return ByteRange{i, j};
        i = j;
    }
    return std::nullopt;
}

}  // namespace

// Turns a record into a place in the text the server holds, and gives nothing if the URI does not
// parse or its document is not open. A macro name, when given, steers the search to the spelling
// of that name; when it is empty, the first name at or after the offset is taken.
std::optional<DefinitionSite> locate_definition_site(const state::ServerStateInner& state,
                                                     std::string_view passage_name, std::string_view file_uri,
                                                     std::size_t offset, SameFileRule rule,
                                                     std::string_view macro_name) {
    auto url = tolm_core::uri::Url::parse(file_uri);
    if (!url) return std::nullopt;
    auto cached = state.open_documents.find(url->as_str());
    if (cached == state.open_documents.end()) return std::nullopt;
    const std::string_view text = cached->second;
    // The macro name inside the tag is preferred, because the plain search from a "<<" would land
    // on the tag's own word, "widget" and not "hpbar". The plain search serves definitions that
    // are not written as a tag.
    const auto bytes_at = [&](std::size_t absolute) {
        return name_in_macro_tag(text, absolute, macro_name).value_or(identifier_bytes_at_offset(text, absolute));
    };
    // The passage of that name in the record's own file: another file may
    // hold a passage of the same name. A script file is its one passage, from
    // its first byte on, and no passage of the story's names: the offset is
    // the file's own.
    std::optional<ByteRange> bytes;
    const bool script_file = tolm_core::is_script_file(*url);
    const auto* document = script_file ? nullptr : state.workspace.get_document(url->as_str());
    if (script_file) {
        bytes = bytes_at(offset);
    } else if (document) {
        for (const auto& passage : document->passages) {
            if (passage.name != passage_name) continue;
            const ByteRange here = bytes_at(passage.base_offset + offset);
            // A file may hold several passages of the same name. Without a macro name the first
            // one settles it; with one, the loop goes on until the text there spells the name. The
            // bound is tested before substr, since the range can lie past the end of the text.
            const bool reads = macro_name.empty() ||
                               (here.end <= text.size() && text.substr(here.start, here.length()) == macro_name);
            // The first passage is kept as a fallback when none reads as the macro name, so the
            // returned range does not have to spell the name. Callers that write edits or confirm
            // a rename compare it themselves.
            if (!bytes || reads) bytes = here;
            if (reads) break;
        }
    }
    if (!bytes) {
        // Under the strict rule a passage missing from the file means no site. The lenient rule
        // goes on and takes the offset as counted from the start of the file.
        if (rule == SameFileRule::Strict) return std::nullopt;
        bytes = bytes_at(offset);
    }
    return DefinitionSite{std::move(*url), text,
                          {position::byte_offset_to_position(text, bytes->start),
                           position::byte_offset_to_position(text, bytes->end)},
                          *bytes};
}

std::optional<DefinitionRecord> definition_record(const state::ServerStateInner& state, const NavTarget& target) {
    const auto* plugin = state.format_registry.get(state.workspace.resolve_format());
    if (!plugin) return std::nullopt;
    switch (target.kind) {
        case NavTarget::Kind::Passage:
            // A passage has no record in the plugin; definition_confirmed asks the workspace about
            // it instead.
            return std::nullopt;
        case NavTarget::Kind::Macro:
            if (auto site = plugin->find_custom_macro(target.name)) {
                return DefinitionRecord{site->passage, site->file_uri, site->offset, target.name};
            }
            return std::nullopt;
        case NavTarget::Kind::Function:
            if (auto info = plugin->find_function(target.name)) {
                // The macro name stays empty here and for templates, which turns off both the tag
                // search and the spelling check in locate_definition_site.
                return DefinitionRecord{info->passage, info->file, info->offset, {}};
            }
            return std::nullopt;
        case NavTarget::Kind::Template:
            if (auto info = plugin->find_template(target.name)) {
                return DefinitionRecord{info->passage, info->file, info->offset, {}};
            }
            return std::nullopt;
    }
    return std::nullopt;
}

// Lists every definition of a macro the story defines more than once. Other kinds, and macros for
// which the plugin lists no sites, fall back to the single record, so the result is empty just
// when that one is missing too.
std::vector<DefinitionRecord> definition_records(const state::ServerStateInner& state, const NavTarget& target) {
    std::vector<DefinitionRecord> out;
    const auto* plugin = state.format_registry.get(state.workspace.resolve_format());
    if (plugin && target.kind == NavTarget::Kind::Macro) {
        for (auto& site : plugin->custom_macro_sites(target.name)) {
            out.push_back({std::move(site.passage), std::move(site.file_uri), site.offset, target.name});
        }
    }
    if (out.empty()) {
        if (auto record = definition_record(state, target)) out.push_back(std::move(*record));
    }
    return out;
}

std::optional<DefinitionSite> locate_definition_site(const state::ServerStateInner& state,
                                                     const DefinitionRecord& record, SameFileRule rule) {
    return locate_definition_site(state, record.passage, record.file_uri, record.offset, rule, record.macro_name);
}

std::vector<DefinitionSite> definition_sites(const state::ServerStateInner& state, const NavTarget& target,
                                             SameFileRule rule) {
    std::vector<DefinitionSite> out;
    for (const auto& record : definition_records(state, target)) {
        // A record that cannot be located is left out, so there may be fewer sites than records.
        // definition_confirmed therefore walks the records themselves, where one that cannot be
        // located stops the rename.
        if (auto site = locate_definition_site(state, record, rule)) out.push_back(std::move(*site));
    }
    return out;
}

std::vector<DefinitionSite> alias_sites(const state::ServerStateInner& state, const NavTarget& target) {
    std::vector<DefinitionSite> out;
    const auto* plugin = state.format_registry.get(state.workspace.resolve_format());
    if (!plugin || target.kind != NavTarget::Kind::Macro) return out;
    for (const auto& alias : plugin->custom_macro_alias_sites(target.name)) {
        // The record carries the name of the macro aliased, not of the alias, since the string to
        // be rewritten is the one that spells the old macro name.
        const DefinitionRecord record{alias.passage, alias.file_uri, alias.offset, target.name};
        auto site = locate_definition_site(state, record, SameFileRule::Strict);
        // Locating can settle on whatever name comes next after the offset. Only a site that
        // spells the macro's name is kept, as collect_rename_edits overwrites these bytes without
        // looking at them again.
        if (site && site->text.substr(site->bytes.start, site->bytes.length()) == target.name) {
            out.push_back(std::move(*site));
        }
    }
    return out;
}

json location_json(std::string_view uri, const Range& range) {
    return json{{"uri", uri}, {"range", position::to_json(range)}};
}

}  // namespace tolm_server::handlers::navigation
