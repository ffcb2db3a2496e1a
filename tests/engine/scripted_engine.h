// A scripted engine peer: a real WebSocket server on a free loopback port that the test drives request by
// request, so the engine link meets exact orderings instead of whatever a real engine's timing gives. Test
// thread only.
#pragma once

#include "engine/engine_link.h"
#include "websocket/test_peer.h"

#include <chrono>
#include <string>

namespace morvel::test {

class ScriptedEngine {
public:
    EngineAddress address() const { return {"127.0.0.1", peer_.port()}; }

    // Connects `link` to this peer (skipping the link's port probe) and answers its handshake.
    bool connect(EngineLink& link);

    // The next request the link sent, parsed; null when none came within `timeout`.
    Json next(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // True when the link sends nothing within `quiet`.
    bool silentFor(std::chrono::milliseconds quiet);
    // Answers `request` with `result`.
    void answer(const Json& request, const Json& result);
    // Announces `gid` complete.
    void announceComplete(const std::string& gid);
    // Sends one text message as it stands.
    void send(const std::string& text);
    // Sends the first half of a message's frame, then hangs up.
    void dropMidMessage(const std::string& text);

private:
    TestPeer peer_;
};

// The whole answer to a status request: `gid` with `status` and `completed` bytes of its one file at `path`.
Json StatusResult(const std::string& gid, const std::string& status, std::uint64_t completed,
                  const std::string& path = "/d/file.bin", std::uint64_t speed = 0);

} // namespace morvel::test
