/*
 * Judges a URI by what follows the last dot of its path.
 */
#include "core/script_file.hpp"

#include "core/text.hpp"

namespace tolm_core {

bool is_script_file(const uri::Url& uri) {
    const std::string_view path = uri.path();
    const std::size_t dot = path.rfind('.');
    // A path without a dot is compared whole: "/js" has three bytes and is no script.
    const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
    return ext.size() == 2 && text::equals_ignore_ascii_case(ext, "js");
}

bool is_script_file(std::string_view uri) {
    auto parsed = uri::Url::parse(uri);
    return parsed && is_script_file(*parsed);
}

}  // namespace tolm_core
