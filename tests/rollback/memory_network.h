// An in-memory datagram network on a stepped clock, for protocol tests:
// sockets at made-up addresses exchange datagrams that can be dropped,
// delayed and reordered. The clock is the rollback library's clock while a
// ManualClock lives.
#pragma once

#include "rollback/rollback_log.h"
#include "rollback/udp_transport.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

// One variable shared by every including file. The network's due times and the library's time
// source both read it, so a datagram's delay and a session's timeouts are measured on the same
// clock.
inline uint32_t g_testNow = 100000;

struct ManualClock {
    ManualClock() {
        g_testNow = 100000;
        RollbackTime_SetSource([] { return g_testNow; });
    }
    ~ManualClock() { RollbackTime_SetSource(nullptr); }
    void Advance(uint32_t ms) { g_testNow += ms; }
};

inline RollbackAddress TestAddress(uint8_t host, uint16_t port) {
    RollbackAddress address;
    // The first octet sits in the lowest byte, so host 2 gives 0x0200000A.
    address.ip = 10u | (static_cast<uint32_t>(host) << 24);  // 10.0.0.host
    address.port = port;
    return address;
}

class MemoryNetwork {
public:
    struct Datagram {
        uint32_t due;
        uint64_t order;
        RollbackAddress from;
        std::vector<uint8_t> bytes;
    };

    // Chance in percent that a datagram is lost; extra delay 0..jitterMs
    // (random per datagram, so later datagrams can overtake earlier ones).
    int lossPercent = 0;
    uint32_t baseDelayMs = 0;
    uint32_t jitterMs = 0;
    // Sees every datagram before delivery; returning false drops it.
    std::function<bool(const RollbackAddress& from, const RollbackAddress& to, std::vector<uint8_t>& bytes)> filter;
    uint64_t sent = 0;

    void Send(const RollbackAddress& from, const RollbackAddress& to, const uint8_t* bytes, int length) {
        sent++;
        std::vector<uint8_t> copy(bytes, bytes + length);
        // The filter gets the copy and may rewrite it. It runs before the random draws, so a
        // datagram it drops leaves the loss and jitter sequence unchanged.
        if (filter && !filter(from, to, copy)) return;
        if (lossPercent > 0 && static_cast<int>(_random() % 100) < lossPercent) return;
        // The + 1 makes the range inclusive: base 40 with jitter 40 gives 40 to 80 ms. The due
        // time is fixed here, so later changes to the settings do not touch queued datagrams.
        const uint32_t delay = baseDelayMs + (jitterMs > 0 ? static_cast<uint32_t>(_random() % (jitterMs + 1)) : 0);
        _inbox[Key(to)].push_back(Datagram{g_testNow + delay, _order++, from, std::move(copy)});
    }

    // Jitter leaves the box unsorted by due time, so all of it is searched for the earliest due
    // datagram, and equal due times fall back to sending order. When nothing is due the result is
    // false and out keeps its old content.
    bool Receive(const RollbackAddress& at, Datagram& out) {
        auto it = _inbox.find(Key(at));
        if (it == _inbox.end()) return false;
        auto& box = it->second;
        auto best = box.end();
        for (auto d = box.begin(); d != box.end(); ++d) {
            if (d->due > g_testNow) continue;
            if (best == box.end() || d->due < best->due || (d->due == best->due && d->order < best->order)) best = d;
        }
        if (best == box.end()) return false;
        out = std::move(*best);
        box.erase(best);
        return true;
    }

    void Seed(uint32_t seed) { _random.seed(seed); }

private:
    static uint64_t Key(const RollbackAddress& a) { return (static_cast<uint64_t>(a.ip) << 16) | a.port; }
    std::map<uint64_t, std::deque<Datagram>> _inbox;
    // The fixed seed makes each new network repeat the same losses and delays for the same series
    // of sends.
    std::mt19937 _random{12345};
    uint64_t _order = 0;
};

class MemorySocket final : public DatagramSocket {
public:
    MemorySocket(MemoryNetwork& network, RollbackAddress address) : _network(network), _address(address) {}
    void SendTo(const uint8_t* bytes, int length, int, const RollbackAddress& destination) override {
        _network.Send(_address, destination, bytes, length);
    }
    // Returns -1 when nothing is due, which differs from 0 for an empty datagram. A datagram
    // longer than size is cut, and the rest is lost because Receive has already taken it out of
    // the box.
    int RecvFrom(uint8_t* buffer, RollbackAddress* source, int size) override {
        MemoryNetwork::Datagram d;
        if (!_network.Receive(_address, d)) return -1;
        const int length = std::min(size, static_cast<int>(d.bytes.size()));
        std::copy(d.bytes.begin(), d.bytes.begin() + length, buffer);
        *source = d.from;
        return length;
    }

private:
    MemoryNetwork& _network;
    RollbackAddress _address;
};
