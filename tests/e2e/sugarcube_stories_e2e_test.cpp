// A SugarCube story split over two files, over the real binary: what the
// calling file shows follows the widgets defined in the other file, after
// indexing and after every edit of that file.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.hpp"

using namespace tolm_test;

namespace {

const std::string kStory =
    ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\"}\n\n"
    ":: Start\n<<travel>>\n<<set $a to 1; $b to 2>><<box>>framed\n\n"
    ":: Forest\nTrees [[Start]]\n\n"
    ":: Cave\nDark [[Start]]\n";

const std::string kWidgets =
    ":: Widgets [widget]\n"
    "<<widget \"travel\">>[[Forest]]<</widget>>\n"
    "<<widget \"box\" container>><div>_contents</div><</widget>>\n";

bool names(const json& list, const std::string& code, const std::string& text) {
    for (const auto& d : with_code(list, code)) {
        if (d["message"].get<std::string>().find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

TEST(SugarCubeStoriesE2E, TheCallingFileFollowsTheWidgetsOfAnotherFile) {
    TempDir dir;
    const std::string root = dir.path + "/story";
    write_file(root + "/story.tw", kStory);
    write_file(root + "/widgets.tw", kWidgets);
    const std::string story = uri_of(root + "/story.tw");
    const std::string widgets = uri_of(root + "/widgets.tw");
    SyncServer server(dir, root);
    server.settle();

    // Start leads to Forest through travel's body; the box call is unclosed;
    // the set macro's two statements are valid.
    json list = server.last(story);
    EXPECT_TRUE(with_code(list, "MissingStartLink").empty()) << list.dump();
    EXPECT_FALSE(names(list, "UnreachablePassage", "'Forest'")) << list.dump();
    EXPECT_TRUE(names(list, "UnreachablePassage", "'Cave'")) << list.dump();
    EXPECT_TRUE(names(list, "format:sc-unclosed", "<<box>>")) << list.dump();
    EXPECT_TRUE(with_code(list, "format:sc-js").empty()) << list.dump();

    // Edit the widgets: travel now leads to Cave, and box takes no body.
    server.open(widgets, kWidgets);
    server.change(widgets, 2,
                  json::array({{{"text", ":: Widgets [widget]\n<<widget \"travel\">>[[Cave]]<</widget>>\n"
                                         "<<widget \"box\">><div>box</div><</widget>>\n"}}}));
    server.settle();
    list = server.last(story);
    EXPECT_TRUE(names(list, "UnreachablePassage", "'Forest'")) << list.dump();
    EXPECT_FALSE(names(list, "UnreachablePassage", "'Cave'")) << list.dump();
    EXPECT_TRUE(with_code(list, "format:sc-unclosed").empty()) << list.dump();

    // Without the widgets, Start offers no choice again.
    server.change(widgets, 3, json::array({{{"text", ":: Widgets [widget]\n"}}}));
    server.settle();
    EXPECT_EQ(with_code(server.last(story), "MissingStartLink").size(), 1u) << server.last(story).dump();
}
