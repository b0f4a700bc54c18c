// The seventeen network built-ins (sockets, servers, connects, sends, name
// resolution and settings), entered in the built-in table in their fixed
// order; registration also clears the socket table.
#pragma once

void RegisterNetworkFunctions();
