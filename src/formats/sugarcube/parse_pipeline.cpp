/*
 * Turns story text into passages, tokens and diagnostics, and records in the registry what the
 * text contributes. A file is split and classified, then its passages are processed by their
 * classification order, so that definitions made early are known when later tokens are built. The
 * same work can be split into a preparation on a private registry and a finish on the shared one,
 * or limited to a changed region, which yields nothing when the whole file has to be parsed.
 * Script files and single passages have entry points of their own.
 */
#include "formats/sugarcube/parse_pipeline.hpp"

#include "core/module_logger.hpp"
#include <spdlog/spdlog.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "core/uri/url.hpp"
#include "formats/sugarcube/classifier.hpp"
#include "formats/sugarcube/graph/passage_build.hpp"
#include "formats/sugarcube/js/js_annotate.hpp"
#include "formats/sugarcube/js/js_validate.hpp"
#include "formats/sugarcube/lexer.hpp"
#include "formats/sugarcube/lsp/token_builder.hpp"
#include "formats/sugarcube/parse_pipeline_registry.hpp"
#include "formats/sugarcube/parser/body_parse.hpp"
#include "formats/sugarcube/parser/nobr.hpp"
#include "formats/sugarcube/parser/script_language.hpp"

namespace tolm_formats::sugarcube::parse_pipeline {
namespace {

using ast::AstNode;
using ast::PassageBodyKind;
using classifier::ClassifiedPassage;
using tolm_core::ByteRange;
namespace tb = lsp::token_builder;
namespace text = tolm_core::text;

// The processing order of story passages (see `ClassifiedPassage::order`).
constexpr std::uint8_t kStoryOrder = 40;

std::shared_ptr<spdlog::logger> logger() { return tolm_core::module_logger(std::string(kLogTarget)); }

// Asked before the trace calls so that the tree walks and registry counts made only for their
// arguments do not run when tracing is off.
bool tracing(const spdlog::logger& log) { return log.should_log(spdlog::level::trace); }

// The order of the tests decides: a passage the script test accepts is Script even when it is
// named StoryData, and whatever no test accepts is Story.
PassageBodyKind body_kind_of(const ClassifiedPassage& p) {
    if (classifier::is_script_passage(p)) return PassageBodyKind::Script;
    if (classifier::is_stylesheet_passage(p)) return PassageBodyKind::Stylesheet;
    if (classifier::is_widget_passage(p)) return PassageBodyKind::Widget;
    if (p.header.name == "StoryData") return PassageBodyKind::StoryData;
    if (p.header.name == "StoryInterface") return PassageBodyKind::Interface;
    return PassageBodyKind::Story;
}

// Descends into macro bodies, so accesses in nested calls count too. The analysis of the passage
// as a whole is not included; `count_total_var_ops` adds it.
std::size_t count_ops_in(const ast::NodeList& nodes) {
    std::size_t n = 0;
    for (const auto& node : nodes) {
        if (const auto* m = node.get_if<AstNode::Macro>()) {
            if (m->js_analysis) n += m->js_analysis->var_ops.size();
            if (m->body) n += count_ops_in(*m->body);
        } else if (const auto* p = node.get_if<AstNode::PrintShorthand>()) {
            if (p->js_analysis) n += p->js_analysis->var_ops.size();
        }
    }
    return n;
}

void log_summary(spdlog::logger& log, std::string_view uri, std::size_t passages, const plugin::ParseResult& r) {
    // Leaves before the loops below, whose sums serve only the message.
    if (!log.should_log(spdlog::level::info)) return;
    std::size_t tokens = 0, diagnostics = 0;
    for (const auto& g : r.token_groups) tokens += g.tokens.size();
    for (const auto& g : r.diagnostic_groups) diagnostics += g.diagnostics.size();
    log.info("pipeline: parse_full complete file={} passages={} tokens={} diagnostics={}", uri, passages, tokens,
             diagnostics);
}

// Marks the file when a passage processed with or after the story passages
// defined custom macros (`registrations` is the count before it).
void note_late_macros(registries::SugarCubeRegistry& registry, const ClassifiedPassage& passage,
                      std::uint64_t registrations, std::string_view uri) {
    // `parse_region` refuses a file with this mark, because a definition made this late changes
    // which macro names the passages processed after it see.
    if (passage.order >= kStoryOrder && registry.custom_macros.registrations() != registrations) {
        registry.late_macro_files.insert(std::string(uri));
    }
}

// The file's recorded unclosed calls in file order (a passage's own keep theirs).
void sort_unclosed_calls(registries::SugarCubeRegistry& registry, std::string_view uri) {
    auto calls = registry.unclosed_calls.find(std::string(uri));
    if (calls == registry.unclosed_calls.end()) return;
    // Calls are appended in processing order, so a passage at 300 may come before one at 0. The
    // sort is stable to keep the calls of one passage, which share a base, in their order.
    // `parse_region` splits this list by bisection and needs it sorted.
    std::stable_sort(calls->second.begin(), calls->second.end(),
                     [](const registries::UnclosedCall& a, const registries::UnclosedCall& b) { return a.base < b.base; });
}

// What one passage contributes to the parse result.
struct Processed {
    tolm_core::passage::Passage passage;
    plugin::PassageTokenGroup tokens;
    plugin::PassageDiagnosticGroup diagnostics;
};

// The custom macro names a passage's tokens see, asked once its own
// definitions are registered; none when they cannot be told.
using NamesNow = std::function<std::optional<tb::NameSet>(const registries::SugarCubeRegistry&)>;

// One passage's parse. Its tokens see the registry's custom macros, or those
// `names` gives (`unknown` set when it gives none). With `kept`, the
// passage's tree and variable accesses go there and the registry learns
// only what the passage defines: the accesses are recorded later, in the
// registry that keeps them.
Processed process_passage(registries::SugarCubeRegistry& registry, const ClassifiedPassage& cp, std::size_t h,
                          std::size_t j, std::string_view uri, spdlog::logger& log, PreparedFile::Passage* kept,
                          const NamesNow* names = nullptr, bool* unknown = nullptr) {
    // `h` is the offset of the passage's header in the file and `j` that of its body from the
    // header. A header at 100 with its body at 112 gives `h` 100 and `j` 12. Positions are passed
    // on relative to the header, and `h` travels beside them as the base.
    const PassageBodyKind kind = body_kind_of(cp);
    const std::string& name = cp.header.name;

    if (tracing(log)) {
        log.trace("pipeline: structural parse enter phase=1 passage={} file={}", name, uri);
    }
    // The markup and code are read from the text SugarCube reads; lines and
    // columns from the text as written.
    parser::ReadBody read = parser::read_passage_body(
        cp.body, kind, parser::nobr::joins_passage(name, cp.header.tags, kind, registry.story_nobr()),
        registry.format_version);
    // `body` may point into `read`, so `read` has to live as long as it is used. Only the tree is
    // moved out.
    const std::string_view body = read.text;
    ast::PassageAst tree = std::move(read.tree);
    if (tracing(log)) {
        log.trace("pipeline: structural parse exit phase=1 passage={} node_count={}", name, tree.nodes.size());
    }

    // Stylesheets and StoryData hold CSS and JSON, so there is no JavaScript in them to annotate.
    if (kind != PassageBodyKind::Stylesheet && kind != PassageBodyKind::StoryData) {
        if (tracing(log)) {
            log.trace("pipeline: JS annotation enter phase=2 passage={} js_nodes={}", name, count_js_nodes(tree.nodes));
        }
        // Has to come before the tokens are built, since they are made from the analyses this step
        // stores on the tree.
        js::js_annotate::annotate_js(tree, body, kind == PassageBodyKind::Script, true, registry.format_version);
        if (tracing(log)) {
            log.trace("pipeline: JS annotation exit phase=2 passage={} var_ops={}", name, count_total_var_ops(tree));
        }
    }

    if (tracing(log)) log.trace("pipeline: registry populate enter phase=3 passage={} file={}", name, uri);
    VarOps var_ops;
    // Both branches register the passage's definitions before its tokens are built, so a passage
    // sees the macros it defines itself.
    if (kept) {
        var_ops = passage_var_ops(tree, cp.body);
        register_passage_definitions(registry, tree, cp, uri, j);
    } else {
        var_ops = populate_passage_contributions(registry, tree, cp, uri, j);
    }
    if (tracing(log)) {
        const RegistryCounts c = registry_counts(registry);
        log.trace("pipeline: registry populate exit phase=3 passage={} vars={} macros={} functions={} templates={}",
                  name, c.vars, c.macros, c.functions, c.templates);
    }

    Processed out;
    // Reads the accesses, so it must run before they are moved into `kept` on the next step.
    out.passage = graph::passage_build::build_passage(cp, tree, j, h, var_ops.ops);
    if (kept) kept->var_ops = std::move(var_ops);
    // The span counts from the header and `base_offset` places it in the file: with `h` 100, `j`
    // 12 and a body of 30 bytes it is 0 to 42 in a passage based at 100.
    out.passage.span = ByteRange{0, j + body.size()};
    out.passage.base_offset = h;

    tb::Tokens tokens = tb::build_header_tokens(cp, cp.special.has_value());
    // Interface and stylesheet passages keep only the tokens of their header.
    switch (kind) {
        case PassageBodyKind::Interface:
        case PassageBodyKind::Stylesheet:
            break;
        case PassageBodyKind::StoryData: {
            auto json = tb::build_json_body_tokens(body, j);
            tokens.insert(tokens.end(), json.begin(), json.end());
            break;
        }
        default: {
            std::optional<tb::NameSet> seen;
            if (names) seen = (*names)(registry);
            // When the names cannot be told, the registry's names stand in so that the parse can
            // go on, and the flag tells the caller not to use the result.
            if (names && !seen && unknown) *unknown = true;
            tb::build_semantic_tokens_at_depth(tree.nodes, j, seen ? *seen : custom_macro_names(registry), 0, body,
                                               tokens);
            // The code in the elements' attributes, inside the prose of their tags.
            for (const auto& code : tree.element_analyses) tb::build_script_passage_tokens(code, tokens, j);
            // Drops empty tokens from the header and the markup. The tokens of the passage's own
            // script are added afterwards and do not pass through this filter.
            std::erase_if(tokens, [](const plugin::FormatToken& t) { return t.length == 0; });
            if (tree.js_analysis) tb::build_script_passage_tokens(*tree.js_analysis, tokens, j);
            break;
        }
    }
    out.tokens = plugin::PassageTokenGroup{name, std::move(tokens), h};

    // Whether a call of a macro that is not built in is left unclosed depends
    // on definitions anywhere in the workspace: the call is recorded and
    // decided once every file is registered (see `unclosed_custom_calls`).
    tb::Diagnostics diagnostics;
    tb::build_diagnostics(tree.nodes, j, {}, diagnostics);
    tb::build_link_markup_diagnostics(tree.nodes, j, diagnostics);
    if (kind != PassageBodyKind::Script && kind != PassageBodyKind::Stylesheet && kind != PassageBodyKind::StoryData) {
        std::vector<tb::OpenCall> open;
        tb::collect_open_custom_calls(tree.nodes, j, open);
        // The map entry is created only when there is a call to store, so a file without open
        // calls gets none from here.
        if (!open.empty()) {
            auto& calls = registry.unclosed_calls[std::string(uri)];
            for (auto& call : open) {
                // The base is stored apart from the call's start and end, so that moving the
                // passage within the file means changing the base alone.
                calls.push_back(registries::UnclosedCall{name, h, std::move(call.name), call.start, call.end});
            }
        }
    }
    // A script passage is checked as one text, and the markup kinds through the code in their
    // nodes. Stylesheets and StoryData get neither check.
    if (kind == PassageBodyKind::Script) {
        auto more = js::js_validate::validate_script_passage(body, j, true);
        diagnostics.insert(diagnostics.end(), more.begin(), more.end());
    } else if (kind == PassageBodyKind::Story || kind == PassageBodyKind::Widget ||
               kind == PassageBodyKind::Interface) {
        auto more = js::js_validate::validate_inline_js(tree.nodes, j, cp.body, registry.format_version);
        diagnostics.insert(diagnostics.end(), more.begin(), more.end());
    }
    out.diagnostics = plugin::PassageDiagnosticGroup{name, std::move(diagnostics), h};
    // Moved last, because the tokens and diagnostics above still read the tree.
    if (kept) kept->tree = std::move(tree);
    return out;
}

// `parse_full`, keeping (when `kept` is given) each passage's tree and
// variable accesses for the registry population that `finish_full` makes.
plugin::ParseResult parse_full_keeping(registries::SugarCubeRegistry& registry, std::string_view uri,
                                       std::string_view text, std::vector<PreparedFile::Passage>* kept) {
    auto log = logger();
    const auto pairs = lexer::split_passages(text);
    auto classified = classifier::classify_all(pairs, uri);

    // Passage base (header line) and body offset within the passage.
    std::vector<std::pair<std::size_t, std::size_t>> offsets;
    offsets.reserve(pairs.size());
    for (const auto& [header, body] : pairs) {
        const std::size_t h = header.line_offset;
        // An offset equal to the text's size is accepted, and the size is compared first so that
        // `text[h]` is not read there. An offset inside a multi-byte character means the splitter
        // broke its contract, hence a logic error.
        if (h > text.size() || (h < text.size() && text::is_utf8_continuation(static_cast<unsigned char>(text[h])))) {
            throw std::logic_error("passage header offset outside the text or inside a character");
        }
        // The body is a view into `text`, so the distance between the two pointers is its offset
        // in the file. Subtracting the header's offset makes it relative to the passage.
        const std::size_t b = static_cast<std::size_t>(body.data() - text.data());
        offsets.emplace_back(h, b - h);
    }

    // Positions are sorted instead of the passages, so that one index still fits `classified` and
    // `offsets`. The sort is stable: orders 40, 10, 40 give the positions 1, 0, 2, with equal
    // orders left in file order.
    std::vector<std::size_t> order(classified.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return classified[a].order < classified[b].order; });

    // What an earlier parse of this file recorded has to go before the first passage registers
    // anything, or old and new definitions would mix.
    remove_file_contributions(registry, uri);

    plugin::ParseResult result;
    std::vector<tolm_core::passage::Passage> passages;
    for (std::size_t index : order) {
        PreparedFile::Passage keep;
        // Read before the passage is processed, because `note_late_macros` compares it with the
        // count afterwards.
        const auto registrations = registry.custom_macros.registrations();
        Processed p = process_passage(registry, classified[index], offsets[index].first, offsets[index].second, uri,
                                      *log, kept ? &keep : nullptr);
        note_late_macros(registry, classified[index], registrations, uri);
        passages.push_back(std::move(p.passage));
        result.token_groups.push_back(std::move(p.tokens));
        result.diagnostic_groups.push_back(std::move(p.diagnostics));
        if (kept) {
            // The classified passage can be moved from here, since this was its last use and each
            // index occurs once in `order`.
            keep.classified = std::move(classified[index]);
            keep.body_offset = offsets[index].second;
            kept->push_back(std::move(keep));
        }
    }
    // Passages go back to file order. The token and diagnostic groups stay in processing order,
    // and each carries its base offset.
    std::stable_sort(passages.begin(), passages.end(),
                     [](const auto& a, const auto& b) { return a.base_offset < b.base_offset; });
    result.passages = std::move(passages);
    result.success = true;
    sort_unclosed_calls(registry, uri);
    log_summary(*log, uri, result.passages.size(), result);
    return result;
}

}  // namespace

// Counts macros and print shorthands at every depth: an `if` macro whose body holds a `set` macro
// and one print shorthand makes 3. Other nodes are not counted, nor searched for nested ones.
std::size_t count_js_nodes(const ast::NodeList& nodes) {
    std::size_t n = 0;
    for (const auto& node : nodes) {
        if (const auto* m = node.get_if<AstNode::Macro>()) {
            ++n;
            if (m->body) n += count_js_nodes(*m->body);
        } else if (node.is<AstNode::PrintShorthand>()) {
            ++n;
        }
    }
    return n;
}

std::size_t count_total_var_ops(const ast::PassageAst& tree) {
    // The analysis of the whole passage is optional and counts as 0 when absent.
    return (tree.js_analysis ? tree.js_analysis->var_ops.size() : 0) + count_ops_in(tree.nodes);
}

plugin::ParseResult parse_full(registries::SugarCubeRegistry& registry, std::string_view uri, std::string_view text) {
    return parse_full_keeping(registry, uri, text, nullptr);
}

std::string custom_macro_fingerprint(const registries::CustomMacroRegistry& macros) {
    std::vector<std::string> entries;
    entries.reserve(macros.entries().size());
    // The sign records whether the macro is a container, so a change of that alone changes the
    // fingerprint. A container `box` and a plain `hp` give the lines `box+` and `hp-`.
    for (const auto& [name, macro] : macros.entries()) entries.push_back(name + (macro.is_container ? "+" : "-"));
    // Sorting makes the text independent of the order in which the registry lists its macros, so
    // equal sets compare equal.
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const auto& entry : entries) {
        out += entry;
        out += '\n';
    }
    return out;
}

std::string parse_fingerprint(const registries::SugarCubeRegistry& registry) {
    // Joins everything a parse reads from the registry: macro names and kinds, the story-wide nobr
    // setting, and whether the story's version reads a script's language. Input added to the parse
    // must be added here too, or `finish_full` would accept a preparation made under other
    // conditions.
    return custom_macro_fingerprint(registry.custom_macros) + (registry.story_nobr() ? "nobr" : "") +
           (parser::script_language::reads_language(registry.format_version) ? "" : "before-2.37");
}

PreparedFile prepare_full(const ParseInputs& inputs, std::string_view uri, std::string_view text) {
    // A registry of its own, holding what a parse reads of the workspace's:
    // the custom macros (their names, for tokens) and the nobr settings.
    registries::SugarCubeRegistry scratch;
    // The macros and settings are copied, so the parse below registers definitions without
    // touching `inputs`.
    scratch.custom_macros = inputs.macros;
    scratch.nobr_settings = inputs.nobr_settings;
    scratch.format_version = inputs.format_version;
    // Takes out this file's own entries, so that the fingerprint covers only what the other files
    // provide. `finish_full` does the same before it compares.
    remove_file_contributions(scratch, uri);
    PreparedFile prepared;
    // Must be taken before the parse, which registers the file's own macros in `scratch`.
    prepared.fingerprint = parse_fingerprint(scratch);
    prepared.result = parse_full_keeping(scratch, uri, text, &prepared.passages);
    if (auto calls = scratch.unclosed_calls.find(std::string(uri)); calls != scratch.unclosed_calls.end()) {
        // The scratch registry ends with this function, so the calls are moved out of it for
        // `finish_full` to store.
        prepared.unclosed_calls = std::move(calls->second);
    }
    return prepared;
}

plugin::ParseResult finish_full(registries::SugarCubeRegistry& registry, std::string_view uri, std::string_view text,
                                PreparedFile& prepared) {
    // Done before the comparison, because the prepared fingerprint was taken without this file's
    // contributions.
    remove_file_contributions(registry, uri);
    // Any difference, such as a macro that another file has added, makes the prepared tokens
    // unreliable. The preparation is then set aside and the file parsed afresh.
    if (parse_fingerprint(registry) != prepared.fingerprint) {
        // A file finished since changed what the preparation read.
        return parse_full(registry, uri, text);
    }
    // The prepared passages stand in processing order, so the definitions reach the registry in
    // the same sequence as in a direct parse.
    for (const auto& passage : prepared.passages) {
        const auto registrations = registry.custom_macros.registrations();
        record_passage_var_ops(registry, passage.var_ops, passage.classified, uri);
        register_passage_definitions(registry, passage.tree, passage.classified, uri, passage.body_offset);
        // Marks made during the preparation went into the scratch registry, so they are made again
        // in this one.
        note_late_macros(registry, passage.classified, registrations, uri);
    }
    if (!prepared.unclosed_calls.empty()) registry.unclosed_calls[std::string(uri)] = std::move(prepared.unclosed_calls);
    // The calls and the settled result are moved out of `prepared`, so a prepared file can be
    // finished only once.
    if (prepared.settled) return std::move(*prepared.settled);
    // A copy: made by this thread, in one piece, while the memory the
    // preparation took goes back on the thread that drops it.
    return prepared.result;
}

std::optional<plugin::ParseResult> parse_region(registries::SugarCubeRegistry& registry, std::string_view uri,
                                                std::string_view text, const plugin::FormatPluginMut::Region& region) {
    // A file whose story passages define no macros: a passage's parse then
    // reads of the passages around it only the macros they define before its
    // turn, which the turns below tell.
    if (region.start > region.end || region.end > text.size()) return std::nullopt;
    if (region.first + region.before.size() > region.file.size()) return std::nullopt;
    if (registry.late_macro_files.count(std::string(uri)) != 0) return std::nullopt;
    auto pairs = lexer::split_passages(text.substr(region.start, region.end - region.start));
    for (auto& [header, body] : pairs) {
        // Only part of the text was split, so the header offsets count from the region's start and
        // are turned into file offsets here. The bodies are views into `text` and need no such
        // change.
        header.line_offset += region.start;
        header.name_offset += region.start;
    }
    auto classified = classifier::classify_all(pairs, uri);

    // The turn of each passage in a parse of the new text: the region's
    // passages come where the old ones were, those after them moved.
    const std::size_t first = region.first;
    const std::size_t removed = region.before.size();
    // The keys are views of names held in `classified` and `region.file`, so both must stay
    // unchanged while the map is in use. An empty value marks a name the file holds twice, whose
    // turn cannot be told.
    std::unordered_map<std::string_view, std::optional<ParseTurn>> turns;
    auto note_turn = [&](std::string_view name, ParseTurn turn) {
        auto [it, fresh] = turns.emplace(name, turn);
        if (!fresh) it->second.reset();  // the file holds the name twice
    };
    for (std::size_t i = 0; i < classified.size(); ++i) {
        note_turn(classified[i].header.name, ParseTurn{classified[i].order, first + i});
    }
    // The region's old passages leave the registry before the definers are collected below, so
    // that their old definitions are not taken for those of passages still in place.
    for (const auto& p : region.before) registry.remove_passage_of_file(uri, p.name);
    // Of the passages outside the region, those that define macros.
    std::unordered_set<std::string_view> definers;
    for (const auto& [name, definitions] : registry.custom_macros.all_definitions()) {
        for (const auto& definition : definitions) {
            if (definition.file_uri == uri) definers.insert(definition.passage);
        }
    }
    if (!definers.empty()) {
        for (std::size_t k = 0; k < region.file.size(); ++k) {
            // Skips the places of the old region, whose new passages were noted above.
            if (k >= first && k < first + removed) continue;
            const auto& p = region.file[k];
            if (!definers.count(p.name)) continue;
            // Passages after the region move by the difference in count. With one passage replaced
            // by three at index 2, the old index 5 becomes 5 - 1 + 3 = 7, while index 1 stays.
            const std::size_t index = k < first ? k : k - removed + classified.size();
            note_turn(p.name, ParseTurn{classifier::processing_order(p.name, p.tags), index});
        }
    }
    // Gives no turn for a name that was not noted or that the file holds twice.
    const TurnOf turn_of = [&](std::string_view name) -> std::optional<ParseTurn> {
        auto it = turns.find(name);
        return it == turns.end() ? std::nullopt : it->second;
    };

    // The file's unclosed calls after the region move with the text, and the
    // region's own come between those before and after it.
    std::vector<registries::UnclosedCall> after;
    std::size_t kept_calls = 0;
    if (auto calls = registry.unclosed_calls.find(std::string(uri)); calls != registry.unclosed_calls.end()) {
        // The bisection needs the calls sorted by base, as `sort_unclosed_calls` leaves them after
        // a whole parse.
        auto split = std::partition_point(calls->second.begin(), calls->second.end(),
                                          [&](const registries::UnclosedCall& c) { return c.base < region.start; });
        after.assign(std::make_move_iterator(split), std::make_move_iterator(calls->second.end()));
        calls->second.erase(split, calls->second.end());
        // Remembers how many calls lie before the region, so that the later sort touches only
        // those the region adds.
        kept_calls = calls->second.size();
        // The sum is made with signed numbers because the shift is negative when the text became
        // shorter: base 500 with shift -20 gives 480.
        for (auto& call : after) call.base = static_cast<std::uint64_t>(static_cast<std::int64_t>(call.base) + region.shift);
    }
    // So do the nobr settings of the passages after it.
    for (auto& setting : registry.nobr_settings) {
        // Settings of other files and of passages before the region keep their base. This runs
        // before the region's passages are processed, so that nothing they record is shifted as
        // well.
        if (setting.file_uri != uri || setting.base < region.start) continue;
        setting.base = static_cast<std::uint64_t>(static_cast<std::int64_t>(setting.base) + region.shift);
    }

    // The passages in their processing order, as the whole file's parse takes them.
    std::vector<std::size_t> order(classified.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Uses the same stable ordering as the whole file's parse, so definitions within the region
    // become known in the same sequence.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return classified[a].order < classified[b].order; });
    auto log = logger();
    plugin::ParseResult result;
    bool unknown = false;
    bool late = false;
    for (std::size_t i : order) {
        const std::size_t h = pairs[i].first.line_offset;
        // Both pointers lie in the whole text, so the difference is a file offset, and taking off
        // `h` makes it relative to the header.
        const std::size_t j = static_cast<std::size_t>(pairs[i].second.data() - text.data()) - h;
        const ParseTurn at{classified[i].order, first + i};
        // Limits the macro names to those a whole parse would know at this passage's turn. The
        // registry also holds definitions from passages of this file whose turn comes later.
        const NamesNow names = [&](const registries::SugarCubeRegistry& r) {
            return custom_macro_names_by(r, uri, at, turn_of);
        };
        const std::uint64_t registrations = registry.custom_macros.registrations();
        Processed p = process_passage(registry, classified[i], h, j, uri, *log, nullptr, &names, &unknown);
        // A story passage that defines macros changes what the passages
        // after it see: the whole file is parsed.
        late = late || (classified[i].order >= kStoryOrder && registry.custom_macros.registrations() != registrations);
        result.passages.push_back(std::move(p.passage));
        result.token_groups.push_back(std::move(p.tokens));
        result.diagnostic_groups.push_back(std::move(p.diagnostics));
    }
    std::stable_sort(result.passages.begin(), result.passages.end(),
                     [](const auto& a, const auto& b) { return a.base_offset < b.base_offset; });
    auto& calls = registry.unclosed_calls[std::string(uri)];
    // Sorts only the calls the region added. With kept bases 0 and 100, new ones 400 and 250 and a
    // later one at 700, the list ends as 0, 100, 250, 400, 700. The minimum keeps the start within
    // the list should it have become shorter.
    std::stable_sort(calls.begin() + static_cast<std::ptrdiff_t>(std::min(kept_calls, calls.size())), calls.end(),
                     [](const registries::UnclosedCall& a, const registries::UnclosedCall& b) { return a.base < b.base; });
    calls.insert(calls.end(), std::make_move_iterator(after.begin()), std::make_move_iterator(after.end()));
    // The lookup above creates an entry even for a file without calls, so an empty one is taken
    // out again.
    if (calls.empty()) registry.unclosed_calls.erase(std::string(uri));
    // By now the registry already holds the region's new contributions. A caller that gets no
    // result must run a whole parse, which first removes everything the file contributed.
    if (unknown || late) return std::nullopt;
    result.success = true;
    return result;
}

std::string script_passage_name(std::string_view uri) {
    const auto url = tolm_core::uri::Url::parse(uri);
    // An address that does not parse or has no hierarchical path offers no file name, so a fixed
    // name is used.
    if (!url || url->cannot_be_a_base()) return "script";
    const std::string_view path = url->path();
    const auto slash = path.rfind('/');
    // The path is cut before it is decoded, so an encoded slash inside the file name does not
    // split it. The path `/game/my%20code.js` gives `my code.js`, and one ending in a slash gives
    // an empty name.
    return tolm_core::uri::percent_decode(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

plugin::ParseResult parse_script_file(registries::SugarCubeRegistry& registry, std::string_view uri,
                                      std::string_view text) {
    auto log = logger();
    const std::string name = script_passage_name(uri);
    std::optional<tolm_core::passage::SpecialPassageDef> script_def;
    for (auto& def : tolm_core::passage::twine_core_special_passages()) {
        if (def.name == "script" && def.matched_by_tag) {
            script_def = std::move(def);
            break;
        }
    }
    // The definition comes from the program's own table and not from the input, so its absence is
    // a logic error.
    if (!script_def) throw std::logic_error("core specials must contain a [script] tag def");

    // The whole file is treated as one passage tagged `script`. The classifier is not run, so the
    // fields it would fill are set by hand.
    ClassifiedPassage cp;
    cp.header.name = name;
    cp.header.tags = {"script"};
    cp.header.raw_name = name;
    cp.header.name_length = name.size();
    cp.body = std::string(text);
    cp.file_uri = std::string(uri);
    cp.special = script_def;
    cp.match_kind = classifier::PassageMatchKind::CoreTag;
    cp.order = 10;

    remove_file_contributions(registry, uri);

    ast::PassageAst tree;
    tree.body_kind = PassageBodyKind::Script;
    // The tree holds no nodes, since a script file has no markup. This call stores the code's
    // analysis on it, which the later steps read.
    js::js_annotate::annotate_js(tree, text, true, true);
    const VarOps var_ops = populate_passage_contributions(registry, tree, cp, uri, 0);

    tolm_core::passage::Passage passage = graph::passage_build::build_passage(cp, tree, 0, 0, var_ops.ops);
    // There is no header in the file that a name span could point to. For the same reason the body
    // starts at offset 0 and no header tokens are built.
    passage.name_span.reset();
    passage.span = ByteRange{0, text.size()};
    passage.base_offset = 0;

    plugin::ParseResult result;
    tb::Tokens tokens;
    if (tree.js_analysis) tb::build_script_passage_tokens(*tree.js_analysis, tokens, 0);
    result.token_groups.push_back(plugin::PassageTokenGroup{name, std::move(tokens), 0});
    result.diagnostic_groups.push_back(
        plugin::PassageDiagnosticGroup{name, js::js_validate::validate_script_passage(text, 0, true), 0});
    result.passages.push_back(std::move(passage));
    result.success = true;
    log_summary(*log, uri, 1, result);
    return result;
}

namespace {

// A passage read apart from any file: its parse tree and the record of it.
ClassifiedPassage unfiled_passage(std::string_view name, const plugin::TagList& tags, std::string_view body,
                                  std::string_view uri, std::optional<tolm_core::passage::SpecialPassageDef> def) {
    ClassifiedPassage cp;
    cp.header.name = std::string(name);
    cp.header.tags = tags;
    cp.header.raw_name = std::string(name);
    cp.header.name_length = name.size();
    cp.body = std::string(body);
    cp.file_uri = std::string(uri);
    cp.special = std::move(def);
    // The passage does not go through the classifier, so it counts as unmatched and takes the
    // story passages' order even when a special definition is given.
    cp.match_kind = classifier::PassageMatchKind::Unmatched;
    cp.order = 40;
    return cp;
}

// The body read as SugarCube reads it (its lines joined when `joined`), with
// its markup and code read as the story's `version` runs them; the text read
// is kept beside the tree.
parser::ReadBody parse_body(std::string_view body, PassageBodyKind kind, bool joined,
                            std::optional<tolm_core::workspace::FormatVersion> version) {
    parser::ReadBody read = parser::read_passage_body(body, kind, joined, version);
    if (kind != PassageBodyKind::Stylesheet && kind != PassageBodyKind::StoryData) {
        js::js_annotate::annotate_js(read.tree, read.text, kind == PassageBodyKind::Script, true, version);
    }
    return read;
}

}  // namespace

std::vector<tolm_core::passage::Link> read_story_passage_links(std::string_view body) {
    // A body on its own belongs to no known story, so it is read without joined lines and without
    // a format version.
    const parser::ReadBody read = parse_body(body, PassageBodyKind::Story, false, std::nullopt);
    auto links =
        graph::passage_build::build_passage(unfiled_passage({}, {}, body, {}, std::nullopt), read.tree, 0, 0).links;
    // SugarCube trims each part of its square-bracketed markup: play goes
    // to the passage the trimmed target names, "[[ Harbour]]" to "Harbour",
    // but "[[~ Harbour]]" to " Harbour" (what follows the "~" of a trimmed
    // part stays). The story model keeps the white space written, to find
    // a passage named with it.
    for (auto& link : links) {
        // Only links written in square brackets are trimmed. The end is compared first because
        // `substr` throws when its start lies past the end of the body.
        if (link.span.end > body.size() || !body.substr(link.span.start).starts_with("[")) continue;
        if (link.target_span) {
            // Walks back over the white space before the target, so it does not matter whether the
            // span includes that space. In `[[~ Harbour]]` it stops at 3, right after the `~` at
            // 2, and the target keeps its space.
            std::size_t before = link.target_span->start;
            while (before > link.span.start && tolm_core::text::trim(body.substr(before - 1, 1)).empty()) --before;
            if (before > link.span.start && body[before - 1] == '~') continue;
        }
        link.target = tolm_core::text::trim(link.target.view());
    }
    return links;
}

std::optional<tolm_core::passage::Passage> parse_single(const plugin::FormatPlugin& plugin,
                                                        registries::SugarCubeRegistry& registry,
                                                        std::string_view name, const plugin::TagList& tags,
                                                        std::string_view body, std::string_view uri) {
    auto has_tag = [&](std::string_view t) {
        return std::any_of(tags.begin(), tags.end(), [&](const std::string& tag) { return tag == t; });
    };
    PassageBodyKind kind = PassageBodyKind::Story;
    // The first match wins, with tags before names: a passage named StoryData and tagged `widget`
    // is read as a widget. Tags are compared exactly, including case.
    if (has_tag("script")) {
        kind = PassageBodyKind::Script;
    } else if (has_tag("stylesheet") || has_tag("style")) {
        kind = PassageBodyKind::Stylesheet;
    } else if (has_tag("widget")) {
        kind = PassageBodyKind::Widget;
    } else if (name == "StoryData") {
        kind = PassageBodyKind::StoryData;
    } else if (name == "StoryInterface") {
        kind = PassageBodyKind::Interface;
    }

    parser::ReadBody read =
        parse_body(body, kind, parser::nobr::joins_passage(name, tags, kind, registry.story_nobr()),
                   registry.format_version);
    ast::PassageAst tree = std::move(read.tree);

    std::optional<tolm_core::passage::SpecialPassageDef> def;
    // The qualified call runs FormatPlugin's own classification even if the plugin's class
    // overrides it.
    const auto category = plugin.FormatPlugin::classify_passage_category(name, tags).second;
    if (category != tolm_core::passage::PassageCategory::Ordinary) {
        def = plugin.FormatPlugin::classify_passage(name, tags);
        // A special category without a definition ends the parse here, before the registry has
        // been touched.
        if (!def) return std::nullopt;
    }

    const ClassifiedPassage cp = unfiled_passage(name, tags, body, uri, def);

    // Removes what was recorded under this name, so that parsing the same passage again replaces
    // its contributions instead of adding to them.
    remove_passage_contributions(registry, name);
    const VarOps var_ops = populate_passage_contributions(registry, tree, cp, uri, 0);
    tolm_core::passage::Passage passage = graph::passage_build::build_passage(cp, tree, 0, 0, var_ops.ops);
    // Name and body arrive as separate texts, so both spans start at 0, each counting in its own
    // text.
    passage.name_span = ByteRange{0, name.size()};
    passage.span = ByteRange{0, body.size()};
    passage.base_offset = 0;
    return passage;
}

}  // namespace tolm_formats::sugarcube::parse_pipeline
