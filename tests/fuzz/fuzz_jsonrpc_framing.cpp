// Framed JSON-RPC input as the server reads it from standard input: the
// transport's framing and resynchronisation, then the message parser with
// its nesting limit, then printing the value back.
#include "fuzz_support.hpp"
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "server/jsonrpc/message.hpp"
#include "server/jsonrpc/stdio_transport.hpp"

using namespace tolm_server::jsonrpc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("fuzz-input", 0);
    if (fd < 0) return 0;
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    StdioTransport transport(fd, -1);
    for (int messages = 0; messages < 1000; ++messages) {
        ReadResult next = transport.read_message();
        if (next.kind == ReadResult::Kind::EndOfInput) break;
        if (next.kind != ReadResult::Kind::Message) continue;
        const ParsedMessage parsed = parse_message(next.text);
        if (!parsed.value.is_discarded()) (void)dump_message(parsed.value);
    }
    ::close(fd);
    return 0;
}
