// Where Chapbook shows text written into a passage whatever the story's
// state, as its own parser parts the passage into sections.
#include <gtest/gtest.h>

#include <string>

#include "formats/chapbook/modifier_lines.hpp"

namespace tolm_formats::chapbook {
namespace {

TEST(ChapbookShownText, PlaceAndLead) {
    struct Case {
        std::string body;  // "@" marks the place
        bool after_continue;
    };
    const Case cases[] = {
        {"Plain.\n@", false},
        {"@", false},
        // Modifiers of one group act together, blank lines between them or not.
        {"A\n[note]\n\n[continue]\nB\n@", true},
        {"A\n[if a; continue]\nB\n@", true},
        // These leave their section as written.
        {"A\n[Continued]\nB\n[cont'd]\nC\n[append]\nD\n[align  right]\nE\n@", false},
        {"A\n[align middle]\nB\n@", true},
        // A story may define modifiers of its own.
        {"A\n[shake]\nB\n@", true},
        // A line of link markup is text; "[x]" is too short to be modifiers.
        {"[note]\nA\n[[B]]\n@", true},
        {"[note]\nA\n[x]\n@", true},
        // Carriage returns end lines as line feeds do.
        {"A\r\n[note]\r\nB\r\n@[if x]\r\n", true},
        {"v: 1\r\n--\r\nA\r\n@--\r\nB\r\n", false},
        // Modifier lines before any text act on nothing yet.
        {"@[note]\n[if x]\n", false},
        {"--\n@[note]\n", false},
        // Text after modifier lines that leave it shown is a section of its own.
        {"[CSS]\np { color: red; }\n[continued]\n@", false},
        {"[note]\nA\n[align center]\n\n@", false},
    };
    for (const auto& c : cases) {
        const std::size_t at = c.body.find('@');
        std::string body = c.body;
        body.erase(at, 1);
        const plugin::TextPlace place = shown_text_place(body);
        EXPECT_EQ(place.offset, at) << c.body;
        EXPECT_EQ(place.lead, c.after_continue ? "[continue]\n" : "") << c.body;
    }
}

}  // namespace
}  // namespace tolm_formats::chapbook
