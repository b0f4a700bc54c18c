/*
 * Turns what the platform socket layer reports into the addresses, numbers and texts the network
 * code works with. Errors pass through two steps: LastSocketErrorCode maps the portable error to a
 * Winsock number, and WinsockErrorText looks that number up for PrintWinsockError. Name resolution
 * tries the text as an address before asking the resolver, and keeps the resolver's failure code
 * in a global.
 */
#include "net/winsock_layer.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "core/debug_console.h"
#include "platform/socket/os_socket.h"

// Written only when the resolver reports an error; a later success does not clear it.
int32_t g_LastResolveError = 0;

bool ResolveIPv4(const std::string& name, uint8_t out[4])
{
    // The replacement lets localhost take the literal path below, so it works without a resolver.
    const std::string host = name == "localhost" ? "127.0.0.1" : name;
    OsSocketAddress address;
    // A literal of another family also parses, hence the family check before four bytes are
    // copied.
    if (OsSocketAddress_Parse(host, 0, address) && address.family == OsSocketFamily::IPv4) {
        for (int i = 0; i < 4; ++i) out[i] = address.bytes[i];
        return true;
    }
    std::vector<OsSocketAddress> found;
    const int code = OsSocket_Resolve(host, OsSocketFamily::None, 0, found);
    if (code != 0) {
        g_LastResolveError = code;
        return false;
    }
    // The lookup is not limited to one family, so the first IPv4 entry in the resolver's order is
    // taken.
    for (const OsSocketAddress& candidate : found) {
        if (candidate.family == OsSocketFamily::IPv4) {
            for (int i = 0; i < 4; ++i) out[i] = candidate.bytes[i];
            return true;
        }
    }
    return false;
}

std::string FormatIPv4(const uint8_t bytes[4])
{
    char text[16];
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

int32_t LastSocketErrorCode()
{
    // Fixed numbers keep logs and callers the same on every platform, whatever the system's own
    // error values are. Only an error without a portable name falls through to the system's raw
    // code.
    switch (OsSocket_LastError()) {
    case OsSocketError::None: return 0;
    case OsSocketError::WouldBlock: return 10035;
    case OsSocketError::InProgress: return 10036;
    case OsSocketError::Interrupted: return 10004;
    case OsSocketError::ConnectionRefused: return 10061;
    case OsSocketError::ConnectionReset: return 10054;
    case OsSocketError::NotConnected: return 10057;
    case OsSocketError::TimedOut: return 10060;
    case OsSocketError::AddressInUse: return 10048;
    case OsSocketError::AddressUnavailable: return 10049;
    case OsSocketError::AccessDenied: return 10013;
    case OsSocketError::BadHandle: return 10038;
    case OsSocketError::InvalidArgument: return 10022;
    case OsSocketError::TooManyOpen: return 10024;
    case OsSocketError::MessageTooLong: return 10040;
    case OsSocketError::NotSupported: return 10045;
    case OsSocketError::Other: break;
    }
    return OsSocket_LastErrorCode();
}

// The result is a string literal that the caller must not free, and it already ends in a newline.
// Codes outside the table, such as 10054 for a reset connection, give "", so nothing is logged for
// them.
const char* WinsockErrorText(int32_t code)
{
    static const struct {
        int32_t code;
        const char* text;
    } kTexts[] = {
        {10004, "Error (WSAEINTR): interrupted system call\n"},
        {10009, "Error (WSAEBADF): bad file number\n"},
        {10013, "Error (WSAEACCES): permission denied\n"},
        {10014, "Error (WSAEFAULT): bad address\n"},
        {10022, "Error (WSAEINVAL): invalid argument\n"},
        {10024, "Error (WSAEMFILE): too many open files\n"},
        {10035, "Error (WSAEWOULDBLOCK): operation would block\n"},
        {10036, "Error (WSAEINPROGRESS): operation now in progress\n"},
        {10037, "Error (WSAEALREADY): operation already in progress\n"},
        {10038, "Error (WSAENOTSOCK): socket operation on non-socket\n"},
        {10039, "Error (WSAEDESTADDRREQ): destination address required\n"},
        {10040, "Error (WSAEDESTADDRREQ): message too long\n"},
        {10041, "Error (WSAEPROTOTYPE): protocol wrong type for socket\n"},
        {10042, "Error (WSAEPROTOTYPE): bad protocol option / protocol not available\n"},
        {10043, "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"},
        {10045, "Error (WSAEOPNOTSUPP): operation not supported on socket\n"},
        {10060, "Error (WSAETIMEDOUT): Connection timed out.\n"},
        {10061, "Error (WSAECONNREFUSED): Connection refused.\n"},
        {10108, "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n"},
    };
    for (const auto& entry : kTexts) {
        if (entry.code == code) return entry.text;
    }
    return "";
}

// Must run before another socket call on the thread, which could replace the last error.
void PrintWinsockError()
{
    const char* text = WinsockErrorText(LastSocketErrorCode());
    if (*text) MainConsole->Output("%s", text);
}

void DumpHex(const uint8_t* bytes, int32_t count)
{
    // A count of 20 gives a line of 16 bytes at offset 00000000 and one of 4 at 00000010; a count
    // of 0 or less prints nothing.
    for (int32_t start = 0; start < count; start += 16) {
        const int32_t run = count - start < 16 ? count - start : 16;
        std::string line;
        char piece[16];
        std::snprintf(piece, sizeof(piece), "%08x :: ", start);
        line += piece;
        for (int32_t i = 0; i < run; ++i) {
            std::snprintf(piece, sizeof(piece), " %02x", bytes[start + i]);
            line += piece;
        }
        line += "\t";
        for (int32_t i = 0; i < run; ++i) {
            // isalnum is undefined for negative values, so the byte has to stay unsigned.
            const unsigned char c = bytes[start + i];
            line += ' ';
            line += std::isalnum(c) ? char(c) : '.';
        }
        line += "\n";
        MainConsole->Output("%s", line.c_str());
    }
}
