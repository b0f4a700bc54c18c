// A player's connection as the peers tell each other: a word whose bit 0
// means disconnected and whose bits 1..31 hold the generation of the
// player's last frame (signed), and that last frame. A plain record: it is
// part of the wire message's in-memory form.
#pragma once

#include <cstdint>

constexpr int UDP_MSG_MAX_PLAYERS = 4;

struct ConnectStatus {
    uint32_t word;
    int32_t last_frame;

    bool Disconnected() const { return (word & 1u) != 0; }
    int32_t Generation() const { return static_cast<int32_t>(word) >> 1; }
    void SetDisconnected(bool on) { word = on ? (word | 1u) : (word & ~1u); }
    void SetGeneration(int32_t generation) {
        word = (static_cast<uint32_t>(generation) << 1) | (word & 1u);
    }
};
