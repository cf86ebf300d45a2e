/*
 * Defines the accessors for the tag patterns, each compiling its expression on the first call;
 * re_code_tag also matches at "<%=", so a caller after plain code tags must check the next byte.
 */
#include "formats/snowman/patterns.hpp"

#include "formats/pattern/regex.hpp"

namespace tolm_formats::snowman::patterns {

using pattern::compile_pattern;

#define TOLM_SNOWMAN_PATTERN(fn, name, text)                \
    const RE2& fn() {                                       \
        static const RE2& re = compile_pattern(name, text); \
        return re;                                          \
    }

TOLM_SNOWMAN_PATTERN(re_expr_tag, "RE_EXPR_TAG", R"re(<%=\s*)re")
TOLM_SNOWMAN_PATTERN(re_code_tag, "RE_CODE_TAG", R"re(<%)re")

#undef TOLM_SNOWMAN_PATTERN

}  // namespace tolm_formats::snowman::patterns
