#pragma once
// The file URI of a path, escaped as an editor writes it.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace tolm_test {

// The file URI of a path that may hold spaces or other characters to escape.
inline std::string escaped_uri_of(const std::string& path) {
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            out.push_back(static_cast<char>(c));
        } else {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        }
    }
    return out;
}

}  // namespace tolm_test
