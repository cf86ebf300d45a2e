// Which passage names the link markup the server writes reads back as, in
// each story format, through the format's own link reader.
#include "formats/plugin/link_readback.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "formats/plugin/format_registry.hpp"

namespace tolm_formats::plugin {
namespace {

TEST(LinkReadback, EachFormatReadsBackTheNamesItsLinksCarry) {
    struct Case {
        const char* name;
        std::vector<std::string> refused_by;  // the formats that do not read it back (their display names' start)
    };
    const Case cases[] = {
        {"Far Field", {}},
        {"It's \"quoted\" & <b>", {"Snowman"}},
        {"Chapter-One", {"Snowman"}},
        {"R&D <Lab>", {"Snowman"}},
        {"Say \"hi", {"SugarCube", "Snowman"}},
        // Snowman reads a target out of an HTML attribute: a double quote
        // ends it, a character reference stands for its character.
        {"Say \"hi\"", {"Snowman"}},
        {"Fish &amp; Chips", {"Snowman"}},
        {"Bob's & Co", {}},
        // SugarCube trims the parts of its link markup.
        {" Harbour", {"SugarCube"}},
        {"Harbour ", {"SugarCube"}},
        {"", {"Twine Core", "SugarCube", "Harlowe", "Chapbook", "Snowman"}},
    };
    const auto registry = FormatRegistry::with_defaults();
    for (const auto& plugin : registry.plugins) {
        const std::string format = plugin->display_name();
        for (const auto& c : cases) {
            const bool refused = std::any_of(c.refused_by.begin(), c.refused_by.end(),
                                             [&](const std::string& name) { return format.starts_with(name); });
            const auto why = why_link_unreadable(*plugin, c.name, kRenamedLinks);
            EXPECT_EQ(why.has_value(), refused) << format << " '" << c.name << "': " << why.value_or("read back");
            if (why) EXPECT_EQ(why->rfind(format + " does not read '[[", 0), 0u) << *why;
        }
    }
}

}  // namespace
}  // namespace tolm_formats::plugin
