#include "server/handlers/helpers/link_target.hpp"

#include <string>

#include "core/text.hpp"

namespace tolm_server::handlers::helpers::link_target {

using tolm_core::ByteRange;
using tolm_core::passage::Link;
using tolm_core::passage::Passage;

namespace {

// Where `needle` first occurs inside `within`, as an absolute range.
std::optional<ByteRange> find_in(std::string_view text, ByteRange within, std::string_view needle) {
    if (within.end > text.size() || within.start > within.end) return std::nullopt;
    const auto at = text.substr(within.start, within.length()).find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    return ByteRange{within.start + at, within.start + at + needle.size()};
}

}  // namespace

tolm_core::graph::LinkRole role(const tolm_core::workspace::Workspace& workspace, const Link& link) {
    return tolm_core::graph::link_role(link, workspace.address_characters(), [&] {
        return workspace.has_passage(workspace.link_target_name(link.target));
    });
}

bool is_passage_link(const tolm_core::workspace::Workspace& workspace, const Link& link) {
    return role(workspace, link) == tolm_core::graph::LinkRole::Passage;
}

std::size_t passage_link_count(const tolm_core::workspace::Workspace& workspace, const Passage& passage) {
    std::size_t count = 0;
    for (const Link& link : passage.links) count += is_passage_link(workspace, link) ? 1 : 0;
    return count;
}

ByteRange link_bytes(const Passage& passage, const Link& link) {
    return {passage.base_offset + link.span.start, passage.base_offset + link.span.end};
}

std::optional<ByteRange> bracket_target_part(std::string_view text, ByteRange whole) {
    if (whole.end > text.size() || whole.start > whole.end || whole.length() < 4) return std::nullopt;
    const std::string_view written = text.substr(whole.start, whole.length());
    if (!written.starts_with("[[") || !written.ends_with("]]")) return std::nullopt;
    std::string_view inside = written.substr(2, written.size() - 4);
    // A setter ("[[Go|Hall][$x to 1]]") is no part of the target.
    if (auto setter = inside.find("]["); setter != std::string_view::npos) inside = inside.substr(0, setter);
    const std::size_t base = whole.start + 2;
    if (auto arrow = inside.find("->"); arrow != std::string_view::npos) {
        return ByteRange{base + arrow + 2, base + inside.size()};
    }
    if (auto bar = inside.find('|'); bar != std::string_view::npos)
        return ByteRange{base + bar + 1, base + inside.size()};
    // "[[Hall<-Go]]" names its target first.
    if (auto back = inside.find("<-"); back != std::string_view::npos) return ByteRange{base, base + back};
    return ByteRange{base, base + inside.size()};
}

std::optional<ByteRange> target_part(std::string_view text, const Passage& passage, const Link& link) {
    const ByteRange whole = link_bytes(passage, link);
    if (link.target_span) {
        const ByteRange t{passage.base_offset + link.target_span->start, passage.base_offset + link.target_span->end};
        if (whole.start <= t.start && t.start <= t.end && t.end <= whole.end) return t;
    }
    return bracket_target_part(text, whole);
}

std::optional<ByteRange> target_name_bytes(const tolm_core::workspace::Workspace& workspace, std::string_view text,
                                           const Passage& passage, const Link& link) {
    const std::string_view name = workspace.link_target_name(link.target);
    if (name.empty()) return std::nullopt;
    const ByteRange whole = link_bytes(passage, link);
    if (auto part = target_part(text, passage, link)) {
        // With the white space around it, which a name may begin or end with.
        if (whole.start <= part->start && part->end <= whole.end && whole.end <= text.size()) {
            part = tolm_core::text::widened_over_whitespace(text, whole, *part);
        }
        if (auto found = find_in(text, *part, name)) return found;
    }
    for (const char quote : {'"', '\''}) {
        const std::string quoted = quote + std::string(name) + quote;
        if (auto found = find_in(text, whole, quoted)) return ByteRange{found->start + 1, found->end - 1};
    }
    if (auto found = find_in(text, whole, name)) return found;
    // A name written otherwise, with escapes ("Hottub \[Event\]" in a
    // string argument): where the parser recorded it.
    if (link.target_span) {
        const ByteRange t{passage.base_offset + link.target_span->start, passage.base_offset + link.target_span->end};
        if (whole.start <= t.start && t.start < t.end && t.end <= whole.end && t.end <= text.size()) return t;
    }
    return std::nullopt;
}

std::optional<char> string_argument_quote(std::string_view text, const Passage& passage, const Link& link,
                                          ByteRange name) {
    ByteRange whole = link_bytes(passage, link);
    if (whole.end > text.size() || whole.start > whole.end || whole.length() < 2) return std::nullopt;
    // An argument of a macro that a string of code holds may write its
    // quotes escaped for that string (<<print '<<goto \'Hall\'>>'>>).
    const bool escaped = whole.length() >= 4 && text[whole.start] == '\\' && text[whole.end - 2] == '\\';
    if (escaped) whole.start += 1;
    const char quote = text[whole.start];
    if ((quote != '"' && quote != '\'') || text[whole.end - 1] != quote) return std::nullopt;
    // A macro link is narrowed to its argument, the quotes included.
    if (name.start <= whole.start || name.end >= whole.end - (escaped ? 1 : 0)) return std::nullopt;
    return quote;
}

std::optional<char> attribute_value_quote(std::string_view text, const Passage& passage, const Link& link,
                                          ByteRange name) {
    const ByteRange whole = link_bytes(passage, link);
    if (whole.end > text.size() || whole.start > whole.end || name.start <= whole.start || name.end > whole.end) {
        return std::nullopt;
    }
    const std::string_view written = text.substr(whole.start, whole.length());
    // The browser compares attribute names ignoring case.
    const auto named = [&](std::string_view attribute) {
        return tolm_core::text::equals_ignore_ascii_case(written.substr(0, attribute.size()), attribute);
    };
    if (!named("data-passage") && !named("data-init-passage")) return std::nullopt;
    // The attribute's name holds no quote: the first one opens its value,
    // and a bare value has none.
    const std::string_view before = text.substr(whole.start, name.start - whole.start);
    const std::size_t quote = before.find_first_of("\"'");
    return quote == std::string_view::npos ? '\0' : before[quote];
}

bool is_bare_argument(const Passage& passage, const Link& link, ByteRange name) {
    // Every other form writes more than the name: brackets, quotes, an
    // attribute's name.
    const ByteRange whole = link_bytes(passage, link);
    return whole.start == name.start && whole.end == name.end && link.target_span &&
           passage.base_offset + link.target_span->start == name.start &&
           passage.base_offset + link.target_span->end == name.end;
}

}  // namespace tolm_server::handlers::helpers::link_target
