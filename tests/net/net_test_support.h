// Shared set-up for the network tests: the built-ins registered once and
// called by name, the Networking events collected from the asynchronous
// dispatch, and small loopback peers on the socket layer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../value/error_capture.h"
#include "data/async_request.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_common.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "net/hv_server.h"
#include "net/hv_socket.h"
#include "net/network_builtins.h"
#include "net/socket_table.h"
#include "platform/socket/os_socket.h"
#include "value/builtin_function_table.h"
#include "value/rvalue.h"

// One argument: a number or a text.
struct Arg {
    // Selects which of the two values below CallNet passes on.
    bool text = false;
    double number = 0;
    std::string string;
    // The constructors are deliberately usable as implicit conversions, which lets a call mix
    // numbers and texts in one brace list.
    Arg(double n) : number(n) {}
    Arg(int n) : number(n) {}
    Arg(const char* s) : text(true), string(s) {}
    Arg(const std::string& s) : text(true), string(s) {}
};

// Only the member matching isText is filled, and the other keeps its default.
struct Result {
    double number = 0;
    std::string text;
    bool isText = false;
};

// Looks the built-in up by name, turns the arguments into RValues and calls it directly. The
// functions must be registered first, which the fixture's SetUp does.
inline Result CallNet(const char* name, std::vector<Arg> args)
{
    int32_t index = -1;
    EXPECT_TRUE(FindFunctionIndex(name, &index)) << name;
    const char* found = nullptr;
    TRoutine function = nullptr;
    int32_t count = 0;
    GetBuiltinFunction(index, &found, &function, &count);
    std::vector<RValue> values(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].text)
            CreateStringRValue(&values[i], args[i].string.c_str());
        else
            InitReal(values[i], args[i].number);
    }
    RValue out;
    // A built-in that sets no result leaves this number behind, which no test expects, so the
    // omission shows.
    InitReal(out, -12345);
    // A destructor frees the arguments and the result, so they are also released when the call
    // leaves by an exception.
    struct Release {
        std::vector<RValue>& values;
        RValue& out;
        ~Release()
        {
            for (RValue& v : values) FreeRValue(&v);
            FreeRValue(&out);
        }
    } release{values, out};
    // The real number of arguments is passed without comparing it to the registered count, so
    // tests can reach a built-in's own argument check.
    function(out, nullptr, nullptr, int(values.size()), values.data());
    Result result;
    if (KindOf(out) == VALUE_STRING) {
        result.isText = true;
        result.text = GetStringOrEmpty(&out);
    } else {
        result.number = out.val;
    }
    return result;
}

// For numeric results. If the built-in returns a text this gives 0, so such tests use CallNet.
inline double Net(const char* name, std::vector<Arg> args)
{
    return CallNet(name, std::move(args)).number;
}

// One Networking event: its keys (numbers as "%g", texts as they are) and the
// bytes of its buffer when it has one.
struct NetEvent {
    std::map<std::string, std::string> keys;
    // Keeps the order in which the map was walked, while the map above sorts its keys by name.
    std::vector<std::string> order;
    std::string bytes;
    std::string operator[](const char* key) const
    {
        auto it = keys.find(key);
        return it == keys.end() ? "<none>" : it->second;
    }
};

// One list serves the whole test program. Adding an event may move the others, so a reference or
// pointer into it holds only until the next pump or clear.
inline std::vector<NetEvent>& CollectedEvents()
{
    static std::vector<NetEvent> events;
    return events;
}

// Runs as the dispatch callback and copies keys and buffer bytes out, so tests never go back to
// the engine's map or buffer.
inline void CollectEvent(int32_t subtype)
{
    if (subtype != ASYNC_EVENT_NETWORKING) return;
    // Held until the function returns, covering both the map walk and the read of the buffer.
    DsLockGuard hold;
    const DsMap* map = DsMap_Get(g_AsyncLoadMapIndex);
    if (!map) return;
    NetEvent event;
    for (const DsMapNode* n = map->First(); n; n = map->Next(n)) {
        const std::string key = GetStringOrEmpty(&n->key);
        std::string value;
        if (KindOf(n->value) == VALUE_STRING) {
            value = GetStringOrEmpty(&n->value);
        } else {
            char text[32];
            // "%g" prints 5.0 as "5", which lets tests compare with std::to_string of an integer.
            // It keeps six significant digits: 65535 stays whole, but 1234567 would become
            // "1.23457e+06".
            std::snprintf(text, sizeof(text), "%g", n->value.val);
            value = text;
        }
        event.keys[key] = value;
        event.order.push_back(key);
    }
    // The buffer id was stored as text like the other numbers, so it is parsed back. Events
    // without this key keep empty bytes.
    if (event.keys.count("buffer")) {
        if (IBuffer* buffer = GetBuffer(std::atoi(event.keys["buffer"].c_str())))
            event.bytes.assign(reinterpret_cast<const char*>(buffer->data), size_t(buffer->size));
    }
    CollectedEvents().push_back(event);
}

// One network tick and one delivery of the finished events.
inline void Pump()
{
    // The tick comes first so that events it finishes are delivered by the same pump.
    Network_Tick();
    AsyncRequests_Dispatch(CollectEvent);
}

// Pumps until `done` holds (2 s at most); false on time-out.
inline bool PumpUntil(const std::function<bool()>& done, int milliseconds = 2000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The condition is tested before the first pump and again before the deadline, so a condition
    // that already holds costs nothing and one met by the last pump still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The count is the total since the last clear, not the number of new events.
inline bool PumpUntilEvents(size_t count, int milliseconds = 2000)
{
    return PumpUntil([&] { return CollectedEvents().size() >= count; }, milliseconds);
}

// The local port of a slot's socket (a server's listening socket).
inline int32_t PortOf(int32_t id)
{
    OsSocketAddress address;
    hvSocket* socket = SocketOfSlot(id);
    // Gives -1 for a slot without a socket. Reading the address back is how tests learn the port
    // when they asked for port 0.
    if (!socket || OsSocket_LocalAddress(socket->mainSocket, address) != 0) return -1;
    return address.port;
}

// A script buffer holding the bytes; deleted by the fixture.
inline int32_t BufferWith(const std::string& bytes)
{
    const int32_t index = CreateBuffer(int32_t(bytes.size()), buffer_fixed, 1);
    // An empty text makes a buffer of size 0 and there is nothing to copy.
    if (!bytes.empty()) std::memcpy(GetBuffer(index)->data, bytes.data(), bytes.size());
    return index;
}

inline std::string U32(uint32_t value)
{
    // Writes the lowest byte first whatever the host's byte order, so U32(12) is 0C 00 00 00.
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[size_t(i)] = char(value >> (8 * i));
    return out;
}

inline std::string EnginePacket(const std::string& payload)
{
    // Three words make a 12-byte header, and the last one counts the payload only. The packet for
    // "one" is 15 bytes long.
    return U32(0xDEADC0DE) + U32(12) + U32(uint32_t(payload.size())) + payload;
}

// A plain loopback TCP client on the socket layer.
struct RawClient {
    OsSocketHandle socket = kOsInvalidSocket;
    explicit RawClient(int32_t port)
    {
        socket = OsSocket_Create(OsSocketFamily::IPv4, OsSocketKind::Stream);
        // The system completes a connection to a listening socket by itself, so this can return
        // before the server has been pumped to accept it.
        EXPECT_EQ(OsSocket_Connect(socket, OsSocketAddress_Loopback(OsSocketFamily::IPv4, uint16_t(port))), 0);
    }
    ~RawClient() { OsSocket_Close(socket); }
    void Send(const std::string& bytes) { ASSERT_EQ(OsSocket_Send(socket, bytes.data(), bytes.size()), int64_t(bytes.size())); }
    // Reads what arrives within the time (pumping the engine meanwhile) until `count` bytes are there.
    std::string Read(size_t count, int milliseconds = 2000)
    {
        // The result may be shorter than count after a time-out or a close, and longer when more
        // bytes arrived together.
        std::string got;
        PumpUntil(
            [&] {
                OsPollEntry entry;
                entry.socket = socket;
                entry.wantRead = true;
                // Polling with no wait keeps the receive from blocking, which would stop the
                // pumping the server needs to answer.
                if (OsSocket_Poll(&entry, 1, 0) == 1 && entry.readable) {
                    char buffer[4096];
                    const int64_t n = OsSocket_Recv(socket, buffer, sizeof(buffer));
                    // A closed connection or an error ends the wait early, so Read(1) also serves
                    // to wait for the server to hang up.
                    if (n <= 0) return true;
                    got.append(buffer, size_t(n));
                }
                return got.size() >= count;
            },
            milliseconds);
        return got;
    }
};

// Gives each test an empty event list and frees all slots afterwards, so tests may rely on slot
// numbers starting at 0.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Static, so registration happens once per process although SetUp runs before each test.
        static bool registered = false;
        if (!registered) {
            RegisterNetworkFunctions();
            registered = true;
        }
        g_NetworkConnectTimeoutMs = 2000;
        g_network_async_connect = false;
        // Delivers events left in the queue first, so that the clear below removes them as well.
        AsyncRequests_Dispatch(CollectEvent);
        CollectedEvents().clear();
    }
    void TearDown() override
    {
        // Sockets go first, then the queue is drained, so events still waiting do not reach the
        // next test.
        FreeAllSockets();
        AsyncRequests_Dispatch(CollectEvent);
        CollectedEvents().clear();
        g_NetworkConnectTimeoutMs = 50000;
    }
};
