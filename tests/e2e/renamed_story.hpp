#pragma once
// What the end-to-end rename tests read of a story a rename rewrote: its
// files with a workspace edit's changes made, and what a server reports on
// them.
#include <map>
#include <set>
#include <string>

#include "one_file_story.hpp"

namespace tolm_test {

// The files with the workspace edit's plain changes made.
inline std::map<std::string, std::string> applied(const OneFileStory& story, const json& edit) {
    std::map<std::string, std::string> out = story.texts();
    for (const auto& [uri, edits] : edit.at("changes").items()) {
        for (auto& [name, text] : out) {
            if (story.uri(name) == uri) text = apply_text_edits(text, edits);
        }
    }
    return out;
}

// Every diagnostic code a server publishes for the files, with its count.
inline std::multiset<std::string> codes_of(const OneFileStory& story) {
    std::multiset<std::string> out;
    for (const auto& [name, text] : story.texts()) {
        const json list = story.diagnostics(name);
        if (!list.is_array()) continue;
        for (const auto& d : list) out.insert(d.value("code", json("")).dump());
    }
    return out;
}

}  // namespace tolm_test
