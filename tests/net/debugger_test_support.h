// A loopback stand-in for the authoring tool: connects to the debugger
// server, answers the engine handshake, sends requests and reads whole
// replies while the runner side is serviced with Debug_Tick on the same
// thread. Also a reader of little-endian reply items.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "net/debug_request.h"
#include "net/debugger_link.h"
#include "net/hv_server.h"
#include "net/hv_socket.h"
#include "platform/socket/os_socket.h"

inline std::string Le32(uint32_t value)
{
    std::string out(4, '\0');
    std::memcpy(out.data(), &value, 4);
    return out;
}

inline std::string Le64(uint64_t value)
{
    std::string out(8, '\0');
    std::memcpy(out.data(), &value, 8);
    return out;
}

inline std::string LeF64(double value)
{
    std::string out(8, '\0');
    std::memcpy(out.data(), &value, 8);
    return out;
}

// A request packet: magic, 44, total length, command, payload.
inline std::string DebugPacket(uint32_t command, const std::string& payload = "")
{
    return Le32(kDebugMagic) + Le32(kDebugRequestMarker) + Le32(uint32_t(16 + payload.size())) + Le32(command) +
           payload;
}

// Reads little-endian items of a reply; reads past the end fail the test.
class ReplyReader {
public:
    explicit ReplyReader(std::string bytes) : bytes_(std::move(bytes)) {}
    template <typename T>
    T Get()
    {
        T value{};
        if (pos_ + sizeof(T) > bytes_.size()) {
            ADD_FAILURE() << "reply ends at " << bytes_.size() << ", wanted " << sizeof(T) << " at " << pos_;
            pos_ = bytes_.size();
            return value;
        }
        std::memcpy(&value, bytes_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return value;
    }
    uint32_t U32() { return Get<uint32_t>(); }
    int32_t S32() { return Get<int32_t>(); }
    uint64_t U64() { return Get<uint64_t>(); }
    float F32() { return Get<float>(); }
    double F64() { return Get<double>(); }
    uint16_t U16() { return Get<uint16_t>(); }
    // A text item: u32 length + 1, the bytes, a zero byte.
    std::string Text()
    {
        const uint32_t n = U32();
        if (n == 0 || pos_ + n > bytes_.size()) {
            ADD_FAILURE() << "bad text item of " << n << " bytes at " << pos_;
            pos_ = bytes_.size();
            return {};
        }
        std::string text = bytes_.substr(pos_, n - 1);
        pos_ += n;
        return text;
    }
    void Skip(size_t n) { pos_ = std::min(bytes_.size(), pos_ + n); }
    bool AtEnd() const { return pos_ == bytes_.size(); }
    size_t Position() const { return pos_; }
    size_t Size() const { return bytes_.size(); }

private:
    std::string bytes_;
    size_t pos_ = 0;
};

// The local port of the debugger server's listening socket.
inline int32_t DebuggerPort()
{
    OsSocketAddress address;
    if (!m_Debugger || !m_Debugger->server || !m_Debugger->server->listening ||
        OsSocket_LocalAddress(m_Debugger->server->listening->mainSocket, address) != 0)
        return -1;
    return address.port;
}

// Runs the service step (and `extra`) until `done` holds; false on time-out.
inline bool ServiceUntil(const std::function<bool()>& done, int milliseconds = 2000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Debug_Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class ToolClient {
public:
    explicit ToolClient(int32_t port)
    {
        socket_ = OsSocket_Create(OsSocketFamily::IPv4, OsSocketKind::Stream);
        EXPECT_EQ(OsSocket_Connect(socket_, OsSocketAddress_Loopback(OsSocketFamily::IPv4, uint16_t(port))), 0);
    }
    ~ToolClient() { Close(); }
    void Close()
    {
        OsSocket_Close(socket_);
        socket_ = kOsInvalidSocket;
    }

    // Greeting, reply, answer; true once the runner reports the connection.
    bool Handshake()
    {
        const std::string greeting = ReadBytes(18);
        if (greeting != std::string("ZK:Torvel-Connect", 18)) return false;
        Send(Le32(0xCAFEBABE) + Le32(0xDEADB00B) + Le32(16) + Le32(0));
        const std::string answer = ReadBytes(12);
        return answer == Le32(0xDEAFBEAD) + Le32(0xF00DBEEB) + Le32(12) && Debug_IsConnected();
    }

    void Send(const std::string& bytes)
    {
        ASSERT_EQ(OsSocket_Send(socket_, bytes.data(), bytes.size()), int64_t(bytes.size()));
    }

    // Exactly `count` bytes (fewer on time-out), servicing the runner meanwhile.
    std::string ReadBytes(size_t count, int milliseconds = 2000)
    {
        std::string got;
        ServiceUntil(
            [&] {
                while (got.size() < count) {
                    OsPollEntry entry;
                    entry.socket = socket_;
                    entry.wantRead = true;
                    if (OsSocket_Poll(&entry, 1, 0) != 1 || !entry.readable) break;
                    char buffer[65536];
                    const int64_t n = OsSocket_Recv(socket_, buffer, std::min(sizeof(buffer), count - got.size()));
                    if (n <= 0) return true;
                    got.append(buffer, size_t(n));
                }
                return got.size() >= count;
            },
            milliseconds);
        return got;
    }

    // One whole reply: magic and length first, then the rest.
    std::string ReadReply(int milliseconds = 2000)
    {
        const std::string head = ReadBytes(8, milliseconds);
        if (head.size() < 8) return head;
        uint32_t length = 0;
        std::memcpy(&length, head.data() + 4, 4);
        if (length < 8) return head;
        return head + ReadBytes(length - 8, milliseconds);
    }

    // Sends a request and returns its reply.
    std::string Request(uint32_t command, const std::string& payload = "")
    {
        Send(DebugPacket(command, payload));
        return ReadReply();
    }

    // One whole reply read with blocking waits, for a tool on its own thread
    // while the test thread services the runner.
    std::string ReadBlocking(int milliseconds)
    {
        std::string got;
        size_t want = 8;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (got.size() < want && std::chrono::steady_clock::now() < end) {
            OsPollEntry entry;
            entry.socket = socket_;
            entry.wantRead = true;
            if (OsSocket_Poll(&entry, 1, 50) != 1 || !entry.readable) continue;
            char buffer[65536];
            const int64_t n = OsSocket_Recv(socket_, buffer, std::min(sizeof(buffer), want - got.size()));
            if (n <= 0) break;
            got.append(buffer, size_t(n));
            if (got.size() == 8) {
                uint32_t length = 0;
                std::memcpy(&length, got.data() + 4, 4);
                want = std::max<size_t>(length, 8);
            }
        }
        return got;
    }

    // Whether anything arrives within the time.
    bool Silent(int milliseconds = 100) { return ReadBytes(1, milliseconds).empty(); }

private:
    OsSocketHandle socket_ = kOsInvalidSocket;
};

// A debugger link listening on an ephemeral loopback port for each test.
class DebuggerLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DebuggerServer* link = DebuggerServer_Create();
        ASSERT_TRUE(DebuggerServer_Listen(link, "", kDebugPingDefaultPort, 0));
        port = DebuggerPort();
        ASSERT_GT(port, 0);
    }
    void TearDown() override
    {
        if (m_Debugger) DebuggerServer_Destroy(m_Debugger);
        Debug_SetPaused(false);
    }
    int32_t port = -1;
};
