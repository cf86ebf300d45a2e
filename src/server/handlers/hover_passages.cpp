// Hovers on passage headers and links, and the passage-target text that link
// and macro-argument hovers share.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.hpp"
#include "server/handlers/helpers/link_target.hpp"
#include "server/handlers/helpers/uri.hpp"
#include "server/handlers/hover.hpp"
#include "server/handlers/hover_support.hpp"

namespace tolm_server::handlers::hover {

namespace {

namespace position = helpers::position;
namespace text_rules = tolm_core::text;
using support::absolute;
using tolm_core::passage::SpecialPassageLayer;

// The text starts with a line break because it is placed directly behind the bold name in the
// header hover. An ordinary passage yields an empty string and so adds no line.
std::string special_line(const Passage& passage) {
    if (!passage.is_special) return "";
    if (!passage.special_def) return "\n**Special passage**";
    std::string_view suffix;
    switch (passage.special_def->layer) {
        case SpecialPassageLayer::TwineCore: suffix = " (Twine Core)"; break;
        case SpecialPassageLayer::LegacyCore: suffix = " (Legacy Core)"; break;
        // Passages of the story format's own layer are shown by their label alone, with no suffix.
        case SpecialPassageLayer::Format: break;
        case SpecialPassageLayer::UserDefined: suffix = " (User Defined)"; break;
    }
    return fmt::format("\n**Special passage** — {}{}", passage.special_def->behavior.label(), suffix);
}

// The file of a document as the user knows it: relative to the workspace
// folder when it lies below it, else the URI's last path segment.
std::string file_label(const Document& document, const Workspace& workspace) {
    // A relative path is preferred because it tells apart files of the same name in different
    // folders. The code below is the fallback for a document with no path under the root.
    if (auto relative = helpers::uri::path_below_root(document.uri, workspace.root)) return std::move(*relative);
    const std::string_view uri = document.uri;
    const std::size_t scheme = uri.find("://");
    std::string_view path = uri.substr(scheme == std::string_view::npos ? 0 : scheme + 3);
    // The query and fragment must go before the last "/" is searched for, or a slash inside them
    // would be taken for a path separator.
    if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
    const std::string_view segment = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    // A path that ends in "/", or an empty one, leaves no segment to show.
    if (segment.empty()) return "unknown";
    return std::string(segment);
}

// The text for a link target: the full passage description if the workspace knows the name, else a
// broken-link note. Callers turn away empty targets first, so the note has a name to show.
std::string target_hover_text(std::string_view target, const WorkspaceIndexes& indexes) {
    if (auto found = indexes.workspace().find_passage(target)) {
        return build_passage_target_hover_text_impl(target, *found->first, *found->second, indexes, false);
    }
    return fmt::format("**Broken link** — passage `{}` does not exist", target);
}

}  // namespace

std::optional<Hover> try_passage_header_hover(std::string_view text, std::size_t offset, const Passage& passage,
                                              const WorkspaceIndexes& indexes) {
    // Clamped to the text, so that a span recorded beyond its end cannot push the later look-ups
    // outside it.
    const std::size_t header_start = std::min(absolute(passage.base_offset, passage.span.start), text.size());
    const std::size_t lf = text.find('\n', header_start);
    // The header reaches to its line feed. On a last line without one it reaches to the end of the
    // passage's span, again clamped to the text.
    const std::size_t line_end =
        lf != std::string_view::npos ? lf : std::min(text.size(), absolute(passage.base_offset, passage.span.end));
    // The end is included here, so a cursor standing behind the last character of the header still
    // gets the hover.
    if (offset < header_start || offset > line_end) return std::nullopt;

    const tolm_core::ByteRange name = position::passage_name_bytes(text, passage);
    // The whole header line reacts to the cursor, but the highlight covers just the name.
    const position::Range range{position::byte_offset_to_position(text, name.start),
                                position::byte_offset_to_position(text, name.end)};

    const auto sources = indexes.incoming().sources(passage.name);
    // Source names are listed for one to five sources; otherwise the bare count is shown. Two
    // sources give "2 (A, B)", none gives "0" and six give "6", which keeps the line short for a
    // much-linked passage.
    const std::string incoming = sources.size() <= 5 && !sources.empty()
                                     ? fmt::format("{} ({})", sources.size(), fmt::join(sources, ", "))
                                     : fmt::format("{}", sources.size());
    return Hover{fmt::format("**{}**{}\n\nLinks: {} | Variables: {} | Tags: {} | Incoming: {}", passage.name,
                             special_line(passage),
                             helpers::link_target::passage_link_count(indexes.workspace(), passage),
                             passage.var_ops.size(),
                             support::tags_text(passage), incoming),
                 range};
}

// Splits a link into zones and answers for the one under the cursor: display text, target, or the
// link as a whole. Links that do not qualify are passed over with continue, so a later link over
// the same offset may answer.
std::optional<Hover> try_link_hover(std::string_view text, std::size_t offset, const Document* document,
                                    const WorkspaceIndexes& indexes) {
    if (!document) return std::nullopt;
    for (const Passage& passage : document->passages) {
        for (const auto& link : passage.links) {
            const std::size_t start = absolute(passage.base_offset, link.span.start);
            const std::size_t end = absolute(passage.base_offset, link.span.end);
            // Turns away spans outside the text, among them offsets that saturated in absolute().
            // The minimum length of 2 also guarantees that start + 2 stays within the text, so the
            // substr below cannot throw.
            if (end > text.size() || end < start || end - start < 2) continue;
            if (offset < start || offset >= end) continue;
            // A web address, a run-time target or a plain hook is no link to
            // a passage: other hovers may speak for it.
            if (!helpers::link_target::is_passage_link(indexes.workspace(), link)) continue;
            const std::string_view target = indexes.workspace().link_target_name(link.target);

            // The text between "[[" and "]]"; empty when the brackets overlap.
            const std::size_t inner_start = start + 2;
            // For a link of 2 or 3 bytes, end - 2 lies before inner_start and the inner length
            // would wrap. Raising it to inner_start makes the inner text empty instead.
            const std::size_t inner_end = std::max(inner_start, end - 2);
            // For "[[Go|Shop]]" at offset 0 the inner text is 2 to 9 and the bar stands at 4.
            // Offsets 2 to 4 then mean the display text, 5 to 8 the target, and the brackets at 0,
            // 1, 9 and 10 the whole link.
            const std::size_t bar = text.substr(inner_start, inner_end - inner_start).find('|');
            if (bar != std::string_view::npos) {
                const std::size_t bar_at = inner_start + bar;
                // The bar itself counts as display text for the cursor, although the highlighted
                // range stops before it.
                if (offset >= inner_start && offset <= bar_at) {
                    const std::string_view display = text.substr(inner_start, bar);
                    std::string markdown =
                        text_rules::trim(display).empty()
                            ? std::string("**Link display text** (empty — the target passage name will be used "
                                          "as display text)")
                            : fmt::format("**Link display text**\n\n`{}`\n\nLinks to passage `{}`", display, target);
                    return support::hover_over(std::move(markdown), text, inner_start, bar_at);
                }
                if (offset > bar_at && offset < end - 2) {
                    if (target.empty()) continue;
                    return support::hover_over(target_hover_text(target, indexes), text, bar_at + 1, end - 2);
                }
            }
            // Reached without a bar, or with the cursor on the brackets. With no target name there
            // is nothing to describe.
            if (target.empty()) continue;
            return support::hover_over(target_hover_text(target, indexes), text, start, end);
        }
    }
    return std::nullopt;
}

// Serves links with the full text and macro arguments with the compact one. The name is printed
// and counted as the caller gave it, while tags, links and variables come from the passage that
// was found for it.
std::string build_passage_target_hover_text_impl(std::string_view name, const Document& document,
                                                 const Passage& passage, const WorkspaceIndexes& indexes,
                                                 bool compact) {
    // Needed by both forms, so it is looked up before they part. The first request on this object
    // may have to build the link index for the whole workspace.
    const std::size_t incoming = indexes.incoming().count(name);
    if (compact) {
        return fmt::format("**{}** `Passage`\n\nTags: {} | Referenced by {} passage(s)", name,
                           support::tags_text(passage), incoming);
    }
    std::string out = fmt::format("**{}**\n\n{}\nLinks out: {} | Incoming: {} | Tags: {}", name,
                                  file_label(document, indexes.workspace()),
                                  helpers::link_target::passage_link_count(indexes.workspace(), passage), incoming,
                                  support::tags_text(passage));
    // Views into the names held by the passage, joined before the function returns. Temporary
    // variables are left out. There is one entry per operation, in recorded order.
    std::vector<std::string_view> written, read;
    for (const auto& op : passage.var_ops) {
        if (op.is_temporary) continue;
        (op.is_write ? written : read).push_back(op.name);
    }
    if (!written.empty()) out += fmt::format("\nVariables written: {}", fmt::join(written, ", "));
    if (!read.empty()) out += fmt::format("\nVariables read: {}", fmt::join(read, ", "));
    return out;
}

}  // namespace tolm_server::handlers::hover
