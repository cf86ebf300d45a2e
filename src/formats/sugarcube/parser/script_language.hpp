#pragma once
// The language a <<script>> body runs in. SugarCube 2.37 reads the macro's
// first argument: "javascript" (or no argument) runs the body as plain
// JavaScript, "twinescript" as TwineScript (story and temporary variables,
// the operator words), any other text is an error and the body does not
// run. SugarCube 2.36 and before read no argument: every body is plain
// JavaScript.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/workspace/story_metadata.hpp"

namespace tolm_formats::sugarcube::parser::script_language {

enum class Language : std::uint8_t {
    JavaScript,
    TwineScript,
    // The macro fails on its argument: the body does not run.
    None,
};

// Whether <<script>> reads a language argument under the version the story
// names: from 2.37 on, and with no version named (the newest reading).
bool reads_language(std::optional<tolm_core::workspace::FormatVersion> version);

// The language of the body of a <<script>> whose argument text is `args`,
// as SugarCube's argument parser makes its first argument: a bare word or a
// quoted string's value, in any case. A first argument whose value the
// story computes while it runs (a variable, a backquoted expression, a
// setting) leaves the body read as plain JavaScript. The one decision every
// reader of a <<script>> body follows.
Language language_of(std::string_view args, std::optional<tolm_core::workspace::FormatVersion> version);

// Whether the language of such a body depends on the version of SugarCube:
// the newest reading runs it otherwise than as plain JavaScript.
bool depends_on_version(std::string_view args);

}  // namespace tolm_formats::sugarcube::parser::script_language
