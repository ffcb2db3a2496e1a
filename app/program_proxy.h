// The proxy settings this program's connections follow: the engine's downloads (engine/engine_session.h) and the
// program's own requests (reporting/http_client.h). The program object sets them once at its start from
// platform::ReadSystemProxySettings; until then, and in a process without a program object, there are none and
// every connection is direct. Any thread: readers get a copy.
#pragma once

#include "platform/proxy_rules.h"

namespace morvel {

void SetProgramProxy(platform::ProxySettings settings);
platform::ProxySettings ProgramProxy();

} // namespace morvel
