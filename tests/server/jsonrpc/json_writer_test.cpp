#include "server/jsonrpc/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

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

// Strings and floats come out byte for byte as the tree writes them, invalid
// UTF-8 included: each bad sequence is replaced where the tree replaces it.
TEST(JsonWriter, StringsAndFloatsAsTheTreeWritesThem) {
    const std::vector<std::string> texts = {
        "",
        "plain",
        "quote \" backslash \\ slash / del \x7F",
        std::string("nul \0 end", 9),
        "\x01\x08\x09\x0A\x0B\x0C\x0D\x1B\x1F",
        "caf\xC3\xA9 \xE2\x98\x95 \xF0\x9F\x98\x80",  // two, three and four bytes
        "lone \x80 continuation",
        "bad lead \xFF\xFE and \xC0\xAF overlong",
        "cut \xE2\x82 in the middle",
        "surrogate \xED\xA0\x80 and past the end \xF4\x90\x80\x80",
        "five-byte lead \xF8\x88\x80\x80\x80",
        "cut at the end \xF0\x9F\x98",
        "\xE2\x82\"\xC3",
    };
    JsonWriter w;
    w.begin_array();
    json tree = json::array();
    for (const auto& text : texts) {
        w.value(std::string_view(text));
        tree.push_back(text);
    }
    const std::vector<double> floats = {0.0, -0.0, 1.0, 100.0, -20.5, 0.1, 1e300, 5e-324, 123456789.125};
    for (const double f : floats) {
        w.value(f);
        tree.push_back(f);
    }
    // A float that is not finite is null.
    w.value(std::nan(""));
    w.value(-std::numeric_limits<double>::infinity());
    tree.push_back(nullptr);
    tree.push_back(nullptr);
    w.end_array();
    EXPECT_EQ(w.take().text, dump_message(tree));

    // Random strings of troublesome bytes, each compared alone.
    const unsigned char alphabet[] = {'a', '"', '\\', 0x00, 0x1F, 0x7F, 0x80, 0xBF, 0xC2, 0xC3, 0xA9,
                                      0xE0, 0xE2, 0xED, 0xA0, 0xF0, 0xF4, 0x90, 0x9F, 0xF5, 0xFF};
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        std::string text(rng() % 9, ' ');
        for (auto& c : text) c = static_cast<char>(alphabet[rng() % sizeof alphabet]);
        JsonWriter one;
        one.value(std::string_view(text));
        ASSERT_EQ(one.take().text, dump_message(json(text))) << json(text).dump(-1, ' ', true, json::error_handler_t::replace);
    }
}
