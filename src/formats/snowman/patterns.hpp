#pragma once
// Snowman's regular expressions, compiled once on first use and shared
// read-only afterwards. A name is a letter or "_" followed by letters,
// digits or "_".
#include <re2/re2.h>

namespace tolm_formats::snowman::patterns {

// s.name: group 1 the name. Must begin at a word start
// (pattern::find_all_at_word_start).
const RE2& re_var();
// window.story.state.name: group 1.
const RE2& re_wss_var();
// "<%=" and the white space after it.
const RE2& re_expr_tag();
// "<%".
const RE2& re_code_tag();

}  // namespace tolm_formats::snowman::patterns
