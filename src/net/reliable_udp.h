// Reliable UDP for sockets with the reliable flag: each datagram that
// network_send_udp sends carries a 12-byte header {checksum, type, sequence
// number}, is kept until the receiver acknowledges it and is resent every
// 3 seconds until then. Received datagrams are checked, deduplicated per
// sender and acknowledged (at most about once a second per sender, at once
// when 254 are pending); only the payload is posted. The records of senders
// and of packets to resend outlive the sockets; at most 1024 senders and
// 1024 packets per destination are kept, the oldest given up beyond that,
// so that a flood of senders or a peer that never acknowledges cannot make
// them grow without bound. Main thread, under the SocketMutex.
#pragma once

#include <cstdint>
#include <string>

class hvSocket;

constexpr int64_t kReliableResendTimeUs = 3000000;
constexpr int64_t kReliableAckSendTimeUs = 1000000;

// Sends one data packet: `size` when it went out whole, the negative send
// result on failure, -4 when only the header (or less) went.
int32_t ReliableUDP_Send(int32_t socketId, const std::string& address, int32_t port, const uint8_t* bytes,
                         int32_t size);
// Handles one datagram received by a reliable socket (the sender's address
// and port are in the socket's fields).
void ReliableUDP_Receive(hvSocket* socket, const uint8_t* datagram, int32_t length);
// The two timers: acknowledgement flushes and at most one resend per frame.
void ReliableUDP_Tick();
