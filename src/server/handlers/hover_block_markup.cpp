// The hover on block markup at the start of a line (headings, list items,
// blockquotes, rules, code blocks) and on inline code openers.
#include <fmt/format.h>

#include "core/text.hpp"
#include "server/handlers/hover.hpp"
#include "server/handlers/hover_support.hpp"

namespace tolm_server::handlers::hover {

namespace {

constexpr std::string_view kHorizontalRule =
    "**`----` Horizontal Rule**\n\nCreates an `<hr>` element. Requires 4+ dashes alone on a line at column 0.";
// A format string: the first placeholder takes the dashes as typed, the second what the page shows
// for them.
constexpr std::string_view kDashesAsText =
    "**`{}` Em Dashes**\n\nNot a horizontal rule here: SugarCube shows `{}`, each `--` an em dash. A rule needs "
    "its dashes alone on a line as SugarCube reads the passage: not so where it joins the passage's lines "
    "(`nobr`), nor, before 2.37, with blanks after them.";
constexpr std::string_view kBlockBlockquote =
    "**`<<<` Block Blockquote**\n\nOpens a block-style blockquote. Close with another `<<<` on its own line. "
    "Content between the delimiters is wrapped in `<blockquote>`.";
// Holds literal braces, so it is passed on as it is; as a format string its braces would have to
// be escaped.
constexpr std::string_view kCodeBlock =
    "**`{{{` Code Block**\n\nOpens a raw code block. Content is NOT processed (macros/variables inside are "
    "literal). Close with `}}}` alone on its own line. Renders as `<pre><code>…</code></pre>`.";
constexpr std::string_view kInlineCode =
    "**`{{{` Inline Code**\n\nOpens inline raw code. Content is NOT processed (macros/variables inside are "
    "literal). Close with the first `}}}`. Renders as `<code>…</code>`.";

struct Heading {
    std::string_view tag;
    std::string_view description;
};
// Indexed by level minus one, so the order matters and the six entries match the cap on the level
// below.
constexpr Heading kHeadings[] = {
    {"h1", "level 1 heading — main section title (largest)"},
    {"h2", "level 2 heading — subsection title"},
    {"h3", "level 3 heading — sub-subsection title"},
    {"h4", "level 4 heading — minor section title"},
    {"h5", "level 5 heading — small heading"},
    {"h6", "level 6 heading — smallest heading"},
};

// Length of the run of `c` that opens the line, 0 if the line starts otherwise.
std::size_t leading(std::string_view line, char c) {
    std::size_t n = 0;
    while (n < line.size() && line[n] == c) ++n;
    return n;
}

std::string depth_text(std::size_t depth) {
    return depth == 1 ? std::string("top level") : fmt::format("nested (depth {})", depth);
}

}  // namespace

// Offsets in the line are bytes, and line.start turns them into offsets of the text for the range.
// Inline code is tried before the line's first character decides, so an opener inside a heading or
// list item is still explained.
std::optional<Hover> try_block_markup_hover(std::string_view text, std::size_t offset,
                                            const std::optional<ParsedMarkup>& parsed) {
    using tolm_formats::plugin::SemanticTokenType;
    // Whether the parse reads that markup opening at `at`; without a
    // parse, the line's markup counts.
    const auto opens = [&](SemanticTokenType type, std::size_t at) { return !parsed || parsed->opens(type, at); };
    const auto line = support::cursor_line(text, offset);
    const std::string_view l = line.text;
    // The switch below reads the first character, which an empty line lacks.
    if (l.empty()) return std::nullopt;
    const std::size_t cursor = line.cursor;
    // A marker from the line's start.
    const auto at_start = [&](std::string markdown, std::size_t length) {
        return support::hover_over(std::move(markdown), text, line.start, line.start + length);
    };
    const auto code_block = [&]() -> std::optional<Hover> {
        // Position 3, just behind the braces, still counts here, unlike for the other markers.
        if (!tolm_core::text::starts_with(l, "{{{") || cursor > 3) return std::nullopt;
        // A parse tells which of the two it reads (in a joined passage a
        // line's "{{{" opens no code block).
        const bool block = parsed ? parsed->opens(SemanticTokenType::CodeBlock, line.start) : l == "{{{";
        // Without a parse, "{{{" alone on the line is a block and "{{{x" is inline code. With one,
        // braces it reads as neither get no hover.
        if (!block && !opens(SemanticTokenType::InlineCode, line.start)) return std::nullopt;
        return at_start(std::string(block ? kCodeBlock : kInlineCode), 3);
    };

    // Braces at the line's start are settled here, before the loop below could call a block opener
    // inline code. A cursor at position 3 falls through to the '{' case instead.
    if (l.size() >= 3 && tolm_core::text::starts_with(l, "{{") && cursor <= 2 && l[2] == '{') return code_block();
    // Tries each start whose three braces could cover the cursor: for cursor 5 these are 3, 4 and
    // 5. In "! {{{x}}}" with the cursor at 3, the match is at 2. A start equal to the line's
    // length is fine for substr, which throws only beyond it.
    for (std::size_t i = cursor >= 2 ? cursor - 2 : 0; i <= cursor; ++i) {
        if (l.substr(i, 3) == "{{{" && cursor < i + 3 && opens(SemanticTokenType::InlineCode, line.start + i)) {
            return support::hover_over(std::string(kInlineCode), text, line.start + i, line.start + i + 3);
        }
    }
    switch (l.front()) {
        case '!': {
            // At least 1, as the line starts with '!'. Eight marks count as level 6, and a cursor
            // on the seventh or eighth gets no hover.
            const std::size_t level = std::min<std::size_t>(leading(l, '!'), 6);
            if (cursor >= level || !opens(SemanticTokenType::Heading, line.start)) return std::nullopt;
            const Heading& heading = kHeadings[level - 1];
            return at_start(fmt::format("**`{}` Heading** (`{}` tag)\n\n{}", std::string(level, '!'), heading.tag,
                                        heading.description),
                            level);
        }
        case '#':
        case '*': {
            // Counts repeats of the first character alone: "##" is an ordered item at depth 2,
            // while "*#" is an unordered one at depth 1.
            const std::size_t depth = leading(l, l.front());
            if (cursor >= depth || !opens(SemanticTokenType::ListMarker, line.start)) return std::nullopt;
            const bool ordered = l.front() == '#';
            return at_start(fmt::format("**`{}` {} List Item**\n\nCreates a `<li>` in a `<{}>`. {}",
                                        l.substr(0, depth), ordered ? "Ordered" : "Unordered", ordered ? "ol" : "ul",
                                        depth_text(depth)),
                            depth);
        }
        case '>': {
            const std::size_t depth = leading(l, '>');
            if (cursor >= depth || !opens(SemanticTokenType::Blockquote, line.start)) return std::nullopt;
            return at_start(fmt::format("**`{}` Blockquote**\n\nCreates a `<blockquote>`. {}", l.substr(0, depth),
                                        depth == 1 ? std::string("single level") : depth_text(depth)),
                            depth);
        }
        case '-': {
            const std::size_t dashes = leading(l, '-');
            // Trailing blanks are let through here; with a parse, its tokens then decide whether
            // the line is a rule.
            if (dashes < 4 || !tolm_core::text::is_blank(l.substr(dashes)) || cursor >= dashes) return std::nullopt;
            if (opens(SemanticTokenType::HorizontalRule, line.start)) {
                return at_start(std::string(kHorizontalRule), dashes);
            }
            // Reached only with a parse, since without one `opens` is true and the rule was
            // returned above. It asks for prose holding the cursor, not starting at the line,
            // because a text token may begin earlier.
            if (!parsed->reads(SemanticTokenType::Prose)) return std::nullopt;
            // SugarCube's emdash parser reads each "--" of text as "—".
            std::string shown;
            // Five dashes become two em dashes and one leftover "-".
            for (std::size_t i = 0; i < dashes / 2; ++i) shown += "\u2014";
            if (dashes % 2 == 1) shown += '-';
            return at_start(fmt::format(kDashesAsText, l.substr(0, dashes), shown), dashes);
        }
        case '<': {
            // Exactly three: "<<" opening a macro and a run of four are both declined, as is "<<<"
            // followed by text.
            if (leading(l, '<') != 3 || !tolm_core::text::is_blank(l.substr(3)) || cursor > 2 ||
                !opens(SemanticTokenType::BlockquoteBlock, line.start)) {
                return std::nullopt;
            }
            return at_start(std::string(kBlockBlockquote), 3);
        }
        // Gets the lines that the check ahead of the loop passed over: the cursor right behind
        // "{{{", or fewer than three braces, which code_block declines.
        case '{': return code_block();
        default: return std::nullopt;
    }
}

}  // namespace tolm_server::handlers::hover
