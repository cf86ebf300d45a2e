#pragma once
// Chapbook's regular expressions, compiled once on first use and shared
// read-only afterwards. A name is a letter or "_" followed by letters,
// digits or "_".
#include <re2/re2.h>

namespace tolm_formats::chapbook::patterns {

// state.name followed by optional white space and "=": group 1 the name.
// Must begin at a word start (pattern::find_all_at_word_start).
const RE2& re_state_write();
// state.name: group 1. Must begin at a word start.
const RE2& re_state_read();
// A modify-block line's key before its ":": group 1.
const RE2& re_modify_kv();
// [name]: group 1.
const RE2& re_modifier_open();
// [/name]: group 1.
const RE2& re_modifier_close();

}  // namespace tolm_formats::chapbook::patterns
