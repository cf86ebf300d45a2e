#include "formats/plugin/link_readback.hpp"

namespace tolm_formats::plugin {

std::string written_link(std::string_view name, WrittenLink form, std::string_view text) {
    std::string out = "[[";
    switch (form) {
        case WrittenLink::Simple: return out.append(name).append("]]");
        case WrittenLink::Pipe: return out.append(text).append("|").append(name).append("]]");
        case WrittenLink::Arrow: return out.append(text).append("->").append(name).append("]]");
        case WrittenLink::Back: return out.append(name).append("<-").append(text).append("]]");
    }
    return out;
}

bool reads_back(const FormatPlugin& plugin, std::string_view markup, std::string_view name, bool whole) {
    // No passage bears the empty name, whatever a reader makes of "[[]]".
    if (name.empty()) return false;
    std::size_t found = 0;
    for (const auto& link : plugin.read_body_links(markup)) {
        // A hook that merely holds a name is a link only beside a passage
        // of that name: it adds nothing to what the markup reads as.
        if (link.only_if_passage_exists) continue;
        if (++found > 1 || link.run_time_target || std::string_view(link.target) != name) return false;
        if (whole && (link.span.start != 0 || link.span.end != markup.size())) return false;
    }
    return found == 1;
}

std::optional<std::string> why_link_unreadable(const FormatPlugin& plugin, std::string_view name,
                                               std::span<const WrittenLink> forms) {
    for (const WrittenLink form : forms) {
        const std::string markup = written_link(name, form);
        if (!reads_back(plugin, markup, name)) {
            return plugin.display_name() + " does not read '" + markup + "' as a link to it";
        }
    }
    return std::nullopt;
}

}  // namespace tolm_formats::plugin
