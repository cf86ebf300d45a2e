#include "formats/snowman/patterns.hpp"

#include "formats/pattern/regex.hpp"

namespace tolm_formats::snowman::patterns {

using pattern::compile_pattern;

#define TOLM_SNOWMAN_PATTERN(fn, name, text)                \
    const RE2& fn() {                                       \
        static const RE2& re = compile_pattern(name, text); \
        return re;                                          \
    }

// The leading word boundary of the "s." patterns is checked by the caller.
TOLM_SNOWMAN_PATTERN(re_var_write, "RE_VAR_WRITE", R"re(s\.([A-Za-z_][A-Za-z0-9_]*)\s*=)re")
TOLM_SNOWMAN_PATTERN(re_wss_var_write, "RE_WSS_VAR_WRITE",
                     R"re(window\.story\.state\.([A-Za-z_][A-Za-z0-9_]*)\s*=)re")
TOLM_SNOWMAN_PATTERN(re_var_read, "RE_VAR_READ", R"re(s\.([A-Za-z_][A-Za-z0-9_]*))re")
TOLM_SNOWMAN_PATTERN(re_wss_var_read, "RE_WSS_VAR_READ", R"re(window\.story\.state\.([A-Za-z_][A-Za-z0-9_]*))re")
TOLM_SNOWMAN_PATTERN(re_expr_tag, "RE_EXPR_TAG", R"re(<%=\s*)re")
TOLM_SNOWMAN_PATTERN(re_code_tag, "RE_CODE_TAG", R"re(<%)re")

#undef TOLM_SNOWMAN_PATTERN

}  // namespace tolm_formats::snowman::patterns
