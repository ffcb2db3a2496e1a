// Failed HTTP requests, described for the diagnostic log.
#include "reporting/request_log.h"

#include "app/program_proxy.h"
#include "log/diagnostic_log.h"
#include "platform/socket.h"
#include "reporting/http_client.h"

namespace morvel {

std::string RequestFailureReason(const std::string& reply, int errorNumber) {
    if (reply.empty()) {
        // HttpGet names no reason; the error of its last failing socket call is the best there is, unless it
        // only says that a call would have waited.
        const bool telling = errorNumber != 0 && !platform::IsSocketRetryError(errorNumber);
        return telling ? "no reply (" + SocketErrorText(errorNumber) + ")" : std::string("no reply");
    }
    std::string statusLine = reply.substr(0, reply.find_first_of("\r\n"));
    if (statusLine.find("200 OK") != std::string::npos) {
        // A good start that was then cut off: too large, or the server stopped sending in time.
        return "reply cut off after " + std::to_string(reply.size()) + " bytes";
    }
    if (statusLine.size() > kLoggedStatusLineLimit) {
        statusLine.resize(kLoggedStatusLineLimit);
    }
    return "answered \"" + statusLine + "\"";
}

bool LoggedHttpGet(const std::string& url, std::string& reply, DiagnosticLog* log, std::string_view which, int attempt,
                   int attempts) {
    const std::size_t before = reply.size();
    const platform::ProxySettings settings = ProgramProxy();
    const platform::ProxyServer* proxy = platform::ProxyFor(settings, url);
    platform::SetLastSocketError(0);
    if (HttpGet(url, reply, proxy)) {
        return true;
    }
    const int errorNumber = platform::LastSocketError();
    if (log != nullptr) {
        // A proxy that cannot be reached or refuses reads differently from a server that does: name it.
        log->Write("request failed: " + std::string(which) + ", attempt " + std::to_string(attempt) + " of " +
                   std::to_string(attempts) + (proxy != nullptr ? ", through proxy " + proxy->Address() : "") + ": " +
                   RequestFailureReason(reply.substr(before), errorNumber));
    }
    return false;
}

} // namespace morvel
