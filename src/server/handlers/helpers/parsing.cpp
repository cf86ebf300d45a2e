/*
 * Turns a file's text into a document and a parse result through a format plugin, and reads story
 * metadata from the StoryData passage. A parse takes the plugin of the format or else the Core
 * one, and runs it under `guarded`, so that a throw becomes a log line and an empty result. For
 * split parsing the order is `preparer_for`, `prepare_with` for each file, then
 * `finish_with_format_plugin`, which needs the registry mutable. The metadata readers go back to
 * the raw text: they find the passage by name, cut out its body and parse the JSON in it.
 */
#include "server/handlers/helpers/parsing.hpp"

#include <exception>

#include <nlohmann/json.hpp>

#include "core/json_fault.hpp"
#include "core/script_file.hpp"
#include "core/text.hpp"
#include "server/logging.hpp"

namespace tolm_server::handlers::helpers::parsing {

using tolm_core::document::Document;
using tolm_core::passage::StoryFormat;
using tolm_core::workspace::StoryMetadata;
using tolm_formats::plugin::ParseResult;

namespace {

constexpr std::string_view kTarget = "tolm_server::handlers::helpers::parsing";

// The text a thrown value carries, or "unknown panic".
std::string panic_text(const std::exception_ptr& failure) {
    // Rethrowing is the way to learn the type behind an exception_ptr. `failure` must not be null,
    // which holds inside a catch block, where `guarded` calls this.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& s) {
        return s;
    } catch (const char* s) {
        // Building a std::string from a null pointer is undefined, so a thrown null gets the
        // fallback text.
        return s ? std::string(s) : std::string("unknown panic");
    } catch (...) {
        return "unknown panic";
    }
}

// Leaves the passages empty for the caller to fill in. Without a snapshot the text is not stored
// in the document at all.
Document make_document(const tolm_core::uri::Url& uri, std::string_view text, StoryFormat format,
                       std::int32_t version, bool with_snapshot = true) {
    Document document;
    document.uri = uri.as_str();
    if (with_snapshot) document.set_snapshot_from_text(text);
    document.version = version;
    document.format = format;
    return document;
}

ParseResult empty_result() {
    ParseResult result;
    result.success = false;
    return result;
}

// Runs `parse`, catching anything it throws.
template <typename F>
auto guarded(F&& parse, std::string& failure) -> std::optional<decltype(parse())> {
    // `failure` is written only when `parse` throws, and an empty optional means just that. A
    // `parse` that returns an optional itself therefore gives a nested one, whose two levels must
    // be tested separately.
    try {
        return parse();
    } catch (...) {
        failure = panic_text(std::current_exception());
        return std::nullopt;
    }
}

}  // namespace

bool is_script_file(const tolm_core::uri::Url& uri) { return tolm_core::is_script_file(uri); }

bool is_script_file(std::string_view uri) { return tolm_core::is_script_file(uri); }

ParsedFile empty_document(const tolm_core::uri::Url& uri, std::string_view text, StoryFormat format,
                          std::int32_t version) {
    return {make_document(uri, text, format, version), empty_result()};
}

std::shared_ptr<const Preparer> preparer_for(const tolm_formats::plugin::FormatRegistry& registry,
                                             StoryFormat format) {
    // The cast gives null both for a format without a plugin and for a plugin that is not a
    // `FormatPluginMut`; either way the Core plugin is tried next.
    const auto* plugin = dynamic_cast<const tolm_formats::plugin::FormatPluginMut*>(registry.get(format));
    if (!plugin) plugin = dynamic_cast<const tolm_formats::plugin::FormatPluginMut*>(registry.get(StoryFormat::Core));
    return plugin ? plugin->preparer() : nullptr;
}

std::unique_ptr<PreparedParse> prepare_with(const Preparer& preparer, const tolm_core::uri::Url& uri,
                                            std::string_view text) {
    // Null is no error to the caller: `finish_with_format_plugin` takes a null preparation as the
    // order to parse the file in full.
    if (is_script_file(uri)) return nullptr;
    try {
        return preparer.prepare(uri.as_str(), text);
    } catch (...) {
        // Finishing parses again and reports the failure there.
        return nullptr;
    }
}

void forget_contributions(tolm_formats::plugin::FormatRegistry& registry, std::string_view uri, StoryFormat format) {
    // The plugin the parse fell back to when the format has none.
    auto* plugin = registry.get_mut(format);
    if (!plugin) plugin = registry.get_mut(StoryFormat::Core);
    if (plugin) plugin->remove_file_from_registries(uri);
}

ParsedFile parse_with_format_plugin(tolm_formats::plugin::FormatRegistry& registry, const tolm_core::uri::Url& uri,
                                    std::string_view text, StoryFormat format, std::int32_t version) {
    // The null preparation selects the full parse, which also gives the document its snapshot and
    // leaves the passages in the result as well.
    return finish_with_format_plugin(registry, uri, text, format, version, nullptr);
}

ParsedFile finish_with_format_plugin(tolm_formats::plugin::FormatRegistry& registry, const tolm_core::uri::Url& uri,
                                     std::string_view text, StoryFormat format, std::int32_t version,
                                     PreparedParse* prepared) {
    auto* plugin = registry.get_mut(format);
    if (!plugin) plugin = registry.get_mut(StoryFormat::Core);
    const std::string& uri_text = uri.as_str();

    // Scripts are dealt with before `prepared` is looked at, so a preparation has no effect on
    // them.
    if (is_script_file(uri)) {
        if (!plugin) {
            log::warn(kTarget, "No format plugin available to parse .js file {}", uri_text);
            return empty_document(uri, text, format, version);
        }
        std::string failure;
        auto parsed = guarded([&] { return plugin->parse_script_file_mut(uri_text, text); }, failure);
        // The outer optional is empty when the plugin threw; the inner one, tested further down,
        // is empty when the plugin returned no result for the script. Only the first is logged as
        // an error.
        if (!parsed) {
            log::error(kTarget, "Format plugin {} panicked while parsing .js file {}: {}",
                       tolm_core::passage::to_string(format), uri_text, failure);
            return empty_document(uri, text, format, version);
        }
        if (!*parsed) return empty_document(uri, text, format, version);
        tolm_formats::plugin::order_groups_by_offset(**parsed);
        Document document = make_document(uri, text, format, version);
        // Copied, not moved, because the result returned on the next line keeps its own list of
        // passages.
        document.passages = (*parsed)->passages;
        return {std::move(document), std::move(**parsed)};
    }

    if (!plugin) {
        log::warn(kTarget, "No format plugin available for {}", tolm_core::passage::to_string(format));
        return {make_document(uri, text, format, 0), empty_result()};
    }
    std::string failure;
    auto parsed = guarded(
        [&] {
            // `prepared` is passed on by reference and must have been made for this same text and
            // by a preparer of the plugin chosen above.
            return prepared ? plugin->finish_parse(uri_text, text, *prepared) : plugin->parse_mut(uri_text, text);
        },
        failure);
    if (parsed) {
        tolm_formats::plugin::order_groups_by_offset(*parsed);
        // The indexing, which finishes preparations, keeps no snapshot.
        Document document = make_document(uri, text, format, version, prepared == nullptr);
        document.reading = plugin->story_reading();
        if (prepared) {
            // The result of a preparation is this thread's own copy.
            document.passages = std::move(parsed->passages);
        } else {
            // The result goes back to the caller with its passages too, so they are copied here.
            document.passages = parsed->passages;
        }
        return {std::move(document), std::move(*parsed)};
    }
    log::error(kTarget, "Format plugin {} panicked while parsing {}: {}", tolm_core::passage::to_string(format),
               uri_text, failure);
    // A throw still yields a document, with its snapshot even if a preparation was given but
    // without passages, so the caller can store it and show the failure to the user as a
    // diagnostic.
    ParseResult result = empty_result();
    tolm_formats::plugin::PassageDiagnosticGroup group;
    tolm_formats::plugin::FormatDiagnostic diagnostic;
    diagnostic.message = "Internal error: parser panicked — " + failure;
    diagnostic.code = "tolm-panic";
    diagnostic.start = 0;
    // Marks the first byte of the file, or the empty range 0 to 0 when there is no text, so the
    // range never runs past the end.
    diagnostic.end = text.empty() ? 0 : 1;
    diagnostic.severity = 0;
    group.diagnostics.push_back(std::move(diagnostic));
    result.diagnostic_groups.push_back(std::move(group));
    return {make_document(uri, text, format, version), std::move(result)};
}

namespace {

constexpr std::string_view kStoryData = "StoryData";

// The JSON object that starts at the text's first "{"; none when it does not read.
std::optional<nlohmann::json> story_data_object(std::string_view text) {
    const std::size_t brace = text.find('{');
    if (brace == std::string_view::npos) return std::nullopt;
    const std::string_view candidate = text.substr(brace);
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value. The
    // parser wants the whole input to be one value: `{"a":1}` followed by a line break reads, but
    // followed by a word it does not.
    nlohmann::json value = nlohmann::json::parse(candidate.begin(), candidate.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

std::optional<std::string> string_member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    // A member of another type counts as absent: `"start": 5` gives none, just as a missing key
    // does.
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The story metadata a StoryData JSON object gives.
StoryMetadata metadata_of(const nlohmann::json& object) {
    StoryMetadata metadata;
    const auto text_of = [&](const char* key) { return string_member(object, key); };
    // A format name that is not recognised becomes Core, while a missing one leaves the default of
    // `StoryMetadata` in place.
    if (auto format = text_of("format")) {
        auto parsed = tolm_core::passage::story_format_from_str(*format);
        metadata.format = parsed ? *parsed : StoryFormat::Core;
    }
    metadata.format_version = text_of("format-version");
    // `start` is not optional in the metadata, so it is overwritten only when the JSON has it; the
    // version and the ifid can simply take the empty optional.
    if (auto start = text_of("start")) metadata.start = *start;
    metadata.ifid = text_of("ifid");
    return metadata;
}

// The body of a StoryData passage of the document's text.
std::string_view story_data_body_of(const tolm_core::passage::Passage& story_data, std::string_view text) {
    // The span counts from the passage's `base_offset`; the sum is where the header line starts in
    // the document.
    return story_data_body(text, story_data.span.start + story_data.base_offset);
}

// The JSON object of the document's StoryData passage that is read.
std::optional<nlohmann::json> read_story_data_object(const Document& document, std::string_view text) {
    const auto* passage = read_story_data(document, text);
    if (!passage) return std::nullopt;
    // The body is parsed a second time here, since `read_story_data` parses it to choose the
    // passage but returns only the passage.
    return story_data_object(story_data_body_of(*passage, text));
}

}  // namespace

const tolm_core::passage::Passage* read_story_data(const Document& document, std::string_view text) {
    for (const auto& passage : document.passages) {
        // A passage whose JSON is broken is passed over, so it does not hide a later one that
        // reads. The pointer returned goes into `document.passages` and holds only while that list
        // is left unchanged.
        if (passage.name == kStoryData && story_data_object(story_data_body_of(passage, text))) return &passage;
    }
    return nullptr;
}

std::optional<StoryMetadata> parse_story_data_json(std::string_view text) {
    const auto value = story_data_object(text);
    if (!value) return std::nullopt;
    return metadata_of(*value);
}

std::string_view story_data_body(std::string_view text, std::size_t header_start) {
    if (header_start >= text.size()) return {};
    const std::size_t lf = text.find('\n', header_start);
    // A header on the last line with no line break after it has no body.
    if (lf == std::string_view::npos) return {};
    // The passage ends before the next line that starts with "::", which
    // may be the line right after its header.
    std::size_t end = text.size();
    // Starts at the header's own line break so that a header right below is seen. In "::
    // StoryData\n{}\n:: Start" the breaks are at 12 and 15; the one at 15 is followed by "::", so
    // the body is bytes 13 to 15, "{}". `i + 1` is at most the size of the text, which `substr`
    // accepts.
    for (std::size_t i = lf; i != std::string_view::npos; i = text.find('\n', i + 1)) {
        if (text.substr(i + 1, 2) == "::") {
            end = i;
            break;
        }
    }
    const std::size_t start = lf + 1;
    // When the next header follows at once, `end` is the header's own line break, one less than
    // `start`, and the unsigned difference would wrap around.
    return end > start ? text.substr(start, end - start) : std::string_view();
}

std::optional<StoryMetadata> story_metadata_of(const Document& document, std::string_view text) {
    const auto object = read_story_data_object(document, text);
    if (!object) return std::nullopt;
    return metadata_of(*object);
}

std::optional<StoryDataFault> story_data_fault(const tolm_core::passage::Passage& story_data,
                                               std::string_view text) {
    const std::string_view body = story_data_body_of(story_data, text);
    if (story_data_object(body)) return std::nullopt;
    const std::size_t brace = body.find('{');
    if (brace == std::string_view::npos) return StoryDataFault{std::nullopt, "it holds no JSON object"};
    // The object as far as it goes: white space after it is none of the
    // fault, and the end of the text is right after its last character.
    std::string_view candidate = body.substr(brace);
    while (!candidate.empty() && tolm_core::json_fault::is_json_space(candidate.back())) candidate.remove_suffix(1);
    // The body is a view into `text`, so the pointer difference is the offset in the document. It
    // would mean nothing if the body were a copy.
    const std::size_t from = static_cast<std::size_t>(candidate.data() - text.data());
    auto fault = tolm_core::json_fault::first_fault(candidate);
    // The reader takes a NUL for the end of its text.
    if (!fault) fault = tolm_core::json_fault::Fault{candidate.find('\0') + 1, "unexpected NUL character"};
    // Turns the count of bytes read into the index of the last one, and caps it at the size, which
    // stands for a fault at the end of the text. On a candidate of 6 bytes a count of 3 gives 2,
    // and a count of 7 gives 6.
    const std::size_t at = std::min(fault->consumed == 0 ? 0 : fault->consumed - 1, candidate.size());
    const auto continues = [&](std::size_t i) {
        return tolm_core::text::is_utf8_continuation(static_cast<unsigned char>(candidate[i]));
    };
    // The character at fault, whole; cut short, its last character. The
    // message names the one the range marks.
    std::size_t start = at;
    if (at >= candidate.size()) {
        // The candidate starts with "{", so its size is at least 1 and the subtraction cannot
        // wrap. The loop then steps back to the first byte of the last character.
        start = at - 1;
        while (start > 0 && continues(start)) --start;
    }
    // Takes in the continuation bytes, so that the range never splits a character: a two-byte one
    // starting at 5 gives 5 to 7.
    std::size_t end = start + 1;
    while (end < candidate.size() && continues(end)) ++end;
    const tolm_core::ByteRange bytes{from + start, from + end};
    // The text is passed from the beginning of the document, not of the body, so that line and
    // column count in the document; it is cut where the trimmed object ends. The position passed
    // is a count of bytes read, hence the 1 added to the offset.
    return StoryDataFault{bytes, tolm_core::json_fault::syntax_problem(text.substr(0, from + candidate.size()),
                                                                      from + start + 1, fault->description)};
}

std::vector<std::pair<const tolm_core::passage::Passage*, StoryDataFault>> story_data_faults(
    const Document& document, std::string_view text) {
    std::vector<std::pair<const tolm_core::passage::Passage*, StoryDataFault>> out;
    for (const auto& passage : document.passages) {
        if (passage.name != kStoryData) continue;
        // Each passage is judged by itself, so a broken one is listed even when another in the
        // same document reads. The pointers go into `document.passages` and share its lifetime.
        if (auto fault = story_data_fault(passage, text)) out.emplace_back(&passage, std::move(*fault));
    }
    return out;
}

std::optional<std::string> story_format_name_of(const Document& document, std::string_view text) {
    const auto value = read_story_data_object(document, text);
    if (!value) return std::nullopt;
    // Gives the name as written, even one that is not recognised, whereas `metadata_of` turns such
    // a name into Core.
    return string_member(*value, "format");
}

void extract_and_set_metadata(tolm_core::workspace::Workspace& workspace, const Document& document,
                              std::string_view text) {
    auto metadata = story_metadata_of(document, text);
    if (!metadata) return;
    log::info(kTarget, "Found StoryData: format={}, start={}", tolm_core::passage::to_string(metadata->format),
              metadata->start);
    // Replaces the metadata as a whole: a member missing from the new JSON goes back to its
    // default instead of keeping the former value. The move comes after the log line, which still
    // reads the fields.
    workspace.metadata = std::move(*metadata);
}

}  // namespace tolm_server::handlers::helpers::parsing
