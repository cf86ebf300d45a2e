#pragma once
// The wire below the dispatcher: reads one framed message, writes one message.
// Implementations know nothing of JSON-RPC beyond framing.
#include <initializer_list>
#include <string>
#include <string_view>

namespace tolm_server::jsonrpc {

struct ReadResult {
    enum class Kind {
        Message,     // `text` holds one message body
        FramingError,  // `text` describes bad framing; the stream was resynchronised and reading may go on
        EndOfInput,  // the input is closed (or unusable); stop reading
    };
    Kind kind = Kind::EndOfInput;
    std::string text;

    static ReadResult message(std::string body) { return {Kind::Message, std::move(body)}; }
    static ReadResult framing_error(std::string why) { return {Kind::FramingError, std::move(why)}; }
    static ReadResult end_of_input() { return {Kind::EndOfInput, {}}; }
};

class Transport {
public:
    virtual ~Transport() = default;
    // Blocks until a message, a framing error or the end of input. Called
    // from one thread only.
    virtual ReadResult read_message() = 0;
    // Writes one whole message. The dispatcher serialises calls. Returns
    // false when the output is closed.
    virtual bool write_message(std::string_view body) = 0;
    // Writes one message whose body is the parts joined, without joining
    // them first where the transport can (large replies).
    virtual bool write_message_parts(std::initializer_list<std::string_view> parts) {
        std::string body;
        for (auto part : parts) body.append(part);
        return write_message(body);
    }
};

}  // namespace tolm_server::jsonrpc
