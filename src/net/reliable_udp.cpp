/*
 * Adds acknowledgement, resending and duplicate removal to UDP datagrams. A sent packet gets a
 * number and a copy in the resend list, and an acknowledgement naming that number removes the
 * copy. On the receiving side an accepted number enters its sender's ring, which is both the queue
 * of numbers to acknowledge and the memory of recent ones. The tick flushes those queues and
 * repeats the packet that has waited longest. Acknowledgements are numbered and kept for resending
 * too, so a lost one goes out again.
 */
#include "net/reliable_udp.h"

#include <algorithm>
#include <list>
#include <vector>

#include "core/debug_console.h"
#include "core/hash.h"
#include "core/timing.h"
#include "net/hv_socket.h"
#include "net/socket_table.h"
#include "net/socket_types.h"

namespace {

// Indices run from 0 to 254 and fit a uint8_t. Equal indices mean an empty queue, so at most 254
// numbers can wait.
constexpr int32_t kRingSize = 255;
// Senders remembered at once; the oldest is forgotten beyond this, so a peer
// sending from ever new ports cannot make the list grow without bound.
constexpr size_t kMaxPeers = 1024;
// Packets kept for resending to one destination; beyond this the oldest is
// given up, so a peer that never acknowledges (while its data keeps being
// acknowledged) cannot make the list grow without bound.
constexpr size_t kMaxPendingPerDestination = 1024;

enum : uint32_t { kTypePlain = 0, kTypeData = 1, kTypeAck = 2 };

struct ReliablePeer {
    std::string address;
    int32_t port = 0;
    int32_t socketId = -1;
    uint32_t received[kRingSize] = {};
    uint8_t read = 0;
    uint8_t write = 0;
    int64_t lastFlush = 0;
};

struct PendingResend {
    uint32_t sequence = 0;
    std::vector<uint8_t> datagram;
    std::string address;
    int32_t port = 0;
    int32_t socketId = -1;
    int64_t sent = 0;
};

// One counter serves all destinations, so a number alone finds its record. It starts at 1 because
// unused ring slots hold 0, which would look already received.
uint32_t g_sequence = 1;
std::list<ReliablePeer> g_peers;
std::list<PendingResend> g_resends;  // oldest sending first

// Sends bytes as one plain datagram on a slot's socket: the raw UDP result, or -1.
int32_t SendBuffer(int32_t socketId, const std::string& address, int32_t port, const std::vector<uint8_t>& bytes)
{
    hvSocket* socket = SocketOfSlot(socketId);
    if (!socket) return -1;
    return socket->SendUDP(address, port, bytes.data(), int32_t(bytes.size()), false);
}

// Builds, sends and queues for resending one packet of the type.
int32_t SendPacket(int32_t socketId, const std::string& address, int32_t port, uint32_t type,
                   const uint8_t* payload, size_t size)
{
    const uint32_t sequence = g_sequence++;
    std::vector<uint8_t> datagram(12 + size);
    WriteU32LE(datagram.data() + 4, type);
    WriteU32LE(datagram.data() + 8, sequence);
    std::copy(payload, payload + size, datagram.begin() + 12);
    // The checksum covers everything after itself, so type, number and payload must be written
    // first.
    WriteU32LE(datagram.data(), CRC32_Block(datagram.data() + 4, int32_t(datagram.size() - 4)));
    const int32_t sent = SendBuffer(socketId, address, port, datagram);
    auto sameDestination = [&](const PendingResend& r) {
        return r.socketId == socketId && r.port == port && r.address == address;
    };
    // The list is in sending order, so the first match is the packet to this destination that was
    // sent longest ago.
    if (size_t(std::count_if(g_resends.begin(), g_resends.end(), sameDestination)) >= kMaxPendingPerDestination)
        g_resends.erase(std::find_if(g_resends.begin(), g_resends.end(), sameDestination));
    g_resends.push_back(PendingResend{sequence, std::move(datagram), address, port, socketId, Timing_Time()});
    return sent;
}

// Adding the ring size keeps the difference from going negative: read 250 and write 3 give (3 -
// 250 + 255) % 255 = 8.
int32_t PendingCount(const ReliablePeer& peer)
{
    return (int32_t(peer.write) - int32_t(peer.read) + kRingSize) % kRingSize;
}

// Sends the waiting numbers as one packet, at most 254 x 4 + 12 = 1028 bytes. With nothing waiting
// lastFlush stays as it is, so a number that arrives after a quiet second is acknowledged at the
// next tick.
void FlushAcks(ReliablePeer& peer)
{
    if (PendingCount(peer) == 0) return;
    std::vector<uint8_t> list;
    for (int32_t i = peer.read; i != peer.write; i = (i + 1) % kRingSize) {
        uint8_t word[4];
        WriteU32LE(word, peer.received[i]);
        list.insert(list.end(), word, word + 4);
    }
    SendPacket(peer.socketId, peer.address, peer.port, kTypeAck, list.data(), list.size());
    peer.read = peer.write;
    peer.lastFlush = Timing_Time();
}

void StorePending(ReliablePeer& peer, uint32_t sequence)
{
    peer.received[peer.write] = sequence;
    peer.write = uint8_t((peer.write + 1) % kRingSize);
    // One more number than 254 would bring write round to read and make the full ring look empty.
    if (PendingCount(peer) == kRingSize - 1) FlushAcks(peer);
}

// True for a new number; a number still in the sender's window is a
// duplicate (logged, not acknowledged again).
bool RecordReceived(int32_t socketId, const std::string& address, int32_t port, uint32_t sequence)
{
    auto peer = std::find_if(g_peers.begin(), g_peers.end(), [&](const ReliablePeer& p) {
        return p.address == address && p.port == port && p.socketId == socketId;
    });
    if (peer == g_peers.end()) {
        // The sender recorded first goes, however recently it sent, and its unsent
        // acknowledgements go with it.
        if (g_peers.size() >= kMaxPeers) g_peers.pop_front();
        ReliablePeer created;
        created.address = address;
        created.port = port;
        created.socketId = socketId;
        created.lastFlush = Timing_Time();
        g_peers.push_back(std::move(created));
        StorePending(g_peers.back(), sequence);
        return true;
    }
    // Searches the whole ring, not just the waiting part: flushed numbers stay in it until they
    // are overwritten.
    if (std::find(std::begin(peer->received), std::end(peer->received), sequence) != std::end(peer->received)) {
        MainConsole->Output("Already received packet %d from %s:%d\n", int32_t(sequence), address.c_str(), port);
        return false;
    }
    StorePending(*peer, sequence);
    return true;
}

} // namespace

int32_t ReliableUDP_Send(int32_t socketId, const std::string& address, int32_t port, const uint8_t* bytes,
                         int32_t size)
{
    if (size < 0) return -1;
    const int32_t sent = SendPacket(socketId, address, port, kTypeData, bytes, size_t(size));
    if (sent < 0) return sent;
    if (sent <= 12) return -4;
    return size;
}

void ReliableUDP_Receive(hvSocket* socket, const uint8_t* datagram, int32_t length)
{
    const std::string& address = socket->address;
    const int32_t port = socket->port;
    if (length < 8) {
        MainConsole->Output("RELY: malformed packet from %s:%d (too short).  discarding!\n", address.c_str(), port);
        return;
    }
    if (CRC32_Block(datagram + 4, length - 4) != ReadU32LE(datagram)) {
        MainConsole->Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address.c_str(),
                            port);
        return;
    }
    const uint32_t type = ReadU32LE(datagram + 4) & 0xFF;
    // A plain packet has no sequence number, so its payload begins at byte 8 and it is neither
    // recorded nor acknowledged.
    if (type == kTypePlain) {
        socket->PostData(datagram + 8, length - 8, 0);
        return;
    }
    if (type != kTypeData && type != kTypeAck) {
        MainConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address.c_str(), port);
        return;
    }
    if (length < 12) {
        MainConsole->Output("RELY: malformed packet from %s:%d (too short).  discarding!\n", address.c_str(), port);
        return;
    }
    const uint32_t sequence = ReadU32LE(datagram + 8);
    // Acknowledgement packets are recorded here as well, so they are acknowledged in their turn
    // and the peer can drop its copy.
    if (!RecordReceived(socket->id, address, port, sequence)) return;
    if (type == kTypeData) {
        socket->PostData(datagram + 12, length - 12, 0);
        return;
    }
    // Takes whole 4-byte words and ignores a shorter rest. A number that is no longer in the list
    // is skipped.
    for (int32_t offset = 12; offset + 4 <= length; offset += 4) {
        const uint32_t acknowledged = ReadU32LE(datagram + offset);
        auto pending = std::find_if(g_resends.begin(), g_resends.end(),
                                    [&](const PendingResend& r) { return r.sequence == acknowledged; });
        if (pending != g_resends.end()) g_resends.erase(pending);
    }
}

void ReliableUDP_Tick()
{
    const int64_t now = Timing_Time();
    for (ReliablePeer& peer : g_peers) {
        if (now - peer.lastFlush > kReliableAckSendTimeUs) FlushAcks(peer);
    }
    // The front record is the oldest, so the loop can stop at the first one not yet due. A failed
    // resend drops its record and tries the next; a successful one moves to the back, which keeps
    // the sending order, and ends the loop.
    while (!g_resends.empty() && now - g_resends.front().sent > kReliableResendTimeUs) {
        PendingResend record = std::move(g_resends.front());
        g_resends.pop_front();
        if (SendBuffer(record.socketId, record.address, record.port, record.datagram) < 0) continue;
        record.sent = Timing_Time();
        g_resends.push_back(std::move(record));
        break;
    }
}
