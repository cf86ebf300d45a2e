#pragma once
// The files a story takes as JavaScript. The compiler puts their code in the
// story's script: their passages are no passages of the story, named by no
// link.
#include <string_view>

#include "core/uri/url.hpp"

namespace tolm_core {

// Whether the path's extension is "js" in any ASCII case.
bool is_script_file(const uri::Url& uri);
// The same for a URI given as text; false when the text is no URI.
bool is_script_file(std::string_view uri);

}  // namespace tolm_core
