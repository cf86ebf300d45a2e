/*
 * Turns a cursor offset into an argument index by walking the lexed arguments in order, except for
 * one-expression macros, which give 0 at once.
 */
#include "formats/sugarcube/lsp/active_argument.hpp"

#include <string>

#include "formats/sugarcube/lsp/cursor.hpp"
#include "formats/sugarcube/macros/classifiers.hpp"

namespace tolm_formats::sugarcube::lsp {

std::uint32_t active_argument(std::string_view name, std::string_view args, std::size_t cursor) {
    static const auto one_expression = macros::classifiers::one_expression_macro_names();
    if (one_expression.contains(std::string(name))) return 0;
    std::uint32_t index = 0;
    for (const MacroArgument& arg : lex_macro_arguments(args)) {
        // The end is inclusive: in " a b", cursor 2 gives 0 and cursor 3 gives 1.
        if (cursor <= arg.end) return index;
        ++index;
    }
    return index;
}

}  // namespace tolm_formats::sugarcube::lsp
