// The structural checks of a whole story.
#include <algorithm>
#include <unordered_set>

#include "core/analysis/analysis_engine.hpp"
#include "core/document.hpp"
#include "core/graph/link_targets.hpp"
#include "core/text.hpp"
#include "core/workspace/workspace.hpp"

namespace tolm_core::analysis {

using graph::DiagnosticKind;
using graph::EdgeType;
using graph::GraphDiagnostic;
using passage::Passage;

namespace {

// The checks for empty, dead-end and large passages all ask this first, so a metadata or special
// passage gets none of the three.
bool is_ordinary(const Passage& p) { return !p.is_metadata_passage() && !p.is_special; }

// Blank text and error blocks count as nothing, and the first block of another kind ends the
// search. A passage without blocks is empty.
bool is_empty_body(const Passage& p) {
    for (const auto& block : p.blocks) {
        if (const auto* t = std::get_if<passage::TextBlock>(&block)) {
            if (!text::is_blank(t->text)) return false;
        } else if (!std::holds_alternative<passage::ErrorBlock>(block)) {
            return false;
        }
    }
    return true;
}

// Counts the places where a word starts: a character that is not white space, at the beginning or
// right after white space. Text of white space alone gives 0.
std::size_t count_words(std::string_view s) {
    std::size_t words = 0;
    bool in_word = false;
    for (std::size_t pos = 0; pos < s.size();) {
        const auto byte = static_cast<unsigned char>(s[pos]);
        bool space = false;
        if (byte < 0x80) {  // the ASCII white space is tab to carriage return, and space
            space = byte == ' ' || (byte >= '\t' && byte <= '\r');
            ++pos;
        } else {
            // Bytes from 0x80 up are decoded so that Unicode spaces part words too. The loop moves
            // on by the decoded length, which must therefore be at least 1.
            const auto d = text::decode_utf8(s, pos);
            space = text::is_unicode_whitespace(d.code_point);
            pos += d.length;
        }
        // Adds 1 just at the first character of a word. For "ab c" the steps add 1, 0, 0 and 1,
        // which makes 2.
        words += static_cast<std::size_t>(!space & !in_word);
        in_word = !space;
    }
    return words;
}

// Collects the problems into one list for a single message, and returns an empty string if there
// are none. The name "a|b->c" gives "pipe (|), arrow (-> or <-)".
std::string name_problems(const workspace::Workspace& workspace, std::string_view name) {
    std::string problems;
    auto add = [&](std::string_view what) {
        if (!problems.empty()) problems += ", ";
        problems += what;
    };
    // Brackets count as a problem only where links of the story's format cannot carry this name,
    // unlike pipes and arrows, which are reported for every format.
    if ((name.find('[') != std::string_view::npos || name.find(']') != std::string_view::npos) &&
        !graph::links_carry_brackets(workspace.resolve_format(), name)) {
        add("brackets");
    }
    if (name.find('|') != std::string_view::npos) add("pipe (|)");
    if (name.find("->") != std::string_view::npos || name.find("<-") != std::string_view::npos) {
        add("arrow (-> or <-)");
    }
    return problems;
}

std::string broken_message(std::string_view target) {
    return "Link target '" + std::string(target) + "' not found in workspace";
}

std::string unreachable_message(std::string_view name, std::string_view start) {
    return "Passage '" + std::string(name) + "' is unreachable from start passage '" + std::string(start) + "'";
}

std::string duplicate_message(std::string_view name, std::size_t count) {
    return "Passage name '" + std::string(name) + "' is used " + std::to_string(count) +
           " times; passage names should be unique";
}

// A passage leads somewhere through any link of its own except a bare-name
// hook, which is a link only while a passage of its name exists (and then
// shows as an edge of the passage's node), and a link the story format's
// version does not read.
bool leads_anywhere(const Passage& p, graph::AddressCharacters characters) {
    return std::any_of(p.links.begin(), p.links.end(), [&](const auto& link) {
        return !link.only_if_passage_exists && graph::is_link_under(link, characters);
    });
}

// Looks through the edges that come into the node for an include. A broken edge still counts if
// the type saved on it is Include, so is_dead_end treats both alike.
bool includes_into(const graph::PassageGraph& g, graph::NodeIndex n) {
    const auto& c = g.graph();
    for (graph::EdgeIndex e = c.first_in(n); e != graph::kNoIndex; e = c.next_in(e)) {
        const auto& edge = c.edge(e);
        if (edge.edge_type == EdgeType::Include ||
            (edge.edge_type == EdgeType::Broken && edge.saved_type == EdgeType::Include)) {
            return true;
        }
    }
    return false;
}

// Whether the passage's text is long enough to hold more than `limit`
// words: a word takes a byte, and a separator parts it from the next.
bool could_hold_more_words(const Passage& p, std::size_t limit) {
    std::size_t most = 0;
    for (const auto& block : p.blocks) {
        // Rounds up for each block, because word_count starts afresh in each. The 5 bytes of "a b
        // c" give (5 + 1) / 2 = 3, just its number of words.
        if (const auto* t = std::get_if<passage::TextBlock>(&block)) most += (t->text.size() + 1) / 2;
    }
    return most > limit;
}

}  // namespace

bool has_no_content(const Passage& p) { return is_ordinary(p) && is_empty_body(p); }

// An ordinary passage is no dead end if it has a link of its own, if the node of its name has an
// outgoing edge, or if an include comes into that node. The graph is asked by name, so passages
// that share a name share the last two answers.
bool is_dead_end(const workspace::Workspace& workspace, const Passage& p) {
    const graph::PassageGraph& g = workspace.graph;
    if (!is_ordinary(p) || leads_anywhere(p, workspace.address_characters()) || g.has_outgoing(p.name)) return false;
    const auto node_index = g.node_index(p.name);
    return !(node_index && includes_into(g, *node_index));
}

// Gives at most two messages, the one on outer white space first. The two tests are independent,
// so one name can get both.
std::vector<std::string> invalid_name_messages(const workspace::Workspace& workspace, const std::string& name) {
    std::vector<std::string> out;
    if (text::trim(name) != name) out.push_back("Passage name '" + name + "' has leading or trailing whitespace");
    if (std::string problems = name_problems(workspace, name); !problems.empty()) {
        out.push_back("Passage name '" + name + "' contains " + problems + " that may cause linking issues");
    }
    return out;
}

// Each text block is counted by itself, so a word never runs across two blocks: "ab" at the end of
// one and "cd" at the start of the next are two words.
std::size_t word_count(const Passage& p) {
    std::size_t total = 0;
    for (const auto& block : p.blocks) {
        if (const auto* t = std::get_if<passage::TextBlock>(&block)) total += count_words(t->text);
    }
    return total;
}

// The rank sets the order of the kinds in a document's list, and document_diagnostics uses it as
// an index into nine lists. Each kind that passage_diagnostics emits therefore needs a case of its
// own here with a rank from 0 to 8.
int check_rank(DiagnosticKind kind) {
    switch (kind) {
        case DiagnosticKind::BrokenLink: return 0;
        case DiagnosticKind::UnreachablePassage: return 1;
        case DiagnosticKind::DuplicatePassageName: return 2;
        case DiagnosticKind::EmptyPassage: return 3;
        case DiagnosticKind::DeadEndPassage: return 4;
        case DiagnosticKind::InvalidPassageName: return 5;
        case DiagnosticKind::ComplexPassage: return 6;
        case DiagnosticKind::LargePassage: return 7;
        case DiagnosticKind::MissingStartLink: return 8;
        default: return 9;
    }
}

// Holds what the checks of all passages share, so that the walk from the start is made once and
// not per passage. The reachable table is read by node index, so the facts must come from the same
// state of the graph that the checks read.
StoryFacts AnalysisEngine::story_facts(const workspace::Workspace& workspace) {
    StoryFacts facts;
    facts.start = std::string(workspace.start_passage_name());
    facts.reachable = workspace.graph.reachable_from(facts.start);
    return facts;
}

// Sorts by kind first and by passage order within a kind: all broken links of the document come
// before its first unreachable passage, and so on by check_rank.
std::vector<GraphDiagnostic> AnalysisEngine::document_diagnostics(const workspace::Workspace& workspace,
                                                                  const document::Document& document,
                                                                  const StoryFacts& facts) {
    std::vector<GraphDiagnostic> checks[9];
    // The views point into the names of the document's passages, which must stay in place during
    // the loop. An insert succeeds just for the first passage of a name, and that result becomes
    // first_of_name.
    std::unordered_set<std::string_view> seen;
    for (const Passage& p : document.passages) {
        for (auto& d : passage_diagnostics(workspace, document, p, seen.insert(p.name).second, facts)) {
            checks[check_rank(d.kind)].push_back(std::move(d));
        }
    }
    std::vector<GraphDiagnostic> out;
    for (auto& list : checks) {
        out.insert(out.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    }
    return out;
}

std::vector<GraphDiagnostic> AnalysisEngine::passage_diagnostics(const workspace::Workspace& workspace,
                                                                 const document::Document& document,
                                                                 const Passage& p, bool first_of_name,
                                                                 const StoryFacts& facts) {
    const graph::PassageGraph& g = workspace.graph;
    const auto& c = g.graph();
    const std::string& file = document.uri;
    std::vector<GraphDiagnostic> out;
    auto emit = [&](DiagnosticKind kind, const std::string& name, std::string message) {
        out.push_back({name, file, std::move(message), kind});
    };
    const auto node_index = g.node_index(p.name);
    // The checks in this block read the node, which all passages of the name share. Without
    // first_of_name a second passage of the same name would repeat each message.
    if (first_of_name && node_index) {
        const graph::PassageNode& node = c.node(*node_index);
        // A name may occur in several documents, but only the one whose file the node records
        // reports on the node.
        if (node.file == file) {
            // Broken links of the name, in the order they were added.
            const bool injection = node.behavior &&
                                   (node.behavior->is(passage::SpecialPassageBehaviorKind::ScriptInjection) ||
                                    node.behavior->is(passage::SpecialPassageBehaviorKind::StyleInjection));
            if (!injection) {
                // The edges are chained newest first, so they are gathered and then walked
                // backwards to report them in the order they were added.
                std::vector<graph::EdgeIndex> edges;
                for (auto e = c.first_out(*node_index); e != graph::kNoIndex; e = c.next_out(e)) edges.push_back(e);
                for (auto it = edges.rbegin(); it != edges.rend(); ++it) {
                    if (c.edge(*it).edge_type != EdgeType::Broken) continue;
                    const std::string& target = c.node(c.target(*it)).name;
                    emit(DiagnosticKind::BrokenLink, p.name, broken_message(target));
                }
            }
            // An index beyond the table counts as not reached, so with an empty table each node
            // that passes the tests below is reported.
            const bool reached = *node_index < facts.reachable.size() && facts.reachable[*node_index];
            if (!reached && !node.is_metadata && !node.is_special && !node.is_placeholder) {
                emit(DiagnosticKind::UnreachablePassage, p.name, unreachable_message(p.name, facts.start));
            }
        }
    }
    // The quick count decides whether the walk is worth making; the count reported leaves out
    // metadata passages. A name used by one metadata passage and one other gives a count of 1 and
    // no message.
    if (!p.is_metadata_passage() && workspace.passage_count_named(p.name) > 1) {
        // Counted and reported at the first passage of the name that is
        // not a metadata passage.
        const Passage* first = nullptr;
        std::size_t count = 0;
        workspace.for_each_passage_named(p.name, [&](const document::Document&, const Passage& q, std::size_t) {
            if (q.is_metadata_passage()) return;
            if (!first) first = &q;
            ++count;
        });
        // Compares addresses, so `p` must be the very object the workspace holds. With a copy the
        // test would fail and the duplicate would go unreported.
        if (first == &p && count > 1) emit(DiagnosticKind::DuplicatePassageName, p.name, duplicate_message(p.name, count));
    }
    // The checks do not exclude each other: a blank ordinary passage without links can be reported
    // both as empty and as a dead end.
    if (has_no_content(p)) {
        emit(DiagnosticKind::EmptyPassage, p.name, "Passage '" + p.name + "' has no content");
    }
    if (is_dead_end(workspace, p)) {
        emit(DiagnosticKind::DeadEndPassage, p.name, "Passage '" + p.name + "' has no outgoing links (dead end)");
    }
    if (!p.is_metadata_passage()) {
        for (auto& message : invalid_name_messages(workspace, p.name)) {
            emit(DiagnosticKind::InvalidPassageName, p.name, std::move(message));
        }
        // Takes the larger of the two counts and not their sum, since a link may show as an edge
        // too: 3 links and 5 edges give 5. Without a node the passage's own links decide.
        std::size_t n = p.links.size();
        if (node_index) n = std::max<std::size_t>(n, c.out_degree(*node_index));
        if (n > kComplexPassageLinkThreshold) {
            emit(DiagnosticKind::ComplexPassage, p.name,
                 "Passage '" + p.name + "' has " + std::to_string(n) + " outgoing links (threshold: " +
                     std::to_string(kComplexPassageLinkThreshold) + "); consider splitting into smaller passages");
        }
    }
    // The bound from the byte sizes is cheap and never below the true count, so short passages
    // skip the decoding in word_count without a large one being missed.
    if (is_ordinary(p) && could_hold_more_words(p, kLargePassageWordThreshold)) {
        const std::size_t words = word_count(p);
        if (words > kLargePassageWordThreshold) {
            emit(DiagnosticKind::LargePassage, p.name,
                 "Passage '" + p.name + "' contains " + std::to_string(words) + " words (threshold: " +
                     std::to_string(kLargePassageWordThreshold) + "); consider splitting into smaller passages");
        }
    }
    // Among passages that share the start's name, only the one find_passage returns is checked.
    // Here any entry in its links prevents the message, even one that leads_anywhere would pass
    // over.
    if (p.name == facts.start) {
        auto first = workspace.find_passage(facts.start);
        if (first && first->second == &p && !p.is_metadata_passage() && p.links.empty() &&
            !g.has_outgoing(p.name)) {
            emit(DiagnosticKind::MissingStartLink, p.name,
                 "Start passage '" + facts.start + "' has no outgoing links; the story has no player choices");
        }
    }
    return out;
}

}  // namespace tolm_core::analysis
