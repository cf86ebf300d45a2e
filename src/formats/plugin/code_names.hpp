#pragma once
// The names of the bindings of a story's code, for the formats whose code
// binds names the story's own functions are called by: a capability a
// format's plugin offers beside the plugin interface.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/js/references.hpp"
#include "formats/plugin/format_plugin.hpp"

namespace tolm_formats::plugin {

// Where the code of a text names one of its bindings (a variable, a
// function, a parameter or a class), in the text's offsets: an identifier,
// or a property of the page's global object (`window.roll`), a global.
using CodeName = tolm_core::js::NameUse;

class CodeNameReader {
public:
    virtual ~CodeNameReader() = default;
    // Where the code of `text` that the format runs names a binding called
    // `name`, in text order: never in prose, a string, a comment, a
    // property after a dot or an object's key.
    virtual std::vector<CodeName> code_names(std::string_view text, CodeSource source,
                                             std::string_view name) const = 0;
    // Why a function of the story's code cannot be called `name`, as the
    // format runs the code: no identifier, a reserved word, or a name of the
    // format's or the page's globals. With `in_markup`, the function is
    // called in the code of a passage's markup too.
    virtual std::optional<std::string> why_function_name_unusable(std::string_view name, bool in_markup) const = 0;
};

// The plugin's reader; none for a format that offers none.
inline const CodeNameReader* code_name_reader(const FormatPlugin& plugin) {
    return dynamic_cast<const CodeNameReader*>(&plugin);
}

}  // namespace tolm_formats::plugin
