// What the Windows build trusts before it starts an installer, against the real system (under Wine in the test
// command): the cross-built libsodium's signatures and digests, the pinned installer that nobody may change,
// rename or delete while it is held, and the system's publisher check on a file without a signature.
#include "crypto/package_signature.h"
#include "platform/paths.h"
#include "platform/pinned_file.h"
#include "platform/trust.h"
#include "platform/uuid.h"
#include "platform/win32/text.h"
#include "windows/scratch_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvel::platform {
namespace {

// Each test's files lie in a folder with a CJK name and a blank.
class TrustFolder : public test::ScratchFolder {
public:
    // The name goes into every path built from the folder, so each test also sends non-ASCII text
    // and a blank through the conversion to wide paths.
    TrustFolder() : ScratchFolder("morvel-trust-安装 ") {}
};

// Reads from the current position in pieces of up to 4096 bytes and leaves the position at the
// end, so a second call returns nothing. A negative result ends the loop just as zero does, so a
// failed read shows up as a shorter text.
std::string ReadAll(PinnedFile& file) {
    std::string bytes;
    char piece[4096];
    for (long got; (got = file.Read(piece, sizeof piece)) > 0;) {
        bytes.append(piece, static_cast<std::size_t>(got));
    }
    return bytes;
}

// GetModuleFileNameW returns the length without the terminating null, and the resize cuts the
// 1040-character buffer to it. On failure it returns 0, which gives an empty path.
std::string ThisProgram() {
    std::wstring path(MAX_PATH * 4, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return win32::Narrow(path);
}

TEST(PackageSignatureWinTest, SignedListVerifiesAndAnyOneByteChangeIsRefused) {
    PublicKey publicKey{};
    SecretKey secretKey{};
    MakeKeyPair(publicKey, secretKey);
    PublicKey otherPublic{};
    SecretKey otherSecret{};
    MakeKeyPair(otherPublic, otherSecret);
    // With equal pairs, the check against the other public key below would prove nothing.
    ASSERT_NE(publicKey, otherPublic) << "the random source gave the same key twice";

    const std::string list = "<Package version=\"1.0.66\">\r\n<File name=\"数据/a.pak\" size=\"12\"/>\r\n</Package>";
    const std::string signedList = SignList(list, secretKey);
    const SignedList split = SplitSignedList(signedList);
    ASSERT_TRUE(split.signature.has_value()) << signedList;
    // The list has no line end of its own; SignList puts one after it, and the signature covers
    // that byte too.
    EXPECT_EQ(split.signedPart, list + "\n");
    EXPECT_TRUE(VerifySignature(split.signedPart, *split.signature, publicKey));
    EXPECT_FALSE(VerifySignature(split.signedPart, *split.signature, otherPublic));

    // The added line end sits at index list.size(), so the marker starts one further on. For a
    // list of 100 bytes, the line end is at 100 and the marker at 101.
    const std::size_t signatureLine = list.size() + 1;
    // The hex digits follow the marker directly, two for each signature byte, so the last one is
    // at signatureHex + kSignatureBytes * 2 - 1.
    const std::size_t signatureHex = signatureLine + std::string(kSignatureMarker).size();
    // The first byte, a byte of a file name, the list's last byte, its line end, the marker, the first and the
    // last hex digit of the signature.
    for (const std::size_t at : {std::size_t{0}, list.find("a.pak"), list.size() - 1, list.size(), signatureLine + 3,
                                 signatureHex, signatureHex + kSignatureBytes * 2 - 1}) {
        std::string changed = signedList;
        // Flipping the lowest bit always changes the byte and keeps the length. A hex digit may
        // stay one ('0' becomes '1') or stop being one ('a' becomes a backtick), so the refusal
        // may come from the split or from the verification.
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        const SignedList changedSplit = SplitSignedList(changed);
        // The signature is optional and must be tested before it is dereferenced; a change that
        // leaves no signature to find counts as refused.
        const bool accepted =
            changedSplit.signature && VerifySignature(changedSplit.signedPart, *changedSplit.signature, publicKey);
        EXPECT_FALSE(accepted) << "byte " << at << " changed";
    }
}

TEST(PackageSignatureWinTest, Sha256MatchesKnownDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    // The third input has 56 bytes: with the 9 bytes that padding needs at least, it no longer
    // fits one 64-byte block, so the digest takes a second one.
    const std::vector<Case> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sha256Hex(c.input), c.digest) << c.input.size() << " bytes";
        EXPECT_TRUE(IsSha256Hex(Sha256Hex(c.input)));
        // Fed in uneven pieces, the same digest.
        Sha256 pieces;
        // 997 is no multiple of the 64-byte block, so pieces end in the middle of blocks. The
        // million bytes make 1003 full pieces and a last one of 9; the empty input never enters
        // the loop, so FinishHex must work without any Update.
        for (std::size_t at = 0; at < c.input.size(); at += 997) {
            pieces.Update(c.input.data() + at, std::min<std::size_t>(997, c.input.size() - at));
        }
        EXPECT_EQ(pieces.FinishHex(), c.digest);
    }
}

TEST(PinnedFileWinTest, HashesWhatItReadsFromTheCurrentPositionOn) {
    const TrustFolder folder;
    // Larger than one read piece of the digest, so that it takes several.
    const std::string big = folder.Write("大 #1.bin", std::string(3000000, 'a'));
    PinnedFile bigFile(big);
    ASSERT_TRUE(bigFile.ok()) << big;
    EXPECT_EQ(Sha256HexOf(bigFile), Sha256Hex(std::string(3000000, 'a')));
    // The first digest left the position at the end and nothing rewinds it, so this one covers
    // zero bytes.
    EXPECT_EQ(Sha256HexOf(bigFile), Sha256Hex("")) << "a spent file reads nothing more";

    PinnedFile small(folder.Write("small.bin", "xyzabc"));
    ASSERT_TRUE(small.ok());
    char skipped[3];
    // Taking "xyz" off first leaves "abc", whose known digest is expected next.
    ASSERT_EQ(small.Read(skipped, sizeof skipped), 3);
    EXPECT_EQ(Sha256HexOf(small), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(PinnedFileWinTest, OpensOnlyPlainFilesNobodyWrites) {
    const TrustFolder folder;
    const std::string path = folder.Write("setup 安装.exe", "installer bytes");
    {
        // Both pins must close at the end of this block, or the open for writing further down
        // would be refused.
        PinnedFile file(path);
        ASSERT_TRUE(file.ok());
        EXPECT_EQ(ReadAll(file), "installer bytes");
        // Forward slashes name the same file.
        std::string slashed = path;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        PinnedFile again(slashed);
        EXPECT_TRUE(again.ok()) << "a second reader is fine";
    }
    // A path that cannot be pinned, missing or a folder, yields an object whose ok() is false.
    EXPECT_FALSE(PinnedFile(folder.path() + "\\missing.exe").ok());
    EXPECT_FALSE(PinnedFile(folder.path()).ok());

    // This handle shares reading, writing and deleting, so it does not itself keep a reader out;
    // the refusal that follows is PinnedFile's own.
    HANDLE writer =
        ::CreateFileW(win32::Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(PinnedFile(path).ok()) << "somebody holds it open for writing";
    ::CloseHandle(writer);
    // The same path opens again once the writer is gone, so the handle was the reason and not the
    // file.
    EXPECT_TRUE(PinnedFile(path).ok());
}

TEST(PinnedFileWinTest, ALinkToTheFileIsNotFollowed) {
    const TrustFolder folder;
    const std::string path = folder.Write("setup.exe", "installer bytes");
    const std::string link = folder.path() + "\\link.exe";
    // Making a link needs a right the test may not have; Wine 8 reports success and makes none.
    const bool made = ::CreateSymbolicLinkW(win32::Widen(link).c_str(), win32::Widen(path).c_str(), 0) != 0;
    // This gives the attributes of the link itself and not of its target, so a real link shows the
    // reparse point bit.
    const DWORD attributes = ::GetFileAttributesW(win32::Widen(link).c_str());
    if (!made || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        GTEST_SKIP() << "this system makes no symbolic link here";
    }
    EXPECT_FALSE(PinnedFile(link).ok());
    PinnedFile file(path);
    ASSERT_TRUE(file.ok());
    // The link leads to the held file, yet it does not count as its name.
    EXPECT_FALSE(file.StillNamedBy(link));
}

TEST(PinnedFileWinTest, NobodyChangesRenamesOrReplacesTheFileWhileItIsHeld) {
    // An attempt returns true when it succeeds. Each runs twice, first while the file is held and
    // then after it is closed; the second success proves that only the hold stopped the first.
    struct Attempt {
        const char* what;
        std::function<bool(const std::wstring& path, const std::wstring& other)> run;
    };
    const std::vector<Attempt> attempts = {
        {"open for writing",
         [](const std::wstring& path, const std::wstring&) {
             // Sharing everything leaves the pin as the only reason for a refusal.
             HANDLE file =
                 ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
             if (file == INVALID_HANDLE_VALUE) {
                 return false;
             }
             ::CloseHandle(file);
             return true;
         }},
        {"delete", [](const std::wstring& path, const std::wstring&) { return ::DeleteFileW(path.c_str()) != 0; }},
        {"rename away",
         [](const std::wstring& path, const std::wstring&) {
             return ::MoveFileExW(path.c_str(), (path + L".moved").c_str(), 0) != 0;
         }},
        {"replace by another file",
         [](const std::wstring& path, const std::wstring& other) {
             // Without the replace flag the move would fail merely because the target exists, held
             // or not.
             return ::MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
         }},
    };
    for (const Attempt& attempt : attempts) {
        // Each attempt needs a new folder, since its second run may delete, move or replace
        // setup.exe.
        const TrustFolder folder;
        const std::string path = folder.Write("setup.exe", "the checked installer");
        const std::string other = folder.Write("other.exe", "another program");
        const std::wstring widePath = win32::Widen(path);
        const std::wstring wideOther = win32::Widen(other);
        // Held by pointer so that the file can be closed in mid-loop while the folder and its
        // paths live on.
        auto file = std::make_unique<PinnedFile>(path);
        ASSERT_TRUE(file->ok()) << attempt.what;
        EXPECT_FALSE(attempt.run(widePath, wideOther)) << attempt.what << " while held";
        // Taken before the calls below, which may overwrite the thread's last error.
        const DWORD error = ::GetLastError();
        // Either code points to the hold; a missing file or an existing target would give another
        // one and mean that the attempt itself was wrong.
        EXPECT_TRUE(error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) << attempt.what << ": " << error;
        EXPECT_TRUE(file->StillNamedBy(path)) << attempt.what;
        // The full text also shows that StillNamedBy did not move the read position.
        EXPECT_EQ(ReadAll(*file), "the checked installer") << attempt.what;
        file.reset();
        EXPECT_TRUE(attempt.run(widePath, wideOther)) << attempt.what << " once closed";
    }
}

TEST(PinnedFileWinTest, StillNamedByOnlyTheHeldFilesOwnName) {
    const TrustFolder folder;
    const std::string path = folder.Write("setup.exe", "same bytes");
    // Equal contents under another name: the comparison must go by the file's identity, not by its
    // bytes.
    const std::string twin = folder.Write("twin.exe", "same bytes");
    PinnedFile file(path);
    ASSERT_TRUE(file.ok());
    std::string slashed = path;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    struct Case {
        std::string path;
        bool named;
    };
    for (const Case& c : {Case{path, true}, Case{slashed, true}, Case{twin, false}, Case{folder.path(), false},
                          Case{folder.path() + "\\missing.exe", false}}) {
        EXPECT_EQ(file.StillNamedBy(c.path), c.named) << c.path;
    }
    // An object that holds no file matches no name, not even that of an existing file.
    EXPECT_FALSE(PinnedFile(folder.path() + "\\missing.exe").StillNamedBy(path)) << "nothing held";
}

TEST(InstallerPublisherWinTest, AFileWithoutASignatureIsRefusedWithTheReason) {
    const TrustFolder folder;
    const std::string text = folder.Write("setup.exe", "not a program at all");
    // One file is a real executable, which the build must leave unsigned for this test, and the
    // other is plain text; both must get the same kind of reason.
    for (const std::string& path : {ThisProgram(), text}) {
        // Starts with text while pinnedWhy starts empty, so their comparison below would fail if
        // the check appended its reason instead of replacing what was there.
        std::string why = "stale";
        EXPECT_FALSE(CheckInstallerPublisher(path, "Morvel Games", why)) << path;
        EXPECT_NE(why.find("no signature"), std::string::npos) << path << ": " << why;

        // The same verdict while the file is pinned: the check only reads it.
        PinnedFile pinned(path);
        ASSERT_TRUE(pinned.ok()) << path;
        std::string pinnedWhy;
        EXPECT_FALSE(CheckInstallerPublisher(path, "Morvel Games", pinnedWhy));
        EXPECT_EQ(pinnedWhy, why);
    }
    std::string why;
    // A file that is not there gets a reason of its own, so it can be told from an unsigned one.
    EXPECT_FALSE(CheckInstallerPublisher(folder.path() + "\\missing.exe", "Morvel Games", why));
    EXPECT_NE(why.find("cannot be read"), std::string::npos) << why;
}

} // namespace
} // namespace morvel::platform
