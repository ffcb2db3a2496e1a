// A one-connection TCP server on 127.0.0.1 that the test scripts byte by byte: it reads the request head,
// then sends, pauses, closes or holds the connection exactly as told.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace morvel::test {

struct ScriptStep {
    enum Kind { Send, Pause, HoldUntilPeerCloses } kind;
    std::string bytes;
    std::chrono::milliseconds pause{0};
};

inline ScriptStep SendBytes(std::string bytes) {
    return {ScriptStep::Send, std::move(bytes)};
}
inline ScriptStep PauseFor(std::chrono::milliseconds pause) {
    return {ScriptStep::Pause, {}, pause};
}
inline ScriptStep HoldOpen() {
    return {ScriptStep::HoldUntilPeerCloses, {}};
}

class ScriptedServer {
public:
    // Listens on `port` (0: any free port). Throws when the port cannot be had.
    explicit ScriptedServer(std::uint16_t port = 0);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::uint16_t port() const { return port_; }

    // Serves the next connection on a thread: reads up to the end of the request head, runs `steps`, closes.
    void Serve(std::vector<ScriptStep> steps);
    // Waits for the served connection to end and returns the request head it read.
    std::string Request();
    // True when a connection is waiting to be accepted (checked without waiting).
    bool HasPendingConnection() const;

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread worker_;
    std::string request_;
};

} // namespace morvel::test
