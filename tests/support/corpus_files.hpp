#pragma once
// The story files of the real-story corpus, read whole, and why a test that
// reads them cannot run.
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tolm_test {

// A clone holds no corpus beside it: a test that reads `path` of it skips
// there with this reason, "no corpus at <path>"; none when `path` is there.
//     if (auto why = tolm_test::missing_corpus(path)) GTEST_SKIP() << *why;
inline std::optional<std::string> missing_corpus(const std::filesystem::path& path) {
    if (std::filesystem::exists(path)) return std::nullopt;
    return "no corpus at " + path.string();
}

// Every .tw and .twee file below `dir` in walk order, with its bytes; empty
// when `dir` is no folder.
inline std::vector<std::pair<std::filesystem::path, std::string>> twee_files_below(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::vector<std::pair<fs::path, std::string>> out;
    if (!fs::is_directory(dir)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".tw" && ext != ".twee")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        out.emplace_back(entry.path(), buffer.str());
    }
    return out;
}

// The story folders of the corpus: each folder below the corpus's
// sugarcube, harlowe, chapbook and snowman folders, in walk order.
inline std::vector<std::filesystem::path> corpus_story_folders(const std::filesystem::path& corpus) {
    namespace fs = std::filesystem;
    std::vector<fs::path> stories;
    for (const char* format : {"sugarcube", "harlowe", "chapbook", "snowman"}) {
        const fs::path folder = corpus / format;
        if (!fs::is_directory(folder)) continue;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_directory()) stories.push_back(entry.path());
        }
    }
    return stories;
}

}  // namespace tolm_test
