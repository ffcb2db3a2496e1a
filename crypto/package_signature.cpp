// Ed25519 and SHA-256 through libsodium.
#include "crypto/package_signature.h"

#include <sodium.h>

#include <cstring>

#include "platform/pinned_file.h"

namespace morvel {
namespace {

// The header spells these sizes out itself, and arrays of these sizes go to libsodium as bare
// pointers. A size that differed would let the library read or write past their end, so a mismatch
// stops the build.
static_assert(crypto_sign_PUBLICKEYBYTES == kPublicKeyBytes);
static_assert(crypto_sign_SECRETKEYBYTES == kSecretKeyBytes);
static_assert(crypto_sign_BYTES == kSignatureBytes);
static_assert(crypto_hash_sha256_BYTES == kSha256Bytes);

// sodium_init is idempotent and thread-safe; only its failure (no random source) matters.
bool SodiumReady() {
    // The function-local static runs the initialisation once even when threads race here.
    // sodium_init gives 1 when it was already done and -1 on failure, hence the test for >= 0.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The value 0..15 of a hex digit in either case, -1 for any other character: 'c' gives 'c' - 'a' +
// 10 = 12.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Views the raw member storage as libsodium's state, which keeps sodium.h out of the header. The
// assertion guarantees that the state fits the 128 bytes.
crypto_hash_sha256_state* State(std::array<unsigned char, 128>& storage) {
    static_assert(sizeof(crypto_hash_sha256_state) <= 128);
    return reinterpret_cast<crypto_hash_sha256_state*>(storage.data());
}

} // namespace

std::string HexText(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High half first: the byte 0x4A becomes "4a".
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

// The length test keeps the indexing below in range. Bytes ahead of a bad digit are already
// written when this returns false, so `bytes` is meaningful only after true.
bool ParseHex(std::string_view hex, std::uint8_t* bytes, std::size_t size) {
    if (hex.size() != size * 2) {
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        const int high = HexDigit(hex[2 * i]);
        const int low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

// Stricter than ParseHex: upper-case digits are refused, so an accepted digest can be compared as
// text with what HexText produces.
bool IsSha256Hex(std::string_view text) {
    if (text.size() != kSha256Bytes * 2) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

SignedList SplitSignedList(std::string_view text) {
    SignedList split{text, std::nullopt};
    std::string_view body = text;
    // At most one line end is dropped, so a blank line after the signature line still makes the
    // list unsigned.
    if (body.size() >= 2 && body.substr(body.size() - 2) == "\r\n") {
        body.remove_suffix(2);
    } else if (!body.empty() && body.back() == '\n') {
        body.remove_suffix(1);
    }
    const std::string_view marker = kSignatureMarker;
    const std::string_view closing = "\"/>";
    // 20 marker characters, 128 hex digits and 3 closing characters: the line is exactly 151
    // bytes, so its start is found by counting back from the end.
    const std::size_t lineLength = marker.size() + kSignatureBytes * 2 + closing.size();
    if (body.size() < lineLength) {
        return split;
    }
    const std::size_t start = body.size() - lineLength;
    // The signature line is a line of its own.
    if (start > 0 && body[start - 1] != '\n') {
        return split;
    }
    const std::string_view line = body.substr(start);
    if (line.substr(0, marker.size()) != marker || line.substr(line.size() - closing.size()) != closing) {
        return split;
    }
    Signature signature{};
    if (!ParseHex(line.substr(marker.size(), kSignatureBytes * 2), signature.data(), signature.size())) {
        return split;
    }
    // `body` only lost bytes at its end, so `start` is the same offset in `text`. The signed part
    // keeps the line feed before the signature line, the one SignList adds before signing.
    split.signedPart = text.substr(0, start);
    split.signature = signature;
    return split;
}

bool VerifySignature(std::string_view message, const Signature& signature, const PublicKey& key) {
    if (!SodiumReady()) {
        return false;
    }
    return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), key.data()) == 0;
}

std::string SignList(std::string_view text, const SecretKey& key) {
    std::string signedText(text);
    // The signature line must start a line of its own, and the added line feed has to be among the
    // signed bytes, because SplitSignedList returns it as part of them.
    if (!signedText.empty() && signedText.back() != '\n') {
        signedText += '\n';
    }
    Signature signature{};
    if (SodiumReady()) {
        crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(signedText.data()),
                             signedText.size(), key.data());
    }
    signedText += kSignatureMarker;
    signedText += HexText(signature.data(), signature.size());
    signedText += "\"/>\n";
    return signedText;
}

void MakeKeyPair(PublicKey& publicKey, SecretKey& secretKey) {
    if (SodiumReady()) {
        crypto_sign_keypair(publicKey.data(), secretKey.data());
    }
}

Sha256::Sha256() {
    SodiumReady();
    crypto_hash_sha256_init(State(state_));
}

void Sha256::Update(const void* data, std::size_t size) {
    crypto_hash_sha256_update(State(state_), static_cast<const unsigned char*>(data), size);
}

std::string Sha256::FinishHex() {
    std::array<std::uint8_t, kSha256Bytes> digest{};
    crypto_hash_sha256_final(State(state_), digest.data());
    return HexText(digest.data(), digest.size());
}

std::string Sha256Hex(std::string_view bytes) {
    Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    return hash.FinishHex();
}

// Reads in pieces of 1 MiB, so memory use does not grow with the file. `*bytes` is written only on
// reaching the end; after a read error it keeps its old value.
std::string Sha256HexOf(platform::PinnedFile& file, std::uint64_t* bytes) {
    Sha256 hash;
    std::string piece(std::size_t{1} << 20, '\0');
    std::uint64_t total = 0;
    for (;;) {
        const long got = file.Read(piece.data(), piece.size());
        if (got < 0) {
            return {};
        }
        if (got == 0) {
            if (bytes != nullptr) {
                *bytes = total;
            }
            return hash.FinishHex();
        }
        hash.Update(piece.data(), static_cast<std::size_t>(got));
        total += static_cast<std::uint64_t>(got);
    }
}

} // namespace morvel
