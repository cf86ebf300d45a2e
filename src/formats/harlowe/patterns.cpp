/*
 * Defines one accessor function per pattern through a macro, each compiling its expression on the
 * first call and returning the same object afterwards.
 */
#include "formats/harlowe/patterns.hpp"

#include "formats/pattern/regex.hpp"

namespace tolm_formats::harlowe::patterns {

using pattern::compile_pattern;

// A static local is initialised once even when several threads make the first call together.
#define TOLM_HARLOWE_PATTERN(fn, name, text)           \
    const RE2& fn() {                                  \
        static const RE2& re = compile_pattern(name, text); \
        return re;                                     \
    }

// The raw strings need the delimiter "re" because some patterns hold a parenthesis followed by a
// quote, which would end a plain raw string early. From (link: "Go")[[ group 1 is Go, without its
// quotes.
TOLM_HARLOWE_PATTERN(re_link_changer, "RE_LINK_CHANGER", R"re(\(link:\s*"([^"]+)"\s*\)\[\[)re")
TOLM_HARLOWE_PATTERN(re_named_hook, "RE_NAMED_HOOK", R"re(\[([A-Za-z_][A-Za-z0-9_-]*)\])re")
TOLM_HARLOWE_PATTERN(re_hook_attach, "RE_HOOK_ATTACH", R"re(\[([^\]]*?)\]<([A-Za-z_][A-Za-z0-9_]*)\|)re")
TOLM_HARLOWE_PATTERN(re_hook_ref, "RE_HOOK_REF", R"re(\|([A-Za-z_][A-Za-z0-9_]*)>\[([^\]]*?)\])re")
TOLM_HARLOWE_PATTERN(re_hook_selector, "RE_HOOK_SELECTOR", R"re(\?([A-Za-z0-9_-]+))re")
TOLM_HARLOWE_PATTERN(re_var, "RE_VAR", R"re(\$([A-Za-z_][A-Za-z0-9_]*))re")
TOLM_HARLOWE_PATTERN(re_macro, "RE_MACRO", R"re(\(([A-Za-z_][A-Za-z0-9_]*:))re")
TOLM_HARLOWE_PATTERN(re_macro_opener, "RE_MACRO_OPENER", R"re(\(([A-Za-z][A-Za-z0-9_-]*):)re")
TOLM_HARLOWE_PATTERN(re_collapse, "RE_COLLAPSE", R"re(\{([^}]*)\})re")
TOLM_HARLOWE_PATTERN(re_macro_call_in_body, "RE_MACRO_CALL_IN_BODY", R"re(\(([A-Za-z_][A-Za-z0-9_]*):)re")

#undef TOLM_HARLOWE_PATTERN

}  // namespace tolm_formats::harlowe::patterns
