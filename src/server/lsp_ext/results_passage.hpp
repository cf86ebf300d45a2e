/*
 * Plain value records for the report on one passage, with the to_json overloads that turn them
 * into trees. TolmPassageDiagnosticsResponse is the root and owns the other records by value
 * through its vectors, so copying or moving a response raises no lifetime questions. Flags and
 * counts start at false or zero, so a record is well defined before it is filled.
 */
#pragma once
// Result of "tolm/passageDiagnostics": everything known about one passage.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolm_server::lsp_ext {

// Serves both outgoing_links and incoming_links; which end passage_name stands for follows from
// the list that holds the link.
struct TolmPassageLink {
    std::string passage_name;  // the passage at the other end
    std::optional<std::string> display_text;
    bool target_exists = false;
};

struct TolmPassageDiagnostic {
    std::string kind;
    std::string message;
};

struct TolmVariableReference {
    std::string variable_name;
    bool is_write = false;
    std::uint32_t line = 0;
    std::string file_uri;
    std::string passage_name;
    // An absent bound stays distinct from 0. Each bound is optional by itself, so the type does
    // not force them to come in pairs.
    std::optional<std::uint32_t> span_start;
    std::optional<std::uint32_t> span_end;
};

struct TolmTemporaryVariable {
    std::string name;
    std::uint32_t write_count = 0;
    std::uint32_t read_count = 0;
    std::vector<TolmVariableReference> references;
};

struct TolmPassageDiagnosticsResponse {
    std::string passage_name;
    std::string file_uri;
    bool is_reachable = false;
    bool is_special = false;
    bool is_metadata = false;
    std::vector<TolmPassageLink> outgoing_links;
    std::vector<TolmPassageLink> incoming_links;
    std::vector<TolmPassageDiagnostic> diagnostics;
    std::vector<TolmVariableReference> variable_references;
    std::vector<TolmTemporaryVariable> temporary_variables;
};

nlohmann::json to_json(const TolmPassageLink& link);
nlohmann::json to_json(const TolmPassageDiagnostic& diagnostic);
nlohmann::json to_json(const TolmVariableReference& reference);
nlohmann::json to_json(const TolmTemporaryVariable& variable);
nlohmann::json to_json(const TolmPassageDiagnosticsResponse& response);

}  // namespace tolm_server::lsp_ext
