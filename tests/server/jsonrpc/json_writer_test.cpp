#include "server/jsonrpc/json_writer.hpp"

#include <gtest/gtest.h>

using namespace tolm_server::jsonrpc;

// What the writer writes reads back as the value a tree would have been, and
// a raw reply goes out as the tree's text.
TEST(JsonWriter, WritesWhatTheTreeWouldHold) {
    JsonWriter w;
    w.begin_object();
    w.key("a");
    w.begin_array();
    const std::uint32_t numbers[] = {0, 7, 4294967295u, 12, 3, 9, 1, 2, 5, 8, 6};
    w.values(numbers, 11);
    w.value(std::uint64_t{42});
    w.begin_array();
    w.end_array();
    w.values(numbers, 0);
    w.begin_object();
    w.end_object();
    w.end_array();
    w.key("b");
    w.value(std::string_view("quote \" backslash \\ newline \n caf\xC3\xA9"));
    w.key("c");
    w.null();
    w.key("d");
    w.value(true);
    w.key("e");
    w.value(json{{"z", 1}, {"y", json::array({"x"})}});
    w.end_object();
    const RawJson raw = w.take();
    const json expected{{"a", {0, 7, 4294967295u, 12, 3, 9, 1, 2, 5, 8, 6, 42, json::array(), json::object()}},
                        {"b", "quote \" backslash \\ newline \n caf\xC3\xA9"},
                        {"c", nullptr},
                        {"d", true},
                        {"e", {{"y", {"x"}}, {"z", 1}}}};
    EXPECT_EQ(raw.text, dump_message(expected));
    EXPECT_EQ(response_text(json(3), Reply(raw)), dump_message(make_response(json(3), Reply(expected))));
}
