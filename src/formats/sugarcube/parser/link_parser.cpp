/*
 * Turns link and image markup into link nodes: display text, target, setter and image source, with
 * byte spans in the surrounding body. A bracket scan first finds where the markup ends and where a
 * setter opens, or which fault makes it malformed; the link part is then split at its first
 * separator and the spans are shifted by the caller's offset. The reader class answers the same
 * extent question from tables built once for a line, so repeated openers on that line need no new
 * scan. The node parsers expect `pos` just after the opening brackets and leave it where scanning
 * resumes.
 */
#include "formats/sugarcube/parser/link_parser.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/text.hpp"
#include "formats/sugarcube/parser/char_class.hpp"

namespace tolm_formats::sugarcube::parser::link_parser {

using ast::ByteSpan;
using ast::LinkMarkupForm;
using Link = ast::AstNode::Link;
namespace text = tolm_core::text;

namespace {

// Both node parsers call this before any substr, since they rely on start <= pos <= size. A `pos`
// equal to the size passes and means an empty inside.
void check_positions(std::string_view s, std::size_t pos, std::size_t start) {
    if (pos > s.size() || start > pos) throw std::out_of_range("link parser: position outside the scanned text");
}

ByteSpan shifted(ByteSpan s, std::size_t by) { return {s.start + by, s.end + by}; }

// The trimmed piece of `s` starting at `from`, with its span in `s`.
std::pair<std::string_view, ByteSpan> trimmed_piece(std::string_view s, std::size_t from) {
    // The span start is `from` plus the number of leading bytes trimmed off. For "a| b " from 2
    // the piece has 3 bytes and "b " has 2, so the span is {3, 4}. A blank piece gives an empty
    // span at the end of `s`.
    std::string_view piece = s.substr(from);
    std::string_view lead_trimmed = text::trim_start(piece);
    std::size_t begin = from + (piece.size() - lead_trimmed.size());
    std::string_view t = text::trim_end(lead_trimmed);
    return {t, {begin, begin + t.size()}};
}

// Position after the ']' that closes a single-bracket group opened before
// `from`, and the end of its contents; both the end of the text if unclosed.
std::pair<std::size_t, std::size_t> single_bracket_end(std::string_view s, std::size_t from) {
    // The pair holds the end of the contents first, then the position after the ']'. Nested groups
    // are counted: "a[b]c]" from 0 gives {5, 6}. Quotes and line feeds have no special meaning
    // here.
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

// A target written after '~' is a passage even where it would read as a
// web address; the '~' is no part of it.
void take_force_internal(Link& link) {
    // Just the first byte is tested, so blanks before the '~' must already be gone, and one '~' is
    // removed at most.
    if (link.target.empty() || link.target.front() != '~') return;
    link.target.erase(0, 1);
    // The start moves with the erased byte so that the span still matches the target: "~Home" at
    // {2, 7} becomes "Home" at {3, 7}. An empty span is left as it is, or its start would pass its
    // end.
    if (link.target_span.start < link.target_span.end) ++link.target_span.start;
    link.force_internal = 1;
}

// `base` is the body position of the text that was split, because the split's spans count from
// that text's own start. The '~' is handled last, as it edits the target and span set here.
void apply_split(Link& link, const LinkDisplayTarget& split, std::size_t base) {
    link.target = split.target;
    link.target_span = shifted(split.target_span, base);
    link.display = split.display;
    if (split.display_span) link.display_span = shifted(*split.display_span, base);
    link.form = split.form;
    take_force_internal(link);
}

// `len` is set whether or not the character is whitespace, so a caller can step over it by whole
// characters.
bool is_whitespace_at(std::string_view s, std::size_t i, std::size_t& len) {
    auto d = text::decode_utf8(s, i);
    len = d.length;
    return text::is_unicode_whitespace(d.code_point);
}

// Position after the quoted string whose opening quote is at `i`, or none
// when a line feed or the end of the text comes first. A backslash escapes
// the next character, but not a line feed.
std::optional<std::size_t> skip_quoted(std::string_view s, std::size_t i) {
    // The quote at `i` decides which character closes the string, so the other kind may stand
    // inside it freely. With "\"" escaped as in "a\"b" between double quotes, the 6 bytes from 0
    // give 6.
    const char quote = s[i];
    for (std::size_t j = i + 1; j < s.size();) {
        const char c = s[j];
        if (c == '\n') return std::nullopt;
        if (c == quote) return j + 1;
        if (c == '\\') {
            if (j + 1 >= s.size() || s[j + 1] == '\n') return std::nullopt;
            j = chars::next_char(s, j + 1);
            continue;
        }
        j = chars::next_char(s, j);
    }
    return std::nullopt;
}

// Where SugarCube's link lexer splits the link part `s`: at its first "|",
// "->" or "<-" outside a double-quoted string, whatever follows; `Plain`
// when there is none. The form says which separator it is.
std::pair<std::size_t, LinkMarkupForm> first_separator(std::string_view s) {
    // The scan goes left to right and the earliest separator wins, whichever kind it is: "A->B|C"
    // splits at 1 as ArrowRight and leaves "B|C" as the target.
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '"') {
            // An unclosed string leaves the markup as text: nothing after
            // its quote splits it.
            const auto after = skip_quoted(s, i);
            if (!after) break;
            i = *after;
            continue;
        }
        // At the last byte `next` is a null character, so neither two-byte separator can match
        // past the end.
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        if (c == '|') return {i, LinkMarkupForm::Pipe};
        if (c == '-' && next == '>') return {i, LinkMarkupForm::ArrowRight};
        if (c == '<' && next == '-') return {i, LinkMarkupForm::ArrowLeft};
        i = chars::next_char(s, i);
    }
    return {s.size(), LinkMarkupForm::Plain};
}

}  // namespace

// `pos` is the first byte after "[[". For "A|B][$x to 1]]" from 0, the ']' at 3 is followed by
// '[', so the setter opens at 3; the ']' at 12 is followed by another, so the end is 14. Any fault
// clears the setter position, so a faulty extent carries none.
LinkMarkupExtent read_link_markup(std::string_view s, std::size_t pos) {
    if (pos > s.size()) throw std::out_of_range("link lexer: position outside the scanned text");
    LinkMarkupExtent out;
    auto fail = [&](LinkMarkupFault fault, std::size_t at) {
        out.fault = fault;
        out.end = at;
        out.setter_opener.reset();
        return out;
    };
    // The "[[" opened two brackets; the link's own level is 1.
    std::size_t depth = 2;
    bool in_setter = false;
    std::size_t i = pos;
    while (true) {
        if (i >= s.size() || s[i] == '\n') return fail(LinkMarkupFault::Unterminated, i);
        const char c = s[i];
        // A single quote opens a string in the setter alone. In the link part it is an apostrophe,
        // so "[[Don't go]]" is read to its end.
        if (c == '"' || (c == '\'' && in_setter)) {
            const auto after = skip_quoted(s, i);
            if (!after) return fail(LinkMarkupFault::UnterminatedString, i);
            i = *after;
        } else if (c == '[') {
            ++depth;
            ++i;
        } else if (c == ']') {
            --depth;
            ++i;
            // Still above 1 means this ']' closed a group nested in the part, so it says nothing
            // about the link's end.
            if (depth > 1) continue;
            const char next = i < s.size() ? s[i] : '\0';
            if (next == ']') {
                out.end = i + 1;
                return out;
            }
            if (next != '[') return fail(LinkMarkupFault::StrayBracket, i);
            if (in_setter) return fail(LinkMarkupFault::SecondSetter, i);
            // The position stored is that of the ']' in "][", since `i` has already moved past it.
            // Users of it skip two bytes to reach the setter.
            out.setter_opener = i - 1;
            in_setter = true;
            // The setter's own bracket replaces the one just closed, so the count starts again as
            // it did after "[[".
            depth = 2;
            ++i;
        } else {
            i = chars::next_char(s, i);
        }
    }
}

// Builds, for each position from `from` to the line end, the answer to "where does a bracket group
// whose inside is scanned from here close?". One table is for link parts, one for setters, and two
// more tell where a quoted string ends.
void LinkMarkupReader::fill(std::size_t from) {
    // An entry depends just on the text to its right, so tables built from an earlier start on the
    // line serve any later start. A start before `lo_` or past `hi_` rebuilds them.
    if (from >= lo_ && from <= hi_) return;
    std::size_t end = text_.find('\n', from);
    if (end == std::string_view::npos) end = text_.size();
    lo_ = from;
    hi_ = end;
    // The extra entry stands for the line end itself, which lookups may reach.
    const std::size_t size = end - from + 1;
    core_.assign(size, Close{});
    setter_.assign(size, Close{});
    // Zero means that no closing quote follows. It can't be mistaken for a result, since the
    // position after a quote is at least 1.
    after_double_.assign(size, 0);
    after_single_.assign(size, 0);
    // The line end: every scan and every quoted string stops unterminated.
    core_[size - 1] = setter_[size - 1] = Close{end, LinkMarkupFault::Unterminated};
    const auto at = [&](std::size_t i) { return i - from; };
    // Entries are filled from right to left because each one reads entries further right.
    for (std::size_t x = end; x-- > from;) {
        const char c = text_[x];
        // Clamped to the line end so that the lookup stays inside the tables.
        const std::size_t next = std::min(chars::next_char(text_, x), end);
        // A quoted string whose inside starts at x.
        for (auto [quote, table] : {std::pair{'"', &after_double_}, std::pair{'\'', &after_single_}}) {
            std::size_t after = 0;
            if (c == quote) {
                after = x + 1;
            } else if (c == '\\') {
                // The escaped character is skipped whole, so an escaped quote doesn't close the
                // string. A backslash as the line's last byte leaves `after` at 0, unterminated.
                if (x + 1 < end) after = (*table)[at(std::min(chars::next_char(text_, x + 1), end))];
            } else {
                after = (*table)[at(next)];
            }
            (*table)[at(x)] = after;
        }
        // The two tables differ in one rule: a single quote opens a string in the setter's.
        for (bool setter : {false, true}) {
            auto& table = setter ? setter_ : core_;
            Close result;
            if (c == ']') {
                result = Close{x, LinkMarkupFault::None};
            } else if (c == '[') {
                const Close inner = table[at(x + 1)];
                // A nested group is jumped over, and the answer is that of the position after its
                // ']'. In "a[b]c]" the entry at 1 finds the inner close at 3, then takes the entry
                // at 4, which closes at 5. A fault inside the group passes outwards unchanged.
                result = inner.fault != LinkMarkupFault::None ? inner : table[at(inner.at + 1)];
            } else if (c == '"' || (c == '\'' && setter)) {
                const std::size_t after = (c == '"' ? after_double_ : after_single_)[at(x + 1)];
                // The fault is placed at the opening quote, where read_link_markup reports it too.
                result = after == 0 ? Close{x, LinkMarkupFault::UnterminatedString} : table[at(after)];
            } else {
                result = table[at(next)];
            }
            table[at(x)] = result;
        }
    }
}

// `at` must lie in the range of the last fill(), from `lo_` to `hi_`; nothing checks it here.
LinkMarkupReader::Close LinkMarkupReader::close(bool setter, std::size_t at) const {
    return (setter ? setter_ : core_)[at - lo_];
}

// Takes and returns positions in the body, while the tables count from the start of `text_`;
// `base_` is the difference. Faults and ends come out as read_link_markup would give them for the
// same text.
LinkMarkupExtent LinkMarkupReader::read(std::uint64_t body_at) {
    if (body_at < base_ || body_at - base_ > text_.size()) {
        throw std::out_of_range("link lexer: position outside the scanned text");
    }
    const std::size_t pos = body_at - base_;
    LinkMarkupExtent out;
    auto finish = [&](LinkMarkupFault fault, std::size_t end) {
        out.fault = fault;
        out.end = base_ + end;
        if (out.setter_opener) *out.setter_opener += base_;
        return out;
    };
    // Must come before any close(), which indexes the tables unchecked.
    fill(pos);
    // The link's own bracket closes; a setter's bracket may follow.
    const Close link = close(false, pos);
    if (link.fault != LinkMarkupFault::None) return finish(link.fault, link.at);
    std::size_t i = link.at + 1;
    char next = i < text_.size() ? text_[i] : '\0';
    if (next == ']') return finish(LinkMarkupFault::None, i + 1);
    if (next != '[') return finish(LinkMarkupFault::StrayBracket, i);
    out.setter_opener = link.at;
    // `i` holds a '[' before the line end, so `i + 1` is at most the line end and still has an
    // entry.
    const Close setter = close(true, i + 1);
    if (setter.fault != LinkMarkupFault::None) {
        // Cleared before finish(), which would otherwise shift it into the body and return it with
        // the fault.
        out.setter_opener.reset();
        return finish(setter.fault, setter.at);
    }
    i = setter.at + 1;
    next = i < text_.size() ? text_[i] : '\0';
    if (next == ']') return finish(LinkMarkupFault::None, i + 1);
    out.setter_opener.reset();
    return finish(next == '[' ? LinkMarkupFault::SecondSetter : LinkMarkupFault::StrayBracket, i);
}

std::string_view link_markup_fault_message(LinkMarkupFault fault) {
    switch (fault) {
        case LinkMarkupFault::Unterminated:
            return "Unterminated link markup: `[[` has no closing `]]` on its line, so SugarCube shows it as text";
        case LinkMarkupFault::UnterminatedString:
            return "Unterminated quoted string in link markup, so SugarCube shows the link as text";
        case LinkMarkupFault::StrayBracket:
            return "Malformed link markup: a `]` must be followed by `[` (a setter) or `]` (the end), so SugarCube "
                   "shows the link as text";
        case LinkMarkupFault::SecondSetter:
            return "Malformed link markup: a link takes one setter only (`[[Text|Passage][$x to 1]]`), so SugarCube "
                   "shows it as text";
        // A sound link has no message and gets the empty view below.
        case LinkMarkupFault::None: break;
    }
    return "";
}

// Leading whitespace is dropped first, and `h` is added back so that the spans count from the
// start of `link_text`. For " Go | Home " the display is "Go " at {1, 4}, trailing blank kept, and
// the target is "Home" at {6, 10}.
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

    const auto [r, form] = first_separator(s);
    if (form == LinkMarkupForm::Pipe) {
        display_then_target(r, 1, form);
    } else if (form == LinkMarkupForm::ArrowRight) {
        display_then_target(r, 2, form);
    } else if (form == LinkMarkupForm::ArrowLeft) {
        // Leading blanks are already gone, so trimming shortens the end and the target still
        // starts at `h`. "Home<-Go" gives the target at {0, 4} and the display at {6, 8}.
        std::string_view t = text::trim(s.substr(0, r));
        out.target = std::string(t);
        out.target_span = {h, h + t.size()};
        out.display = std::string(s.substr(r + 2));
        out.display_span = ByteSpan{h + r + 2, link_text.size()};
        out.form = LinkMarkupForm::ArrowLeft;
    } else {
        // Without a separator the target keeps its trailing blanks, and the display and its span
        // stay unset.
        out.target = std::string(s);
        out.target_span = {h, link_text.size()};
        out.form = LinkMarkupForm::Plain;
    }
    return out;
}

// `start` is where the node's span begins and `pos` is just after "[[". Both count within `s`, as
// does the `pos` left behind, while the spans stored in the node have `offset` added.
Link parse_link(std::string_view s, std::size_t& pos, std::size_t offset, std::size_t start) {
    check_positions(s, pos, start);
    const std::size_t inner_start = pos;
    std::size_t inner_end = s.size();
    std::size_t resume = s.size();
    const LinkMarkupExtent extent = read_link_markup(s, inner_start);
    const bool well_formed = extent.fault == LinkMarkupFault::None;
    if (well_formed) {
        // `extent.end` is after the closing "]]", so two bytes less is the end of the inside.
        inner_end = extent.end - 2;
        resume = extent.end;
    }
    // Fallback for malformed markup: pairs "[[" with "]]" and pays no heed to quotes or line
    // feeds. If no pair closes the link, it runs to the end of `s`.
    int depth = 1;
    for (std::size_t i = inner_start; i < s.size() && !well_formed;) {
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
    // The body position of the first byte of `t`, so any index into `t` becomes a body position by
    // adding it.
    const std::size_t tbase = offset + inner_start + lead;

    Link link;
    link.span = {offset + start, offset + resume};

    // An image inside a link: [[img[source][link text]]].
    if (t.size() > 3 && t.substr(0, 4) == "img[") {
        std::size_t q = t.find(']', 4);
        if (q != std::string_view::npos) {
            // Skips the "][" between source and link text. In "img[a.png][Home]" `q` is 9 and `r`
            // becomes 11; the final ']' is then dropped, leaving "Home". With nothing after the
            // brackets, the markup goes on to be read as an ordinary link.
            std::size_t r = q;
            while (r < t.size() && (t[r] == ']' || t[r] == '[')) ++r;
            std::string_view rest = t.substr(std::min(r, t.size()));
            // Read whole, the markup ends with the ']' of its link group.
            if (well_formed && !rest.empty() && rest.back() == ']') rest.remove_suffix(1);
            if (!rest.empty()) {
                apply_split(link, parse_link_display_target_with_spans(rest), tbase + r);
                link.image_source = std::string(t.substr(4, q - 4));
                // Set after the split, which has stored the form of its own separator.
                link.form = LinkMarkupForm::Image;
                return link;
            }
        }
    }

    // A setter: [[link part][setter]]. Markup read whole knows where its
    // setter opens; the bracket pairs of other markup only guess.
    std::size_t k = std::string_view::npos;
    if (!well_formed) {
        k = t.rfind("][");
    } else if (extent.setter_opener) {
        // The extent counts from the start of `s`; this makes the position an index into `t`, like
        // the one rfind gives.
        k = *extent.setter_opener - (inner_start + lead);
    }
    if (k != std::string_view::npos) {
        std::string_view part = t.substr(0, k);
        while (!part.empty() && part.back() == ']') part.remove_suffix(1);
        std::size_t sstart = k + 2;
        while (sstart < t.size() && t[sstart] == '[') ++sstart;
        std::string_view setter = t.substr(sstart);
        // The link part is split apart from the setter, so a separator inside the setter can't
        // affect the target.
        apply_split(link, parse_link_display_target_with_spans(part), tbase);
        std::string_view setter_trimmed = text::trim_end(setter);
        if (!setter_trimmed.empty())
            link.setter_span = ByteSpan{tbase + sstart, tbase + sstart + setter_trimmed.size()};
        // Keeps just the variable name: "$x to 1" stores "$x", while the setter span covers the
        // whole text without trailing blanks. A setter that starts otherwise gets a span but no
        // name.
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

// `pos` is the first byte of the image part. With `s` "[img[Alt|a.png][B]]", `pos` 5 and no
// offset, the display is "Alt" at {5, 8}, the source "a.png", the target "B" at {16, 17}, and
// `pos` ends at 19.
Link parse_image_link(std::string_view s, std::size_t& pos, std::size_t offset, std::size_t start) {
    check_positions(s, pos, start);
    const std::size_t part_start = pos;
    auto [part_end, p] = single_bracket_end(s, part_start);
    const std::string_view part = s.substr(part_start, part_end - part_start);

    Link link;
    link.form = LinkMarkupForm::Image;
    // The first '|' divides the part, so later ones stay in the image source.
    if (std::size_t bar = part.find('|'); bar != std::string_view::npos) {
        link.display = std::string(part.substr(0, bar));
        link.display_span = ByteSpan{offset + part_start, offset + part_start + bar};
        link.image_source = std::string(part.substr(bar + 1));
    } else {
        link.image_source = std::string(part);
    }

    bool has_link_part = false;
    // A link part must follow the image part's ']' directly; a blank between them leaves the image
    // without a target.
    if (p < s.size() && s[p] == '[') {
        const std::size_t link_start = p + 1;
        auto [link_end, after] = single_bracket_end(s, link_start);
        // SugarCube's lexer reads the link part whole, no separator splits
        // it: "[img[a.png][A|B]]" goes to "A|B". The target keeps its white
        // space (a passage name may begin or end with a space); one written
        // after '~' is the name after it.
        std::string_view target = s.substr(link_start, link_end - link_start);
        // Trimming serves to find a '~' behind blanks. Without one, `target` keeps the untrimmed
        // text.
        if (const std::string_view t = text::trim(target); !t.empty() && t.front() == '~') {
            target = t.substr(1);
            link.force_internal = 1;
        }
        link.target = std::string(target);
        link.target_span = {offset + link_start, offset + link_end};
        has_link_part = true;
        p = after;
    }
    // The outer ']' is taken if present and its absence is tolerated. This must precede the spans
    // below, which use the final `p`.
    if (p < s.size() && s[p] == ']') ++p;
    // An image without a link part gets an empty target span at the end of its markup.
    if (!has_link_part) link.target_span = {offset + p, offset + p};
    link.span = {offset + start, offset + p};
    pos = p;
    return link;
}

}  // namespace tolm_formats::sugarcube::parser::link_parser
