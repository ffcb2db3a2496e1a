// The listening side the scripted peers need and the program never does: a TCP listener on 127.0.0.1 and its
// accepted connections, on BSD sockets or Winsock. Everything else goes through platform/socket.h.
#pragma once

#include "platform/socket.h"

namespace morvel::test {

// A listener on a free loopback port, which `port` receives; kInvalidSocket on failure.
platform::SocketHandle ListenOnLoopback(int& port);

// The next connection on `listener` (waiting for one is the caller's, with WaitSocket); kInvalidSocket on failure.
platform::SocketHandle AcceptConnection(platform::SocketHandle listener);

} // namespace morvel::test
