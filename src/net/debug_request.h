// A bounded reader over the bytes of one debugger request, and the reply
// header every answer starts with. Reads past the end give zeros and set
// `failed`; counts read from a request are limited with Fit to the entries
// the request can still hold, so no loop runs for data that is not there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "net/debug_reply.h"

inline constexpr uint32_t kDebugMagic = 0xBE11C0DEu;
inline constexpr uint32_t kDebugRequestMarker = 44;
inline constexpr size_t kDebugRequestHeaderSize = 16;

class DebugRequest {
public:
    DebugRequest(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {}

    uint32_t U32() { return Read<uint32_t>(); }
    int32_t S32() { return Read<int32_t>(); }
    uint64_t U64() { return Read<uint64_t>(); }
    double F64() { return Read<double>(); }
    // n bytes (null and `failed` when fewer remain).
    const uint8_t* Bytes(size_t n)
    {
        if (n > Remaining()) {
            failed = true;
            pos_ = length_;
            return nullptr;
        }
        const uint8_t* at = bytes_ + pos_;
        pos_ += n;
        return at;
    }
    // A request string: u32 byte count (its zero byte included), then the bytes.
    std::string String()
    {
        const uint32_t n = U32();
        const uint8_t* at = Bytes(n);
        if (at == nullptr) return std::string();
        size_t len = 0;
        while (len < n && at[len] != 0) ++len;
        return std::string(reinterpret_cast<const char*>(at), len);
    }
    size_t Remaining() const { return length_ - pos_; }
    // The count limited to the entries of `entrySize` bytes still in the request.
    uint32_t Fit(uint32_t count, size_t entrySize) const
    {
        const size_t most = entrySize == 0 ? count : Remaining() / entrySize;
        return count > most ? static_cast<uint32_t>(most) : count;
    }

    bool failed = false;

private:
    template <typename T>
    T Read()
    {
        T value{};
        if (const uint8_t* at = Bytes(sizeof(T))) std::memcpy(&value, at, sizeof(T));
        return value;
    }

    const uint8_t* bytes_;
    size_t length_;
    size_t pos_ = 0;
};

// Starts a reply: magic, a length patched by Debug_FinishReply, and the command.
inline void Debug_BeginReply(DebugReplyBuffer& out, uint32_t command)
{
    out.WriteU32(kDebugMagic);
    out.WriteU32(0);
    out.WriteU32(command);
}

inline void Debug_FinishReply(DebugReplyBuffer& out)
{
    out.PatchU32(4, static_cast<uint32_t>(out.Size()));
}
