// The system's own check of an installer's signature, beside the package's SHA-256 of it.
//
// Windows: the file's Authenticode signature must be valid and trusted (WinVerifyTrust, no UI, revocation checked
// for the whole chain as the system's policy allows) and its signer certificate's subject name must be exactly
// `publisher`. Other systems have no such check: there the digest check stands alone and this returns true.
// May block while revocation lists are fetched over the network; the controller calls it when the install
// button is pressed, where nothing goes on until the answer. Safe from any thread. The file may be held by a PinnedFile
// meanwhile: the check only reads it.
#pragma once

#include <string>

namespace morvel::platform {

// True when the installer at `path` (UTF-8) is signed by `publisher`; otherwise false with `why` saying what failed
// (no signature, an untrusted or revoked one, another publisher).
bool CheckInstallerPublisher(const std::string& path, const std::string& publisher, std::string& why);

} // namespace morvel::platform
