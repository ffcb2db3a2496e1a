/*
 * Opens a client WebSocket connection over plain TCP and then carries frames through two byte
 * buffers. Opening parses the URL, connects, exchanges the HTTP upgrade on a blocking socket and
 * only then switches the socket to non-blocking and hands it to the connection object. After that,
 * send calls append masked frames to the send buffer, poll exchanges bytes with the socket, and
 * dispatch cuts whole frames out of the receive buffer and joins fragments into messages. Poll and
 * dispatch must share one thread, while the send buffer and state changes are guarded by a lock so
 * that other threads can queue frames. Closing takes two steps: a close frame is queued first, and
 * a later poll closes the socket once everything is written.
 */
#include "engine/websocket/easywsclient.h"

#include "engine/websocket/handshake.h"
#include "platform/socket.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <random>
#include <thread>

namespace easywsclient {

namespace {

// Both limits are the first length refused: a URL of 127 characters passes and one of 128 does
// not.
constexpr std::size_t kUrlLimit = 128;
constexpr std::size_t kOriginLimit = 200;
constexpr int kLineBufferSize = 256;
// The whole handshake answer (status line and headers); a peer that never ends its headers fails here.
constexpr std::size_t kMaxHandshakeAnswer = 8192;
// Bounds the blocking connect and handshake, so that a silent peer cannot hang the caller.
// Connecting, sending the request and reading the whole answer share this bound.
constexpr int kHandshakeTimeoutSeconds = 10;
constexpr std::size_t kReceiveStep = 1500;
// 2 fixed bytes, up to 8 bytes of extended length and a 4-byte masking key.
constexpr std::size_t kMaxFrameHeader = 14;
// The largest length the 7-bit field can state itself, since 126 and 127 announce an extended
// length.
constexpr std::uint64_t kMaxControlPayload = 125;

// Bit 0x08 separates control frames (0x8 to 0xA) from data frames (0x0 to 0x2); _dispatchBytes
// tests that bit.
enum Opcode : std::uint8_t {
    kContinuation = 0x0,
    kText = 0x1,
    kBinary = 0x2,
    kClose = 0x8,
    kPing = 0x9,
    kPong = 0xA,
};

using morvel::platform::SocketHandle;

bool wouldBlock(int error) {
    return morvel::platform::IsSocketRetryError(error);
}

// The lookup text tells a failed name lookup from a failed connect, so that one fitting diagnostic
// is printed. The caller still has to test the returned handle.
SocketHandle connectTo(const WsUrl& url) {
    std::string lookupError;
    const SocketHandle fd = morvel::platform::ConnectToHost(url.host, url.port, kHandshakeTimeoutSeconds, lookupError);
    if (!lookupError.empty()) {
        std::fprintf(stderr, "getaddrinfo: %s\n", lookupError.c_str());
    } else if (fd == morvel::platform::kInvalidSocket) {
        std::fprintf(stderr, "Unable to connect to %s:%d\n", url.host.c_str(), url.port);
    }
    return fd;
}

using Deadline = std::chrono::steady_clock::time_point;

// Waits until `fd` is ready for `events` or the deadline passes; false on time-out or error.
bool waitReady(SocketHandle fd, bool writable, Deadline deadline) {
    for (;;) {
        // Computed anew on each round, so interrupted or early waits do not extend the deadline.
        // The value is cut to whole milliseconds, so 0.6 ms left counts as a time-out.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            return false;
        }
        const int ready = morvel::platform::WaitSocket(fd, !writable, writable, static_cast<int>(left));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && !morvel::platform::IsSocketInterrupted(morvel::platform::LastSocketError())) {
            return false;
        }
    }
}

// One byte of the handshake answer. The whole handshake shares one deadline, so a peer dripping bytes cannot
// stretch it.
bool recvByte(SocketHandle fd, char* out, Deadline deadline) {
    for (;;) {
        if (!waitReady(fd, false, deadline)) {
            return false;
        }
        // Zero means the peer closed its side; during the handshake that is a failure like any
        // other error.
        const long n = morvel::platform::ReceiveSocket(fd, out, 1);
        if (n == 1) {
            return true;
        }
        if (n < 0 && morvel::platform::IsSocketInterrupted(morvel::platform::LastSocketError())) {
            continue;
        }
        return false;
    }
}

// Reads one answer line byte by byte, so that frames the server sends right behind its answer stay in the
// socket. Stops after CR plus one byte, after LF, or at 255 bytes. Returns the length, or -1 when the peer
// closed, timed out or exceeded the answer budget.
int readLine(SocketHandle fd, char (&line)[kLineBufferSize], std::size_t& budget, Deadline deadline) {
    int i = 0;
    // The first two bytes are read unconditionally because the end test looks two bytes back. For
    // "OK\r\n" the loop stops at i = 4, where line[2] is the CR, and the length returned includes
    // the line ending.
    for (; i < 2 || (i < kLineBufferSize - 1 && line[i - 2] != '\r' && line[i - 1] != '\n'); ++i) {
        // The budget is shared by all lines of one answer, so many short headers run into the same
        // limit as one endless line.
        if (budget == 0 || !recvByte(fd, line + i, deadline)) {
            return -1;
        }
        --budget;
    }
    line[i] = '\0';
    return i;
}

// Sends the whole text on the still-blocking socket; false when the peer is gone or the send timed out.
bool sendAll(SocketHandle fd, const std::string& text, Deadline deadline) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        if (!waitReady(fd, true, deadline)) {
            return false;
        }
        // The socket may take only part of the text; the loop goes on from `sent` until the rest
        // is out.
        const long n = morvel::platform::SendSocket(fd, text.data() + sent, text.size() - sent);
        if (n < 0 && morvel::platform::IsSocketInterrupted(morvel::platform::LastSocketError())) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Sends the request lines, demands status 101 and then reads up to the empty line that ends the
// headers. It leaves the socket open on failure, so closing it is up to the caller.
bool handshake(SocketHandle fd, const std::string& url, const WsUrl& parsed, const std::string& origin,
               Deadline deadline) {
    for (const std::string& line : handshakeLines(parsed, origin)) {
        if (!sendAll(fd, line, deadline)) {
            return false;
        }
    }
    char line[kLineBufferSize];
    std::size_t budget = kMaxHandshakeAnswer;
    const int length = readLine(fd, line, budget, deadline);
    if (length < 0) {
        return false;
    }
    // A line that fills the buffer is refused before its number is looked at.
    if (length == kLineBufferSize - 1) {
        std::fprintf(stderr, "ERROR: Got invalid status line connecting to: %s\n", url.c_str());
        return false;
    }
    // A line without a readable number gives an empty optional, which compares unequal to 101 and
    // is refused here too.
    if (statusCode(line) != 101) {
        std::fprintf(stderr, "ERROR: Got bad status connecting to %s: %s", url.c_str(), line);
        return false;
    }
    // Header lines are read and dropped. Once the empty line is consumed, the next byte in the
    // socket is the first byte of a frame.
    do {
        if (readLine(fd, line, budget, deadline) < 0) {
            return false;
        }
    } while (!(line[0] == '\r' && line[1] == '\n'));
    return true;
}

// The live connection, which owns its socket. The receive side (rxbuf_, receivedData_,
// dispatching_) belongs to the polling thread and has no lock; the send side is shared and is
// touched under sendLock_.
class RealWebSocket final : public WebSocket {
public:
    RealWebSocket(SocketHandle fd, bool useMask)
        : sockfd_(fd), useMask_(useMask), maskRandom_(std::random_device{}()) {}
    // Takes no lock, so no other thread may still be using the object.
    ~RealWebSocket() override { closeSocket(); }
    RealWebSocket(const RealWebSocket&) = delete;
    RealWebSocket& operator=(const RealWebSocket&) = delete;

    // Waits if asked, reads until the socket has no more, then writes until the socket takes no
    // more. Received bytes are only stored here; callbacks run in dispatch.
    void poll(int timeoutMs) override {
        if (state_ == Closed) {
            // Keeps a caller's poll loop from spinning after the connection has ended. A negative
            // timeout returns at once here, as there is nothing left to wait for.
            if (timeoutMs > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            }
            return;
        }
        if (timeoutMs != 0) {
            bool writable = false;
            {
                // The lock is released before the wait, so other threads can queue frames
                // meanwhile. Such a frame does not end the wait, but the write loop below picks it
                // up afterwards.
                std::lock_guard lock(sendLock_);
                writable = !txbuf_.empty();
            }
            morvel::platform::WaitSocket(sockfd_, true, writable, timeoutMs < 0 ? -1 : timeoutMs);
        }
        // Stop reading once a largest frame fits; the rest waits in the socket until dispatch drains the buffer.
        while (rxbuf_.size() < kMaxMessageSize + kMaxFrameHeader) {
            const std::size_t old = rxbuf_.size();
            // Receives straight into the tail of the buffer and then trims it: with 100 bytes held
            // and 40 received, the size goes from 100 to 1600 to 140.
            rxbuf_.resize(old + kReceiveStep);
            const long n = morvel::platform::ReceiveSocket(sockfd_, rxbuf_.data() + old, kReceiveStep);
            // Fetched right after the receive, before another call can overwrite it.
            const int error = morvel::platform::LastSocketError();
            rxbuf_.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
            if (n < 0 && wouldBlock(error)) {
                break;
            }
            if (n <= 0) {
                // rxbuf_ is left alone, so whole frames that arrived before the end can still be
                // dispatched.
                dropConnection(n < 0 ? "Connection error!\n" : "Connection closed!\n");
                return;
            }
        }
        std::lock_guard lock(sendLock_);
        while (!txbuf_.empty()) {
            const long n = morvel::platform::SendSocket(sockfd_, txbuf_.data(), txbuf_.size());
            const int error = morvel::platform::LastSocketError();
            if (n < 0 && wouldBlock(error)) {
                break;
            }
            if (n <= 0) {
                // The Locked variant is needed because sendLock_ is held here and a std::mutex
                // must not be locked twice by one thread.
                dropConnectionLocked(n < 0 ? "Connection error!\n" : "Connection closed!\n");
                return;
            }
            txbuf_.erase(txbuf_.begin(), txbuf_.begin() + n);
        }
        // Reached with an empty buffer only after the close frame has been written. If the socket
        // took just part of it, the state stays Closing and a later poll finishes the job. The
        // peer's own close frame is not waited for.
        if (txbuf_.empty() && state_ == Closing) {
            closeSocket();
            state_ = Closed;
        }
    }

    void sendText(const std::string& message) override {
        queueFrame(kText, reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
    }
    void sendBinary(const std::vector<std::uint8_t>& message) override {
        queueFrame(kBinary, message.data(), message.size());
    }
    void sendBinary(const std::string& message) override {
        queueFrame(kBinary, reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
    }
    void sendPing() override { queueFrame(kPing, nullptr, 0); }

    // Only queues the close frame, so poll must still run to send it and reach Closed. Repeated
    // calls do nothing.
    void close() override {
        std::lock_guard lock(sendLock_);
        if (state_ != Open) {
            return;
        }
        state_ = Closing;
        // FIN with kClose, then the mask bit with length zero, then the four key bytes. It is
        // appended directly because queueFrame would take the lock again and refuses frames once
        // the state has left Open.
        static constexpr std::uint8_t kCloseFrame[] = {0x88, 0x80, 0x00, 0x00, 0x00, 0x00};
        txbuf_.insert(txbuf_.end(), std::begin(kCloseFrame), std::end(kCloseFrame));
    }

    ReadyState readyState() const override { return state_; }

    SocketHandle socketHandle() const override {
        std::lock_guard lock(sendLock_);
        return sockfd_;
    }

    bool hasPendingSend() const override {
        std::lock_guard lock(sendLock_);
        return !txbuf_.empty();
    }

    void _dispatch(Callback_Imp& callable) override {
        struct CallbackAdapter : BytesCallback_Imp {
            Callback_Imp& callable;
            explicit CallbackAdapter(Callback_Imp& c) : callable(c) {}
            void operator()(const std::vector<std::uint8_t>& message) override {
                callable(std::string(message.begin(), message.end()));
            }
        };
        CallbackAdapter adapter(callable);
        _dispatchBytes(adapter);
    }

    // Walks the buffer frame by frame and stops at the first incomplete one, which stays for a
    // later call. It does not look at the state, so frames received before a close are still
    // delivered.
    void _dispatchBytes(BytesCallback_Imp& callable) override {
        // A callback that dispatches again returns at once; the outer loop delivers the rest in order.
        if (dispatching_) {
            return;
        }
        dispatching_ = true;
        // Parsed frames are removed in one step at the end: erasing each frame from the front would make a
        // buffer of many tiny frames quadratic.
        std::size_t pos = 0;
        // A destructor does the clean-up so that it also runs when a callback throws; otherwise
        // dispatching_ would stay set and later calls would deliver nothing.
        struct Finish {
            RealWebSocket& self;
            std::size_t& pos;
            ~Finish() {
                self.rxbuf_.erase(self.rxbuf_.begin(),
                                  self.rxbuf_.begin() + static_cast<std::ptrdiff_t>(std::min(pos, self.rxbuf_.size())));
                self.dispatching_ = false;
            }
        } finish{*this, pos};

        while (rxbuf_.size() - pos >= 2) {
            // Taken again for each frame, because a callback may poll, which can grow rxbuf_ and
            // move its storage.
            const std::uint8_t* data = rxbuf_.data() + pos;
            const bool fin = (data[0] & 0x80) != 0;
            const bool reserved = (data[0] & 0x70) != 0;
            const std::uint8_t opcode = data[0] & 0x0F;
            const bool masked = (data[1] & 0x80) != 0;
            const unsigned lengthCode = data[1] & 0x7F;
            const std::size_t headerSize =
                2 + (lengthCode == 126 ? 2 : 0) + (lengthCode == 127 ? 8 : 0) + (masked ? 4 : 0);
            const std::size_t available = rxbuf_.size() - pos;
            // The reads of the extended length and the key below rely on this check.
            if (available < headerSize) {
                break;
            }
            std::uint64_t length = lengthCode;
            std::size_t at = 2;
            if (lengthCode == 126) {
                // Lengths are sent high byte first: bytes 0x01 0x2C give 300.
                length = (std::uint64_t{data[2]} << 8) | data[3];
                at = 4;
            } else if (lengthCode == 127) {
                length = 0;
                for (int i = 0; i < 8; ++i) {
                    length = (length << 8) | data[2 + i];
                }
                at = 10;
            }
            std::uint8_t key[4] = {0, 0, 0, 0};
            if (masked) {
                std::memcpy(key, data + at, 4);
            }
            const bool isData = opcode == kContinuation || opcode == kText || opcode == kBinary;
            // Refuse before buffering: the peer must not make us hold more than one bounded message.
            if (length > kMaxMessageSize || (isData && receivedData_.size() + length > kMaxMessageSize)) {
                std::fputs("ERROR: Got unexpected WebSocket message.\n", stderr);
                // Ends the connection at once without a close frame, unlike the protocol errors
                // below, which go through close().
                failConnection();
                pos = 0; // NOLINT(clang-analyzer-deadcode.DeadStores): Finish reads it on the way out
                break;
            }
            // Comes after the size check, which has limited length to 64 MiB, so this sum cannot
            // overflow. pos has not moved yet, so a later call parses the frame again from its
            // first byte.
            if (available < headerSize + length) {
                break;
            }
            const std::uint8_t* payload = data + headerSize;
            const auto size = static_cast<std::size_t>(length);
            const bool control = (opcode & 0x08) != 0;
            // Counted as consumed before the callback runs, so a message whose callback throws is
            // not delivered twice.
            pos += headerSize + size;

            const bool known = isData || opcode == kPing || opcode == kPong || opcode == kClose;
            if (!known || reserved || (control && (!fin || length > kMaxControlPayload))) {
                // No extension was negotiated, and control frames are short and whole (RFC 6455, 5.5).
                std::fputs("ERROR: Got unexpected WebSocket message.\n", stderr);
                close();
            } else if (isData) {
                const std::size_t old = receivedData_.size();
                receivedData_.insert(receivedData_.end(), payload, payload + size);
                for (std::size_t i = 0; i < size; ++i) {
                    // Masking restarts with each frame, so the key index follows i and not the
                    // position in the message: a fragment appended at old = 5 still begins with
                    // key[0].
                    receivedData_[old + i] ^= key[i & 3];
                }
                if (fin) {
                    // Taken out first: the callback may poll, queue frames or dispatch again.
                    std::vector<std::uint8_t> message;
                    message.swap(receivedData_);
                    callable(message);
                }
            } else if (opcode == kPing) {
                // Answers with the ping's own payload. It is unmasked in a copy because queueFrame
                // masks it again with a key of ours.
                std::vector<std::uint8_t> pong(payload, payload + size);
                for (std::size_t i = 0; i < size; ++i) {
                    pong[i] ^= key[i & 3];
                }
                queueFrame(kPong, pong.data(), pong.size());
            } else if (opcode == kClose) {
                // Answers the peer's close with our own; if we closed first, the state is no
                // longer Open and nothing is queued.
                close();
            }
            // A pong needs nothing.
        }
    }

private:
    // Builds one frame at the end of txbuf_ under the lock, so frames from several threads do not
    // mix. Unless the state is Open, the frame is dropped without notice to the caller.
    void queueFrame(Opcode opcode, const std::uint8_t* payload, std::size_t size) {
        std::lock_guard lock(sendLock_);
        if (state_ != Open) {
            return;
        }
        // A peer that pings without reading must not grow our send buffer without end.
        if (opcode == kPong && txbuf_.size() >= kMaxMessageSize) {
            return;
        }
        std::uint8_t header[kMaxFrameHeader];
        std::size_t headerSize = 0;
        // FIN is set on each frame, so outgoing messages are never split.
        header[headerSize++] = static_cast<std::uint8_t>(0x80 | opcode);
        const std::uint8_t maskBit = useMask_ ? 0x80 : 0x00;
        // The shortest length form is chosen: 125 fits in the second byte, 300 becomes 126
        // followed by 0x01 0x2C, and 70000 becomes 127 followed by eight bytes.
        if (size < 126) {
            header[headerSize++] = static_cast<std::uint8_t>(maskBit | size);
        } else if (size <= 0xFFFF) {
            header[headerSize++] = static_cast<std::uint8_t>(maskBit | 126);
            header[headerSize++] = static_cast<std::uint8_t>(size >> 8);
            header[headerSize++] = static_cast<std::uint8_t>(size);
        } else {
            header[headerSize++] = static_cast<std::uint8_t>(maskBit | 127);
            for (int shift = 56; shift >= 0; shift -= 8) {
                header[headerSize++] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(size) >> shift);
            }
        }
        std::uint8_t key[4] = {0, 0, 0, 0};
        if (useMask_) {
            // Each frame gets a new key. The same four bytes go into the header and the XOR below,
            // so the machine's byte order does not matter.
            const std::uint32_t random = maskRandom_();
            std::memcpy(key, &random, 4);
            std::memcpy(header + headerSize, key, 4);
            headerSize += 4;
        }
        txbuf_.insert(txbuf_.end(), header, header + headerSize);
        // Marks the start of the payload, since the header must stay unmasked.
        const std::size_t old = txbuf_.size();
        if (size > 0) {
            txbuf_.insert(txbuf_.end(), payload, payload + size);
        }
        for (std::size_t i = 0; i < size; ++i) {
            txbuf_[old + i] ^= key[i & 3];
        }
    }

    // The handle is reset so that a second call, such as the destructor's after a drop, cannot
    // close a number the system has since given to another socket. Apart from the destructor,
    // callers hold sendLock_.
    void closeSocket() {
        if (sockfd_ != morvel::platform::kInvalidSocket) {
            morvel::platform::CloseSocket(sockfd_);
            sockfd_ = morvel::platform::kInvalidSocket;
        }
    }

    void dropConnection(const char* diagnostic) {
        std::lock_guard lock(sendLock_);
        dropConnectionLocked(diagnostic);
    }

    // The caller must hold sendLock_. Unsent frames are discarded and their memory is released.
    void dropConnectionLocked(const char* diagnostic) {
        closeSocket();
        state_ = Closed;
        txbuf_.clear();
        txbuf_.shrink_to_fit();
        std::fputs(diagnostic, stderr);
    }

    // Peer broke the bounds: nothing it sent is kept, nothing more is exchanged.
    void failConnection() {
        {
            std::lock_guard lock(sendLock_);
            closeSocket();
            state_ = Closed;
            txbuf_.clear();
            txbuf_.shrink_to_fit();
        }
        // These buffers need no lock, being used by the polling thread alone. Pointers into rxbuf_
        // are invalid afterwards, so _dispatchBytes leaves its loop right after this call.
        rxbuf_.clear();
        rxbuf_.shrink_to_fit();
        receivedData_.clear();
        receivedData_.shrink_to_fit();
    }

    // Touched only by the thread that polls and dispatches.
    std::vector<std::uint8_t> rxbuf_;
    // Guarded by sendLock_.
    std::vector<std::uint8_t> txbuf_;
    // Unmasked payload of a message whose final frame has not arrived yet; it is kept between
    // dispatch calls.
    std::vector<std::uint8_t> receivedData_;
    SocketHandle sockfd_;
    // Changed under sendLock_, so that a frame is never queued behind the close frame.
    std::atomic<ReadyState> state_{Open};
    bool useMask_;
    // Mutable so that the const getters can lock it.
    mutable std::mutex sendLock_;
    std::mt19937 maskRandom_; // guarded by sendLock_
    bool dispatching_ = false;
};

} // namespace

WebSocket::pointer openUrl(const std::string& url, const std::string& origin) {
    if (url.size() >= kUrlLimit) {
        std::fprintf(stderr, "ERROR: url size limit exceeded: %s\n", url.c_str());
        return nullptr;
    }
    if (origin.size() >= kOriginLimit) {
        std::fprintf(stderr, "ERROR: origin size limit exceeded: %s\n", origin.c_str());
        return nullptr;
    }
    const std::optional<WsUrl> parsed = parseUrl(url);
    if (!parsed) {
        std::fprintf(stderr, "ERROR: Could not parse WebSocket url: %s\n", url.c_str());
        return nullptr;
    }
    std::fprintf(stderr, "easywsclient: connecting: host=%s port=%d path=/%s\n", parsed->host.c_str(), parsed->port,
                 parsed->path.c_str());
    // Started before the connect, so the handshake gets only what is left: a connect of 4 seconds
    // leaves it 6.
    const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHandshakeTimeoutSeconds);
    const SocketHandle fd = connectTo(*parsed);
    if (fd == morvel::platform::kInvalidSocket) {
        return nullptr;
    }
    if (!handshake(fd, url, *parsed, origin, deadline)) {
        // No connection object owns the socket yet, so it has to be closed by hand.
        morvel::platform::CloseSocket(fd);
        return nullptr;
    }
    morvel::platform::SetSocketNoDelay(fd);
    morvel::platform::SetSocketIoTimeout(fd, 0);
    // Must follow the handshake and precede the first poll, whose read loop ends when the socket
    // reports that it would block; on a blocking socket it would hang there.
    morvel::platform::SetSocketNonBlocking(fd, true);
    std::fprintf(stderr, "Connected to: %s\n", url.c_str());
    // Masking is switched on because RFC 6455 requires it of clients. The object closes the socket
    // from here on.
    return std::make_unique<RealWebSocket>(fd, true);
}

WebSocket::pointer WebSocket::openUrl(const std::string& url, const std::string& origin) {
    // The namespace must be spelled out: inside the member, the bare name would find the member
    // itself and recurse without end.
    return easywsclient::openUrl(url, origin);
}

} // namespace easywsclient
