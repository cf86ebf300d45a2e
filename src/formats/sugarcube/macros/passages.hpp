#pragma once
// Passage names the story engine treats specially, and the patterns that
// find passage names in HTML and JavaScript.
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tolm_formats::sugarcube::macros::passages {

// 8 (description, regular expression) pairs; capture group 1 is the passage name.
std::vector<std::pair<std::string, std::string>> implicit_passage_patterns();

// StoryData and StoryTitle.
std::unordered_set<std::string> system_passage_names();

// The 15 names of passages with a meaning of their own, StoryTitle and StoryData included.
std::unordered_set<std::string> special_passage_names();

}  // namespace tolm_formats::sugarcube::macros::passages
