/*
 * Builds single WebSocket frames and takes received ones apart. Writing appends header, optional
 * mask key and payload to a growing buffer. Reading works in place on the caller's byte store:
 * Next unmasks a frame where it lies and moves the caller's offset past it, while fragments are
 * copied into the decoder's own buffer. That buffer and its fill count carry over between calls,
 * so one decoder must serve one stream.
 */
#include "net/websocket_frames.h"

#include <cstring>

#include "net/socket_types.h"

namespace {

size_t LengthFieldSize(size_t length)
{
    // The 7-bit length uses 126 and 127 as marks for a longer field, so 125 is the largest length
    // it can hold itself: 125 needs 0 extra bytes, 126 needs 2 and 65536 needs 8.
    return length <= 125 ? 0 : (length < 65536 ? 2 : 8);
}

} // namespace

size_t WsServerFrameSize(size_t length)
{
    return 2 + LengthFieldSize(length) + length;
}

void WsAppendFrame(std::vector<uint8_t>& out, uint8_t first, const uint8_t* payload, size_t length,
                   const uint8_t* maskKey)
{
    out.push_back(first);
    const uint8_t maskBit = maskKey ? 0x80 : 0;
    if (length <= 125) {
        out.push_back(uint8_t(maskBit | length));
    } else if (length < 65536) {
        out.push_back(maskBit | 126);
        out.push_back(uint8_t(length >> 8));
        out.push_back(uint8_t(length));
    } else {
        out.push_back(maskBit | 127);
        // Widening first keeps the shift by 56 defined where size_t has 32 bits.
        for (int i = 7; i >= 0; --i) out.push_back(uint8_t(uint64_t(length) >> (8 * i)));
    }
    if (maskKey) out.insert(out.end(), maskKey, maskKey + 4);
    const size_t start = out.size();
    if (length > 0) out.insert(out.end(), payload, payload + length);
    if (maskKey) {
        // The key cycles from the payload's first byte; only the copy in the buffer is masked, the
        // caller's bytes stay as they were.
        for (size_t i = 0; i < length; ++i) out[start + i] ^= maskKey[i & 3];
    }
}

void WsMessageDecoder::Reset()
{
    assembled_ = 0;
}

WsDecodeResult WsMessageDecoder::Next(std::vector<uint8_t>& bytes, size_t& offset, WsDecoded& out)
{
    for (;;) {
        const size_t available = bytes.size() - offset;
        uint8_t* p = bytes.data() + offset;
        if (available < 2) return WsDecodeResult::NeedMore;
        const uint8_t header = p[0];
        const bool final = (header & 0x80) != 0;
        const int32_t opcode = header & 0x0F;
        const bool masked = (p[1] & 0x80) != 0;
        size_t need = 2;
        uint64_t payloadLength = p[1] & 0x7F;
        if (payloadLength == 126) {
            need += 2;
            if (available < need) return WsDecodeResult::NeedMore;
            payloadLength = uint64_t(p[2]) << 8 | p[3];
        } else if (payloadLength == 127) {
            need += 8;
            if (available < need) return WsDecodeResult::NeedMore;
            payloadLength = 0;
            for (int i = 0; i < 8; ++i) payloadLength = payloadLength << 8 | p[2 + i];
        }
        const uint8_t* key = masked ? p + need : nullptr;
        if (masked) need += 4;
        // Never wait for (or buffer) a frame larger than any packet the engine takes.
        if (payloadLength > kMaxFramedPacketSize) return WsDecodeResult::TooLarge;
        // Neither the offset nor the bytes have changed yet, so an incomplete frame is parsed
        // afresh on the next call. The size check above also keeps this sum from overflowing.
        if (available < need + payloadLength) return WsDecodeResult::NeedMore;
        uint8_t* payload = p + need;
        const size_t size = size_t(payloadLength);
        offset += need + size;
        if (key) {
            for (size_t i = 0; i < size; ++i) payload[i] ^= key[i & 3];
        }
        out = WsDecoded{};
        out.opcode = opcode;
        out.header = header;

        if (opcode == 0 || opcode == 1 || opcode == 2) {
            if (opcode == 1) text_ = true;
            if (opcode == 2) text_ = false;
            if (final && opcode != 0) {
                assembled_ = 0;
                out.data = payload;
                out.length = size;
                out.text = text_;
                return WsDecodeResult::Message;
            }
            // A first fragment starts at 0 and a continuation appends: "Hel" followed by "lo"
            // copies 2 bytes to position 3 and gives length 5. A ping between the two leaves the
            // count alone.
            const size_t at = opcode == 0 ? assembled_ : 0;
            if (at + size > kMaxFramedPacketSize) {
                assembled_ = 0;
                return WsDecodeResult::TooLarge;
            }
            if (assembly_.size() < at + size) assembly_.resize(at + size);
            if (size > 0) std::memcpy(assembly_.data() + at, payload, size);
            assembled_ = at + size;
            if (!final) continue;
            out.data = assembly_.data();
            out.length = assembled_;
            out.text = text_;
            assembled_ = 0;
            return WsDecodeResult::Message;
        }
        if (opcode == 8) {
            // The status is big-endian: bytes 0x03 0xE8 give 1000.
            if (size >= 2) out.closeCode = payload[0] << 8 | payload[1];
            return WsDecodeResult::Close;
        }
        if (opcode == 9) {
            out.data = payload;
            out.length = size;
            return WsDecodeResult::Ping;
        }
        if (opcode == 10) continue;
        out.length = available;
        return WsDecodeResult::UnknownOpcode;
    }
}
