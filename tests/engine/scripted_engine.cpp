/*
 * Plays the engine's side of one WebSocket connection on the test's thread. After the handshake,
 * requests are read only when a test asks for one, and answers and announcements go out as text
 * frames the moment a test sends them, so the test fixes their order. The connection must be made
 * before anything else is called.
 */
#include "tests/engine/scripted_engine.h"

#include <future>

namespace morvel::test {

bool ScriptedEngine::connect(EngineLink& link) {
    // Runs on a second thread because this one must accept and answer the handshake meanwhile.
    auto connected = std::async(std::launch::async, [&link] { return link.ConnectEngine(); });
    // The link first probes the port with a connection that sends nothing.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!peer_.accept()) {
            break;
        }
        if (!peer_.readRequest().empty()) {
            peer_.write(kSwitchingAnswer);
            break;
        }
    }
    return connected.get();
}

Json ScriptedEngine::next(std::chrono::milliseconds timeout) {
    if (!peer_.readable(static_cast<int>(timeout.count()))) {
        return {};
    }
    ClientFrame frame;
    if (!readClientFrame(peer_, frame)) {
        return {};
    }
    Json request = Json::parse(frame.payload, nullptr, false);
    // Malformed JSON gives null, just as a timeout does.
    return request.is_discarded() ? Json() : request;
}

bool ScriptedEngine::silentFor(std::chrono::milliseconds quiet) {
    // Reads nothing, so a request that breaks the silence is still there for next().
    return !peer_.readable(static_cast<int>(quiet.count()));
}

void ScriptedEngine::answer(const Json& request, const Json& result) {
    send(Json{{"id", request.value("id", "")}, {"jsonrpc", "2.0"}, {"result", result}}.dump());
}

void ScriptedEngine::announceComplete(const std::string& gid) {
    send(Json{{"jsonrpc", "2.0"}, {"method", "aria2.onDownloadComplete"}, {"params", Json::array({{{"gid", gid}}})}}
             .dump());
}

void ScriptedEngine::send(const std::string& text) {
    // 0x81 is a final frame with the text opcode.
    peer_.write(serverFrame(0x81, text));
}

void ScriptedEngine::dropMidMessage(const std::string& text) {
    const std::string frame = serverFrame(0x81, text);
    peer_.write(frame.substr(0, frame.size() / 2));
    peer_.closeConnection();
}

Json StatusResult(const std::string& gid, const std::string& status, std::uint64_t completed, const std::string& path,
                  std::uint64_t speed) {
    // Both lengths are `completed`, even for an active download.
    return Json{{"gid", gid},
                {"status", status},
                {"completedLength", std::to_string(completed)},
                {"totalLength", std::to_string(completed)},
                {"downloadSpeed", std::to_string(speed)},
                {"errorCode", "0"},
                {"files", Json::array({Json{{"path", path}, {"index", "1"}}})}};
}

} // namespace morvel::test
