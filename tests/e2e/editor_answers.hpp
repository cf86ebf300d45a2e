#pragma once
// Every answer an editor reads about a story folder, gathered from one
// server so that an edited server can be compared with a fresh one: each
// document's last published diagnostics, and its semantic tokens, outline,
// hovers on the header lines the outline lists (at the start, after the
// name, at the end), folding ranges, inlay hints (of the whole file and of
// some lines), code lenses and document links; the workspace symbols,
// "tolm/graph", "tolm/profile" and "tolm/variableFlow".
#include <map>
#include <string>
#include <vector>

#include "lsp_test_client.hpp"

namespace tolm_test {

// Answers by what they are: "diagnostics <uri>", "tokens <uri>", "graph"...
// A document without diagnostics has no entry, whether or not an empty list
// was published for it.
using EditorAnswers = std::map<std::string, json>;

// Asks `client` for every answer about the documents `uris` and the folder
// `root_uri`; the diagnostics are the last lists among its notifications
// (those of "untitled:barrier-" documents left out).
EditorAnswers editor_answers(LspTestClient& client, const std::string& root_uri, const std::vector<std::string>& uris);

// One line per answer that differs between the two, naming the first
// place where it does.
std::vector<std::string> answer_differences(const EditorAnswers& edited, const EditorAnswers& fresh);

}  // namespace tolm_test
