#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tolm_formats::plugin {

// Read access to the current text of a file by URI (the server's open documents).
class SourceTextProvider {
public:
    virtual ~SourceTextProvider() = default;
    virtual std::optional<std::string> get_source_text(std::string_view uri) const = 0;
};

}  // namespace tolm_formats::plugin
