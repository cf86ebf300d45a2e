// The structural checks of a whole story.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/analysis/analysis_engine.hpp"
#include "core/text.hpp"

namespace tolm_core::analysis {

using graph::DiagnosticKind;
using graph::EdgeType;
using graph::GraphDiagnostic;
using passage::Passage;

namespace {

bool is_ordinary(const Passage& p) { return !p.is_metadata_passage() && !p.is_special; }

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
            const auto d = text::decode_utf8(s, pos);
            space = text::is_unicode_whitespace(d.code_point);
            pos += d.length;
        }
        words += static_cast<std::size_t>(!space & !in_word);
        in_word = !space;
    }
    return words;
}

std::string name_problems(std::string_view name) {
    std::string problems;
    auto add = [&](std::string_view what) {
        if (!problems.empty()) problems += ", ";
        problems += what;
    };
    if (name.find('[') != std::string_view::npos || name.find(']') != std::string_view::npos) add("brackets");
    if (name.find('|') != std::string_view::npos) add("pipe (|)");
    if (name.find("->") != std::string_view::npos || name.find("<-") != std::string_view::npos) {
        add("arrow (-> or <-)");
    }
    return problems;
}

}  // namespace

std::size_t word_count(const Passage& p) {
    std::size_t total = 0;
    for (const auto& block : p.blocks) {
        if (const auto* t = std::get_if<passage::TextBlock>(&block)) total += count_words(t->text);
    }
    return total;
}

std::vector<GraphDiagnostic> AnalysisEngine::analyze_passages(const std::vector<PassageRef>& passages,
                                                              const graph::PassageGraph& graph,
                                                              std::string_view start,
                                                              std::vector<GraphDiagnostic> story_data) {
    std::vector<GraphDiagnostic> out = std::move(story_data);
    auto append = [&out](std::vector<GraphDiagnostic> more) {
        out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    };
    append(graph.detect_broken_links());
    append(graph.detect_unreachable(start));

    auto emit = [&out](const PassageRef& ref, std::string message, DiagnosticKind kind) {
        out.push_back({ref.passage->name, std::string(ref.file), std::move(message), kind});
    };

    // Duplicate names, in order of first appearance.
    {
        struct Count {
            std::size_t count = 0;
            std::string_view first_file;
        };
        std::unordered_map<std::string_view, Count> counts;
        std::vector<std::string_view> order;
        for (const auto& ref : passages) {
            if (ref.passage->is_metadata_passage()) continue;
            auto [it, inserted] = counts.try_emplace(ref.passage->name, Count{0, ref.file});
            if (inserted) order.push_back(ref.passage->name);
            ++it->second.count;
        }
        for (std::string_view name : order) {
            const Count& c = counts.at(name);
            if (c.count < 2) continue;
            out.push_back({std::string(name), std::string(c.first_file),
                           "Passage name '" + std::string(name) + "' is used " + std::to_string(c.count) +
                               " times; passage names should be unique",
                           DiagnosticKind::DuplicatePassageName});
        }
    }

    for (const auto& ref : passages) {
        if (is_ordinary(*ref.passage) && is_empty_body(*ref.passage)) {
            emit(ref, "Passage '" + ref.passage->name + "' has no content", DiagnosticKind::EmptyPassage);
        }
    }

    // Dead ends: passages included elsewhere are pieces of other passages.
    {
        std::unordered_set<std::string_view> included;
        const auto& c = graph.graph();
        for (graph::EdgeIndex e = 0; e < c.edge_bound(); ++e) {
            if (!c.contains_edge(e)) continue;
            const auto& edge = c.edge(e);
            if (edge.edge_type == EdgeType::Include ||
                (edge.edge_type == EdgeType::Broken && edge.saved_type == EdgeType::Include)) {
                included.insert(c.node(c.target(e)).name);
            }
        }
        for (const auto& ref : passages) {
            const Passage& p = *ref.passage;
            if (!is_ordinary(p) || included.contains(p.name)) continue;
            // A bare-name hook with no passage of its name leads nowhere.
            const bool links_out = std::any_of(p.links.begin(), p.links.end(),
                                               [](const auto& link) { return !link.only_if_passage_exists; });
            if (!links_out && !graph.has_outgoing(p.name)) {
                emit(ref, "Passage '" + p.name + "' has no outgoing links (dead end)", DiagnosticKind::DeadEndPassage);
            }
        }
    }

    for (const auto& ref : passages) {
        const Passage& p = *ref.passage;
        if (p.is_metadata_passage()) continue;
        if (text::trim(p.name) != p.name) {
            emit(ref, "Passage name '" + p.name + "' has leading or trailing whitespace",
                 DiagnosticKind::InvalidPassageName);
        }
        if (std::string problems = name_problems(p.name); !problems.empty()) {
            emit(ref, "Passage name '" + p.name + "' contains " + problems + " that may cause linking issues",
                 DiagnosticKind::InvalidPassageName);
        }
    }

    for (const auto& ref : passages) {
        const Passage& p = *ref.passage;
        if (p.is_metadata_passage()) continue;
        std::size_t n = p.links.size();
        if (auto idx = graph.node_index(p.name)) n = std::max<std::size_t>(n, graph.graph().out_degree(*idx));
        if (n > kComplexPassageLinkThreshold) {
            emit(ref,
                 "Passage '" + p.name + "' has " + std::to_string(n) + " outgoing links (threshold: " +
                     std::to_string(kComplexPassageLinkThreshold) + "); consider splitting into smaller passages",
                 DiagnosticKind::ComplexPassage);
        }
    }

    for (const auto& ref : passages) {
        const Passage& p = *ref.passage;
        if (!is_ordinary(p)) continue;
        const std::size_t words = word_count(p);
        if (words > kLargePassageWordThreshold) {
            emit(ref,
                 "Passage '" + p.name + "' contains " + std::to_string(words) + " words (threshold: " +
                     std::to_string(kLargePassageWordThreshold) + "); consider splitting into smaller passages",
                 DiagnosticKind::LargePassage);
        }
    }

    for (const auto& ref : passages) {
        const Passage& p = *ref.passage;
        if (p.name != start) continue;
        if (!p.is_metadata_passage() && p.links.empty() && !graph.has_outgoing(p.name)) {
            out.push_back({std::string(start), std::string(ref.file),
                           "Start passage '" + std::string(start) +
                               "' has no outgoing links; the story has no player choices",
                           DiagnosticKind::MissingStartLink});
        }
        break;
    }
    return out;
}

}  // namespace tolm_core::analysis
