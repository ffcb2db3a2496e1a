// The send lock: one thread queues frames while another polls and dispatches (the engine connection's use).
#include "engine/websocket/easywsclient.h"
#include "support/fixtures.h"
#include "websocket/test_peer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using easywsclient::WebSocket;
using morvel::test::ClientFrame;
using namespace std::chrono_literals;

namespace {

// The number makes each text distinct, so a lost or swapped message shows up. When i is a multiple
// of 7 it adds 70000 dots, more than a 16-bit frame length can hold; otherwise up to 49, so i = 8
// gets 8 dots.
std::string message(int i) {
    return "request " + std::to_string(i) + std::string(i % 7 == 0 ? 70000 : i % 50, '.');
}

} // namespace

TEST(WebSocketThreads, FramesQueuedWhileAnotherThreadPollsArriveWholeAndInOrder) {
    morvel::test::TestPeer peer;
    std::string request;
    auto ws = morvel::test::openAgainst(peer, request);
    ASSERT_TRUE(ws);
    constexpr int kMessages = 300;
    constexpr int kPingEvery = 10;

    // Atomic because the receive thread and this thread both use them while running.
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    std::thread receiver([&] {
        while (!stop && ws->readyState() != WebSocket::Closed) {
            ws->poll(0);
            ws->dispatch([&](const std::string&) { ++delivered; });
            std::this_thread::sleep_for(1ms);
        }
    });

    // The server pings now and then, so that the receive thread queues pongs while this thread queues texts.
    std::vector<std::string> texts;
    // Plain variables will do for these and the texts: the server thread alone touches them until
    // it is joined.
    int pongs = 0;
    bool closeSeen = false;
    std::thread server([&] {
        ClientFrame frame;
        while (!closeSeen && morvel::test::readClientFrame(peer, frame)) {
            // First bytes of final frames: 0x81 is text, 0x8A a pong, 0x88 a close.
            if (frame.first == 0x81) {
                texts.push_back(frame.payload);
                // Runs at 10, 20, up to 300 texts, so 30 pings and 30 replies go out.
                if (texts.size() % kPingEvery == 0) {
                    peer.write(morvel::test::serverFrame(0x89, std::to_string(texts.size())) +
                               morvel::test::serverFrame(0x81, "reply"));
                }
            } else if (frame.first == 0x8A) {
                ++pongs;
            } else if (frame.first == 0x88) {
                closeSeen = true;
            }
        }
    });

    for (int i = 0; i < kMessages; ++i) {
        ws->sendText(message(i));
    }
    // Waiting for the 30 replies before closing means that the server has read all 300 texts by
    // then.
    EXPECT_TRUE(morvel::test::waitFor([&] { return delivered.load() == kMessages / kPingEvery; }, 60s));
    ws->close(); // from this thread, as a replaced connection is closed
    EXPECT_TRUE(morvel::test::waitFor([&] { return ws->readyState() == WebSocket::Closed; }, 60s));
    stop = true;
    receiver.join();
    server.join();

    // Read after the join, which makes the server thread's writes visible here.
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i) {
        ASSERT_EQ(texts[i], message(i)) << i;
    }
    EXPECT_EQ(pongs, kMessages / kPingEvery);
    EXPECT_TRUE(closeSeen);
}
