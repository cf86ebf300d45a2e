#pragma once
// Where the story's code calls or names one of its JavaScript functions:
// the code the story format runs (script passages, `.js` files and the code
// of passages' markup), read through the scopes of that code, so that prose,
// links, strings, comments, properties, object keys and the variables of
// other scopes that share the name stay out.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document.hpp"
#include "core/span.hpp"
#include "formats/plugin/format_plugin.hpp"
#include "server/handlers/helpers/names_in_code.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::helpers::function_uses {

struct FunctionUse {
    const tolm_core::document::Document* document = nullptr;
    // The document's text.
    std::string_view text;
    tolm_core::ByteRange bytes;
    // A shorthand property (`{roll}`): the name is the object's key too.
    bool shorthand = false;
    // In the code of a passage's markup, not a script.
    bool in_markup = false;
};

// Where the function's definition names it.
struct Definition {
    std::string_view uri;
    std::size_t start = 0;
};

// The places where the story's code names the function `name` defined at
// `definition`, the definition among them: every name that no scope of the
// code declares, and every one that names that definition. By document
// URI, then in text order; in `only` alone when given.
std::vector<FunctionUse> find(const state::ServerStateInner& state, const tolm_formats::plugin::FormatPlugin& plugin,
                              std::string_view name, const Definition& definition,
                              const tolm_core::document::Document* only = nullptr);

// The first place where the story's code would read `new_name` otherwise
// than as the function once `uses` (its places, `find`'s answer) are
// renamed to it: a use the story's code already makes of a global so named,
// a renamed use that a variable of that name in a scope around it would
// take, or a variable of the story's code that would take the renamed
// definition's name. None when every renamed place names the function and
// nothing else does.
std::optional<FunctionUse> clash(const state::ServerStateInner& state, const tolm_formats::plugin::FormatPlugin& plugin,
                                 const std::vector<FunctionUse>& uses, std::string_view new_name,
                                 const Definition& definition);

// The strings of the story's code whose text calls `name` as code calls a
// function ("roll(2)"): code that the story builds in a string and runs,
// which no reading of the code can tell from text.
std::vector<names_in_code::NameInCode> calls_in_strings(const state::ServerStateInner& state,
                                                        const tolm_formats::plugin::FormatPlugin& plugin,
                                                        std::string_view name);

// Where a place stands for the author, "scripts/game.js:12".
std::string where(const state::ServerStateInner& state, const FunctionUse& use);

}  // namespace tolm_server::handlers::helpers::function_uses
