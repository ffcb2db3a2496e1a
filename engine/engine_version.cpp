// The engine's version, asked once right after a launch connected, for the diagnostic log.
//
// The reply must not upset the two reply buffers, which sort replies by substrings of the raw text and never by
// id. The version reply carries "result" but neither "status" nor "OK" (its feature list is a fixed set of
// names such as "Firefox3 Cookie"), so the receive thread files it as the result reply. That is harmless: it is
// asked before any other request of the connection, read and cleared here, and should it come too late for
// that it can only be read where the first addUri reply is expected, where its "result" (an object, not a gid
// text) reads as no gid at all, exactly like the empty buffer it replaces; the addUri reply, sent later on the
// same connection and so answered later, then takes its place.
#include "engine/engine_session.h"
#include "engine/websocket/easywsclient.h"

#include <chrono>
#include <thread>

namespace morvel {
namespace {

using namespace std::chrono_literals;

// Its own id, so the answer is told apart from the reply of any other request.
constexpr const char* kVersionRequestId = "morvel-version";
constexpr auto kVersionPollPause = 10ms;

} // namespace

std::string EngineSession::QueryEngineVersion(int timeoutMs) {
    const auto connection = CurrentConnection();
    if (!connection) {
        return {};
    }
    Json request = Json::parse(BuildRequest("aria2.getVersion", Json::array(), secret_), nullptr, false);
    request["id"] = kVersionRequestId;
    connection->sendText(request.dump());

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const Json reply = Json::parse(link_->replies.Result(), nullptr, false);
        const auto id = reply.is_object() ? reply.find("id") : reply.end();
        if (id != reply.end() && *id == kVersionRequestId) {
            // Nothing else was asked on this connection yet: the buffers go back to how the connection found them.
            link_->replies.Clear();
            const auto result = reply.find("result");
            if (result == reply.end() || !result->is_object()) {
                return {};
            }
            const auto version = result->find("version");
            return version != result->end() && version->is_string() ? version->get<std::string>() : std::string();
        }
        if (std::chrono::steady_clock::now() >= deadline || !IsEngineConnected()) {
            return {};
        }
        std::this_thread::sleep_for(kVersionPollPause);
    }
}

} // namespace morvel
