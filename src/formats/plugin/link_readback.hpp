#pragma once
// Whether link markup the server writes to a passage reads back, through the
// story format's own link reader, as a link to that passage. A name can be
// fine for a header and still be no link target: Snowman's links take no
// "-" or "<", and SugarCube shows "[[Say "hi]]" as text.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/plugin/format_plugin.hpp"

namespace tolm_formats::plugin {

// The forms of link markup the server writes: "[[name]]", a name after a
// text, "[[text|name]]" and "[[text->name]]", and one before it,
// "[[name<-text]]".
enum class WrittenLink : std::uint8_t { Simple, Pipe, Arrow, Back };

// The markup of `form` linking to `name`, with `text` as its text.
std::string written_link(std::string_view name, WrittenLink form, std::string_view text = "Go");

// Why one of `forms`, written as `written_link` writes it, does not read
// back through `plugin` (`FormatPlugin::read_body_links`) as exactly one
// link, covering the whole markup, to `name` as written; none when every
// form does. The reason quotes the markup and names the format.
std::optional<std::string> why_link_unreadable(const FormatPlugin& plugin, std::string_view name,
                                               std::span<const WrittenLink> forms);

// Whether `markup` reads back through `plugin` (`FormatPlugin::read_body_links`)
// as exactly one link to `name` as written: a link whose target is settled
// before the story runs and, when `whole`, whose markup is all of `markup`.
bool reads_back(const FormatPlugin& plugin, std::string_view markup, std::string_view name, bool whole = true);

// The forms that name their target in the same place in every story format:
// a rename puts the new name into links of any of them. (Snowman reads
// "[[a<-b]]" as a link to b.)
inline constexpr WrittenLink kRenamedLinks[] = {WrittenLink::Simple, WrittenLink::Pipe, WrittenLink::Arrow};

}  // namespace tolm_formats::plugin
