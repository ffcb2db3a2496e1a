// The shared file helpers on real files, pipes and folders in a sandbox.
#include "platform/files.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

namespace morvel {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::Sandbox;
using test::ScopedUmask;
using test::writeFile;

// Bytes of every value, longer than one read or pipe buffer.
std::string PatternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // The i / 251 term shifts the pattern every 251 bytes, so it does not repeat every 256:
        // byte 0 is 0, byte 256 is 1 and byte 4096 is 16. A block that is lost, doubled or swapped
        // therefore shows up in a comparison.
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    }
    return bytes;
}

unsigned PermissionsOf(const fs::path& path) {
    // Zeroed so that a failed stat yields mode 0 instead of stack garbage; the check below records
    // the failure but does not stop the test.
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Drops the file type bits and keeps the permission, set-id and sticky bits.
    return info.st_mode & 07777;
}

std::size_t EntriesIn(const fs::path& folder) {
    // Counts direct children only, subfolders included; the iterator skips "." and "..".
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(ReadWholeFileTest, ReadsRegularFilesWholeAndRefusesEverythingElse) {
    Sandbox sandbox;
    const std::string large = PatternBytes(300 * 1024 + 7);
    writeFile(sandbox / "large", large);
    writeFile(sandbox / "empty", "");
    fs::create_symlink(sandbox / "large", sandbox / "link");
    fs::create_directory(sandbox / "folder");
    // Nothing opens the writing end, so a plain blocking open for reading would hang here rather
    // than fail.
    ASSERT_EQ(::mkfifo((sandbox / "fifo").c_str(), 0600), 0);
    fs::create_symlink(sandbox / "missing", sandbox / "dangling");

    struct Case {
        const char* name;
        bool ok;
        std::string expected;
    };
    const Case cases[] = {
        {"large", true, large}, {"empty", true, ""},       {"link", true, large},      {"folder", false, "old"},
        {"fifo", false, "old"}, {"missing", false, "old"}, {"dangling", false, "old"},
    };
    for (const auto& c : cases) {
        // Starts non-empty so the cases can tell a refusal, which must leave "old" alone, from the
        // empty file, which must clear it.
        std::string bytes = "old";
        EXPECT_EQ(platform::ReadWholeFile((sandbox / c.name).string(), bytes), c.ok) << c.name;
        EXPECT_EQ(bytes, c.expected) << c.name;
    }
}

TEST(WriteAllTest, WritesEveryByteThroughShortPipeWritesAndFailsOnAClosedReader) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Far more than the pipe holds, so the writer is held up and the reader takes it in uneven pieces.
    const std::string bytes = PatternBytes(1024 * 1024 + 3);
    std::string received;
    // The reader has to run before WriteAll starts, or the write would block for good once the
    // pipe is full.
    std::thread reader([&] {
        char piece[7000];
        for (;;) {
            const ssize_t n = ::read(fds[0], piece, sizeof piece);
            if (n <= 0) {
                break;
            }
            received.append(piece, static_cast<std::size_t>(n));
        }
    });
    // Not an ASSERT: returning early would destroy a thread that is still joinable, which
    // terminates the process.
    EXPECT_TRUE(platform::WriteAll(fds[1], bytes.data(), bytes.size()));
    ::close(fds[1]);
    // The reader sees end of file only once the writing end is closed, so joining before that
    // close would deadlock. After the join, received can be read without a lock.
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(received, bytes);

    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // By default SIGPIPE would kill the test process; ignored, the write fails with EPIPE instead.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    const bool written = platform::WriteAll(fds[1], "x", 1);
    // Saved at once, since the checks below may change errno.
    const int error = errno;
    EXPECT_FALSE(written);
    EXPECT_EQ(error, EPIPE);
    std::signal(SIGPIPE, previous);
    ::close(fds[1]);
    EXPECT_FALSE(platform::WriteAll(-1, "x", 1));
    // With nothing to write, even an invalid descriptor counts as success.
    EXPECT_TRUE(platform::WriteAll(-1, "", 0));
}

TEST(ReplaceFileTest, NewFilesGetTheCallersModeAndReplacedFilesKeepTheirs) {
    Sandbox sandbox;
    const ScopedUmask mask(022);
    struct Case {
        const char* name;
        unsigned mode;
        unsigned expected;
    };
    // The umask applies to new files: 0666 without 022 gives 0644, while 0600 has no bits to lose.
    for (const Case& c : {Case{"private", 0600, 0600}, Case{"shared", 0666, 0644}}) {
        const fs::path path = sandbox / c.name;
        EXPECT_EQ(platform::ReplaceFileAtomically(path.string(), "first", c.mode),
                  platform::ReplaceFileResult::Replaced)
            << c.name;
        EXPECT_EQ(readFile(path), "first");
        EXPECT_EQ(PermissionsOf(path), c.expected) << c.name;
    }

    const fs::path kept = sandbox / "kept";
    writeFile(kept, std::string(5000, 'o')); // an older, longer file
    // 0640 differs from the 0600 passed below, so the final mode shows which of the two won.
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    const std::string bytes = PatternBytes(200 * 1024);
    EXPECT_EQ(platform::ReplaceFileAtomically(kept.string(), bytes, 0600), platform::ReplaceFileResult::Replaced);
    EXPECT_EQ(readFile(kept), bytes);
    EXPECT_EQ(PermissionsOf(kept), 0640U);
    // The three are private, shared and kept.
    EXPECT_EQ(EntriesIn(sandbox.path()), 3U) << "temporary file left";
}

TEST(ReplaceFileTest, FailuresLeaveTheOldStateAndNoTemporaryFile) {
    Sandbox sandbox;
    // The parent folder is missing, so the failure comes at creation, and the helper must not make
    // the folder itself.
    EXPECT_EQ(platform::ReplaceFileAtomically((sandbox / "no-folder" / "file").string(), "x", 0600),
              platform::ReplaceFileResult::CannotCreate);
    EXPECT_FALSE(fs::exists(sandbox / "no-folder"));

    // A folder where the file should be: the rename is refused and the folder stays as it was.
    fs::create_directory(sandbox / "taken");
    writeFile(sandbox / "taken" / "inside", "keep");
    EXPECT_EQ(platform::ReplaceFileAtomically((sandbox / "taken").string(), "x", 0600),
              platform::ReplaceFileResult::CannotWrite);
    EXPECT_EQ(readFile(sandbox / "taken" / "inside"), "keep");
    // Only "taken" counts; the file inside it is one level down.
    EXPECT_EQ(EntriesIn(sandbox.path()), 1U) << "temporary file left";
}

TEST(LastPathComponentTest, TakesTheTextAfterTheLastSlash) {
    // A trailing slash gives an empty name, text without a slash comes back whole, and a backslash
    // is an ordinary character.
    const std::pair<std::string, std::string> cases[] = {
        {"http://host:8080/pkg/part0001.bin", "part0001.bin"},
        {"/usr/bin/aria2c", "aria2c"},
        {"plain-name", "plain-name"},
        {"folder/", ""},
        {"/", ""},
        {"", ""},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(platform::LastPathComponent(path), expected) << path;
    }
}

} // namespace
} // namespace morvel
