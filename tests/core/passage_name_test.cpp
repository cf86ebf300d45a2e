// Names a rename may write as a passage name, and the reason given for the
// others.
#include "core/passage_name.hpp"

#include <gtest/gtest.h>

namespace tolm_core::passage_name {
namespace {

TEST(PassageName, WritableNamesAndTheFirstFault) {
    struct Case {
        const char* name;
        const char* why;  // null: writable
    };
    const Case cases[] = {
        {"Far Field", nullptr},
        {"Caf\xC3\xA9 \xF0\x9F\x98\x80", nullptr},
        {"It's 5 o'clock: tea", nullptr},
        {"a-b <c> d<e", nullptr},
        {"", "A passage name cannot be empty"},
        {" \t", "A passage name cannot be empty"},
        {" Hall", "A passage name cannot begin or end with white space"},
        {"Hall\xC2\xA0", "A passage name cannot begin or end with white space"},
        {"Hall\nWay", "A passage name cannot contain a line break"},
        {"Hall\r\nWay", "A passage name cannot contain a line break"},
        {"Room [2]", "A passage name cannot contain '[': links could not name the passage"},
        {"Room 2]", "A passage name cannot contain ']': links could not name the passage"},
        {"Go|Stay", "A passage name cannot contain '|': links could not name the passage"},
        {"Way->Out", "A passage name cannot contain '->': links could not name the passage"},
        {"Out<-Way", "A passage name cannot contain '<-': links could not name the passage"},
        {"Room {A}", "A passage name cannot contain '{': the passage header would not read it back"},
        {"Room A}", "A passage name cannot contain '}': the passage header would not read it back"},
        // A header writes a backslash escaped.
        {"C:\\Temp", nullptr},
        {"a->b|c", "A passage name cannot contain '->': links could not name the passage"},  // the first fault
    };
    for (const auto& c : cases) {
        const auto why = why_unwritable(c.name);
        if (!c.why) {
            EXPECT_FALSE(why) << c.name << ": " << *why;
        } else {
            EXPECT_EQ(why.value_or("(writable)"), c.why) << c.name;
        }
    }
}

// A link carries what a header cannot (braces, white space at the ends)
// and a backslash, but not link markup.
TEST(PassageName, LinkableNames) {
    for (const char* name : {"Far Field", " Segundo desafio", "Room {A}", "C:\\Temp"}) {
        EXPECT_FALSE(why_unlinkable(name)) << name;
    }
    EXPECT_EQ(why_unlinkable("Go|Stay").value_or(""),
              "A passage name cannot contain '|': links could not name the passage");
    for (const char* name : {"", "Room [2]", "Way->Out", "Out<-Way", "Hall\nWay"}) EXPECT_TRUE(why_unlinkable(name)) << name;
}

}  // namespace
}  // namespace tolm_core::passage_name
