/*
 * Drives the socket layer through real loopback traffic, with both ends of an exchange in one
 * thread. Binding to port 0 and reading the local address back gives the address that the other
 * end needs. WaitReady stands between a step at one end and the step that depends on it at the
 * other, because the system delivers in its own time. The last error is read straight after the
 * call that failed, before another socket call can replace it.
 */
#include "platform/socket/os_socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Waits (bounded) until the socket is ready in the asked direction.
bool WaitReady(OsSocketHandle socket, bool read, bool write) {
    OsPollEntry entry;
    entry.socket = socket;
    entry.wantRead = read;
    entry.wantWrite = write;
    // The count alone is not enough: one of the two flags must be set as well. The result doesn't
    // tell which one, so callers ask for a single direction.
    return OsSocket_Poll(&entry, 1, 2000) == 1 && (entry.readable || entry.writable);
}

// A listening loopback socket on a port picked by the system, closed when it leaves scope. The
// constructor uses EXPECT because the ASSERT macros return from the function, which a constructor
// can't do.
struct Listener {
    OsSocketHandle socket = kOsInvalidSocket;
    OsSocketAddress address;
    explicit Listener(OsSocketFamily family) {
        socket = OsSocket_Create(family, OsSocketKind::Stream);
        EXPECT_NE(socket, kOsInvalidSocket);
        EXPECT_EQ(OsSocket_Bind(socket, OsSocketAddress_Loopback(family, 0)), 0);
        EXPECT_EQ(OsSocket_Listen(socket, 5), 0);
        // Read after the bind, since the request named port 0 and the real port exists from then
        // on.
        EXPECT_EQ(OsSocket_LocalAddress(socket, address), 0);
    }
    ~Listener() { OsSocket_Close(socket); }
};

}  // namespace

TEST(OsSocket, AddressesParseAndFormatBothFamilies) {
    struct Case {
        const char* text;
        OsSocketFamily family;
        const char* formatted;
    } cases[] = {
        {"127.0.0.1", OsSocketFamily::IPv4, "127.0.0.1"},
        {"255.255.255.255", OsSocketFamily::IPv4, "255.255.255.255"},
        {"::1", OsSocketFamily::IPv6, "::1"},
        {"2001:db8:0:0:0:0:0:1", OsSocketFamily::IPv6, "2001:db8::1"},
    };
    for (const Case& c : cases) {
        OsSocketAddress address;
        ASSERT_TRUE(OsSocketAddress_Parse(c.text, 80, address)) << c.text;
        EXPECT_EQ(address.family, c.family);
        EXPECT_EQ(address.port, 80);
        EXPECT_EQ(OsSocketAddress_Format(address), c.formatted);
    }
    OsSocketAddress untouched;
    for (const char* bad : {"", "localhost", "1.2.3", "256.0.0.1", "::1%"}) {
        EXPECT_FALSE(OsSocketAddress_Parse(bad, 0, untouched)) << bad;
    }
    EXPECT_EQ(untouched.family, OsSocketFamily::None);
    EXPECT_EQ(OsSocketAddress_Format(untouched), "");
}

TEST(OsSocket, ResolveKeepsFamilyFilterAndReportsFailures) {
    std::vector<OsSocketAddress> found;
    ASSERT_EQ(OsSocket_Resolve("127.0.0.1", OsSocketFamily::IPv4, 9, found), 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], OsSocketAddress_IPv4(127, 0, 0, 1, 9));
    // The vector still holds the entry from the first call, so finding it empty afterwards proves
    // that a failure clears old results.
    EXPECT_NE(OsSocket_Resolve("127.0.0.1", OsSocketFamily::IPv6, 9, found), 0);
    EXPECT_TRUE(found.empty());
    EXPECT_NE(OsSocket_Resolve("", OsSocketFamily::None, 0, found), 0);
    EXPECT_TRUE(found.empty());
}

TEST(OsSocket, NonBlockingStreamRoundTripOnBothFamilies) {
    for (OsSocketFamily family : {OsSocketFamily::IPv4, OsSocketFamily::IPv6}) {
        Listener listener(family);
        OsSocketHandle client = OsSocket_Create(family, OsSocketKind::Stream);
        ASSERT_NE(client, kOsInvalidSocket);
        ASSERT_EQ(OsSocket_SetNonBlocking(client, true), 0);
        ASSERT_EQ(OsSocket_SetNoDelay(client, true), 0);

        // A non-blocking connect may finish at once or still be under way; both give a value of 0
        // or more.
        const int started = OsSocket_Connect(client, listener.address);
        ASSERT_GE(started, 0);
        // Writable means that the attempt has ended, not that it worked, so the outcome is asked
        // for separately.
        ASSERT_TRUE(WaitReady(client, false, true));
        ASSERT_EQ(OsSocket_ConnectResult(client), 0);

        ASSERT_TRUE(WaitReady(listener.socket, true, false));
        OsSocketAddress peer;
        OsSocketHandle accepted = OsSocket_Accept(listener.socket, &peer);
        ASSERT_NE(accepted, kOsInvalidSocket);
        EXPECT_EQ(peer.family, family);
        OsSocketAddress clientLocal;
        ASSERT_EQ(OsSocket_LocalAddress(client, clientLocal), 0);
        // The client was never bound, so its port was chosen during the connect; both ends must
        // name the same one.
        EXPECT_EQ(peer, clientLocal);

        // Nothing to read yet: a non-blocking receive reports WouldBlock.
        char byte;
        EXPECT_EQ(OsSocket_Recv(client, &byte, 1), -1);
        EXPECT_EQ(OsSocket_LastError(), OsSocketError::WouldBlock);

        ASSERT_EQ(OsSocket_Send(accepted, "hello", 5), 5);
        ASSERT_TRUE(WaitReady(client, true, false));
        EXPECT_EQ(OsSocket_BytesWaiting(client), 5);
        // Eight zeroed bytes leave a terminator behind the five received, which the string
        // comparison needs.
        char got[8] = {};
        ASSERT_EQ(OsSocket_Recv(client, got, sizeof(got)), 5);
        EXPECT_STREQ(got, "hello");

        // An orderly close reads as readable with 0 bytes; writing to the
        // reset peer fails without killing the process.
        OsSocket_Close(accepted);
        ASSERT_TRUE(WaitReady(client, true, false));
        // 0 marks the end of the stream, unlike the -1 with WouldBlock that an idle connection
        // gave above.
        EXPECT_EQ(OsSocket_Recv(client, got, sizeof(got)), 0);
        int64_t result = 0;
        // The first send can still succeed, because the local system takes the byte before the
        // peer's reset comes back. The loop stops at the first failure, so the last error belongs
        // to that send.
        for (int i = 0; i < 50 && result >= 0; ++i) {
            result = OsSocket_Send(client, "x", 1);
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(OsSocket_LastError(), OsSocketError::ConnectionReset);
        OsSocket_Close(client);
    }
}

TEST(OsSocket, ConnectToClosedPortFails) {
    OsSocketAddress address;
    {
        // Borrows a port from the system and gives it back at the end of the block, so that
        // nothing listens there. The address is copied out before the listener goes.
        Listener gone(OsSocketFamily::IPv4);
        address = gone.address;
    }
    OsSocketHandle client = OsSocket_Create(OsSocketFamily::IPv4, OsSocketKind::Stream);
    ASSERT_EQ(OsSocket_SetNonBlocking(client, true), 0);
    const int started = OsSocket_Connect(client, address);
    // The refusal can show up later, through ConnectResult, or at once, as -1 from the connect.
    // Either way it must end up in the last error.
    if (started == 1) {
        ASSERT_TRUE(WaitReady(client, false, true));
        EXPECT_EQ(OsSocket_ConnectResult(client), -1);
    } else {
        EXPECT_EQ(started, -1);
    }
    EXPECT_EQ(OsSocket_LastError(), OsSocketError::ConnectionRefused);
    OsSocket_Close(client);
}

TEST(OsSocket, DatagramsCarrySenderAndAreCut) {
    for (OsSocketFamily family : {OsSocketFamily::IPv4, OsSocketFamily::IPv6}) {
        OsSocketHandle a = OsSocket_Create(family, OsSocketKind::Datagram);
        OsSocketHandle b = OsSocket_Create(family, OsSocketKind::Datagram);
        // The sender is bound too, so that its address is known and can be compared with the one
        // the receiver reports.
        ASSERT_EQ(OsSocket_Bind(a, OsSocketAddress_Loopback(family, 0)), 0);
        ASSERT_EQ(OsSocket_Bind(b, OsSocketAddress_Loopback(family, 0)), 0);
        // The last receive below finds an empty queue and would wait forever on a blocking socket.
        ASSERT_EQ(OsSocket_SetNonBlocking(b, true), 0);
        OsSocketAddress addressA, addressB;
        ASSERT_EQ(OsSocket_LocalAddress(a, addressA), 0);
        ASSERT_EQ(OsSocket_LocalAddress(b, addressB), 0);

        ASSERT_EQ(OsSocket_SendTo(a, "0123456789", 10, addressB), 10);
        ASSERT_EQ(OsSocket_SendTo(a, "", 0, addressB), 0);
        ASSERT_TRUE(WaitReady(b, true, false));
        EXPECT_EQ(OsSocket_BytesWaiting(b), 10);
        char got[4];
        OsSocketAddress from;
        // Four of the ten bytes fit and the other six are lost: the next receive gives the empty
        // datagram, not "4567".
        EXPECT_EQ(OsSocket_RecvFrom(b, got, sizeof(got), &from), 4);
        EXPECT_EQ(std::memcmp(got, "0123", 4), 0);
        EXPECT_EQ(from, addressA);
        // The empty datagram is still a datagram; then nothing is waiting.
        EXPECT_EQ(OsSocket_RecvFrom(b, got, sizeof(got), &from), 0);
        EXPECT_EQ(OsSocket_RecvFrom(b, got, sizeof(got), &from), -1);
        EXPECT_EQ(OsSocket_LastError(), OsSocketError::WouldBlock);
        OsSocket_Close(a);
        OsSocket_Close(b);
    }
}

TEST(OsSocket, BindConflictReportsAddressInUse) {
    OsSocketHandle first = OsSocket_Create(OsSocketFamily::IPv4, OsSocketKind::Datagram);
    // Port 0 can't conflict by itself; the second bind asks for the port that this one was really
    // given.
    ASSERT_EQ(OsSocket_Bind(first, OsSocketAddress_Loopback(OsSocketFamily::IPv4, 0)), 0);
    OsSocketAddress taken;
    ASSERT_EQ(OsSocket_LocalAddress(first, taken), 0);
    OsSocketHandle second = OsSocket_Create(OsSocketFamily::IPv4, OsSocketKind::Datagram);
    EXPECT_EQ(OsSocket_Bind(second, taken), -1);
    EXPECT_EQ(OsSocket_LastError(), OsSocketError::AddressInUse);
    // The code and text are asked for after the error kind, so reading the error must not clear
    // it.
    EXPECT_NE(OsSocket_LastErrorCode(), 0);
    EXPECT_FALSE(OsSocket_LastErrorText().empty());
    OsSocket_Close(first);
    OsSocket_Close(second);
}
