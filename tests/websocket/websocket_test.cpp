// The WebSocket client against a server side the test drives byte by byte on loopback.
#include "engine/websocket/easywsclient.h"
#include "engine/websocket/handshake.h"
#include "support/fixtures.h"
#include "websocket/test_peer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using easywsclient::WebSocket;
using morvel::test::ClientFrame;
using morvel::test::openAgainst;
using morvel::test::readClientFrame;
using morvel::test::serverFrame;
using morvel::test::TestPeer;
using morvel::test::waitFor;
using namespace std::chrono_literals;

namespace {

// Upper bound for the polling loops; a passing test leaves them as soon as its condition holds.
constexpr auto kTimeout = 20s;

// Polls and dispatches until `done` holds, collecting every delivered message.
bool pump(WebSocket& ws, std::vector<std::string>& messages, const std::function<bool()>& done) {
    return waitFor(
        [&] {
            // poll(0) moves bytes without waiting and dispatch then hands over complete messages.
            // `done` is evaluated last, so it already sees what this round delivered.
            ws.poll(0);
            ws.dispatch([&](const std::string& message) { messages.push_back(message); });
            return done();
        },
        kTimeout);
}

// Text repeating a to z, so that a lost, doubled or shifted stretch of a large payload shows up in
// the comparison, which a run of one letter would hide.
std::string pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    return text;
}

// A peer with a client already connected to it. `ws` is empty if opening failed, so tests assert
// it before calling pumpUntil, which dereferences it. Members are destroyed in reverse order, the
// client before the peer it talks to.
struct OpenConnection {
    TestPeer peer;
    std::string request;
    WebSocket::pointer ws;
    std::vector<std::string> messages;

    OpenConnection() { ws = openAgainst(peer, request); }
    bool pumpUntil(const std::function<bool()>& done) { return pump(*ws, messages, done); }
};

} // namespace

// Each row is a URL with the parts expected from it. Rows with `ok` false check the refusal only;
// their remaining fields are never compared.
TEST(WebSocketUrl, ParsesTheFourPatternsInOrder) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
        const char* path;
    };
    const Case cases[] = {
        {"ws://localhost:6800/jsonrpc", true, "localhost", 6800, "jsonrpc"},
        {"ws://example.org/a/b", true, "example.org", 80, "a/b"},
        {"ws://localhost:6800", true, "localhost", 6800, ""},
        {"ws://localhost", true, "localhost", 80, ""},
        {"ws://localhost:6800/", true, "localhost", 6800, ""}, // no path after the slash: the third pattern
        {"ws://localhost:x/y", true, "localhost", 80, ""},     // only the host is recognised
        {"ws://h:99999999999/p", true, "h", 80, ""},           // a port beyond int is no number
        {"http://localhost/x", false, "", 0, ""},
        {"wss://localhost/x", false, "", 0, ""},
        {"ws://", false, "", 0, ""},
        {"ws:///jsonrpc", false, "", 0, ""},
        {"ws://:6800/jsonrpc", false, "", 0, ""},
        {"", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto parsed = easywsclient::parseUrl(c.url);
        ASSERT_EQ(parsed.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(parsed->host, c.host);
            EXPECT_EQ(parsed->port, c.port);
            EXPECT_EQ(parsed->path, c.path);
        }
    }
}

TEST(WebSocketUrl, HandshakeLinesCarryPathHostPortAndOrigin) {
    // The lines are joined before comparing, so the test fixes the bytes sent and their order, not
    // how they are split into lines.
    const auto join = [](const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines) {
            text += line;
        }
        return text;
    };
    const std::string tail = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    const std::string key = "Sec-WebSocket-Key: bW9ydmVsLXdzLW5vbmNlIQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    // The two calls differ in port and origin: 6800 appears in the Host line while 80 is left out,
    // and an Origin line comes between the Connection and key lines only when an origin is given.
    EXPECT_EQ(join(easywsclient::handshakeLines({"localhost", 6800, "jsonrpc"}, "")),
              "GET /jsonrpc HTTP/1.1\r\nHost: localhost:6800\r\n" + tail + key);
    EXPECT_EQ(join(easywsclient::handshakeLines({"example.org", 80, "a/b"}, "http://o")),
              "GET /a/b HTTP/1.1\r\nHost: example.org\r\n" + tail + "Origin: http://o\r\n" + key);
    // An empty path must still request "/", since a request line needs a target.
    EXPECT_EQ(easywsclient::handshakeLines({"h", 80, ""}, "").front(), "GET / HTTP/1.1\r\n");
}

TEST(WebSocketUrl, StatusLineNumberIsReadAsHttp11) {
    // The third row shows that the space before the number is optional, the fourth that the
    // version must be 1.1, and the fifth that a number too large for int gives no status instead
    // of a wrapped one.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"HTTP/1.1 101 Switching Protocols\r\n", 101},
        {"HTTP/1.1 200 OK\r\n", 200},
        {"HTTP/1.1101\r\n", 101},
        {"HTTP/1.0 101 Switching Protocols\r\n", std::nullopt},
        {"HTTP/1.1 99999999999\r\n", std::nullopt},
        {"HTTP/1.1 \r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(easywsclient::statusCode(line), expected) << line;
    }
}

TEST(WebSocketOpen, SendsTheHandshakeAndReportsTheConnection) {
    TestPeer peer;
    std::string request;
    // Capturing starts before opening because the client prints its diagnostics while it connects.
    testing::internal::CaptureStderr();
    auto ws = openAgainst(peer, request);
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ws);
    EXPECT_EQ(ws->readyState(), WebSocket::Open);
    // The system picks a new port for each peer, so the expected texts are built from the actual
    // one.
    const std::string port = std::to_string(peer.port());
    EXPECT_EQ(request, "GET /jsonrpc HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: bW9ydmVsLXdzLW5vbmNlIQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_EQ(diagnostics, "easywsclient: connecting: host=127.0.0.1 port=" + port +
                               " path=/jsonrpc\nConnected to: " + peer.url() + "\n");

    // bare.url("") ends after the port, unlike the default that adds /jsonrpc. It is not an empty
    // string, so openAgainst uses it as given.
    TestPeer bare;
    ASSERT_TRUE(openAgainst(bare, request, morvel::test::kSwitchingAnswer, bare.url("")));
    EXPECT_EQ(request.substr(0, request.find('\n') + 1), "GET / HTTP/1.1\r\n");
}

TEST(WebSocketOpen, RefusesAnythingButSwitchingProtocols) {
    // A valid status line followed by 20000 bytes without a line end: the client must give up on
    // such a header instead of reading on forever.
    const std::string endlessHeaders = "HTTP/1.1 101 Switching Protocols\r\n" + std::string(20000, 'x');
    struct Case {
        std::string answer;
        std::string diagnostic; // expected on standard error, "" for none
        bool hangUp = false;    // the peer closes right after its answer
    };
    // The first two answers have a complete but unsuitable first line, the third has 300
    // characters with no line end, the fourth fails only in the headers, and the last breaks off
    // within the status line. Where no diagnostic is listed, only the refusal is checked.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
         "ERROR: Got bad status connecting to URL: HTTP/1.1 200 OK\r\n"},
        {"hello\r\n\r\n", "ERROR: Got bad status connecting to URL: hello\r\n"},
        {std::string(300, 'H'), "ERROR: Got invalid status line connecting to: URL\n"},
        {endlessHeaders, ""},
        {"HTTP/1.1 101 Switching", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.substr(0, 40));
        TestPeer peer;
        std::string request;
        std::string expected = c.diagnostic;
        // The table cannot know the port of a peer created later, so it says URL, and the first
        // occurrence is replaced by the peer's real address.
        if (const auto at = expected.find("URL"); at != std::string::npos) {
            expected.replace(at, 3, peer.url());
        }
        testing::internal::CaptureStderr();
        auto ws = openAgainst(peer, request, c.answer, "", c.hangUp);
        const std::string diagnostics = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ws);
        // This line shows that the client got as far as connecting, so the refusal comes from the
        // answer and not from the URL.
        EXPECT_NE(diagnostics.find("easywsclient: connecting:"), std::string::npos);
        if (!expected.empty()) {
            EXPECT_NE(diagnostics.find(expected), std::string::npos) << diagnostics;
        }
        EXPECT_EQ(diagnostics.find("Connected to:"), std::string::npos);
    }
}

TEST(WebSocketOpen, FailsBeforeOrAtConnectWithItsDiagnostic) {
    int closedPort = 0;
    {
        TestPeer gone; // its port is free again once it is destroyed
        closedPort = gone.port();
    }
    const std::string refused = "ws://127.0.0.1:" + std::to_string(closedPort) + "/x";
    // The prefix has 15 characters, so 113 more make 128, a length that must already be refused.
    // The assertion below keeps the sum right if the prefix is edited.
    const std::string longUrl = "ws://localhost/" + std::string(113, 'p');
    ASSERT_EQ(longUrl.size(), 128u);
    const std::string longOrigin(200, 'o');
    struct Case {
        std::string url;
        std::string origin;
        std::string diagnostic;
    };
    // The rows follow the stages of opening: size checks, parsing, address lookup, connecting. For
    // the lookup only the start of the message is given, because the rest is the system's own
    // wording.
    const Case cases[] = {
        {longUrl, "", "ERROR: url size limit exceeded: " + longUrl + "\n"},
        {"ws://localhost/x", longOrigin, "ERROR: origin size limit exceeded: " + longOrigin + "\n"},
        {"http://localhost/x", "", "ERROR: Could not parse WebSocket url: http://localhost/x\n"},
        {"ws://127.0.0.1:-1/x", "", "getaddrinfo: "},
        {refused, "", "Unable to connect to 127.0.0.1:" + std::to_string(closedPort) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        testing::internal::CaptureStderr();
        // No peer takes part here, so openUrl can run on this thread: nobody has to answer it.
        EXPECT_FALSE(WebSocket::openUrl(c.url, c.origin));
        const std::string diagnostics = testing::internal::GetCapturedStderr();
        EXPECT_NE(diagnostics.find(c.diagnostic), std::string::npos) << diagnostics;
    }
}

TEST(WebSocketFrames, HeaderSizeFollowsThePayloadLengthBothWays) {
    OpenConnection c;
    ASSERT_TRUE(c.ws);
    struct Case {
        std::size_t size;
        std::size_t clientHeader; // masked
        std::size_t serverHeader; // unmasked
    };
    // The sizes sit on both sides of each change in length format. A client header is 2 bytes,
    // plus 0, 2 or 8 for the length, plus 4 for the mask key: 65536 gives 2 + 8 + 4 = 14. The
    // server sends no key, hence 10.
    const Case cases[] = {{0, 6, 2}, {125, 6, 2}, {126, 8, 4}, {65535, 8, 4}, {65536, 14, 10}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size);
        const std::string payload = pattern(k.size);

        ClientFrame frame;
        std::atomic<bool> read{false};
        // The client writes only inside poll, so the blocking read runs beside it on another
        // thread. This also drains the socket when a large frame does not fit its buffers.
        std::thread reader([&] {
            readClientFrame(c.peer, frame);
            read = true;
        });
        c.ws->sendText(payload);
        // A single poll may send just part of a frame, so polling goes on until the reader has
        // finished. `frame` is examined only after the join, when no other thread touches it.
        EXPECT_TRUE(waitFor(
            [&] {
                c.ws->poll(0);
                return read.load();
            },
            kTimeout));
        reader.join();
        // 0x81 is the final-frame bit with the text opcode. The answer further down uses 0x82,
        // binary, which must be delivered just the same.
        EXPECT_EQ(frame.first, 0x81);
        EXPECT_TRUE(frame.masked);
        EXPECT_EQ(frame.headerSize, k.clientHeader);
        EXPECT_EQ(frame.payload, payload);

        const std::string bytes = serverFrame(0x82, payload);
        EXPECT_EQ(bytes.size() - k.size, k.serverHeader);
        // Writing 64 KiB can block until the client reads, and the client reads only while this
        // thread pumps.
        std::thread writer([&] { c.peer.write(bytes); });
        // The connection is shared by all sizes, so the previous message has to go before exactly
        // one is expected.
        c.messages.clear();
        EXPECT_TRUE(c.pumpUntil([&] { return !c.messages.empty(); }));
        writer.join();
        ASSERT_EQ(c.messages.size(), 1u);
        EXPECT_EQ(c.messages[0], payload);
    }
}

TEST(WebSocketFrames, FragmentsAreDeliveredOnceAsOneMessage) {
    OpenConnection c;
    ASSERT_TRUE(c.ws);
    // The middle fragment is masked: masked server frames are unmasked, not refused.
    const std::string fragments[] = {serverFrame(0x01, "Hello, "), serverFrame(0x00, "frag", true),
                                     serverFrame(0x80, "mented world")};
    // Only the first two fragments are sent here: 0x01 starts a text message without the final bit
    // and 0x00 continues it. Nothing may be delivered until 0x80, the final continuation, arrives.
    for (int i = 0; i < 2; ++i) {
        c.peer.write(fragments[i]);
        c.ws->poll(5000);
        c.ws->dispatch([&](const std::string& m) { c.messages.push_back(m); });
        EXPECT_TRUE(c.messages.empty());
    }
    c.peer.write(fragments[2]);
    ASSERT_TRUE(c.pumpUntil([&] { return !c.messages.empty(); }));
    EXPECT_EQ(c.messages, std::vector<std::string>{"Hello, fragmented world"});
}

TEST(WebSocketFrames, TwoFramesInOneReadComeOutOfOneDispatchInOrder) {
    OpenConnection c;
    ASSERT_TRUE(c.ws);
    // One write carries both frames, so that a single poll can take them in together.
    c.peer.write(serverFrame(0x81, "first") + serverFrame(0x81, "second"));
    ASSERT_TRUE(waitFor(
        [&] {
            c.ws->poll(100);
            // A callback that queues a reply and dispatches again must neither deadlock nor reorder.
            c.ws->dispatch([&](const std::string& m) {
                c.messages.push_back(m);
                c.ws->sendText("echo " + m);
                // The nested call must deliver nothing: had it taken "second" from under the outer
                // one, the list below would contain "nested second".
                c.ws->dispatch([&](const std::string& inner) { c.messages.push_back("nested " + inner); });
            });
            return !c.messages.empty();
        },
        kTimeout));
    EXPECT_EQ(c.messages, (std::vector<std::string>{"first", "second"}));
    // The echoes were only queued inside the callback; this poll sends them, and the peer must see
    // them in the order of the messages.
    c.ws->poll(0);
    for (const char* expected : {"echo first", "echo second"}) {
        ClientFrame frame;
        ASSERT_TRUE(readClientFrame(c.peer, frame));
        EXPECT_EQ(frame.payload, expected);
    }
}

TEST(WebSocketFrames, PingIsAnsweredByPongWithItsPayload) {
    OpenConnection c;
    ASSERT_TRUE(c.ws);
    c.peer.write(serverFrame(0x89, "are you there"));
    // One round takes the ping in and handles it, and the poll after dispatch sends the queued
    // answer. The peer's read blocks this thread, so the answer has to be on its way before it.
    c.ws->poll(5000);
    c.ws->dispatch([&](const std::string& m) { c.messages.push_back(m); });
    c.ws->poll(0);
    ClientFrame frame;
    ASSERT_TRUE(readClientFrame(c.peer, frame));
    // 0x8A is a final pong. It must repeat the ping's payload, and the ping itself must not reach
    // the message callback.
    EXPECT_EQ(frame.first, 0x8A);
    EXPECT_EQ(frame.payload, "are you there");
    EXPECT_TRUE(c.messages.empty());

    c.ws->sendPing();
    c.ws->poll(0);
    ASSERT_TRUE(readClientFrame(c.peer, frame));
    EXPECT_EQ(frame.first, 0x89);
    // An empty client frame still carries its mask key: 2 + 4 bytes.
    EXPECT_EQ(frame.headerSize, 6u);
    EXPECT_EQ(frame.payload, "");
}

TEST(WebSocketClose, ServerCloseIsAnsweredThenTheSocketCloses) {
    OpenConnection c;
    ASSERT_TRUE(c.ws);
    // The text and the close frame travel together, so the test also shows that a message ahead of
    // the close is still delivered.
    c.peer.write(serverFrame(0x81, "last words") + serverFrame(0x88, ""));
    ASSERT_TRUE(waitFor(
        [&] {
            c.ws->poll(100);
            c.ws->dispatch([&](const std::string& m) { c.messages.push_back(m); });
            return c.ws->readyState() != WebSocket::Open;
        },
        kTimeout));
    EXPECT_EQ(c.messages, std::vector<std::string>{"last words"});
    // Closing means that the answering close frame is queued but not yet sent. The poll below
    // sends it and only then reaches Closed.
    EXPECT_EQ(c.ws->readyState(), WebSocket::Closing);
    c.ws->sendText("too late"); // queued after the close frame: dropped
    c.ws->poll(0);
    EXPECT_EQ(c.ws->readyState(), WebSocket::Closed);
    std::string bytes;
    ASSERT_TRUE(c.peer.readExact(6, bytes));
    // 0x88 is a final close frame and 0x80 the mask bit with length 0, followed by four key bytes.
    // The explicit 6 is needed because the literal contains NUL characters, at which the string
    // would otherwise end.
    EXPECT_EQ(bytes, std::string("\x88\x80\0\0\0\0", 6));
    // End of stream directly behind those six bytes proves that "too late" was never sent.
    EXPECT_TRUE(c.peer.atEndOfStream());
    c.ws->poll(10); // closed: only waits
}

TEST(WebSocketClose, ClientCloseAndPeerDisconnect) {
    {
        OpenConnection c;
        ASSERT_TRUE(c.ws);
        c.ws->close();
        EXPECT_EQ(c.ws->readyState(), WebSocket::Closing);
        // A second close must not queue another close frame; the exact six bytes and the end of
        // stream below would expose one.
        c.ws->close();
        c.ws->poll(0);
        EXPECT_EQ(c.ws->readyState(), WebSocket::Closed);
        std::string bytes;
        ASSERT_TRUE(c.peer.readExact(6, bytes));
        EXPECT_EQ(bytes, std::string("\x88\x80\0\0\0\0", 6));
        EXPECT_TRUE(c.peer.atEndOfStream());
    }
    {
        OpenConnection c;
        ASSERT_TRUE(c.ws);
        c.ws->sendText("unsent"); // the peer is gone before it is written: no signal may kill us
        c.peer.closeConnection();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(c.pumpUntil([&] { return c.ws->readyState() == WebSocket::Closed; }));
        const std::string diagnostics = testing::internal::GetCapturedStderr();
        // Which text appears depends on whether the system reports the lost peer as an orderly end
        // of stream or as an error, so both are accepted.
        EXPECT_TRUE(diagnostics == "Connection closed!\n" || diagnostics == "Connection error!\n") << diagnostics;
    }
}

TEST(WebSocketRobustness, GarbageFromThePeerClosesWithoutDelivering) {
    // Builds the eight-byte length field by hand, high byte first, so that a header can announce a
    // size for which no payload exists.
    const auto length64 = [](std::uint64_t n) {
        std::string bytes;
        for (int shift = 56; shift >= 0; shift -= 8) {
            bytes += static_cast<char>((n >> shift) & 0xFF);
        }
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        WebSocket::ReadyState state; // right after dispatch
    };
    // The first four frames are complete but break a rule: opcode 3 is unassigned, 0xC1 sets a
    // reserved bit, 0x09 is a ping without the final bit, and 126 exceeds the 125 bytes allowed in
    // a control frame. They lead to Closing. The last three announce impossible lengths and go
    // straight to Closed.
    const Case cases[] = {
        {"unknown opcode", serverFrame(0x83, "x"), WebSocket::Closing},
        {"reserved bit", serverFrame(0xC1, "x"), WebSocket::Closing},
        {"fragmented ping", serverFrame(0x09, "x"), WebSocket::Closing},
        {"long ping", serverFrame(0x89, pattern(126)), WebSocket::Closing},
        {"one past the cap", std::string("\x81\x7F") + length64(easywsclient::kMaxMessageSize + 1), WebSocket::Closed},
        {"a terabyte", std::string("\x82\xFF") + length64(std::uint64_t{1} << 40) + "abcd", WebSocket::Closed},
        {"all ones", std::string("\x81\x7F") + length64(~std::uint64_t{0}), WebSocket::Closed},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        OpenConnection c;
        ASSERT_TRUE(c.ws);
        // A valid frame follows each bad one, to see how the client treats input behind the error.
        c.peer.write(k.bytes + serverFrame(0x81, "after"));
        testing::internal::CaptureStderr();
        ASSERT_TRUE(waitFor(
            [&] {
                c.ws->poll(100);
                c.ws->dispatch([&](const std::string& m) { c.messages.push_back(m); });
                return c.ws->readyState() != WebSocket::Open;
            },
            kTimeout));
        // The state is compared before any further poll, since another one could carry Closing on
        // to Closed.
        EXPECT_EQ(c.ws->readyState(), k.state);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Got unexpected WebSocket message.\n");
        for (const auto& m : c.messages) {
            EXPECT_EQ(m, "after"); // only a well-formed frame behind the bad one may come through
        }
        // The Closing rows need more polling to get their close frame out; the Closed rows meet
        // the condition in the first round.
        EXPECT_TRUE(c.pumpUntil([&] { return c.ws->readyState() == WebSocket::Closed; }));
    }
}

TEST(WebSocketRobustness, MessageGrowingBeyondTheCapClosesBeforeItsPayloadArrives) {
    OpenConnection c;
    ASSERT_TRUE(c.ws);
    // 40 MiB now and the 30 MiB announced next make 70 MiB, which has to lie above kMaxMessageSize
    // for this test to work.
    const std::size_t first = 40u << 20;
    // The second fragment announces 30 MiB but never sends them: the announcement alone must close.
    std::thread writer([&] {
        // 40 MiB is far more than socket buffers usually hold, so the writer needs its own thread
        // while this one pumps.
        c.peer.write(serverFrame(0x01, std::string(first, 'x')));
        // 0x00 is a continuation without the final bit and 0x7F announces eight length bytes;
        // 0x01E00000 is 31457280, or 30 MiB. The explicit sizes 2 and 8 keep the NUL bytes.
        c.peer.write(std::string("\x00\x7F", 2) + std::string("\0\0\0\0\x01\xE0\0\0", 8));
    });
    testing::internal::CaptureStderr();
    EXPECT_TRUE(c.pumpUntil([&] { return c.ws->readyState() == WebSocket::Closed; }));
    // Ends the capture and discards the text; this test does not check the diagnostic.
    testing::internal::GetCapturedStderr();
    // The join cannot hang on a closed client, because write() returns once a send fails. It must
    // come before `c` is destroyed, as the thread uses its peer.
    writer.join();
    EXPECT_TRUE(c.messages.empty());
    // Sending and polling after the close must neither crash nor reopen anything.
    c.ws->sendText("nothing");
    c.ws->poll(0);
    EXPECT_EQ(c.ws->readyState(), WebSocket::Closed);
}
