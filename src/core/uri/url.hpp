#pragma once
// A small URL parser for the identifiers the server deals with: file URIs of
// documents and workspace roots, plus whatever other scheme a client sends.
// Paths of hierarchical URLs are normalised (dot segments removed, unsafe
// characters percent-encoded); the serialised text is the identity.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tolm_core::uri {

class Url {
public:
    static Result<Url> parse(std::string_view text);
    // The file URL of an absolute local path; none for a relative path.
    static std::optional<Url> from_file_path(std::string_view path);

    const std::string& as_str() const { return serialization_; }
    std::string to_string() const { return serialization_; }
    std::string_view scheme() const;
    // The host as written (lower-cased for special schemes); none without an authority.
    std::optional<std::string_view> host() const;
    std::string_view path() const;
    std::optional<std::string_view> query() const;
    std::optional<std::string_view> fragment() const;
    // True for URLs such as "data:," or "mailto:x" whose path is not hierarchical.
    bool cannot_be_a_base() const { return opaque_; }

    // The local path of a file URL whose host is absent, empty or "localhost",
    // percent-decoded; none otherwise.
    std::optional<std::string> to_file_path() const;

    bool operator==(const Url& other) const { return serialization_ == other.serialization_; }
    bool operator<(const Url& other) const { return serialization_ < other.serialization_; }

private:
    std::string serialization_;
    std::size_t scheme_end_ = 0;  // index of ':'
    bool has_authority_ = false;
    std::size_t host_start_ = 0, host_end_ = 0;
    std::size_t path_start_ = 0, path_end_ = 0;
    std::size_t query_start_ = std::string::npos;     // index after '?'
    std::size_t fragment_start_ = std::string::npos;  // index after '#'
    bool opaque_ = false;
};

std::string percent_decode(std::string_view s);

}  // namespace tolm_core::uri

template <>
struct std::hash<tolm_core::uri::Url> {
    std::size_t operator()(const tolm_core::uri::Url& u) const noexcept {
        return std::hash<std::string>()(u.as_str());
    }
};
