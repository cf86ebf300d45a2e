/*
 * Gives each split passage a special-passage definition, a match kind and a processing order by
 * comparing its name and tags with four tables. `classify` does the matching and stops at the
 * first hit; `classify_all` and `processing_order` both go through it, so they agree for the same
 * name and tags. The predicates at the end work on the finished records. They look at the
 * passage's own tags as well as the stored match, because a record keeps one match while a passage
 * may carry several tags.
 */
#include "formats/sugarcube/classifier.hpp"

#include <algorithm>

#include "core/js/parser.hpp"
#include "core/text.hpp"
#include "formats/sugarcube/js/js_preprocess.hpp"
#include "formats/sugarcube/parser/body_parse.hpp"
#include "formats/sugarcube/special_passages.hpp"

namespace tolm_formats::sugarcube::classifier {

using tolm_core::passage::SpecialPassageBehaviorKind;
using tolm_core::passage::SpecialPassageDef;
using tolm_core::text::equals_ignore_ascii_case;
namespace tjs = tolm_core::js;

namespace {

// `core` and `legacy` mix definitions matched by name with ones matched by tag, so `classify`
// checks `matched_by_tag` on them; the format's definitions come already split into two tables.
struct Tables {
    std::vector<SpecialPassageDef> core = tolm_core::passage::twine_core_special_passages();
    std::vector<SpecialPassageDef> legacy = tolm_core::passage::legacy_core_special_passages();
    std::vector<SpecialPassageDef> format_by_name = special_passages::name_matched_special_passages();
    std::vector<SpecialPassageDef> format_by_tag = special_passages::tag_matched_special_passages();
};

// The tables never change: made once.
const Tables& tables() {
    static const Tables made;
    return made;
}

// The defaults are the answer for a passage that no table knows: no definition and order 40, after
// the 30s and before the 50s.
struct Match {
    std::optional<SpecialPassageDef> def;
    PassageMatchKind kind = PassageMatchKind::Unmatched;
    std::uint8_t order = 40;
};

// A definition matched by tag carries the tag as its name. The copy takes the passage's name
// instead, so later tests of `special->name` on such a match see the passage name, not the tag.
SpecialPassageDef renamed(const SpecialPassageDef& d, const std::string& name) {
    SpecialPassageDef copy = d;
    copy.name = name;
    return copy;
}

// The order of the loops is the precedence: core names, legacy names, core and legacy tags, format
// tags, format names. A passage whose name is in the core table therefore never gets its match
// from a tag.
Match classify(const header::TweeHeader& h, const Tables& t) {
    const std::string& name = h.name;
    for (const auto& d : t.core) {
        if (!d.matched_by_tag && d.name == name) {
            const bool meta = d.behavior.is(SpecialPassageBehaviorKind::Metadata);
            return {d, meta ? PassageMatchKind::CoreMetadata : PassageMatchKind::CoreName,
                    static_cast<std::uint8_t>(meta ? 50 : 30)};
        }
    }
    for (const auto& d : t.legacy) {
        if (!d.matched_by_tag && d.name == name) {
            std::uint8_t order = name == "stylesheet" ? 50 : (name == "script" ? 10 : 30);
            return {d, PassageMatchKind::LegacyName, order};
        }
    }
    // The passage's first tag found in either table decides, and for one tag the core table is
    // asked before the legacy one. Format tags are tried only after every tag has failed here.
    for (const auto& tag : h.tags) {
        for (const auto* table : {&t.core, &t.legacy}) {
            for (const auto& d : *table) {
                if (d.matched_by_tag && d.name == tag) {
                    // SugarCube runs every script before it renders a
                    // passage, whatever the script passage's name.
                    std::uint8_t order = 30;
                    if (tag == "script") order = 10;
                    else if (tag == "style" || tag == "stylesheet") order = 50;
                    return {renamed(d, name), PassageMatchKind::CoreTag, order};
                }
            }
        }
    }
    for (const auto& tag : h.tags) {
        for (const auto& d : t.format_by_tag) {
            if (d.name == tag) {
                std::uint8_t order = 30;
                if (equals_ignore_ascii_case(name, "init")) order = 10;
                else if (equals_ignore_ascii_case(name, "widget")) order = 20;
                return {renamed(d, name), PassageMatchKind::FormatTag, order};
            }
        }
    }
    for (const auto& d : t.format_by_name) {
        if (d.name == name) {
            // Startup passages get 10, so they come before the ordinary ones at 30.
            const bool startup = d.behavior.is(SpecialPassageBehaviorKind::Startup);
            return {d, PassageMatchKind::FormatName, static_cast<std::uint8_t>(startup ? 10 : 30)};
        }
    }
    return {};
}

// Special tags are exact, as SugarCube and Twine compare them.
bool any_tag(const ClassifiedPassage& p, std::initializer_list<std::string_view> names) {
    for (const auto& tag : p.header.tags)
        for (auto n : names)
            if (tag == n) return true;
    return false;
}

// Only matches of kind CoreTag or LegacyName count. `exact` is compared case-sensitively, the
// names in `folded` without regard to ASCII case.
bool core_or_legacy_def_named(const ClassifiedPassage& p, std::string_view exact,
                              std::initializer_list<std::string_view> folded) {
    if (p.match_kind != PassageMatchKind::CoreTag && p.match_kind != PassageMatchKind::LegacyName) return false;
    if (!p.special) return false;
    if (p.special->name == exact) return true;
    for (auto n : folded)
        if (equals_ignore_ascii_case(p.special->name, n)) return true;
    return false;
}

}  // namespace

std::vector<ClassifiedPassage> classify_all(const std::vector<lexer::SplitPassage>& pairs,
                                            std::string_view file_uri) {
    std::vector<ClassifiedPassage> out;
    out.reserve(pairs.size());
    for (const auto& [header, body] : pairs) {
        Match m = classify(header, tables());
        ClassifiedPassage p;
        p.header = header;
        p.body = std::string(body);
        p.file_uri = std::string(file_uri);
        p.special = std::move(m.def);
        p.match_kind = m.kind;
        p.order = m.order;
        out.push_back(std::move(p));
    }
    return out;
}

std::uint8_t processing_order(std::string_view name, const std::vector<std::string>& tags) {
    // Name and tags are all that `classify` reads of a header, so the other fields can stay at
    // their defaults.
    header::TweeHeader h;
    h.name = std::string(name);
    h.tags = tags;
    return classify(h, tables()).order;
}

// The tests run from cheap to costly, and each can settle the answer: no "<<", no macro in the
// parsed tree, no JavaScript diagnostics. Only text that passes all three has its macros compared
// with the quoted ranges.
bool reads_as_markup(std::string_view body) {
    if (body.find("<<") == std::string_view::npos) return false;
    const ast::PassageAst tree = parser::parse_passage_body(body, ast::PassageBodyKind::Story);
    std::vector<std::uint64_t> macros;  // where each macro's tag starts
    ast::walk_all_nodes(tree.nodes, [&](const ast::AstNode& node) {
        if (const auto* m = node.get_if<ast::AstNode::Macro>()) macros.push_back(m->open_span.start);
    });
    if (macros.empty()) return false;
    const auto pp = js::js_preprocess::preprocess_for_js(body, true, js::js_preprocess::Dialect::Plain);
    const auto outcome = tjs::parse_js(pp.code, tjs::kModeScript);
    if (outcome.diagnostics.empty()) return false;
    // Code quotes macros in its strings (`$.wiki("<<goto 'X'>>")`) and
    // comments: only a macro outside them makes the text markup.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> quoted;
    // Without a program `quoted` stays empty, so every macro counts as standing outside quotes and
    // the text reads as markup.
    outcome.with_program([&](const tjs::JsProgram* program) {
        if (!program) return;
        tjs::walk_preorder(program->root, [&](const tjs::JsNode& node) {
            const tjs::JsSyntax syntax = tjs::syntax_of(node);
            if (syntax != tjs::JsSyntax::StringLiteral && syntax != tjs::JsSyntax::TemplateLiteral &&
                syntax != tjs::JsSyntax::RegexLiteral && syntax != tjs::JsSyntax::Comment) {
                return true;
            }
            // Mapped back because the parser's offsets refer to the preprocessed code, while
            // `macros` holds offsets into `body`. The literal is recorded whole, so nothing below
            // it needs visiting.
            quoted.push_back(pp.map_range_to_original(node.start_byte(), node.end_byte()));
            return false;
        });
    });
    // One macro outside all ranges is enough. A range includes its opening quote, hence the strict
    // comparison: in `$.wiki("<<goto 'X'>>")` the string covers 7 to 21 and the macro starts at 8,
    // so it is quoted.
    return std::any_of(macros.begin(), macros.end(), [&](std::uint64_t at) {
        return std::none_of(quoted.begin(), quoted.end(),
                            [&](const auto& range) { return range.first < at && at < range.second; });
    });
}

// The body is parsed only when the first two tests fail and the name is exactly Story JavaScript;
// a script tag settles the matter whatever the text looks like.
bool is_script_passage(const ClassifiedPassage& p) {
    return core_or_legacy_def_named(p, "Story JavaScript", {"script"}) || any_tag(p, {"script"}) ||
           (p.header.name == "Story JavaScript" && !reads_as_markup(p.body));
}

// Unlike for scripts, the name Story Stylesheet is enough by itself; the body is not looked at.
bool is_stylesheet_passage(const ClassifiedPassage& p) {
    return core_or_legacy_def_named(p, "Story Stylesheet", {"stylesheet", "style"}) ||
           any_tag(p, {"stylesheet", "style"}) || p.header.name == "Story Stylesheet";
}

bool is_widget_passage(const ClassifiedPassage& p) {
    // `special->name` is the passage's name here (see `renamed`), so this accepts a passage named
    // widget, in any case, that matched through some format tag. The tag test below also finds a
    // widget tag when something else decided the match.
    if (p.match_kind == PassageMatchKind::FormatTag && p.special && equals_ignore_ascii_case(p.special->name, "widget"))
        return true;
    return any_tag(p, {"widget"});
}

}  // namespace tolm_formats::sugarcube::classifier
