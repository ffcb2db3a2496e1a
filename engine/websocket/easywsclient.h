// A minimal polled WebSocket client (RFC 6455, plain TCP, no extensions) for one local connection.
//
// openUrl performs a blocking connect and handshake and returns an owned connection, or nothing on failure
// (after one diagnostic line on standard error). After that nothing blocks: the send operations only queue
// frames, poll moves bytes between the socket and the buffers, dispatch parses complete frames and hands each
// complete message to a callback on the calling thread.
//
// Threads: one thread drives poll and dispatch; any thread may queue frames (sendText, sendBinary, sendPing,
// close) and read readyState at the same time, the send buffer and the state being guarded by the object's own
// lock. Callbacks may queue frames, close, poll or dispatch again on the same object; they must not destroy it.
//
// Errors after opening show only as the state becoming Closed. Input from the peer is bounded: a frame or a
// reassembled message larger than kMaxMessageSize closes the connection at once.
#pragma once

#include "platform/socket.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace easywsclient {

// Largest frame payload or reassembled message accepted from the peer.
inline constexpr std::size_t kMaxMessageSize = std::size_t{64} * 1024 * 1024;

enum ReadyState { Closing = 0, Closed = 1, Open = 3 };

struct Callback_Imp {
    virtual ~Callback_Imp() = default;
    virtual void operator()(const std::string& message) = 0;
};

struct BytesCallback_Imp {
    virtual ~BytesCallback_Imp() = default;
    virtual void operator()(const std::vector<std::uint8_t>& message) = 0;
};

class WebSocket {
public:
    using ReadyState = easywsclient::ReadyState;
    using enum easywsclient::ReadyState;
    using pointer = std::unique_ptr<WebSocket>;

    // Same as the free function openUrl below.
    static pointer openUrl(const std::string& url, const std::string& origin = std::string());

    virtual ~WebSocket() = default;
    // Moves bytes; a timeout of 0 never waits, a negative one waits without limit.
    virtual void poll(int timeoutMs = 0) = 0;
    virtual void sendText(const std::string& message) = 0;
    virtual void sendBinary(const std::vector<std::uint8_t>& message) = 0;
    virtual void sendBinary(const std::string& message) = 0;
    virtual void sendPing() = 0;
    virtual void close() = 0;
    virtual ReadyState readyState() const = 0;
    // The socket a caller may wait on for readiness before the next poll(0) (-1 once closed), and whether
    // frames wait to be written (then wait for writability too). For a caller's own event loop.
    virtual morvel::platform::SocketHandle socketHandle() const = 0;
    virtual bool hasPendingSend() const = 0;
    virtual void _dispatch(Callback_Imp& callable) = 0;
    virtual void _dispatchBytes(BytesCallback_Imp& callable) = 0;

    // Calls `callable(const std::string&)` once per complete text or binary message, in arrival order.
    template <class Callable> void dispatch(Callable callable) {
        struct MessageCallback : Callback_Imp {
            Callable& fn;
            explicit MessageCallback(Callable& c) : fn(c) {}
            void operator()(const std::string& message) override { fn(message); }
        };
        MessageCallback callback(callable);
        _dispatch(callback);
    }
};

// Opens a "ws://host[:port][/path]" URL; origin may be empty. Returns nothing on any failure.
WebSocket::pointer openUrl(const std::string& url, const std::string& origin = std::string());

} // namespace easywsclient
