// A test's side of a TCP connection to a game's server on the loopback
// address, the client side of the engine handshake, and a free loopback port
// to give the game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Little-endian items for what a client sends.
std::string U32(uint32_t v);
std::string U64(uint64_t v);

// A loopback TCP port that was free when asked (the runner takes it soon after).
int FreePort();
// A UDP socket bound to a free loopback port (the port in *port); -1 on failure.
int BindLoopbackUdp(int* port);

class LoopbackClient {
public:
    LoopbackClient() = default;
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;
    ~LoopbackClient() { Close(); }

    // One connection attempt, given up after the time (a server whose
    // queue of connections is full does not answer).
    bool Connect(int port, int milliseconds = 5000);
    // Attempts until one succeeds within the time (the runner needs a
    // moment to start its server).
    bool ConnectWithin(int port, int milliseconds);
    // Closes with a reset instead of an orderly close.
    void Reset();
    void Close();
    // Sends all of the bytes; false when not all went.
    bool Send(const std::string& bytes);
    // Up to `count` bytes, waiting at most `milliseconds` for each piece;
    // fewer when the peer closes or stays silent.
    std::string Read(size_t count, int milliseconds = 5000);
    // Whether the peer closed the connection within the time.
    bool ClosedWithin(int milliseconds);

private:
    int fd_ = -1;
};

// The client side of the engine handshake: reads the greeting, replies and
// reads the answer; false when any of it fails.
bool EngineHandshake(LoopbackClient& client);
