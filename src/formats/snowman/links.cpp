/*
 * Finds the links of a Snowman body and works out which passage each goes to. The body is searched
 * twice: once with its template tags blanked out, so that a tag can stand as part of a link, and
 * once inside each tag's code. The markups found keep positions in the body, and links_of turns
 * them into links shifted by a base. Targets that hold a quote or a character reference are then
 * rewritten to what Snowman reads back on a click.
 */
#include "formats/snowman/links.hpp"

#include <algorithm>
#include <string>

#include "core/html_text.hpp"
#include "formats/pattern/regex.hpp"
#include "formats/snowman/snowman_plugin.hpp"

namespace tolm_formats::snowman {

using tolm_core::ByteRange;
using tolm_core::passage::Link;
using pattern::LinkForm;
using pattern::LinkMarkup;

namespace {

// "[[a]]", "[[a|b]]", "[[a->b]]" or "[[a<-b]]": group 1 the first part,
// groups 2 to 4 the second after "|", "->" or "<-".
const RE2& re_link() {
    // Each part needs at least one character and stops at any "-", so "[[]]" and "[[a-b]]" are no
    // links.
    static const RE2& re = pattern::compile_pattern(
        "RE_SNOWMAN_LINK", R"(\[\[([^\]|<\-]+)(?:\|([^\]|<\-]+)|->([^\]|<\-]+)|<-([^\]|<\-]+))?\]\])");
    return re;
}

// Only for a group that took part in the match; callers check has_group for the optional ones.
ByteRange group_range(const pattern::Match& m, std::size_t g, std::size_t shift) {
    return {shift + m.group_start(g), shift + m.group_end(g)};
}

// The links of `text`, positions shifted by `shift`.
void read_into(std::string_view text, std::size_t shift, std::vector<LinkMarkup>& out) {
    for (const pattern::Match& m : pattern::find_all(re_link(), text)) {
        const ByteRange span{shift + m.start(), shift + m.end()};
        const ByteRange first = group_range(m, 1, shift);
        if (m.has_group(2)) {
            out.push_back({span, group_range(m, 2, shift), first, LinkForm::Pipe});
        } else if (m.has_group(3)) {
            out.push_back({span, group_range(m, 3, shift), first, LinkForm::Arrow});
        } else if (m.has_group(4)) {
            out.push_back({span, group_range(m, 4, shift), first, LinkForm::Back});
        } else {
            out.push_back({span, first, std::nullopt, LinkForm::Simple});
        }
    }
}

// Underscore's `_.unescape`: one pass over the six references `_.escape`
// writes.
std::string underscore_unescape(std::string_view s) {
    // Replaced text is not read again, so "&amp;lt;" becomes "&lt;" and not "<".
    static constexpr std::pair<std::string_view, std::string_view> kReferences[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#x27;", "'"}, {"&#x60;", "`"}};
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        bool replaced = false;
        if (s[i] == '&') {
            for (const auto& [reference, character] : kReferences) {
                if (s.substr(i).starts_with(reference)) {
                    out += character;
                    i += reference.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += s[i++];
    }
    return out;
}

}  // namespace

std::string passage_of_target(std::string_view written) {
    // Snowman writes the target as it stands into the double-quoted value of
    // the link's data-passage attribute; on a click it reads the value back
    // and unescapes it. A double quote ends the value, a character reference
    // is the character it names.
    const std::string_view value = written.substr(0, written.find('"'));
    // The browser's decoding of the attribute comes first, then the unescaping by the click
    // handler; the order follows the two stages a target passes through.
    return underscore_unescape(tolm_core::html_text::decode_references(value));
}

LinkReading read_links(std::string_view body) {
    LinkReading reading;
    const std::vector<TemplateTag> tags = SnowmanPlugin::template_tags(body);
    std::string masked;
    std::string_view text = body;
    if (!tags.empty()) {
        masked.assign(body);
        // Each tag becomes as many "x" as it has bytes, so positions hold in both texts. The 13
        // bytes of "<%= s.next %>" turn into 13 letters the link pattern accepts, where the tag's
        // own "<" would break the match.
        for (const TemplateTag& t : tags) masked.replace(t.tag.start, t.tag.length(), t.tag.length(), 'x');
        text = masked;
    }
    read_into(text, 0, reading.markups);
    for (const TemplateTag& t : tags) {
        // Leaves out the two bytes of "<%" and of "%>"; the "=" or "-" of an expression tag stays
        // in the text searched.
        read_into(body.substr(t.tag.start + 2, t.tag.length() - 4), t.tag.start + 2, reading.markups);
    }
    // Links from tag code were appended after those of the text, so sorting restores the text
    // order that LinkReading promises.
    std::stable_sort(reading.markups.begin(), reading.markups.end(),
                     [](const LinkMarkup& a, const LinkMarkup& b) { return a.span.start < b.span.start; });
    // Read from the masked text, so a "<!--" in a tag's code opens no comment.
    reading.comments = pattern::html_comments(text);
    return reading;
}

std::vector<Link> SnowmanPlugin::extract_links(std::string_view body, std::size_t base) {
    return links_of(body, read_links(body), base);
}

std::vector<Link> links_of(std::string_view body, const LinkReading& reading, std::size_t base) {
    std::vector<Link> links = pattern::links_from_markup(body, reading.markups, base, reading.comments);
    for (Link& link : links) {
        // Other targets would come back unchanged. The new name is built as a separate string
        // before the assignment, so the view is not read after its target is replaced.
        if (link.target.view().find_first_of("\"&") != std::string_view::npos) {
            link.target = passage_of_target(link.target.view());
        }
    }
    return links;
}

}  // namespace tolm_formats::snowman
