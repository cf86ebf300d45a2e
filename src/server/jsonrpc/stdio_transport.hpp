#pragma once
// Content-Length framing over a pair of file descriptors (standard input and
// output in production; pipes or files in tests).
#include <cstddef>
#include <string>
#include <string_view>

#include "server/jsonrpc/transport.hpp"

namespace tolm_server::jsonrpc {

class StdioTransport : public Transport {
public:
    // Bodies longer than this are refused without being read.
    static constexpr std::size_t kMaxContentLength = std::size_t{256} << 20;
    // Longer header lines are cut; their remainder is skipped.
    static constexpr std::size_t kMaxHeaderLine = 8192;

    StdioTransport(int in_fd = 0, int out_fd = 1) : in_fd_(in_fd), out_fd_(out_fd) {}

    ReadResult read_message() override;
    bool write_message(std::string_view body) override;
    bool write_message_parts(std::initializer_list<std::string_view> parts) override;

private:
    enum class LineStatus { Ok, TooLong, Eof };
    bool fill();
    LineStatus read_line(std::string_view& line, std::size_t& line_start);
    bool read_exact(std::size_t n, std::string& out);
    bool resync_from(std::size_t from);

    int in_fd_;
    int out_fd_;
    std::string buffer_;
    std::size_t pos_ = 0;
    bool eof_ = false;
    // After a framing error, lines are skipped until one that starts a
    // Content-Length header.
    bool resyncing_ = false;
};

}  // namespace tolm_server::jsonrpc
