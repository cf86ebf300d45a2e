#pragma once
// Harlowe's regular expressions, compiled once on first use and shared
// read-only afterwards. A name is a letter or "_" followed by letters,
// digits or "_".
#include <re2/re2.h>

#include <cstddef>

namespace tolm_formats::harlowe::patterns {

// (link: "Text") directly followed by "[[": group 1 the quoted text.
const RE2& re_link_changer();
// [name] (the name may hold "-"): group 1.
const RE2& re_named_hook();
// [text]<name|: group 1 the hook text, group 2 the name.
const RE2& re_hook_attach();
// |name>[text]: group 1 the name, group 2 the hook text.
const RE2& re_hook_ref();
// ?name, a hook named in a macro call: group 1.
const RE2& re_hook_selector();
// $name: group 1.
const RE2& re_var();
// "(" and a macro name with its colon: group 1 ("set:").
const RE2& re_macro();
// "(" and a macro name that may hold "-" ("link-goto"), then ":": group 1.
const RE2& re_macro_opener();
// {text}: group 1 the text between the braces.
const RE2& re_collapse();
// "(" and a macro name before its colon: group 1 ("set").
const RE2& re_macro_call_in_body();

}  // namespace tolm_formats::harlowe::patterns
