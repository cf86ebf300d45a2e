/*
 * Finds bracketed link markup in a passage body and turns it into link records and semantic
 * tokens. A reader first yields LinkMarkup positions relative to the body; links_from_markup and
 * link_markup_tokens then drop the markups inside hidden ranges and add the caller's offset last,
 * so hidden ranges must use body positions too. extract_twine_links and link_tokens run that path
 * with the body's HTML comments as hidden ranges. The header-line test here also decides where
 * split_passages_by_lines cuts a file.
 */
#include "formats/pattern/links.hpp"

#include <algorithm>
#include <string>

#include "core/text.hpp"
#include "formats/pattern/regex.hpp"
#include "formats/pattern/span_index.hpp"

namespace tolm_formats::pattern {

using tolm_core::ByteRange;
using tolm_core::passage::Link;

// The final \S means that "::" followed by nothing but white space is no header line. "::[tag]"
// does pass, and parse_twee_header then refuses it for want of a name.
const RE2& re_header_detect() {
    static const RE2& re = compile_pattern("RE_HEADER_DETECT", R"(^::\s*\S)");
    return re;
}

bool is_header_line(std::string_view line) {
    return RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), re_header_detect());
}

std::size_t line_terminator_at(std::string_view text, std::size_t i) {
    if (i >= text.size()) return 0;
    if (text[i] == '\n' || text[i] == '\r') return 1;
    // In UTF-8, U+2028 and U+2029 are the bytes E2 80 A8 and E2 80 A9. The length test comes
    // first, so a sequence cut off by the end of the text is not read past and counts as no
    // terminator.
    if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
        return 3;
    }
    return 0;
}

std::vector<ByteRange> html_comments(std::string_view text) {
    std::vector<ByteRange> comments;
    std::size_t i = 0;
    while ((i = text.find("<!--", i)) != std::string_view::npos) {
        std::size_t end = 0;
        // In "<!-->" and "<!--->" the closing dashes belong to the opener. The search below starts
        // after the opener, so without these two cases it would miss that close and run on to a
        // later "-->".
        if (text.substr(i + 4, 1) == ">") {
            end = i + 5;
        } else if (text.substr(i + 4, 2) == "->") {
            end = i + 6;
        } else {
            const std::size_t close = text.find("-->", i + 4);
            // Nothing closes this one, nor any later one.
            if (close == std::string_view::npos) break;
            end = close + 3;
        }
        comments.push_back({i, end});
        // Resuming after the close keeps a "<!--" written inside a comment from opening another
        // one, so the ranges cannot overlap.
        i = end;
    }
    return comments;
}

std::vector<LinkMarkup> read_twine_links(std::string_view body, bool empty_text_links) {
    std::vector<LinkMarkup> markups;
    const std::size_t n = body.size();
    std::size_t i = 0;
    while ((i = body.find("[[", i)) != std::string_view::npos) {
        std::size_t j = i + 2;
        std::size_t close = std::string_view::npos;
        while (j < n) {
            if (body[j] == ']' && j + 1 < n && body[j + 1] == ']') {
                close = j;
                break;
            }
            if (line_terminator_at(body, j) != 0) break;
            ++j;
        }
        if (close == std::string_view::npos) {
            // No "[[" before the end of this line closes either.
            i = j;
            continue;
        }
        const std::size_t s = i + 2;
        const std::string_view inner = body.substr(s, close - s);
        LinkMarkup m{{i, close + 2}, {s, close}, std::nullopt, LinkForm::Simple};
        // The order of these tests decides mixed markup: "[[a->b|c]]" has target "c" and text
        // "a->b". Offsets in inner are shifted by s: for "[[Go->Hall]]" at 0, s is 2, close is 10
        // and a is 2, which gives text {2, 4} and target {6, 10}.
        if (const std::size_t p = inner.find('|'); p != std::string_view::npos) {
            m = {m.span, {s + p + 1, close}, ByteRange{s, s + p}, LinkForm::Pipe};
        } else if (const std::size_t a = inner.find("->"); a != std::string_view::npos) {
            m = {m.span, {s + a + 2, close}, ByteRange{s, s + a}, LinkForm::Arrow};
        } else if (const std::size_t b = inner.find("<-"); b != std::string_view::npos) {
            m = {m.span, {s, s + b}, ByteRange{s + b + 2, close}, LinkForm::Back};
        }
        // Lengths are taken untrimmed, so a target or text made only of spaces counts as present.
        // An empty target is dropped even with empty_text_links.
        if (m.target.length() > 0 && (!m.text || m.text->length() > 0 || empty_text_links)) markups.push_back(m);
        i = close + 2;
    }
    return markups;
}

ByteRange target_range(std::string_view body, std::string_view target, std::size_t base) {
    const ByteRange r = tolm_core::text::trimmed_range(body, target);
    return {r.start + base, r.end + base};
}

std::vector<Link> links_from_markup(std::string_view body, const std::vector<LinkMarkup>& markups, std::size_t base,
                                    const std::vector<ByteRange>& hidden) {
    using tolm_core::text::trim;
    const SpanIndex hidden_index(hidden);
    std::vector<std::pair<LinkForm, Link>> found;
    for (const LinkMarkup& m : markups) {
        if (!hidden.empty() && hidden_index.holds(m.span)) continue;
        const std::string_view target = body.substr(m.target.start, m.target.length());
        std::optional<std::string> text;
        if (m.text) text = std::string(trim(body.substr(m.text->start, m.text->length())));
        found.emplace_back(m.form, Link{std::string(target), std::move(text), {base + m.span.start, base + m.span.end},
                                        std::nullopt, target_range(body, target, base)});
    }
    // The records arrive in text order, and a stable sort keeps that order within each form. The
    // comparison uses the enumerator order of LinkForm, so reordering that enum reorders the
    // links: "[[A]] [[x|B]] [[y->C]]" lists C, B, A.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Link> links;
    links.reserve(found.size());
    for (auto& [form, link] : found) links.push_back(std::move(link));
    return links;
}

std::vector<plugin::FormatToken> link_markup_tokens(const std::vector<LinkMarkup>& markups, std::size_t offset,
                                                    const std::vector<ByteRange>& hidden) {
    const SpanIndex hidden_index(hidden);
    std::vector<plugin::FormatToken> tokens;
    for (const LinkMarkup& m : markups) {
        if (!hidden.empty() && hidden_index.holds(m.span)) continue;
        tokens.push_back({offset + m.span.start, m.span.length(), plugin::SemanticTokenType::Link, std::nullopt});
    }
    return tokens;
}

std::vector<Link> extract_twine_links(std::string_view body, std::size_t base, bool empty_text_links) {
    return links_from_markup(body, read_twine_links(body, empty_text_links), base, html_comments(body));
}

std::vector<plugin::FormatToken> link_tokens(std::string_view body, std::size_t offset) {
    return link_markup_tokens(read_twine_links(body), offset, html_comments(body));
}

}  // namespace tolm_formats::pattern
