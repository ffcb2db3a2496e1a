// TCP client sockets for the HTTP and WebSocket clients: BSD sockets on Linux, Winsock on Windows. The calls
// keep the BSD shapes (a failing call leaves its reason in LastSocketError), so callers read the same either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvel::platform {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kInvalidSocket = -1;

// Starts the system's socket library once per process (WSAStartup on Windows; nothing to start elsewhere).
// Every other call here starts it too, so calling this is only needed to learn the outcome.
bool StartSocketLibrary();

// The reason of the last failing socket call on this thread (errno, or the Winsock error), and setting it.
int LastSocketError();
void SetLastSocketError(int error);
// The error a time-out leaves.
int SocketTimedOutError();
// True for the errors that mean "try again": interrupted, would block, connection in progress.
bool IsSocketRetryError(int error);
// True for an interrupted call only.
bool IsSocketInterrupted(int error);
// The classic socket error number (10000 and up) for an error of LastSocketError; unknown ones keep theirs.
int ClassicSocketErrorCode(int error);

// A new TCP socket of `family` (an AF_ value as getaddrinfo gives it; kIPv4Family for IPv4) that children
// never inherit. kInvalidSocket on failure.
inline constexpr int kIPv4Family = 2;
SocketHandle OpenStreamSocket(int family = kIPv4Family);
void CloseSocket(SocketHandle socket);

bool SetSocketNonBlocking(SocketHandle socket, bool on);
bool SetSocketKeepAlive(SocketHandle socket, bool on);
bool SetSocketNoDelay(SocketHandle socket);
// Bounds each blocking send and receive (and, on Linux, connect); 0 removes the bound.
void SetSocketIoTimeout(SocketHandle socket, int seconds);

// Starts connecting to the IPv4 address (network byte order) and port. 0 when connected, else -1 with the
// reason in LastSocketError (in progress for a non-blocking socket).
int ConnectIPv4(SocketHandle socket, std::uint32_t address, std::uint16_t port);
bool IsConnectInProgress(int error);
// The pending error of a finished non-blocking connect (0 for none); false when it cannot be read.
bool PendingSocketError(SocketHandle socket, int& error);

// Resolves `host` and connects a blocking TCP socket to the first address that answers, each socket bounded
// by `ioTimeoutSeconds`. kInvalidSocket when none does; `lookupError` then names a failed lookup.
SocketHandle ConnectToHost(const std::string& host, int port, int ioTimeoutSeconds, std::string& lookupError);

// A loopback port nobody holds right now: the one the system picks for a socket bound to 127.0.0.1 port 0, given
// back at once. Another program may still take it before the caller listens there. False with the reason in
// LastSocketError.
bool PickFreeLoopbackPort(std::uint16_t& port);

// The IPv4 address (network byte order) of a dotted-quad text; false for anything else.
bool ParseIPv4(const char* text, std::uint32_t& address);
// The first IPv4 address the system's resolver gives for `host`.
bool LookupIPv4(const std::string& host, std::uint32_t& address);

// Waits up to `timeoutMs` (negative: without bound) until the socket is readable or, when `writable`, also
// writable. >0 ready, 0 timed out, <0 failed (an interrupted wait included).
int WaitSocket(SocketHandle socket, bool readable, bool writable, int timeoutMs);

// send and recv that never raise a signal; `noWait` makes the one call non-blocking where the system offers
// that per call. Return the byte count, or -1 with the reason in LastSocketError.
long SendSocket(SocketHandle socket, const void* data, std::size_t size, bool noWait = false);
long ReceiveSocket(SocketHandle socket, void* buffer, std::size_t size, bool noWait = false);

} // namespace morvel::platform
