/*
 * Gives a test the client end of a TCP connection to a server on 127.0.0.1. LoopbackClient holds
 * one descriptor, with -1 meaning none, and a successful Connect must come before its reads and
 * writes. Connecting is non-blocking so that it can time out; afterwards the socket blocks, and
 * poll bounds the waits for input. EngineHandshake runs over a connected client and consumes the
 * greeting and the answer, so later reads start after them.
 */
#include "loopback_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

sockaddr_in Loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

} // namespace

std::string U32(uint32_t v)
{
    // Copies the value's bytes in the machine's own order: on a little-endian host U32(16) is 10
    // 00 00 00 in hex.
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

std::string U64(uint64_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), 8);
}

int FreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    // Binding to port 0 lets the kernel choose, so the chosen port has to be read back.
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

int BindLoopbackUdp(int* port)
{
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = Loopback(0);
    if (udp < 0 || bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (udp >= 0) close(udp);
        return -1;
    }
    socklen_t n = sizeof a;
    getsockname(udp, reinterpret_cast<sockaddr*>(&a), &n);
    *port = ntohs(a.sin_port);
    // The caller owns the descriptor and closes it.
    return udp;
}

bool LoopbackClient::Connect(int port, int milliseconds)
{
    Close();
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const sockaddr_in a = Loopback(port);
    bool connected = connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd p{fd_, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        // Writability only says the attempt has ended; SO_ERROR tells whether it succeeded, as a
        // refused connection also wakes the poll.
        connected = poll(&p, 1, milliseconds) == 1 && getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                    error == 0;
    }
    if (connected) {
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        return true;
    }
    Close();
    return false;
}

bool LoopbackClient::ConnectWithin(int port, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        if (Connect(port)) return true;
        // A refused attempt returns at once, so the pause keeps the loop from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void LoopbackClient::Reset()
{
    // Lingering for zero seconds makes close drop unsent data and send RST.
    const linger abortive{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    Close();
}

void LoopbackClient::Close()
{
    if (fd_ >= 0) close(fd_);
    // Makes a repeated Close, such as the destructor's after Reset, do nothing.
    fd_ = -1;
}

bool LoopbackClient::Send(const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the test.
        const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

std::string LoopbackClient::Read(size_t count, int milliseconds)
{
    std::string got;
    while (got.size() < count) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, milliseconds) != 1) break;
        char buffer[65536];
        // Never asks for more than is still missing, so bytes past count stay queued for the next
        // Read.
        const ssize_t n = recv(fd_, buffer, std::min(sizeof buffer, count - got.size()), 0);
        if (n <= 0) break;
        got.append(buffer, size_t(n));
    }
    return got;
}

bool LoopbackClient::ClosedWithin(int milliseconds)
{
    pollfd p{fd_, POLLIN, 0};
    char byte;
    // Waiting data also wakes the poll, but then recv returns 1 and the result is false; that byte
    // is consumed.
    return poll(&p, 1, milliseconds) == 1 && recv(fd_, &byte, 1, 0) <= 0;
}

bool EngineHandshake(LoopbackClient& client)
{
    // The text has 17 characters; length 18 takes in its terminating zero, which the server sends
    // too.
    if (client.Read(18) != std::string("ZK:Torvel-Connect", 18)) return false;
    client.Send(U32(0xCAFEBABE) + U32(0xDEADB00B) + U32(16) + U32(0));
    return client.Read(12) == U32(0xDEAFBEAD) + U32(0xF00DBEEB) + U32(12);
}
