#include "formats/sugarcube/parser/data_passage.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/html_text.hpp"
#include "core/text.hpp"
#include "formats/sugarcube/macros/lookup.hpp"
#include "formats/sugarcube/parser/comment.hpp"
#include "formats/sugarcube/parser/html_tag.hpp"

namespace tolm_formats::sugarcube::parser::data_passage {

using ast::AstNode;
using ast::ByteSpan;
using ast::LinkInfo;

namespace {

using ast::link_form::kElementLink;
using ast::link_form::kInterfaceRef;

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view n) { return tolm_core::text::equals_ignore_ascii_case(name, n); });
}

// The elements that show a media passage's content where data-passage names it.
bool is_media_element(std::string_view name) { return is_one_of(name, {"audio", "img", "source", "track", "video"}); }

// The passage an attribute names: its value with the character references
// decoded ("Say &quot;hi&quot;" names Say "hi"); none for an empty value.
std::optional<LinkInfo> attribute_ref(const html_tag::Attribute& attribute, std::uint8_t form) {
    if (attribute.value.empty()) return std::nullopt;
    const std::string_view raw = attribute.value;
    LinkInfo info;
    info.target = raw.find('&') == std::string_view::npos ? std::string(raw)
                                                           : tolm_core::html_text::decode_references(raw);
    if (info.target.empty()) return std::nullopt;
    info.span = ByteSpan{attribute.name_start, attribute.end};
    const auto written = tolm_core::text::trimmed_range(raw, raw);
    info.target_span = ByteSpan{attribute.value_start + written.start, attribute.value_start + written.end};
    info.form = form;
    return info;
}

// The link of an element's tag, unless SugarCube computes its target.
std::optional<LinkInfo> element_link(const html_tag::StartTag& tag) {
    const auto* attribute = tag.attribute("data-passage");
    if (!attribute || tag.attribute("@data-passage") || tag.attribute("sc-eval:data-passage")) return std::nullopt;
    return attribute_ref(*attribute, kElementLink);
}

// What SugarCube makes of an element's attribute directives. It evaluates
// them in the order the browser keeps the attributes (the first of each
// name), and gives an error in place of the element at one on data-setter
// (refused before it is evaluated) or one that names no attribute (once it
// is evaluated): the directives after it are not evaluated.
struct Directives {
    std::vector<const html_tag::Attribute*> evaluated;
    bool refused = false;
    // A directive gives the element its data-passage.
    bool sets_passage = false;
};

Directives read_directives(const html_tag::StartTag& tag) {
    Directives out;
    for (const html_tag::Attribute& attribute : tag.attributes) {
        const auto target = html_tag::directive_target(attribute.name);
        if (!target || tag.attribute(attribute.name) != &attribute) continue;
        if (tolm_core::text::equals_ignore_ascii_case(*target, "data-setter")) {
            out.refused = true;
            break;
        }
        out.evaluated.push_back(&attribute);
        if (target->empty()) {
            out.refused = true;
            break;
        }
        out.sets_passage = out.sets_passage || tolm_core::text::equals_ignore_ascii_case(*target, "data-passage");
    }
    return out;
}

ByteSpan value_span(const html_tag::Attribute& attribute) {
    return ByteSpan{attribute.value_start, attribute.value_start + attribute.value.size()};
}

// Where the "<svg" at `at` ends with its closing tag, nested ones counted;
// none when it is not closed.
std::optional<std::size_t> svg_end(std::string_view text, std::size_t at) {
    const std::size_t open_end = text.find('>', at);
    if (open_end == std::string_view::npos) return std::nullopt;
    std::size_t depth = 1;
    for (std::size_t i = text.find('<', open_end); i != std::string_view::npos; i = text.find('<', i + 1)) {
        const bool closing = i + 1 < text.size() && text[i + 1] == '/';
        const std::size_t name = i + (closing ? 2 : 1);
        if (!tolm_core::text::equals_ignore_ascii_case(text.substr(name, 3), "svg")) continue;
        const std::size_t gt = text.find('>', name);
        if (gt == std::string_view::npos) return std::nullopt;
        if (closing) {
            --depth;
        } else {
            ++depth;
        }
        if (depth == 0) return gt + 1;
        i = gt;
    }
    return std::nullopt;
}

bool starts_svg(std::string_view text, std::size_t at) {
    return tolm_core::text::equals_ignore_ascii_case(text.substr(at + 1, 3), "svg");
}

class MarkupReader {
public:
    MarkupReader(std::string_view body, const ast::NodeList& nodes, ast::ElementCode* code)
        : body_(body), code_(code) {
        ast::walk_depth_first(
            nodes,
            [this](const AstNode& node) {
                if (const auto* t = node.get_if<AstNode::Text>()) {
                    texts_.push_back(t->span);
                } else if (const auto* m = node.get_if<AstNode::Macro>(); m && m->body && !is_raw(*m)) {
                    bodies_.push_back(ByteSpan{m->open_span.end, m->close_span ? m->close_span->start : m->span.end});
                }
            },
            [](const AstNode& node, auto&& add) {
                if (const auto* m = node.get_if<AstNode::Macro>(); m && is_raw(*m)) return;
                ast::for_each_child_list(node, add);
            });
    }

    std::vector<LinkInfo> read() {
        std::vector<LinkInfo> out;
        std::size_t resume = 0;
        const std::size_t last_close = html_tag::start_tags_end(body_);
        for (const ByteSpan& text : texts_) {
            const std::size_t end = std::min<std::size_t>({text.end, body_.size(), last_close});
            for (std::size_t at = body_.find('<', std::max<std::size_t>(text.start, resume)); at < end;
                 at = body_.find('<', std::max(at + 1, resume))) {
                if (starts_svg(body_, at)) {
                    resume = read_svg(at, out);
                } else if (const auto tag = html_tag::read_start_tag(body_, at)) {
                    resume = tag->end;
                    if (!closed(*tag)) continue;
                    // A media element takes its source from the passage it
                    // names: no link, and nothing to click.
                    const bool links = !is_media_element(tag->name);
                    if (links) {
                        if (auto link = element_link(*tag)) out.push_back(std::move(*link));
                    }
                    add_code(*tag, links);
                }
            }
        }
        return out;
    }

private:
    std::string_view body_;
    ast::ElementCode* code_;
    std::vector<ByteSpan> texts_;

    // The code of an element SugarCube renders: its directive values, and,
    // where it can link (`links`) and, its directives done, names a passage,
    // its data-setter value, run on a click.
    void add_code(const html_tag::StartTag& tag, bool links) const {
        if (!code_) return;
        const Directives directives = read_directives(tag);
        for (const html_tag::Attribute* attribute : directives.evaluated) {
            if (!attribute->value.empty()) code_->directives.push_back(value_span(*attribute));
        }
        if (!links || directives.refused) return;
        const auto* passage = tag.attribute("data-passage");
        if (!directives.sets_passage && (!passage || passage->value.empty())) return;
        const auto* setter = tag.attribute("data-setter");
        if (setter && !setter->value.empty()) code_->setters.push_back(value_span(*setter));
    }
    // The bodies of the macros whose bodies are markup: SugarCube reads
    // each as a text of its own.
    std::vector<ByteSpan> bodies_;

    static bool is_raw(const AstNode::Macro& m) {
        const auto* builtin = macros::lookup::find_macro(m.name);
        return builtin && builtin->raw_body;
    }

    // Whether an element that needs a closing tag has one before the end of
    // the text that holds it.
    bool closed(const html_tag::StartTag& tag) const {
        if (tag.self_closing || html_tag::is_void_element(tag.name)) return true;
        std::size_t limit = body_.size();
        for (const ByteSpan& b : bodies_) {
            if (b.start <= tag.start && tag.start < b.end) limit = std::min<std::size_t>(limit, b.end);
        }
        return html_tag::find_end_tag(body_, tag.name, tag.start, limit).has_value();
    }

    // SugarCube parses an <svg> as it is and renders only its <a> and
    // <image> elements that have a data-passage attribute: an <a> links, an
    // <image> shows the image passage it names. Without its closing tag the
    // opening one is dropped.
    std::size_t read_svg(std::size_t at, std::vector<LinkInfo>& out) const {
        const auto end = svg_end(body_, at);
        if (!end) {
            const std::size_t gt = body_.find('>', at);
            return gt == std::string_view::npos ? at + 1 : gt + 1;
        }
        for (std::size_t i = body_.find('<', at + 1); i < *end; i = body_.find('<', i + 1)) {
            const auto tag = html_tag::read_start_tag(body_, i);
            if (!tag || !tag->attribute("data-passage")) continue;
            const bool anchor = tolm_core::text::equals_ignore_ascii_case(tag->name, "a");
            if (!anchor && !tolm_core::text::equals_ignore_ascii_case(tag->name, "image")) continue;
            if (anchor) {
                if (auto link = element_link(*tag)) out.push_back(std::move(*link));
            }
            add_code(*tag, anchor);
        }
        return *end;
    }
};

}  // namespace

std::vector<LinkInfo> interface_refs(std::string_view text) {
    // Both render the passage into their element: data-passage on every
    // display, data-init-passage once at start. The text is HTML: only
    // "<!--" opens a comment, outside a tag.
    const std::string_view t = text;
    std::vector<LinkInfo> out;
    const std::size_t last_close = html_tag::start_tags_end(t);
    for (std::size_t at = t.find('<'); at != std::string_view::npos && at < last_close; at = t.find('<', at + 1)) {
        if (const std::size_t end = comment::html_comment_end(t, at); end > at) {
            at = end - 1;
            continue;
        }
        const auto tag = html_tag::read_start_tag(t, at);
        if (!tag) continue;
        for (const std::string_view name : {std::string_view("data-passage"), std::string_view("data-init-passage")}) {
            if (const auto* attribute = tag->attribute(name)) {
                if (auto ref = attribute_ref(*attribute, kInterfaceRef)) out.push_back(std::move(*ref));
            }
        }
        at = tag->end - 1;
    }
    return out;
}

std::vector<LinkInfo> markup_links(std::string_view body, const ast::NodeList& nodes, ast::ElementCode* code) {
    return MarkupReader(body, nodes, code).read();
}

}  // namespace tolm_formats::sugarcube::parser::data_passage
