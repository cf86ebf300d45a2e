#pragma once
// SugarCube's `nobr`: before it renders a passage tagged nobr (or every
// passage, once the story's JavaScript sets Config.passages.nobr), and
// before it renders the body of a <<nobr>> macro, it drops the line feeds at
// the text's ends and replaces every other run of them with one space. The
// markup and the JavaScript of such a text are read from the joined text: a
// string literal may run over lines there, and line-start markup starts
// only the text.
//
// The reading here keeps every byte where it was written, so that every
// range still points at the text as written: the line feeds of a run
// between text become spaces, one for each byte, and the runs at the ends
// stay (nothing precedes or follows them, so they read as if dropped). The
// story's passages hold no carriage returns when SugarCube reads them: a
// carriage return of such a run becomes `kHiddenBreak`, which code and
// markup read as a blank and a name drops (see `read_name`).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::parser::nobr {

// What a joined carriage return reads as: a form feed, white space to
// JavaScript and to SugarCube's markup, and never a line break.
inline constexpr char kHiddenBreak = '\f';

// Whether SugarCube joins the lines of a passage of that name, tags and
// body kind before rendering it: tagged nobr (the tag's case counts), or
// `story_nobr`. Passages it runs or reads as written are never joined:
// scripts, stylesheets, StoryData, StoryInterface, StoryInit, PassageReady,
// PassageDone and passages tagged init.
bool joins_passage(std::string_view name, const std::vector<std::string>& tags, ast::PassageBodyKind kind,
                   bool story_nobr);

// Joins the lines of `text`[start, end) in place, keeping its length: of a
// run of line breaks (line feeds, with the carriage returns beside them)
// that has other text before and after it within the range, every line
// feed becomes a space and every carriage return `kHiddenBreak`. True when
// a byte changed.
bool join_lines(std::string& text, std::size_t start, std::size_t end);

// Whether `joined` is `written` with some of its line breaks joined (and
// something is).
bool joins_to(std::string_view written, std::string_view joined);

// The passage name that `text`, read from a joined text, gives: what it
// holds, without the carriage returns the joining hid.
std::string read_name(std::string_view text);

}  // namespace tolm_formats::sugarcube::parser::nobr
