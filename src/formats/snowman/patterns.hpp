#pragma once
// Snowman's regular expressions, compiled once on first use and shared
// read-only afterwards.
#include <re2/re2.h>

namespace tolm_formats::snowman::patterns {

// "<%=" and the white space after it.
const RE2& re_expr_tag();
// "<%".
const RE2& re_code_tag();

}  // namespace tolm_formats::snowman::patterns
