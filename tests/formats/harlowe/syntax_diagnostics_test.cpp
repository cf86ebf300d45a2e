// The "hl-" syntax checks of a Harlowe passage body.
#include <gtest/gtest.h>

#include "formats/harlowe/syntax_diagnostics.hpp"

namespace tolm_formats::harlowe {
namespace {

using plugin::FormatDiagnostic;

const std::string kStrayParen = "Unexpected `)` without matching `(`";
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
        {"It's (set: $x to 1", {}},
        {"a ) b )", {warn(kStrayParen, "hl-unclosed-command", 2, 3), warn(kStrayParen, "hl-unclosed-command", 6, 7)}},
        {"[[A]]", {}},
        {"[[A", {warn(kOpenLink, "hl-broken-link", 0, 2)}},
        {"A]]", {warn(kStrayLink, "hl-broken-link", 1, 3)}},
        {"[[A]", {warn(kOpenLink, "hl-broken-link", 0, 2), warn(kStrayHook, "hl-unclosed-hook", 3, 4)}},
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
        // One hook open: "]]" stays a stray link closer.
        {"[a]]", {warn(kStrayLink, "hl-broken-link", 2, 4), warn(kOpenHook, "hl-unclosed-hook", 0, 1)}},
        {"[a [b]]]", {warn(kStrayHook, "hl-unclosed-hook", 7, 8)}},
    };
    for (const auto& c : cases) EXPECT_EQ(syntax_diagnostics(c.body, 0), c.expected) << c.body;
}

TEST(HarloweSyntaxDiagnostics, HookPairsCompareNamesExactly) {
    const auto alone = syntax_diagnostics("[x]<h|", 10);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0], (FormatDiagnostic{"Changer `<h|` is attached but has no matching `|h>[...]` hook reference",
                                          "hl-mismatched-changer", 10, 16, 3}));
    const auto cased = syntax_diagnostics("[x]<h| |H>[y]", 0);
    ASSERT_EQ(cased.size(), 2u);
    EXPECT_EQ(cased[1], (FormatDiagnostic{"Hook reference `|H>[...]` has no matching `<H|` changer attachment",
                                          "hl-mismatched-changer", 7, 13, 3}));
}

TEST(HarloweSyntaxDiagnostics, OrderIsParenLinkHookThenPairs) {
    const auto d = syntax_diagnostics("|q>[y] ) ]] ]", 0);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].code, "hl-unclosed-command");
    EXPECT_EQ(d[1].code, "hl-broken-link");
    EXPECT_EQ(d[2].code, "hl-unclosed-hook");
    EXPECT_EQ(d[3].code, "hl-mismatched-changer");
}

}  // namespace
}  // namespace tolm_formats::harlowe
