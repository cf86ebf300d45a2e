// Every script passage and .js file of the SugarCube stories, and the inner
// text of every macro tag treated as an expression, analyses and validates
// without a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "formats/sugarcube/js/js_annotate.hpp"
#include "formats/sugarcube/js/js_validate.hpp"
#include "support/corpus_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolm_formats::sugarcube;

// Binary mode keeps line breaks as they are on disk, so offsets are true byte offsets. A file that
// cannot be opened gives an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool header_has_script_tag(const std::string& header) {
    // Looks for the closing bracket only from the opening one on, so a stray ']' before it is not
    // paired with it. Tags are compared as whole words: "[script nobr]" matches, "[scripts]" does
    // not.
    const auto open = header.find('[');
    const auto close = header.find(']', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return false;
    std::istringstream tags(header.substr(open + 1, close - open - 1));
    std::string tag;
    while (tags >> tag) {
        if (tag == "script") return true;
    }
    return false;
}

// The results are dropped, since returning at all is what is tested. The count feeds the minimum
// checked at the end.
void analyse_script(const std::string& text, std::size_t& count) {
    ast::PassageAst passage;
    js::js_annotate::annotate_js(passage, text, true, true);
    (void)js::js_validate::validate_script_passage(text, 0, true);
    ++count;
}

TEST(JsCorpus, ScriptsAndMacroArgumentsAnalyseWithoutCrash) {
    const fs::path root = fs::path(TOLM_CORPUS_DIR) / "sugarcube";
    if (auto why = tolm_test::missing_corpus(root)) GTEST_SKIP() << *why;
    std::size_t scripts = 0;
    std::size_t snippets = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        const std::string text = read_file(entry.path());
        if (ext == ".js") {
            analyse_script(text, scripts);
            continue;
        }
        if (ext != ".tw" && ext != ".twee") continue;
        // Passages: a header line starting with "::" up to the next one.
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t line_end = text.find('\n', pos);
            if (line_end == std::string::npos) line_end = text.size();
            // `pos` is at the start of a line on each pass, so "::" in the middle of a line is not
            // taken for a header.
            if (text.compare(pos, 2, "::") != 0) {
                pos = line_end + 1;
                continue;
            }
            const std::string header = text.substr(pos, line_end - pos);
            // Starting at the header's own line break lets a header directly followed by another
            // one end there, with an empty body.
            std::size_t next = line_end;
            while (next < text.size() && text.compare(next, 3, "\n::") != 0) next = text.find('\n', next + 1);
            if (next == std::string::npos) next = text.size();
            // The test also covers a header that ends the text without a line break, where substr
            // would be asked to start past the end and throw.
            const std::string body = line_end < next ? text.substr(line_end + 1, next - line_end - 1) : "";
            if (header_has_script_tag(header)) {
                analyse_script(body, scripts);
            } else {
                for (std::size_t open = body.find("<<"); open != std::string::npos; open = body.find("<<", open + 2)) {
                    const std::size_t close = body.find(">>", open + 2);
                    // If no ">>" follows this tag, none follows a later one either.
                    if (close == std::string::npos) break;
                    const std::string inner = body.substr(open + 2, close - open - 2);
                    // The arguments start one past this blank. For "<<set $x to 1>>" at 0 the
                    // blank is at 3 in the inner text, which puts `$x` at 0 + 3 + 3 = 6 in the
                    // body. Tags without a blank, such as "<<else>>", have no arguments and are
                    // skipped.
                    const std::size_t space = inner.find(' ');
                    if (space == std::string::npos) continue;
                    (void)js::js_annotate::analyze_js_snippet(inner.substr(space + 1), open + 3 + space, false);
                    ++snippets;
                }
            }
            // Steps over the line break to the next "::", or past the end of the text, which stops
            // the loop.
            pos = next + 1;
        }
    }
    // These minimums keep the test from passing on a corpus that was found but hardly read.
    EXPECT_GT(scripts, 10u);
    EXPECT_GT(snippets, 1000u);
}

}  // namespace
