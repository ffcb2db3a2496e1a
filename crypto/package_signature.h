// Signatures and digests of the package: Ed25519 over the package list, SHA-256 of every file. The maker signs
// the package list offline; the program holds only the public half, a build-time value.
//
// A signed package list is the list's own text followed by one last line
//
//     <Signature ed25519="<128 hex digits>"/>
//
// (optionally ended by a line feed), where the signature covers every byte before that line, exactly as
// served. Anything after the signature line makes the list unsigned. Pure functions over bytes; safe from any
// thread. Failures are results, never exceptions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvel {

namespace platform {
class PinnedFile;
}

inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSecretKeyBytes = 64;
inline constexpr std::size_t kSignatureBytes = 64;
inline constexpr std::size_t kSha256Bytes = 32;

using PublicKey = std::array<std::uint8_t, kPublicKeyBytes>;
using SecretKey = std::array<std::uint8_t, kSecretKeyBytes>;
using Signature = std::array<std::uint8_t, kSignatureBytes>;

inline constexpr const char* kSignatureMarker = "<Signature ed25519=\"";

// Lower-case hex of `bytes`.
std::string HexText(const std::uint8_t* bytes, std::size_t size);
// Exactly 2 * `size` hex digits (either case) into `bytes`; false for anything else.
bool ParseHex(std::string_view hex, std::uint8_t* bytes, std::size_t size);
// A SHA-256 digest as written in the documents: 64 lower-case hex digits.
bool IsSha256Hex(std::string_view text);

// A list split into its signed part and its signature.
struct SignedList {
    std::string_view signedPart; // the bytes the signature covers
    std::optional<Signature> signature;
};
// Finds the signature line at the end of `text`. Without one (or with anything after it) `signature` is empty
// and `signedPart` is the whole text.
SignedList SplitSignedList(std::string_view text);

// True when `signature` is a valid Ed25519 signature of `message` under `key`.
bool VerifySignature(std::string_view message, const Signature& signature, const PublicKey& key);

// `text` with its signature line appended (the maker's side and the tests').
std::string SignList(std::string_view text, const SecretKey& key);

// A fresh key pair from the system's random source.
void MakeKeyPair(PublicKey& publicKey, SecretKey& secretKey);

// SHA-256, fed piece by piece.
class Sha256 {
public:
    Sha256();
    void Update(const void* data, std::size_t size);
    // The digest as lower-case hex; the object is spent afterwards.
    std::string FinishHex();

private:
    alignas(16) std::array<unsigned char, 128> state_{}; // crypto_hash_sha256_state, opaque here
};

std::string Sha256Hex(std::string_view bytes);

// SHA-256 of what `file` reads from its current position to the end, as 64 lower-case hex digits; empty on a
// read error. `bytes`, when given, receives how many bytes were hashed.
std::string Sha256HexOf(platform::PinnedFile& file, std::uint64_t* bytes = nullptr);

} // namespace morvel
