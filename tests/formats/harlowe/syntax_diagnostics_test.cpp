// The "hl-" syntax checks of a Harlowe passage body.
#include <gtest/gtest.h>

#include "formats/harlowe/syntax_diagnostics.hpp"

namespace tolm_formats::plugin {
void PrintTo(const FormatDiagnostic& d, std::ostream* os) {
    *os << d.code << "@" << d.start << "-" << d.end << " " << d.message;
}
}  // namespace tolm_formats::plugin

namespace tolm_formats::harlowe {
namespace {

using plugin::FormatDiagnostic;

const std::string kOpenParen = "Unclosed parenthetical command — missing `)`";
const std::string kStrayLink = "Unexpected `]]` without matching `[[`";
const std::string kOpenLink = "Unclosed link `[[` — missing `]]`";
const std::string kStrayHook = "Unexpected `]` without matching `[`";
const std::string kOpenHook = "Unclosed hook `[` — missing `]`";

FormatDiagnostic warn(const std::string& message, const char* code, std::size_t start, std::size_t end) {
    return {message, code, start, end, 1};
}

TEST(HarloweSyntaxDiagnostics, Scans) {
    struct Case {
        std::string body;
        std::vector<FormatDiagnostic> expected;
    };
    const std::vector<Case> cases = {
        {"(set: $x to 1", {warn(kOpenParen, "hl-unclosed-command", 0, 1)}},
        {"(a:) (b:", {warn(kOpenParen, "hl-unclosed-command", 5, 6)}},
        {"(print: 'a)')", {}},
        {"(print: \"a)\")", {}},
        {"(print: \"a\\\")\")", {}},
        // Quotes and lone parentheses are prose outside macro calls.
        {"It's (set: $x to 1", {warn(kOpenParen, "hl-unclosed-command", 5, 6)}},
        {"a ) b (as in it's) )", {}},
        {"(if: (passage:)'s name is \"A\")[B]", {}},
        {"(print: (history:)'s length)", {}},
        {"(dialog: [Don't], \"Sure.\")", {}},
        {"(link: \"a\")[(set: $x to 1]", {warn(kOpenParen, "hl-unclosed-command", 12, 13)}},
        {"[[A]]", {}},
        {"[[A", {warn(kOpenLink, "hl-broken-link", 0, 2)}},
        {"A]]", {warn(kStrayLink, "hl-broken-link", 1, 3)}},
        // No link follows: hooks.
        {"[[A]", {warn(kOpenHook, "hl-unclosed-hook", 0, 1)}},
        {"(if: $x)[[//Saving…//]<t|(replace: ?t)[done]]", {}},
        {"[[a|b]] [[a]b]] [[A->]]", {}},
        {"[a [b] ]", {}},
        {"[a [b]", {warn(kOpenHook, "hl-unclosed-hook", 0, 1)}},
        {"x]", {warn(kStrayHook, "hl-unclosed-hook", 1, 2)}},
        {"[x]<h| |h>[y]", {}},
        {"[x]<h| [z]<h| |h>[y]", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(syntax_diagnostics(c.body, 0), c.expected) << c.body;
}

// Nested hooks that end together close with "]]": two hook closers, not a
// link closer.
TEST(HarloweSyntaxDiagnostics, NestedHooksClosingTogether) {
    struct Case {
        std::string body;
        std::vector<FormatDiagnostic> expected;
    };
    const std::vector<Case> cases = {
        {R"((link: "a")[(b: "c")[text]])", {}},
        {"[(font:'Courier New')[Inventory]]", {}},
        {"[a [b [c]]]", {}},
        {"[a [b [[L]]]] and [[M]]", {}},
        {"(if: $x)[[[Go]]]", {}},
        // One hook open: the second "]" is a stray hook closer.
        {"[a]]", {warn(kStrayHook, "hl-unclosed-hook", 3, 4)}},
        {"[a [b]]]", {warn(kStrayHook, "hl-unclosed-hook", 7, 8)}},
    };
    for (const auto& c : cases) EXPECT_EQ(syntax_diagnostics(c.body, 0), c.expected) << c.body;
}

// A named hook is used when the other nametag form or a ?name reference
// names it again; Harlowe compares names without case, "-" or "_".
TEST(HarloweSyntaxDiagnostics, NamedHooksNeedAReference) {
    const auto alone = syntax_diagnostics("[x]<h|", 10);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0], (FormatDiagnostic{"Changer `<h|` is attached but has no matching `|h>[...]` hook reference",
                                          "hl-mismatched-changer", 10, 16, 3}));
    const auto other = syntax_diagnostics("[x]<a| |b>[y]", 0);
    ASSERT_EQ(other.size(), 2u);
    EXPECT_EQ(other[1], (FormatDiagnostic{"Hook reference `|b>[...]` has no matching `<b|` changer attachment",
                                          "hl-mismatched-changer", 7, 13, 3}));
    for (const std::string body :
         {"[x]<h| |H>[y]", "(link-repeat: \"[Off]<notif|\")[(replace: ?notif)[On]]", "|my_hook>[x] (show: ?MyHook)"}) {
        EXPECT_TRUE(syntax_diagnostics(body, 0).empty()) << body;
    }
    // Verbatim markup names no hook.
    EXPECT_EQ(syntax_diagnostics("[x]<h| `|h>[y]`", 0).size(), 1u);
}

// Verbatim markup and script, style and textarea elements are shown or run
// as they stand, HTML comments not at all: nothing in them is markup.
TEST(HarloweSyntaxDiagnostics, LiteralTextIsNotRead) {
    for (const std::string body : {"`[[Kiss Him]] ]] (set: $x`", "``a ` ]`` done", "<script>if (a[0]) x = '(';</script>",
                                   "<TextArea rows=3>(don't)]</textarea>", "<!-- [[old (if: ] -->"}) {
        EXPECT_TRUE(syntax_diagnostics(body, 0).empty()) << body;
    }
    // An unmatched run of backquotes, or a comment opener, is plain text.
    EXPECT_EQ(syntax_diagnostics("`` a ` ]", 0).size(), 1u);
    EXPECT_EQ(syntax_diagnostics("<!-- ]", 0).size(), 1u);
}

TEST(HarloweSyntaxDiagnostics, OrderIsParenLinkHookThenPairs) {
    const auto d = syntax_diagnostics("|q>[y] ]] ] (a:", 0);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].code, "hl-unclosed-command");
    EXPECT_EQ(d[1].code, "hl-broken-link");
    EXPECT_EQ(d[2].code, "hl-unclosed-hook");
    EXPECT_EQ(d[3].code, "hl-mismatched-changer");
}

// Unmatched openers and closers of every kind in bulk: each scan stays
// linear (a quadratic walk would not finish here).
TEST(HarloweSyntaxDiagnostics, JunkStaysFast) {
    const auto repeat = [](std::string_view piece, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i) out += piece;
        return out;
    };
    EXPECT_EQ(syntax_diagnostics("(a:" + repeat("(", 100000) + repeat("]", 100000), 0).size(), 50001u);  // every stray "]]", one open call
    EXPECT_EQ(syntax_diagnostics(repeat("[[a ", 100000), 0).size(), 1u);
    EXPECT_EQ(syntax_diagnostics(repeat("<script>`", 100000), 0).size(), 0u);
    std::string runs;
    for (std::size_t n = 1; runs.size() < 200000; ++n) runs += std::string(n, '`') + " x ";
    EXPECT_TRUE(syntax_diagnostics(runs + "]", 0).size() == 1u);
}

}  // namespace
}  // namespace tolm_formats::harlowe
