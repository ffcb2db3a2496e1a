// HTTP requests whose failures go to the diagnostic log: which request, on which attempt, and why (the status
// line the server answered, or the system's reason when nothing came back). Nothing else changes: the verdict
// and the reply are HttpGet's own. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvel {

class DiagnosticLog;

// Longer status lines are cut to this many bytes in the log: a server chooses them.
inline constexpr std::size_t kLoggedStatusLineLimit = 160;

// HttpGet(url, reply); when it fails, writes "request failed: <which>, attempt <attempt> of <attempts>: <why>"
// to `log` (nothing when `log` is null), with ", through proxy <host:port>" before the colon when the request went
// to a proxy. The URL itself is never written: report URLs carry the machine identity and the UUID; nor is a proxy's
// user name or password.
bool LoggedHttpGet(const std::string& url, std::string& reply, DiagnosticLog* log, std::string_view which,
                   int attempt = 1, int attempts = 1);

// The "why" of a failed request from what HttpGet appended to `reply` and the socket error it left (0 for none).
std::string RequestFailureReason(const std::string& reply, int errorNumber);

} // namespace morvel
