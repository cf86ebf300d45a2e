#include "core/js/parser.hpp"

#include <algorithm>
#include <cstdint>

#include "core/js/syntax_errors.hpp"

extern "C" const TSLanguage* tree_sitter_javascript(void);

namespace tolm_core::js {
namespace {

constexpr uint64_t kParseTimeoutMicros = 5'000'000;

struct ParserDeleter {
    void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};

// Creating a parser allocates its tables, so each thread keeps one and
// reuses it; every parse uses the same settings.
TSParser* thread_parser() {
    thread_local std::unique_ptr<TSParser, ParserDeleter> parser = [] {
        std::unique_ptr<TSParser, ParserDeleter> p(ts_parser_new());
        ts_parser_set_language(p.get(), tree_sitter_javascript());
        // Error recovery on hostile text (thousands of unbalanced quotes,
        // binary junk) can take super-linear time; past this the parser
        // gives up and the outcome has no program.
        ts_parser_set_timeout_micros(p.get(), kParseTimeoutMicros);
        return p;
    }();
    ts_parser_reset(parser.get());
    return parser.get();
}

// 1-based line and byte column of `offset` in `text`.
void locate(std::string_view text, std::size_t offset, uint32_t& line, uint32_t& column) {
    offset = std::min(offset, text.size());
    std::string_view before = text.substr(0, offset);
    line = 1 + static_cast<uint32_t>(std::count(before.begin(), before.end(), '\n'));
    std::size_t lf = before.rfind('\n');
    std::size_t line_start = lf == std::string_view::npos ? 0 : lf + 1;
    column = 1 + static_cast<uint32_t>(offset - line_start);
}

// The parser library stores the child count of a root error node in 16
// bits: a text that fails as a whole after 65536 or more tokens yields a
// root that stops short of the text's end, and freeing that tree corrupts
// the heap. Such a tree is detected here, never read and never freed.
bool root_is_intact(TSTree* tree, std::string_view source) {
    const TSNode root = ts_tree_root_node(tree);
    const std::size_t end = ts_node_end_byte(root);
    if (end > source.size()) return false;
    for (char c : source.substr(end)) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
    }
    return true;
}

// Bracket nesting beyond any real program; tens of thousands of unclosed
// brackets make the parser library fail inside its own error recovery.
constexpr std::size_t kMaxBracketDepth = 10000;

// Deepest bracket nesting of the text, counted without lexing: brackets in
// strings and comments count too, which only matters for absurd texts.
std::size_t bracket_depth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    for (char c : text) {
        if (c == '(' || c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

JsParseOutcome gave_up(uint8_t mode, std::size_t text_size) {
    JsParseOutcome outcome;
    outcome.mode = mode;
    outcome.panicked = true;
    outcome.diagnostics.push_back(
        JsDiagnostic{"The JavaScript parser gave up on this text", 0, text_size, 1, 1, 0});
    return outcome;
}

}  // namespace

void TreeDeleter::operator()(TSTree* tree) const { ts_tree_delete(tree); }

JsProgram JsParseOutcome::make_program() const {
    return JsProgram{JsNode(ts_tree_root_node(tree_.get()), *source), *source, mode};
}

JsParseOutcome parse_js(std::string_view text, uint8_t mode) {
    JsParseOutcome outcome;
    outcome.mode = mode;
    const bool expression = mode == kModeExpression;
    // A line feed before the closing parenthesis keeps a trailing line
    // comment in the expression from swallowing it.
    std::string source = expression ? "(" + std::string(text) + "\n)" : std::string(text);
    const std::size_t shift = expression ? 1 : 0;

    // The parser counts bytes in 32 bits; a longer text is beyond it, and so
    // is absurdly deep bracket nesting.
    TSTree* raw_tree = nullptr;
    if (source.size() <= UINT32_MAX && bracket_depth(source) <= kMaxBracketDepth) {
        raw_tree = ts_parser_parse_string(thread_parser(), nullptr, source.data(),
                                          static_cast<uint32_t>(source.size()));
    }
    if (raw_tree == nullptr) return gave_up(mode, text.size());
    if (!root_is_intact(raw_tree, source)) {
        // Deliberately leaked: see root_is_intact.
        return gave_up(mode, text.size());
    }
    outcome.tree_.reset(raw_tree);

    const JsNode root(ts_tree_root_node(raw_tree), source);
    for (SyntaxError& error : collect_syntax_errors(root, ContentRange{shift, shift + text.size()})) {
        JsDiagnostic d;
        d.message = std::move(error.message);
        const std::size_t length = error.end > error.start ? error.end - error.start : 0;
        // Offsets are the caller's: the added parentheses of expression mode
        // are taken off and never appear inside a span.
        d.start = std::min(error.start > shift ? error.start - shift : 0, text.size());
        d.end = std::min(text.size(), d.start + length);
        locate(text, d.start, d.line, d.column);
        d.severity = 0;
        outcome.diagnostics.push_back(std::move(d));
    }
    outcome.source = std::move(source);
    return outcome;
}

}  // namespace tolm_core::js
