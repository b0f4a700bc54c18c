// Host facts behind the operating-system queries: the version of the
// running kernel and whether the machine has a network connection.
#pragma once

// The kernel's release as major x 65536 + minor ("6.1.0-13" gives 393217);
// -1 when it cannot be read.
double OsInfo_Version();
// True when some network interface other than loopback is up and running
// with an IPv4 or IPv6 address.
bool OsInfo_NetworkConnected();
