// WebSocket framing shared by the server side and the client: writing
// frames (masked for a client, plain for a server) and decoding a run of
// received bytes into whole messages, reassembling fragments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Appends one final frame with the first byte `first` (final bit and
// opcode). With a key the payload is masked, as a client must send it.
void WsAppendFrame(std::vector<uint8_t>& out, uint8_t first, const uint8_t* payload, size_t length,
                   const uint8_t* maskKey);
// Bytes of a server frame of that payload length (header included).
size_t WsServerFrameSize(size_t length);

enum class WsDecodeResult {
    Message,        // one whole message in `data`, `length`, `text`
    Ping,           // a ping; its payload in `data`, `length`
    Close,          // a close frame; `closeCode` is its status or -1
    NeedMore,       // the rest of a frame has not arrived
    UnknownOpcode,  // `opcode` and `header` tell which
    TooLarge,       // a frame or message beyond the size the engine takes
};

struct WsDecoded {
    const uint8_t* data = nullptr;
    size_t length = 0;
    bool text = false;
    int32_t closeCode = -1;
    int32_t opcode = 0;
    uint8_t header = 0;
};

// Decodes frames of a byte store from an offset on, keeping the fragments
// of the message being received. Pong frames are consumed silently.
class WsMessageDecoder {
public:
    // Stops at the first message, ping, close, problem, or when the bytes
    // run out (NeedMore). `offset` moves past what was consumed; message
    // bytes stay valid until the store or the decoder next changes.
    WsDecodeResult Next(std::vector<uint8_t>& bytes, size_t& offset, WsDecoded& out);
    void Reset();

private:
    std::vector<uint8_t> assembly_;
    size_t assembled_ = 0;
    bool text_ = false;
};
