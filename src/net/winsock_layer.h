// The thin layer between the socket objects and the operating system's
// sockets: IPv4 name resolution, dotted-quad formatting, the error lines the
// network code logs (with the error numbers that game logs have always
// shown), and the hex dump of the network debug output.
#pragma once

#include <cstdint>
#include <string>

// Resolves a host name to the first IPv4 address: "localhost" is taken as
// 127.0.0.1 and a dotted quad is converted without a lookup. False when the
// name does not resolve; the resolver's code becomes g_LastResolveError.
bool ResolveIPv4(const std::string& name, uint8_t out[4]);
extern int32_t g_LastResolveError;

// "%d.%d.%d.%d" of the four bytes.
std::string FormatIPv4(const uint8_t bytes[4]);

// The calling thread's last socket error as its classic number (10035 for
// "would block", 10048 for "address in use", ...; 0 for none).
int32_t LastSocketErrorCode();
// Logs the one-line text of the last socket error; nothing for errors that
// have no text.
void PrintWinsockError();
// The line PrintWinsockError logs for a code ("" for codes without one).
const char* WinsockErrorText(int32_t code);

// The network debug dump: per run of up to 16 bytes the offset, the bytes in
// hex, a tab and the bytes as characters ('.' for anything but letters and
// digits).
void DumpHex(const uint8_t* bytes, int32_t count);
