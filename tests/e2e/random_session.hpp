#pragma once
// A randomised editing session over the real server, compared now and then
// and at its end with a fresh server on the texts of the moment: every
// answer the first editor reads (editor_answers.hpp) must equal what the
// fresh server gives. The session ends one of two ways,
// by the seed: every document closed, so that the fresh server reads the
// same disk the edited one went back to; or documents left open and their
// texts written to disk for the fresh server. Used by the end-to-end tests with
// a few fixed seeds and by a longer benchmark-style run.
#include <string>
#include <utility>
#include <vector>

namespace tolm_test {

struct RandomSessionOptions {
    // Story files copied from the corpus (paths below it) and files written
    // by the caller (name, text), all into one story folder.
    std::vector<std::string> corpus_files;
    std::vector<std::pair<std::string, std::string>> extra_files;
    // Files only read, never edited or changed on disk (script files, say).
    std::vector<std::string> read_only;
    // Files (by name) whose line ends are made CRLF when they are copied.
    std::vector<std::string> crlf;
    // Files (by name, "tolm.json" for the project's configuration) written
    // with a byte order mark before their text.
    std::vector<std::string> marked;
    unsigned seed = 1;
    int steps = 100;
    // Comparisons with a fresh server in the course of the session, evenly
    // spaced, besides the one at its end.
    int checkpoints = 5;
};

struct RandomSessionOutcome {
    // One line per answer that differs, or per answer of the server the
    // editor could not apply; empty when all is well.
    std::vector<std::string> mismatches;
    int steps = 0;
    int edits = 0;
    int published = 0;
    // Answers compared with the fresh server's.
    int comparisons = 0;
};

RandomSessionOutcome run_random_session(const RandomSessionOptions& options);

// Snowman passages whose template code runs from tag to tag: a comment and a
// template literal left open over the text, tags that begin with "/" or "["
// after tags that end with a name, and the state named as `story.state`.
inline const std::string kSnowmanTemplateCode =
    ":: Tags\n<% s.t = 1 %> <% [s.a, story.state.b] = [1, 2] %><%= s.a %> <%= /'/.test(s.b) %>\n"
    "<% /* %> s.c = 1 <% */ s.d = `%> ${s.e} <%` // %>\n[[Start]]\n\n"
    ":: Story state\n<% story.state.n = 'x'; story.state['k'] += 1 %>\n<%= window.story.state.n %> <%- s.k %>\n";

}  // namespace tolm_test
