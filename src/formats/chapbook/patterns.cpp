/*
 * Gives each Chapbook pattern an accessor that compiles its expression through the shared pattern
 * helper and hands out the same reference on every call.
 */
#include "formats/chapbook/patterns.hpp"

#include "formats/pattern/regex.hpp"

namespace tolm_formats::chapbook::patterns {

using pattern::compile_pattern;

// The function-local static is initialised on the first call, once even when several threads
// arrive together. `name` is the label passed along with the expression to `compile_pattern`.
#define TOLM_CHAPBOOK_PATTERN(fn, name, text)               \
    const RE2& fn() {                                       \
        static const RE2& re = compile_pattern(name, text); \
        return re;                                          \
    }

// The leading word boundary of the state patterns is checked by the caller.
TOLM_CHAPBOOK_PATTERN(re_state_write, "RE_STATE_WRITE", R"re(state\.([A-Za-z_][A-Za-z0-9_]*)\s*=)re")
TOLM_CHAPBOOK_PATTERN(re_state_read, "RE_STATE_READ", R"re(state\.([A-Za-z_][A-Za-z0-9_]*))re")
TOLM_CHAPBOOK_PATTERN(re_modify_kv, "RE_MODIFY_KV", R"re(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*:)re")
TOLM_CHAPBOOK_PATTERN(re_modifier_open, "RE_MODIFIER_OPEN", R"re(\[([A-Za-z_][A-Za-z0-9_]*)\])re")
TOLM_CHAPBOOK_PATTERN(re_modifier_close, "RE_MODIFIER_CLOSE", R"re(\[/([A-Za-z_][A-Za-z0-9_]*)\])re")

#undef TOLM_CHAPBOOK_PATTERN

}  // namespace tolm_formats::chapbook::patterns
