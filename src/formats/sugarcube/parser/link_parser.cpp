#include "formats/sugarcube/parser/link_parser.hpp"

#include <stdexcept>

#include "core/text.hpp"
#include "formats/sugarcube/parser/char_class.hpp"

namespace tolm_formats::sugarcube::parser::link_parser {

using ast::ByteSpan;
using ast::LinkMarkupForm;
using Link = ast::AstNode::Link;
namespace text = tolm_core::text;

namespace {

void check_positions(std::string_view s, std::size_t pos, std::size_t start) {
    if (pos > s.size() || start > pos) throw std::out_of_range("link parser: position outside the scanned text");
}

ByteSpan shifted(ByteSpan s, std::size_t by) { return {s.start + by, s.end + by}; }

// The trimmed piece of `s` starting at `from`, with its span in `s`.
std::pair<std::string_view, ByteSpan> trimmed_piece(std::string_view s, std::size_t from) {
    std::string_view piece = s.substr(from);
    std::string_view lead_trimmed = text::trim_start(piece);
    std::size_t begin = from + (piece.size() - lead_trimmed.size());
    std::string_view t = text::trim_end(lead_trimmed);
    return {t, {begin, begin + t.size()}};
}

// Position after the ']' that closes a single-bracket group opened before
// `from`, and the end of its contents; both the end of the text if unclosed.
std::pair<std::size_t, std::size_t> single_bracket_end(std::string_view s, std::size_t from) {
    int depth = 1;
    for (std::size_t i = from; i < s.size(); ++i) {
        if (s[i] == '[') {
            ++depth;
        } else if (s[i] == ']') {
            if (--depth == 0) return {i, i + 1};
        }
    }
    return {s.size(), s.size()};
}

void apply_split(Link& link, const LinkDisplayTarget& split, std::size_t base) {
    link.target = split.target;
    link.target_span = shifted(split.target_span, base);
    link.display = split.display;
    if (split.display_span) link.display_span = shifted(*split.display_span, base);
    link.form = split.form;
}

bool is_whitespace_at(std::string_view s, std::size_t i, std::size_t& len) {
    auto d = text::decode_utf8(s, i);
    len = d.length;
    return text::is_unicode_whitespace(d.code_point);
}

}  // namespace

LinkDisplayTarget parse_link_display_target_with_spans(std::string_view link_text) {
    const std::size_t h = chars::skip_unicode_whitespace(link_text, 0);
    const std::string_view s = link_text.substr(h);
    LinkDisplayTarget out;

    auto display_then_target = [&](std::size_t p, std::size_t sep_len, LinkMarkupForm form) {
        out.display = std::string(s.substr(0, p));
        out.display_span = ByteSpan{h, h + p};
        auto [t, span] = trimmed_piece(s, p + sep_len);
        out.target = std::string(t);
        out.target_span = shifted(span, h);
        out.form = form;
    };

    if (std::size_t p = s.rfind('|'); p != std::string_view::npos) {
        display_then_target(p, 1, LinkMarkupForm::Pipe);
    } else if (std::size_t q = s.rfind("->"); q != std::string_view::npos) {
        display_then_target(q, 2, LinkMarkupForm::ArrowRight);
    } else if (std::size_t r = s.rfind("<-"); r != std::string_view::npos) {
        std::string_view t = text::trim(s.substr(0, r));
        out.target = std::string(t);
        out.target_span = {h, h + t.size()};
        out.display = std::string(s.substr(r + 2));
        out.display_span = ByteSpan{h + r + 2, link_text.size()};
        out.form = LinkMarkupForm::ArrowLeft;
    } else {
        out.target = std::string(s);
        out.target_span = {h, link_text.size()};
        out.form = LinkMarkupForm::Plain;
    }
    return out;
}

Link parse_link(std::string_view s, std::size_t& pos, std::size_t offset, std::size_t start) {
    check_positions(s, pos, start);
    const std::size_t inner_start = pos;
    std::size_t inner_end = s.size();
    std::size_t resume = s.size();
    int depth = 1;
    for (std::size_t i = inner_start; i < s.size();) {
        if (i + 1 < s.size() && s[i] == '[' && s[i + 1] == '[') {
            ++depth;
            i += 2;
        } else if (i + 1 < s.size() && s[i] == ']' && s[i + 1] == ']') {
            if (--depth == 0) {
                inner_end = i;
                resume = i + 2;
                break;
            }
            i += 2;
        } else {
            i = chars::next_char(s, i);
        }
    }
    pos = resume;

    const std::string_view inner = s.substr(inner_start, inner_end - inner_start);
    const std::size_t lead = chars::skip_unicode_whitespace(inner, 0);
    const std::string_view t = inner.substr(lead);
    const std::size_t tbase = offset + inner_start + lead;

    Link link;
    link.span = {offset + start, offset + resume};

    // An image inside a link: [[img[source][link text]]].
    if (t.size() > 3 && t.substr(0, 4) == "img[") {
        std::size_t q = t.find(']', 4);
        if (q != std::string_view::npos) {
            std::size_t r = q;
            while (r < t.size() && (t[r] == ']' || t[r] == '[')) ++r;
            if (r < t.size()) {
                apply_split(link, parse_link_display_target_with_spans(t.substr(r)), tbase + r);
                link.image_source = std::string(t.substr(4, q - 4));
                link.form = LinkMarkupForm::Image;
                return link;
            }
        }
    }

    // A setter: [[link part][setter]].
    if (std::size_t k = t.rfind("]["); k != std::string_view::npos) {
        std::string_view part = t.substr(0, k);
        while (!part.empty() && part.back() == ']') part.remove_suffix(1);
        std::size_t sstart = k + 2;
        while (sstart < t.size() && t[sstart] == '[') ++sstart;
        std::string_view setter = t.substr(sstart);
        apply_split(link, parse_link_display_target_with_spans(part), tbase);
        std::string_view setter_trimmed = text::trim_end(setter);
        if (!setter_trimmed.empty())
            link.setter_span = ByteSpan{tbase + sstart, tbase + sstart + setter_trimmed.size()};
        if (!setter.empty() && (setter.front() == '$' || setter.front() == '_')) {
            std::size_t e = 0;
            while (e < setter.size()) {
                std::size_t len = 1;
                if (is_whitespace_at(setter, e, len)) break;
                e += len;
            }
            link.setter = std::string(setter.substr(0, e));
        }
        return link;
    }

    apply_split(link, parse_link_display_target_with_spans(t), tbase);
    return link;
}

Link parse_image_link(std::string_view s, std::size_t& pos, std::size_t offset, std::size_t start) {
    check_positions(s, pos, start);
    const std::size_t part_start = pos;
    auto [part_end, p] = single_bracket_end(s, part_start);
    const std::string_view part = s.substr(part_start, part_end - part_start);

    Link link;
    link.form = LinkMarkupForm::Image;
    if (std::size_t bar = part.find('|'); bar != std::string_view::npos) {
        link.display = std::string(part.substr(0, bar));
        link.display_span = ByteSpan{offset + part_start, offset + part_start + bar};
        link.image_source = std::string(part.substr(bar + 1));
    } else {
        link.image_source = std::string(part);
    }

    bool has_link_part = false;
    if (p < s.size() && s[p] == '[') {
        const std::size_t link_start = p + 1;
        auto [link_end, after] = single_bracket_end(s, link_start);
        std::string_view link_text = s.substr(link_start, link_end - link_start);
        std::size_t bar = link_text.find('|');
        std::string_view target = bar == std::string_view::npos ? link_text : link_text.substr(bar + 1);
        link.target = std::string(text::trim(target));
        link.target_span = {offset + link_start, offset + link_end};
        has_link_part = true;
        p = after;
    }
    if (p < s.size() && s[p] == ']') ++p;
    if (!has_link_part) link.target_span = {offset + p, offset + p};
    link.span = {offset + start, offset + p};
    pos = p;
    return link;
}

}  // namespace tolm_formats::sugarcube::parser::link_parser
