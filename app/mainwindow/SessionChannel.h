// The session manager's channel: the connection over which the desktop's session manager (log-out,
// shut-down) sends its requests. Qt reads it through a socket notifier of the window's thread and
// hands each request to the window at once, inside whatever event loop happens to read it; the
// window tells that notifier by the address its socket is connected to.
#pragma once

#include <string>

// Whether the socket Fd is connected to the session manager at one of Addresses, listed as the
// session manager gives them to the programs it starts (the SESSION_MANAGER variable:
// "local/host:@/tmp/.ICE-unix/1234,unix/host:/tmp/.ICE-unix/1234", "@" naming Linux's abstract
// space). A session manager reached over the network is not told: its requests are answered
// wherever they are read.
bool IsSessionManagerConnection(int Fd, const std::string& Addresses);
