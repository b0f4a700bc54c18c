// A relay server for tests on the in-memory network: it answers pings,
// introduces each client (room size, its index, the players present),
// acknowledges reliable messages, starts the game once every client asked,
// and forwards peer datagrams to the player named in their queue byte with
// the sender's index written into byte 0.
#pragma once

#include "memory_network.h"
#include "rollback/udp_relay_msg.h"

#include <map>
#include <vector>

class FakeRelay {
public:
    RollbackAddress address = TestAddress(200, 9000);
    int roomSize = 2;
    std::vector<RollbackAddress> clients;  // index = player
    std::vector<bool> askedToStart;
    bool started = false;
    struct Received {
        int from;
        UdpRelayMsg msg;
    };
    std::vector<Received> received;  // every relay message, in arrival order
    uint32_t nextId = 1;
    // Per client: the join frame and players mask of its introduction
    // (-1 and everybody unless set), and who must ask before the start.
    std::vector<int> joinFrame;
    std::vector<uint32_t> presentMask;
    uint32_t startMask = 0;
    // Client that receives the game-state slices other clients send, or -1.
    int stateTarget = -1;

    explicit FakeRelay(MemoryNetwork& network) : _network(network) {}

    void Expect(const RollbackAddress& client) {
        clients.push_back(client);
        askedToStart.push_back(false);
        joinFrame.push_back(-1);
        presentMask.push_back(0);
    }

    void Send(const RollbackAddress& to, UdpRelayMsg msg, bool reliable) {
        msg.hdr.message_id = reliable ? nextId++ : 0;
        uint8_t bytes[kRelayMaxDatagram];
        const int length = UdpRelayMsg_Write(msg, bytes, sizeof bytes);
        _network.Send(address, to, bytes, length);
    }

    void Poll() {
        MemoryNetwork::Datagram d;
        while (_network.Receive(address, d)) {
            const int from = IndexOf(d.from);
            if (from < 0) continue;
            if (UdpRelayMsg_IsRelay(d.bytes.data(), static_cast<int>(d.bytes.size()))) {
                UdpRelayMsg msg;
                if (UdpRelayMsg_Parse(d.bytes.data(), static_cast<int>(d.bytes.size()), msg)) OnRelay(from, msg);
            } else if (d.bytes.size() >= 12) {
                const int to = d.bytes[4];
                if (to == from || to >= static_cast<int>(clients.size())) continue;
                d.bytes[0] = static_cast<uint8_t>(from);
                _network.Send(address, clients[static_cast<size_t>(to)], d.bytes.data(), static_cast<int>(d.bytes.size()));
            }
        }
    }

private:
    int IndexOf(const RollbackAddress& a) const {
        for (size_t i = 0; i < clients.size(); ++i) {
            if (clients[i] == a) return static_cast<int>(i);
        }
        return -1;
    }

    void OnRelay(int from, const UdpRelayMsg& msg) {
        received.push_back(Received{from, msg});
        const RollbackAddress& to = clients[static_cast<size_t>(from)];
        switch (msg.hdr.kind) {
        case kRelayPing: {
            UdpRelayMsg pong(kRelayPong);
            pong.u.pong.time = msg.u.ping.time;
            Send(to, pong, false);
            return;
        }
        case kRelayMsgAck:
        case kRelayFrameReport: return;
        default: break;
        }
        UdpRelayMsg ack(kRelayMsgAck);
        ack.u.msg_ack.message_id = msg.hdr.message_id;
        Send(to, ack, false);
        if (msg.hdr.kind == kRelayRequestInfo) {
            UdpRelayMsg info(kRelayResponseInfo);
            info.u.response_info.room_size = static_cast<uint8_t>(roomSize);
            info.u.response_info.you = static_cast<uint8_t>(from);
            info.u.response_info.join_frame = joinFrame[static_cast<size_t>(from)];
            const uint32_t mask = presentMask[static_cast<size_t>(from)];
            info.u.response_info.players_mask = mask != 0 ? mask : (1u << roomSize) - 1;
            Send(to, info, true);
        } else if (msg.hdr.kind == kRelayStateResponse && stateTarget >= 0) {
            Send(clients[static_cast<size_t>(stateTarget)], msg, true);
        } else if (msg.hdr.kind == kRelayStartGameRequest && !started) {
            askedToStart[static_cast<size_t>(from)] = true;
            bool all = true;
            for (size_t i = 0; i < askedToStart.size(); ++i) {
                if (startMask == 0 || (startMask & (1u << i)) != 0) all = all && askedToStart[i];
            }
            if (all) {
                started = true;
                for (size_t i = 0; i < clients.size(); ++i) {
                    UdpRelayMsg start(kRelayStartGame);
                    start.u.start_game.peers = (1u << roomSize) - 1;
                    start.u.start_game.order_id = 0;
                    Send(clients[i], start, true);
                }
            }
        }
    }

    MemoryNetwork& _network;
};
