/*
 * Turns the naming rules into one left-to-right scan that returns a message for the first fault it
 * meets, or nothing; the flag passed by the public checks only adds rules, so a name that passes
 * why_unwritable also passes why_unlinkable.
 */
#include "core/passage_name.hpp"

#include "core/text.hpp"

namespace tolm_core::passage_name {

namespace {

std::string cannot_hold(std::string_view what, std::string_view why) {
    return "A passage name cannot contain '" + std::string(what) + "': " + std::string(why);
}

// The first fault of `name` in a link, and in a header too when `header`.
std::optional<std::string> first_fault(std::string_view name, bool header) {
    // Tested before the white space rule so that a blank name is reported as empty, in link mode
    // too.
    if (text::trim(name).empty()) return "A passage name cannot be empty";
    if (header && text::trim(name).size() != name.size()) return "A passage name cannot begin or end with white space";
    constexpr std::string_view kLinks = "links could not name the passage";
    constexpr std::string_view kHeader = "the passage header would not read it back";
    for (std::size_t i = 0; i < name.size(); ++i) {
        // substr stops at the end of the name, so the last pair is a single byte and matches no
        // arrow: "a-" passes, "a->b" fails at index 1.
        const std::string_view pair = name.substr(i, 2);
        switch (name[i]) {
            case '\n':
            case '\r':
                return "A passage name cannot contain a line break";
            case '[':
            case ']':
            case '|':
                return cannot_hold(name.substr(i, 1), kLinks);
            case '{':
            case '}':
                // With `header` false, "a{b" passes and the scan goes on.
                if (header) return cannot_hold(name.substr(i, 1), kHeader);
                break;
            default:
                break;
        }
        if (pair == "->" || pair == "<-") return cannot_hold(pair, kLinks);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> why_unwritable(std::string_view name) { return first_fault(name, true); }

std::optional<std::string> why_unlinkable(std::string_view name) { return first_fault(name, false); }

}  // namespace tolm_core::passage_name
