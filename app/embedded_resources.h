// The texts compiled into the program from resources/ (generated source); static storage, any thread.
#pragma once

#include <string_view>

namespace morvel::embedded {

std::string_view EmbeddedCopying();        // GNU GPL version 2
std::string_view EmbeddedLicenseOpenSsl(); // the engine's OpenSSL linking exception
std::string_view EmbeddedEngineConfig();   // 52 lines, CR LF, the secret line ends right after "rpc-secret="

} // namespace morvel::embedded
