#pragma once
// The one entry point to the JavaScript parser: parse_js turns a text into a
// JsParseOutcome holding the syntax errors as JsDiagnostics and the syntax
// tree, which callers walk with with_program.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/js/diagnostic.hpp"
#include "core/js/node.hpp"

namespace tolm_core::js {

// Parse modes: a whole script, or one expression (the text is wrapped in
// parentheses and the offsets are corrected back to the caller's text).
inline constexpr uint8_t kModeScript = 0;
inline constexpr uint8_t kModeExpression = 1;

// The program handed to a with_program visitor. Valid only during the call.
struct JsProgram {
    JsNode root;              // kind "program"
    std::string_view source;  // the parsed text (wrapped in expression mode)
    uint8_t mode = kModeScript;
};

struct TreeDeleter {
    void operator()(TSTree* tree) const;
};

class JsParseOutcome {
public:
    std::vector<JsDiagnostic> diagnostics;
    // The parsed text (after wrapping); absent when the parser gave up.
    std::optional<std::string> source;
    // The parser gave up on the text.
    bool panicked = false;
    uint8_t mode = kModeScript;

    // Hands the program to `visitor` as a pointer, or a null pointer when
    // the outcome has none; the visitor's answer for a null pointer is its
    // answer for a missing program. Visitors: the format-metadata reader and
    // the script and expression analyses of the story formats.
    template <typename Visitor>
    auto with_program(Visitor&& visitor) const
        -> std::invoke_result_t<Visitor, const JsProgram*> {
        if (!source || !tree_) return std::forward<Visitor>(visitor)(static_cast<const JsProgram*>(nullptr));
        const JsProgram program = make_program();
        return std::forward<Visitor>(visitor)(&program);
    }

    bool has_program() const { return source.has_value() && tree_ != nullptr; }

private:
    friend JsParseOutcome parse_js(std::string_view text, uint8_t mode);
    JsProgram make_program() const;

    // The tree is kept from the first parse, so a walk costs no second parse.
    std::unique_ptr<TSTree, TreeDeleter> tree_;
};

// Parses `text` as a JavaScript module (standard syntax: no JSX, no
// TypeScript). Mode 0 parses a script, mode 1 one expression. Never fails:
// syntax errors become diagnostics.
JsParseOutcome parse_js(std::string_view text, uint8_t mode);

}  // namespace tolm_core::js
