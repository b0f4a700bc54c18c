/*
 * Answers both queries from the system on each call, with nothing cached.
 */
#include "platform/machine/os_info.h"

#include <cstdio>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/utsname.h>

double OsInfo_Version()
{
    utsname name{};
    if (uname(&name) != 0) return -1;
    unsigned major = 0, minor = 0;
    // Both numbers must be present and fit 16 bits, so the minor cannot spill into the major:
    // "5.15.0" gives 5 x 65536 + 15 = 327695.
    if (std::sscanf(name.release, "%u.%u", &major, &minor) != 2 || major > 0xFFFF || minor > 0xFFFF) return -1;
    return major * 65536.0 + minor;
}

bool OsInfo_NetworkConnected()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool connected = false;
    for (const ifaddrs* a = list; a != nullptr && !connected; a = a->ifa_next) {
        // An interface without an address is listed with a null pointer.
        if (a->ifa_addr == nullptr) continue;
        const int family = a->ifa_addr->sa_family;
        const unsigned wanted = IFF_UP | IFF_RUNNING;
        // Interface flags and address are tested on the same entry; the loop stops at the first
        // match.
        connected = (family == AF_INET || family == AF_INET6) && (a->ifa_flags & wanted) == wanted &&
                    (a->ifa_flags & IFF_LOOPBACK) == 0;
    }
    freeifaddrs(list);
    return connected;
}
