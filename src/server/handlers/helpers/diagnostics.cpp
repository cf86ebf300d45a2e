/*
 * Turns findings about the story graph and the format plugins' own findings into the diagnostics
 * an editor shows. Analysis comes first: analyze_with_format_vars joins the engine's results with
 * those about variables and StoryData. Publishing then groups the findings by file, and
 * published_finding gives each a severity, a range in the file's text and related places.
 * RelatedIndex is shared by the files of one publication, so its scans of the workspace run at
 * most once. Some steps read facts back out of message texts, so the wording made here or in the
 * analysis is part of the contract.
 */
#include "server/handlers/helpers/diagnostics.hpp"

#include <algorithm>
#include <memory>
#include <set>

#include "core/analysis/analysis_engine.hpp"
#include "core/text.hpp"
#include "server/handlers/helpers/code_actions.hpp"
#include "server/handlers/helpers/holding_diagnostics.hpp"
#include "server/handlers/helpers/link_target.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "server/jsonrpc/json_writer.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::helpers::diagnostics {

using json = nlohmann::json;
using position::LineIndex;
using position::Range;
using tolm_core::document::Document;
using tolm_core::passage::Passage;
using tolm_core::passage::StoryFormat;
using tolm_core::workspace::DiagnosticSeverity;
using tolm_core::workspace::TolmConfig;
using tolm_core::workspace::Workspace;

namespace {

// The target of a broken link travels only inside its message, and broken_link_target gets it back
// by cutting off these two texts. A change of the wording where the message is made has to be
// repeated here.
constexpr std::string_view kBrokenPrefix = "Link target '";
constexpr std::string_view kBrokenSuffix = "' not found in workspace";

// What the related information of many diagnostics needs, gathered once per
// publication on first use: the texts' line indexes and, per name, the links
// (by the name of the passage holding them), variable reads and passages of
// the documents that have a text.
class RelatedIndex : public RelatedSource {
public:
    // The index keeps references, pointers and string views into both arguments, so neither may be
    // changed or destroyed while it is in use.
    RelatedIndex(const OpenDocumentsMap& open_documents, const Workspace& workspace)
        : open_documents_(open_documents), workspace_(workspace) {}

    // Yields nothing rather than an empty list when no place is found, which keeps the
    // relatedInformation member out of the JSON altogether.
    std::optional<std::vector<RelatedInformation>> build(DiagnosticKind kind, std::string_view name,
                                                         std::string_view message,
                                                         const std::vector<char>& sigils) override {
        std::vector<RelatedInformation> out;
        switch (kind) {
            case DiagnosticKind::BrokenLink: {
                auto target = broken_link_target(message);
                if (!target) break;
                const std::string wanted(*target);
                // Here the finding's name is the passage that holds the link, and the target comes
                // from the message. The index is therefore asked by source first and by target
                // second.
                index_links();
                auto by_source = links_.find(name);
                if (by_source == links_.end()) break;
                auto it = by_source->second.find(wanted);
                if (it == by_source->second.end()) break;
                for (const auto& ref : it->second) {
                    const auto& link = *ref.link;
                    // Link spans count from their passage, so the passage's base offset is added
                    // to both ends before the line index turns them into a range.
                    out.push_back({ref.document->uri,
                                   lines(*ref.document).range(ref.passage->base_offset + link.span.start,
                                                              ref.passage->base_offset + link.span.end),
                                   "Link to '" + wanted + "'"});
                }
                break;
            }
            case DiagnosticKind::UnreachablePassage: {
                auto found = workspace_.find_passage(name);
                // The lookup can find a passage in a document whose text is not held; no range can
                // be worked out for it, so it is left out.
                if (!found || !has_text(*found->first)) break;
                out.push_back({found->first->uri, definition_range(*found->first, *found->second),
                               "Definition of '" + std::string(name) + "'"});
                break;
            }
            case DiagnosticKind::UninitializedVariable: {
                index_reads();
                auto variable = code_actions::extract_variable_name(message, sigils);
                // When the message gives no variable name, the reads of all variables are listed.
                // A name that is given but never read ends the case with nothing instead.
                const std::vector<ReadRef>* reads = &all_reads_;
                if (variable) {
                    auto it = reads_by_name_.find(*variable);
                    if (it == reads_by_name_.end()) break;
                    reads = &it->second;
                }
                for (const auto& ref : *reads) {
                    const LineIndex& index = lines(*ref.document);
                    // Both ends are the start of the read, so the range is an empty one that marks
                    // a position.
                    const Range at = index.range(ref.passage->base_offset + ref.op->span.start,
                                                 ref.passage->base_offset + ref.op->span.start);
                    out.push_back({ref.document->uri, at,
                                   "Variable " + ref.op->name + " is read in passage '" + ref.passage->name + "'"});
                }
                break;
            }
            case DiagnosticKind::DuplicatePassageName: {
                index_passages();
                auto it = passages_.find(name);
                if (it == passages_.end()) break;
                // Lists each definition of the name, the one the diagnostic itself stands on
                // included.
                for (const auto& [document, passage] : it->second) {
                    out.push_back({document->uri, definition_range(*document, *passage),
                                   "Definition of '" + std::string(name) + "'"});
                }
                break;
            }
            default:
                break;
        }
        if (out.empty()) return std::nullopt;
        return out;
    }

    const LineIndex& lines(const Document& document) { return lines_for(document.uri); }

    const LineIndex& lines_for(const std::string& uri) {
        auto it = lines_.find(uri);
        if (it == lines_.end()) {
            auto text = open_documents_.find(uri);
            // A URI without a held text gets an index over empty text, so callers always have an
            // index to work with.
            const std::string_view s = text == open_documents_.end() ? std::string_view() : text->second;
            // Each index has its own heap allocation, so references handed out earlier stay valid
            // when more files are added.
            it = lines_.emplace(uri, std::make_unique<LineIndex>(s)).first;
        }
        return *it->second;
    }

private:
    struct LinkRef {
        const Document* document;
        const Passage* passage;
        const tolm_core::passage::Link* link;
    };
    struct ReadRef {
        const Document* document;
        const Passage* passage;
        const tolm_core::passage::VarOp* op;
    };

    bool has_text(const Document& document) const { return open_documents_.count(document.uri) != 0; }

    // The passage's name span, or its header line without one.
    Range definition_range(const Document& document, const Passage& passage) {
        const LineIndex& index = lines(document);
        if (passage.name_span) {
            return index.range(passage.base_offset + passage.name_span->start,
                               passage.base_offset + passage.name_span->end);
        }
        // The header bytes are looked up in the text itself, as the passage carries no span for
        // its name.
        const auto bytes = position::passage_header_bytes(index.text(), passage);
        return index.range(bytes.start, bytes.end);
    }

    template <typename F>
    void for_each_passage_with_text(F&& visit) {
        for (const Document& document : workspace_.documents()) {
            // Ranges need the text, so documents without one stay out of all three indexes.
            if (!has_text(document)) continue;
            for (const Passage& passage : document.passages) visit(document, passage);
        }
    }

    void index_links() {
        // A flag of its own is needed because a story without links leaves the map empty, and a
        // test for emptiness would scan the workspace again for each finding.
        if (links_ready_) return;
        links_ready_ = true;
        for_each_passage_with_text([&](const Document& document, const Passage& passage) {
            if (passage.links.empty()) return;
            auto& by_target = links_[passage.name];
            for (const auto& link : passage.links) {
                // Links that do not lead to a passage are skipped. The others are filed under the
                // name their target resolves to, which can differ from the target as written.
                if (!link_target::is_passage_link(workspace_, link)) continue;
                by_target[workspace_.link_target_name(link.target)].push_back({&document, &passage, &link});
            }
        });
    }

    void index_reads() {
        if (reads_ready_) return;
        reads_ready_ = true;
        for_each_passage_with_text([&](const Document& document, const Passage& passage) {
            for (const auto& op : passage.var_ops) {
                if (op.is_write) continue;
                // Each read is stored twice: once in the full list, for messages without a usable
                // variable name, and once under its name.
                all_reads_.push_back({&document, &passage, &op});
                reads_by_name_[op.name].push_back({&document, &passage, &op});
            }
        });
    }

    void index_passages() {
        if (passages_ready_) return;
        passages_ready_ = true;
        for_each_passage_with_text([&](const Document& document, const Passage& passage) {
            // Passages that share a name gather in one list, which is what the duplicate name case
            // goes through.
            passages_[passage.name].emplace_back(&document, &passage);
        });
    }

    const OpenDocumentsMap& open_documents_;
    const Workspace& workspace_;
    std::unordered_map<std::string, std::unique_ptr<LineIndex>> lines_;
    bool links_ready_ = false;
    // The links of the passages of each name, by the name their target
    // leads to.
    std::unordered_map<std::string_view, std::unordered_map<std::string_view, std::vector<LinkRef>>> links_;
    bool reads_ready_ = false;
    std::vector<ReadRef> all_reads_;
    std::unordered_map<std::string, std::vector<ReadRef>> reads_by_name_;
    bool passages_ready_ = false;
    std::unordered_map<std::string_view, std::vector<std::pair<const Document*, const Passage*>>> passages_;
};

}  // namespace

json to_json(const RelatedInformation& info) {
    return json{{"location", {{"uri", info.uri}, {"range", position::to_json(info.range)}}},
                {"message", info.message}};
}

json to_json(const PublishedDiagnostic& diagnostic) {
    json out{{"range", position::to_json(diagnostic.range)},
             {"severity", diagnostic.severity},
             {"code", diagnostic.code},
             {"source", "tolm"},
             {"message", diagnostic.message}};
    // Left out when absent instead of being written as null, the same as in publication_text.
    if (diagnostic.related_information) {
        json related = json::array();
        for (const auto& info : *diagnostic.related_information) related.push_back(to_json(info));
        out["relatedInformation"] = std::move(related);
    }
    return out;
}

// The numbers are those of the Language Server Protocol: 1 error, 2 warning, 3 information, 4
// hint. Kinds not listed, the variable hints among them, come out as 4.
int default_severity(DiagnosticKind kind) {
    switch (kind) {
        case DiagnosticKind::BrokenLink:
        case DiagnosticKind::UnreachablePassage:
        case DiagnosticKind::UninitializedVariable:
        case DiagnosticKind::MissingStoryData:
        case DiagnosticKind::InvalidStoryData:
        case DiagnosticKind::InvalidPassageName:
        case DiagnosticKind::MissingStartLink:
            return 2;
        case DiagnosticKind::DuplicateStoryData:
        case DiagnosticKind::MissingStartPassage:
        case DiagnosticKind::UnsupportedFormat:
        case DiagnosticKind::DuplicatePassageName:
            return 1;
        case DiagnosticKind::DeadEndPassage:
            return 3;
        default:
            return 4;
    }
}

std::optional<int> severity_for(DiagnosticKind kind, const TolmConfig& config) {
    // The configuration is keyed by the kind's text form, the same text that is published as the
    // diagnostic's code. A kind it does not mention keeps its default.
    auto it = config.diagnostics.find(std::string(tolm_core::graph::to_string(kind)));
    if (it == config.diagnostics.end()) return default_severity(kind);
    switch (it->second) {
        case DiagnosticSeverity::Error:
            return 1;
        case DiagnosticSeverity::Warning:
            return 2;
        case DiagnosticSeverity::Info:
            return 3;
        case DiagnosticSeverity::Hint:
            return 4;
        case DiagnosticSeverity::Off:
            // No severity means that the finding is not published at all; published_finding stops
            // at once on it.
            return std::nullopt;
    }
    // Reached only by a configured value outside the enumerators.
    return default_severity(kind);
}

std::vector<GraphDiagnostic> format_variable_findings(const Workspace& workspace,
                                                      const tolm_formats::plugin::FormatRegistry& registry) {
    const StoryFormat format = workspace.resolve_format();
    const std::string start(workspace.start_passage_name());
    std::vector<GraphDiagnostic> extra;
    // Without a plugin for the resolved format, or with one that does not report on variables, the
    // result is empty and the variable registry is never built.
    if (const auto* plugin = registry.get(format); plugin && plugin->reports_variable_diagnostics()) {
        const auto variables = plugin->build_state_variable_registry(workspace);
        for (auto& found : plugin->compute_variable_diagnostics(workspace, start, variables)) {
            DiagnosticKind kind = DiagnosticKind::VariableAvailabilityHint;
            switch (found.kind) {
                case tolm_formats::types::VariableDiagnosticKind::Availability:
                    kind = DiagnosticKind::VariableAvailabilityHint;
                    break;
                case tolm_formats::types::VariableDiagnosticKind::Unused:
                    kind = DiagnosticKind::UnusedVariableHint;
                    break;
                case tolm_formats::types::VariableDiagnosticKind::RedundantWrite:
                    kind = DiagnosticKind::RedundantWriteHint;
                    break;
                case tolm_formats::types::VariableDiagnosticKind::UnknownProperty:
                    kind = DiagnosticKind::UnknownPropertyHint;
                    break;
            }
            // The variable's three texts keep their order.
            extra.push_back({std::move(found.variable), std::move(found.passage), std::move(found.message), kind});
        }
    }
    return extra;
}

std::optional<GraphDiagnostic> unsupported_format_finding(const Workspace& workspace,
                                                          const OpenDocumentsMap& open_documents) {
    // Only a story that has metadata and still resolves to Core can have named an unknown format.
    // A story without metadata gets its own finding in analyze_with_format_vars.
    if (!workspace.metadata || workspace.resolve_format() != StoryFormat::Core) return std::nullopt;
    // The first StoryData passage whose JSON reads, as the story metadata
    // is taken from.
    std::optional<GraphDiagnostic> found;
    bool done = false;
    const tolm_core::document::Document* last = nullptr;
    workspace.for_each_passage_named("StoryData", [&](const tolm_core::document::Document& document, const auto&,
                                                      std::size_t) {
        // The callback runs once per StoryData passage, while the parsing helpers take a whole
        // document, so a further passage of the same document is skipped. Once a document has been
        // read, later ones are ignored.
        if (done || &document == last) return;
        last = &document;
        auto text = open_documents.find(document.uri);
        // A document without text or without readable metadata does not end the search; the next
        // one is tried.
        if (text == open_documents.end() || !parsing::story_metadata_of(document, text->second)) return;
        done = true;
        auto name = parsing::story_format_name_of(document, text->second);
        // A missing or blank name is not an unsupported one, and a name the parser knows needs no
        // finding. The search has ended in either case, since done is already set.
        if (!name || tolm_core::text::trim(*name).empty() || tolm_core::passage::story_format_from_str(*name)) return;
        found = GraphDiagnostic{"StoryData", document.uri,
                                "Story format '" + *name +
                                    "' is not supported. Supported formats: SugarCube, Harlowe, Chapbook, Snowman.",
                                DiagnosticKind::UnsupportedFormat};
    });
    return found;
}

namespace {

// Besides being shown, this prefix is matched in published_finding to get from a message back to
// its fault, so both places have to use the same text.
constexpr std::string_view kStoryDataNotRead = "StoryData is not read (no format, start passage or IFID from it): ";

// Each StoryData passage whose JSON does not read, with what is wrong
// where; the story's format then comes from another, or is the core one.
std::vector<GraphDiagnostic> invalid_story_data_findings(const Workspace& workspace,
                                                         const OpenDocumentsMap& open_documents) {
    std::vector<GraphDiagnostic> out;
    const tolm_core::document::Document* last = nullptr;
    workspace.for_each_passage_named("StoryData", [&](const tolm_core::document::Document& document, const auto&,
                                                      std::size_t) {
        if (&document == last) return;  // the document's passages are read at once
        last = &document;
        auto text = open_documents.find(document.uri);
        if (text == open_documents.end()) return;
        for (auto& [passage, fault] : parsing::story_data_faults(document, text->second)) {
            // Prefix and problem come first and whatever is added goes behind them. That order
            // matters, because published_finding compares the start of the message.
            std::string message = std::string(kStoryDataNotRead) + fault.problem;
            if (!fault.bytes) message += ".";
            // The fallback is mentioned only when no StoryData gave metadata and the format did
            // resolve to Core. With another readable StoryData, or a format resolved some other
            // way, the sentence would be untrue.
            if (!workspace.metadata && workspace.resolve_format() == StoryFormat::Core) {
                message += " Falling back to core Twine engine (no format-specific features).";
            }
            out.push_back({"StoryData", document.uri, std::move(message), DiagnosticKind::InvalidStoryData});
        }
    });
    return out;
}

}  // namespace

std::vector<GraphDiagnostic> story_data_findings(const Workspace& workspace, const OpenDocumentsMap& open_documents) {
    auto out = workspace.validate_story_data();
    // The order is the workspace's own checks, then the unsupported format, then the unreadable
    // passages, the same as analyze_with_format_vars gives them.
    if (auto unsupported = unsupported_format_finding(workspace, open_documents)) out.push_back(std::move(*unsupported));
    for (auto& invalid : invalid_story_data_findings(workspace, open_documents)) out.push_back(std::move(invalid));
    return out;
}

std::vector<GraphDiagnostic> analyze_with_format_vars(const Workspace& workspace,
                                                      const tolm_formats::plugin::FormatRegistry& registry,
                                                      const OpenDocumentsMap& open_documents) {
    const StoryFormat format = workspace.resolve_format();
    // Computed first because the engine takes the format's findings as input and merges them into
    // its result.
    auto extra = format_variable_findings(workspace, registry);
    auto result = tolm_core::analysis::AnalysisEngine::analyze_with_format_diagnostics(workspace, std::move(extra));
    auto unsupported = unsupported_format_finding(workspace, open_documents);
    const bool named_unsupported = unsupported.has_value();
    {
        // With the other findings about StoryData, which come first.
        auto about_story_data = invalid_story_data_findings(workspace, open_documents);
        // Put in front, so that the unsupported format comes before the unreadable passages.
        if (unsupported) about_story_data.insert(about_story_data.begin(), std::move(*unsupported));
        // The number of findings from validate_story_data serves as the insertion point. With two
        // of them and five results, the new ones go in at index 2 and the last three move back.
        // The minimum keeps the iterator in range should the result be shorter.
        const auto at = std::min(result.size(), workspace.validate_story_data().size());
        result.insert(result.begin() + static_cast<std::ptrdiff_t>(at),
                      std::make_move_iterator(about_story_data.begin()),
                      std::make_move_iterator(about_story_data.end()));
    }
    if (format == StoryFormat::Core) {
        if (!workspace.metadata) {
            // An empty workspace is not asked for a StoryData passage.
            if (workspace.passage_count() > 0) {
                result.push_back({"", "",
                                  "No StoryData passage found. Add a StoryData passage to declare a story format "
                                  "(SugarCube, Harlowe, Chapbook, or Snowman) for format-specific features.",
                                  DiagnosticKind::UnsupportedFormat});
            }
        } else if (workspace.metadata->format == StoryFormat::Core && !named_unsupported) {
            // StoryData names no format: the compiler's default runs the
            // story. A format it names is reported above when no plugin
            // reads it, and is one the configuration set aside otherwise.
            result.push_back({"StoryData", "",
                              "Story format 'Core (no format specified)' is not supported. Supported formats: "
                              "SugarCube, Harlowe, Chapbook, Snowman.",
                              DiagnosticKind::UnsupportedFormat});
        }
    }
    return result;
}

std::optional<std::string> broken_link_target(std::string_view message) {
    // The length test is needed because the two quotes can be one and the same. "Link target ' not
    // found in workspace" passes both comparisons with 36 characters, yet the two parts take 13
    // and 24, and the subtraction below would wrap around.
    if (!tolm_core::text::starts_with(message, kBrokenPrefix) || !tolm_core::text::ends_with(message, kBrokenSuffix) ||
        message.size() < kBrokenPrefix.size() + kBrokenSuffix.size()) {
        return std::nullopt;
    }
    // For "Link target 'Cave' not found in workspace" the length is 41, and 41 less 13 and 24
    // leaves the 4 characters of "Cave".
    return std::string(
        message.substr(kBrokenPrefix.size(), message.size() - kBrokenPrefix.size() - kBrokenSuffix.size()));
}

std::optional<std::vector<RelatedInformation>> build_related_information_for_push(
    const OpenDocumentsMap& open_documents, const Workspace& workspace, DiagnosticKind kind, std::string_view name,
    std::string_view message, const std::vector<char>& sigils) {
    // The index lives for this one call, so whatever it gathers is thrown away. For many findings,
    // share one RelatedIndex as build_all_diagnostics does.
    RelatedIndex index(open_documents, workspace);
    return index.build(kind, name, message, sigils);
}

std::optional<PublishedDiagnostic> published_finding(const LineIndex& lines, const Document* document,
                                                     const Passage* own, const GraphDiagnostic& d,
                                                     const TolmConfig& configuration, const std::vector<char>& sigils,
                                                     RelatedSource& related) {
    // Asked first, so a kind that is switched off costs neither a range nor a search for related
    // places.
    auto severity = severity_for(d.kind, configuration);
    if (!severity) return std::nullopt;
    PublishedDiagnostic out;
    std::optional<tolm_core::ByteRange> fault_bytes;
    if (d.kind == tolm_core::graph::DiagnosticKind::InvalidStoryData && own && document) {
        // On the StoryData passage whose fault the message names, at the
        // fault where there is one.
        for (auto& [passage, fault] : parsing::story_data_faults(*document, lines.text())) {
            // Several StoryData passages in one document can be faulty, and the finding does not
            // say which it means. The first fault whose text begins the message is taken; if none
            // does, the passage passed in is kept.
            if (!tolm_core::text::starts_with(d.message, std::string(kStoryDataNotRead) + fault.problem)) continue;
            own = passage;
            fault_bytes = fault.bytes;
            break;
        }
    } else if (d.kind == tolm_core::graph::DiagnosticKind::UnsupportedFormat && own && document) {
        // On the StoryData passage that names the format.
        if (const Passage* read = parsing::read_story_data(*document, lines.text())) own = read;
    }
    // Without a passage of its own the finding is placed by searching the text for the name.
    out.range = own ? position::passage_name_range(lines, *own)
                    : position::find_passage_name_range_in_text(lines.text(), d.passage);
    // The exact spot of the fault, where known, replaces the range of the passage name.
    if (fault_bytes) out.range = lines.range(fault_bytes->start, fault_bytes->end);
    out.severity = *severity;
    out.code = std::string(tolm_core::graph::to_string(d.kind));
    out.message = d.message;
    out.related_information = related.build(d.kind, d.passage, d.message, sigils);
    return out;
}

void append_published_groups(const LineIndex& lines,
                             const std::vector<tolm_formats::plugin::PassageDiagnosticGroup>& groups,
                             std::vector<PublishedDiagnostic>& out) {
    for (const auto& group : groups) {
        for (const auto& fd : group.diagnostics) {
            PublishedDiagnostic d;
            // The plugin's offsets count from the group's base, like the token offsets do.
            d.range = lines.range(group.base_offset + fd.start, group.base_offset + fd.end);
            // The plugin counts severities from 0 and the protocol from 1, so its 0 is published
            // as 1, an error.
            d.severity = fd.severity + 1;
            // The prefix keeps the plugin's codes apart from those of the graph findings.
            d.code = "format:" + fd.code;
            d.message = fd.message;
            out.push_back(std::move(d));
        }
    }
}

const Passage* own_passage(const Workspace& workspace, const Document* document, std::string_view name) {
    if (!document) return nullptr;
    auto index = workspace.first_passage_named_in(document->uri, name);
    // The position comes from the workspace's name index, but it is used on the document passed
    // in, so it is checked against that document's passages first.
    return index && *index < document->passages.size() ? &document->passages[*index] : nullptr;
}

// Builds the list for one file in a fixed order: the graph findings as they came, then the stored
// format findings, then those from the plugin's cross-file check. The document may be null, in
// which case ranges are found by searching the text.
std::vector<PublishedDiagnostic> build_document_diagnostics(
    const LineIndex& lines, const Document* document, const std::vector<const GraphDiagnostic*>& diagnostics,
    const std::vector<tolm_formats::plugin::PassageDiagnosticGroup>* format_groups, const TolmConfig& configuration,
    const std::vector<char>& sigils, RelatedSource& related, const tolm_formats::plugin::FormatPlugin* plugin,
    std::string_view uri, const Workspace* workspace) {
    std::vector<PublishedDiagnostic> list;
    if (!diagnostics.empty()) {
        // The document's own passages by name: with a name defined in
        // several documents, each document's diagnostics point into its own
        // text. Through the workspace's name index when there is one.
        std::unordered_map<std::string_view, const Passage*> own;
        if (document && !workspace) {
            // emplace does not overwrite, so the first passage of a name wins, in line with the
            // lookup through the workspace.
            for (const Passage& p : document->passages) own.emplace(p.name, &p);
        }
        auto own_of = [&](std::string_view name) -> const Passage* {
            if (workspace) return own_passage(*workspace, document, name);
            auto p = own.find(name);
            return p == own.end() ? nullptr : p->second;
        };
        // Of passages sharing a name, the n-th finding that one has no
        // content goes on the n-th passage of the name that has none.
        std::unordered_map<std::string_view, std::size_t> empty_seen;
        auto empty_of = [&](std::string_view name) -> const Passage* {
            // Counts the findings already placed for this name. If the first and third of three
            // passages called "Hall" are empty, the first finding skips none and gets the first,
            // and the second skips one and gets the third.
            std::size_t skip = empty_seen[name]++;
            for (const Passage& p : document->passages) {
                if (p.name != name || !tolm_core::analysis::has_no_content(p)) continue;
                if (skip-- == 0) return &p;
            }
            // More findings than empty passages: the caller then falls back to the lookup by name.
            return nullptr;
        };
        for (const GraphDiagnostic* d : diagnostics) {
            const Passage* at = nullptr;
            // The document is tested here because empty_of goes through its passages without a
            // check of its own.
            if (d->kind == tolm_core::graph::DiagnosticKind::EmptyPassage && document) at = empty_of(d->passage);
            if (!at) at = own_of(d->passage);
            if (auto out = published_finding(lines, document, at, *d, configuration, sigils, related)) {
                list.push_back(std::move(*out));
            }
        }
    }
    // Null groups leave out the cross-file findings too, not just the stored ones.
    if (format_groups) {
        append_published_groups(lines, *format_groups, list);
        // Findings that depend on definitions in other files, decided now.
        if (plugin) append_published_groups(lines, plugin->cross_file_diagnostics(uri), list);
    }
    return list;
}

// The same content as publication_text, built as a JSON tree.
json publication(const std::string& uri, const std::vector<PublishedDiagnostic>& list) {
    json items = json::array();
    for (const auto& d : list) items.push_back(to_json(d));
    return json{{"uri", uri}, {"diagnostics", std::move(items)}};
}

namespace {

// Keys in ascending order, as the tree writer sorts them.
void write_range(jsonrpc::JsonWriter& out, const Range& range) {
    const auto position = [&](std::string_view name, const position::Position& at) {
        out.key(name);
        out.begin_object();
        out.key("character");
        out.value(static_cast<std::uint64_t>(at.character));
        out.key("line");
        out.value(static_cast<std::uint64_t>(at.line));
        out.end_object();
    };
    out.begin_object();
    position("end", range.end);
    position("start", range.start);
    out.end_object();
}

}  // namespace

// Writes the publication straight to text without building a tree. The keys have to be written in
// ascending order by hand, since nlohmann's json sorts them in its objects: code, message, range,
// relatedInformation, severity, source. A new member must go in at its sorted place here and be
// added to to_json as well.
jsonrpc::RawJson publication_text(const std::string& uri, const std::vector<PublishedDiagnostic>& list) {
    jsonrpc::JsonWriter out;
    // Only an estimate that saves growing the buffer; longer messages still fit.
    out.reserve(64 + list.size() * 192);
    out.begin_object();
    out.key("diagnostics");
    out.begin_array();
    for (const auto& d : list) {
        out.begin_object();
        out.key("code");
        out.value(std::string_view(d.code));
        out.key("message");
        out.value(std::string_view(d.message));
        out.key("range");
        write_range(out, d.range);
        if (d.related_information) {
            out.key("relatedInformation");
            out.begin_array();
            for (const auto& info : *d.related_information) {
                out.begin_object();
                out.key("location");
                out.begin_object();
                // The same order holds inside: range before uri, and location before message.
                out.key("range");
                write_range(out, info.range);
                out.key("uri");
                out.value(std::string_view(info.uri));
                out.end_object();
                out.key("message");
                out.value(std::string_view(info.message));
                out.end_object();
            }
            out.end_array();
        }
        out.key("severity");
        out.value(static_cast<std::uint64_t>(d.severity));
        out.key("source");
        out.value(std::string_view("tolm"));
        out.end_object();
    }
    out.end_array();
    out.key("uri");
    out.value(std::string_view(uri));
    out.end_object();
    return out.take();
}

std::optional<std::string> root_findings_uri(const Workspace& workspace) {
    static const tolm_core::uri::Url placeholder = state::placeholder_root();
    // While the workspace still has the placeholder root there is no real folder to attach
    // findings to.
    if (workspace.root == placeholder) return std::nullopt;
    return workspace.root.as_str();
}

std::vector<std::pair<std::string, std::vector<PublishedDiagnostic>>> build_all_diagnostics(
    const std::vector<GraphDiagnostic>& diagnostics, const std::vector<char>& sigils,
    const FormatDiagnosticsMap& format_diagnostics, const OpenDocumentsMap& open_documents,
    const Workspace& workspace, const TolmConfig& configuration, const tolm_formats::plugin::FormatPlugin* plugin) {
    // The keys are views into the findings and the values point to them, so the vector passed in
    // must stay untouched until the lists are built.
    std::unordered_map<std::string_view, std::vector<const GraphDiagnostic*>> by_file;
    for (const auto& d : diagnostics) by_file[d.file].push_back(&d);

    std::vector<std::string_view> uris;
    uris.reserve(open_documents.size() + format_diagnostics.size());
    // Each file with a text is listed even when nothing was found in it. Its empty list is what
    // makes the editor remove the diagnostics shown before.
    for (const auto& [uri, text] : open_documents) uris.push_back(uri);
    for (const auto& [uri, groups] : format_diagnostics) {
        // Files already taken from the open documents are not added twice, as that would publish
        // two lists for one URI.
        if (open_documents.count(uri) == 0) uris.push_back(uri);
    }
    const auto root = root_findings_uri(workspace);
    // The root is no document, so it appears only when findings name it and neither map has listed
    // it already.
    if (root && by_file.count(*root) && !open_documents.count(*root) && !format_diagnostics.count(*root)) {
        uris.push_back(*root);
    }

    // One index serves all files, so the links, reads and passages are gathered once and line
    // indexes are reused across files.
    RelatedIndex related(open_documents, workspace);
    std::vector<std::pair<std::string, std::vector<PublishedDiagnostic>>> out;
    out.reserve(uris.size());
    for (std::string_view uri : uris) {
        const std::string key(uri);
        // An empty list to refer to for files without graph findings, kept static so that it is
        // made only once.
        static const std::vector<const GraphDiagnostic*> none;
        auto found = by_file.find(uri);
        auto groups = format_diagnostics.find(key);
        const auto& lines = related.lines_for(key);
        // Declared inside the loop, so each file starts with an empty one, and it outlives the
        // pointer returned below.
        std::vector<tolm_formats::plugin::PassageDiagnosticGroup> holding;
        const auto* format_groups = holding_groups(groups == format_diagnostics.end() ? nullptr : &groups->second,
                                                   lines.text(), workspace.format_version(), holding);
        auto list = build_document_diagnostics(lines, workspace.get_document(uri),
                                               found == by_file.end() ? none : found->second, format_groups,
                                               configuration, sigils, related, plugin, key);
        out.emplace_back(key, std::move(list));
    }
    return out;
}

void publish_all_diagnostics(jsonrpc::Client& client, const std::vector<GraphDiagnostic>& diagnostics,
                             const std::vector<char>& sigils, const FormatDiagnosticsMap& format_diagnostics,
                             const OpenDocumentsMap& open_documents, const Workspace& workspace,
                             const TolmConfig& configuration, const tolm_formats::plugin::FormatPlugin* plugin) {
    // All lists are finished before the first notification goes out, and one is then sent for each
    // URI, empty lists included.
    auto all = build_all_diagnostics(diagnostics, sigils, format_diagnostics, open_documents, workspace,
                                     configuration, plugin);
    for (auto& [uri, list] : all) client.send_notification("textDocument/publishDiagnostics", publication(uri, list));
}

namespace {
// Collects the names of the passages leading to the given one from two sources, the links in the
// documents and the graph's edges. The set merges the overlap and sorts the names. A passage that
// links to itself counts as well.
std::set<std::string> incoming_set(const Workspace& workspace, std::string_view name) {
    std::set<std::string> sources;
    const auto characters = workspace.address_characters();
    for (const Document& document : workspace.documents()) {
        for (const Passage& p : document.passages) {
            for (const auto& link : p.links) {
                // The target is compared as written, without resolving it. The second test drops
                // links that do not count as such under the workspace's address characters.
                if (link.target == name && tolm_core::graph::is_link_under(link, characters)) {
                    sources.insert(p.name);
                    // One matching link is enough, as the passage is counted by name and not per
                    // link.
                    break;
                }
            }
        }
    }
    for (auto& source : workspace.graph.incoming_neighbors(name)) sources.insert(std::move(source));
    return sources;
}
}  // namespace

std::size_t count_incoming_links(const Workspace& workspace, std::string_view name) {
    // Counts distinct names: three links from one passage make 1, and so do links from two
    // passages that share a name.
    return incoming_set(workspace, name).size();
}

std::vector<std::string> incoming_link_sources(const Workspace& workspace, std::string_view name) {
    auto set = incoming_set(workspace, name);
    // Comes out in ascending order because the set is sorted.
    return {set.begin(), set.end()};
}

std::unordered_set<std::string> supplement_seed_with_format_specials(
    std::unordered_set<std::string> seed, const Workspace& workspace,
    const tolm_formats::plugin::FormatRegistry& registry, StoryFormat format) {
    if (const auto* plugin = registry.get(format)) {
        // Names already in the seed stay single. Without a plugin for the format the seed goes
        // back as it came.
        for (auto& name : plugin->special_passage_seed_variables(workspace)) seed.insert(name);
    }
    return seed;
}

}  // namespace tolm_server::handlers::helpers::diagnostics
