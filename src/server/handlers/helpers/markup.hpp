#pragma once
// The documentation the server writes (hovers, completion documentation,
// signatures) is Markdown; a client that prefers plain text gets the same
// words without the markup.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "server/jsonrpc/client.hpp"

namespace tolm_server::handlers::helpers::markup {

enum class Markup { Markdown, PlainText };

// What the client prefers at `site`, as it announced at initialisation.
Markup preferred(const jsonrpc::Client& client, jsonrpc::DocumentationSite site);

// `markdown` as plain text: code spans and fenced code as they are without
// their fences, strong and emphasised text ("*" delimiters) and headings as
// plain words, escaped punctuation unescaped. Everything else (list markers,
// rules, line breaks) stays.
std::string plain_text(std::string_view markdown);

// A protocol MarkupContent of `markdown` in the given markup.
nlohmann::json content(std::string markdown, Markup markup);

}  // namespace tolm_server::handlers::helpers::markup
