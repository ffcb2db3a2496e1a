// Tables for the package document readers, the name checks and the request URLs; the bounded readers on files
// made here, the seed reader's peak memory measured in a child process.
#include "controller/package_documents.h"

#include "reporting/gunzip.h"
#include "support/fixtures.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace morvel {
namespace {

// The cursor is both input and output. The search for the marker starts at it, and after a hit it
// stands on the first character of the value, not behind the closing quote. Repeated calls with
// the same cursor therefore walk through a document, and the next search begins inside the value
// just read.
TEST(ExtractQuoted, FollowsTheCursorThroughADocument) {
    struct Case {
        std::string text;
        std::string marker;
        std::size_t cursor;
        std::string value;
        // Where the cursor must stand after the call. In the first case `<Http url="` is 11
        // characters long, so the value starts at 11. An empty or unterminated value still moves
        // the cursor, and only a marker that is not found turns it into kNoPosition.
        std::size_t cursorAfter;
    };
    const Case cases[] = {
        {R"(<Http url="http://h/p">)", kBaseUrlMarker, 0, "http://h/p", 11},
        {R"(a name="x" name="y")", kNameMarker, 8, "y", 17}, // starts at the cursor, not before
        {R"(name="")", kNameMarker, 0, "", 6},
        {R"(name="unterminated)", kNameMarker, 0, "", 6}, // no closing quote: empty, cursor at value
        {R"(nothing here)", kNameMarker, 0, "", kNoPosition},
        {R"(name="x")", kNameMarker, kNoPosition, "", kNoPosition}, // a lost cursor stays lost
        {R"(NAME="x")", kNameMarker, 0, "", kNoPosition},           // case-sensitive
    };
    for (const Case& c : cases) {
        // The call moves the cursor, so it works on a copy of the constant case.
        std::size_t cursor = c.cursor;
        EXPECT_EQ(ExtractQuoted(c.text, c.marker, cursor), c.value) << c.text;
        EXPECT_EQ(cursor, c.cursorAfter) << c.text;
    }
}

TEST(ExtractQuoted, PackageListMarkersInOrder) {
    const std::string doc = "<Package>\n<Http url=\"http://m.example/pkg\"/>\n<TotalSize size=\"1234\"/>\n"
                            "<Seed name=\"/seed/list.gz\" size=\"77\"/>\n</Package>\n";
    // The four values are sought in a fixed order: base URL, total size, seed name, seed size. In
    // the broken text further down the Seed element is present, yet its name and size come back
    // empty because the total size, sought before them, was not found.
    const PackageList list = ParsePackageList(doc);
    EXPECT_EQ(list.baseUrl, "http://m.example/pkg");
    EXPECT_EQ(list.totalSizeText, "1234");
    EXPECT_EQ(list.seedName, "/seed/list.gz");
    EXPECT_EQ(list.seedSizeText, "77");

    // A missing marker empties its value and every later one.
    const PackageList broken = ParsePackageList("<Http url=\"http://x\"/><Seed name=\"/s\" size=\"1\"/>");
    EXPECT_EQ(broken.baseUrl, "http://x");
    EXPECT_EQ(broken.totalSizeText, "");
    EXPECT_EQ(broken.seedName, "");
    EXPECT_EQ(broken.seedSizeText, "");
}

// An empty name ends the list instead of being skipped: "d" stands behind one and is lost.
TEST(SeedFileNames, StopsAtTheFirstEmptyName) {
    EXPECT_EQ(SeedFileNames(R"(name="a" name="b/c" name="" name="d")"), (std::vector<std::string>{"a", "b/c"}));
    EXPECT_TRUE(SeedFileNames("").empty());
}

TEST(PlanNumber, ReadsOnlyACompleteLastLine) {
    // Only the text after the last newline counts, and all of it must be a number. "37\r\n" gives
    // 0 because its last line is empty, "x\n37\r" because of the trailing carriage return.
    // Prefixes choose the base as in C, so 0x25 is 37 and 010 is 8. A caller can't tell a reply of
    // 0 from one that holds no number.
    const std::pair<std::string, long> cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n37", 37},
        {"37", 37},
        {"37\r\n", 0},
        {"x\n37\r", 0},
        {"x\n0x25", 37},
        {"x\n010", 8},
        {"x\n-5", -5},
        {"x\n+12", 12},
        {"x\n", 0},
        {"x\n12 ", 0},
        {"x\nabc", 0},
        {"", 0},
    };
    for (const auto& [reply, number] : cases) {
        EXPECT_EQ(PlanNumber(reply), number) << reply;
    }
}

TEST(NameChecks, KeepNamesInsideTheFolder) {
    // The name with a zero byte is built with an explicit length. As a plain literal it would end
    // at the zero byte and arrive as "a", which is an accepted name.
    const std::pair<std::string, bool> relative[] = {
        {"part0001.bin", true},
        {"pkg/part0001.bin", true},
        {"", false},
        {"/etc/passwd", false},
        {"../x", false},
        {"a/../../x", false},
        {"a//b", false},
        {"a/", false},
        {"./a", false},
        {"a\\b", false},
        {"..", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& [name, safe] : relative) {
        EXPECT_EQ(IsSafeRelativeName(name), safe) << name;
    }
    // A seed location needs exactly one leading slash with an acceptable relative name behind it.
    // "/" fails because nothing follows, and "//etc/passwd" because what follows is itself
    // absolute.
    EXPECT_TRUE(IsSafeSeedLocation("/seed.gz"));
    EXPECT_TRUE(IsSafeSeedLocation("/s/seed.gz"));
    EXPECT_FALSE(IsSafeSeedLocation("seed.gz"));
    EXPECT_FALSE(IsSafeSeedLocation("//etc/passwd"));
    EXPECT_FALSE(IsSafeSeedLocation("/../outside"));
    EXPECT_FALSE(IsSafeSeedLocation("/"));
}

TEST(NameChecks, BaseUrlMustBeHttp) {
    // The scheme is compared without regard to case, a host must follow it, and a space makes the
    // URL unacceptable.
    const std::pair<std::string, bool> cases[] = {
        {"http://m.example/pkg", true},
        {"HTTPS://m.example", true},
        {"ftp://m.example", false},
        {"file:///etc", false},
        {"http:///path", false},
        {"http://", false},
        {"", false},
        {"http://a b/", false},
        {"javascript:x", false},
    };
    for (const auto& [url, ok] : cases) {
        EXPECT_EQ(IsHttpUrl(url), ok) << url;
    }
    // The origin is the scheme, host and port without the path or a closing slash. Text without a
    // scheme gives an empty origin.
    EXPECT_EQ(UrlOrigin("http://127.0.0.1:8080/qd_setup.exe.data"), "http://127.0.0.1:8080");
    EXPECT_EQ(UrlOrigin("http://host"), "http://host");
    EXPECT_EQ(UrlOrigin("no-scheme"), "");
}

TEST(NeededGigabytes, RoundsDownThenAddsOne) {
    constexpr std::uint64_t GiB = 1073741824ULL;
    // Each row is total bytes, bytes already present, and gigabytes needed. The missing bytes are
    // divided by 1 GiB, rounded down, and one is added: GiB - 1 gives 0 + 1, exactly GiB gives 1 +
    // 1. With 12 GiB present of 10 the missing part counts as zero, since an unsigned subtraction
    // would wrap to a huge number.
    const std::tuple<std::uint64_t, std::uint64_t, std::uint64_t> cases[] = {
        {10 * GiB, 4 * GiB, 7}, // 6 + 1
        {10 * GiB, 0, 11},
        {10 * GiB, 10 * GiB, 1},
        {10 * GiB, 12 * GiB, 1}, // more on disk than the total
        {GiB - 1, 0, 1},
        {GiB, 0, 2},
        {0, 0, 1},
    };
    for (const auto& [total, present, needed] : cases) {
        EXPECT_EQ(NeededGigabytes(total, present), needed) << total << " " << present;
    }
}

// --- bounded reading ----------------------------------------------------------------------------------------

TEST(ReadBoundedFile, RefusesWhatIsLongerThanTheBoundOrNoRegularFile) {
    test::Sandbox sandbox;
    // The bound is inclusive: a file of exactly this many bytes is read whole, and one byte more
    // is refused.
    const std::string exact(kMaxPackageListBytes, 'x');
    test::writeFile(sandbox / "exact", exact);
    test::writeFile(sandbox / "longer", exact + "y");
    test::writeFile(sandbox / "empty", "");
    std::filesystem::create_directory(sandbox / "folder");
    ASSERT_EQ(::mkfifo((sandbox / "fifo").c_str(), 0600), 0); // opening it for reading would wait for a writer

    const std::tuple<std::string, FileReadResult, std::string> cases[] = {
        {"exact", FileReadResult::Ok, exact},
        {"longer", FileReadResult::TooLong, "kept"},
        {"empty", FileReadResult::Ok, ""},
        {"missing", FileReadResult::Unreadable, "kept"},
        {"folder", FileReadResult::Unreadable, "kept"},
        {"fifo", FileReadResult::Unreadable, "kept"},
    };
    for (const auto& [name, result, bytes] : cases) {
        // A marker value shows whether the output was touched. A refused or unreadable file must
        // leave it alone, while an empty file is a success and replaces it with an empty string.
        std::string read = "kept";
        EXPECT_EQ(ReadBoundedFile((sandbox / name).string(), kMaxPackageListBytes, read), result) << name;
        EXPECT_EQ(read, bytes) << name;
    }
}

// Feeds `text` to a splitter in pieces whose sizes come from `sizes` in turn.
SeedNameSplitter SplitInPieces(const std::string& text, const std::vector<std::size_t>& sizes) {
    SeedNameSplitter splitter;
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < text.size(); ++i) {
        // The sizes are used round and round, so {5, 1, 7} cuts 5, 1, 7, 5 and so on. The list
        // must not be empty, and at least one size must be above zero or the loop would not
        // advance. The last piece may be shorter, because substr stops at the end of the text.
        const std::size_t size = sizes[i % sizes.size()];
        // A false return means that the splitter has refused the list, so the rest of the text
        // isn't offered.
        if (!splitter.Feed(std::string_view(text).substr(offset, size))) {
            break;
        }
        offset += size;
    }
    // Finish is called after a refusal as well as after the last piece, so callers read result()
    // and names() from a finished splitter either way. For an empty document it is the only call
    // made.
    splitter.Finish();
    return splitter;
}

TEST(SeedNameSplitter, GivesWhatSeedFileNamesGivesWhereverThePiecesEnd) {
    // The expected names come from SeedFileNames on the whole text, so these documents need no
    // hand-written answers. In the second one the first value is "x name=". The next search starts
    // inside it, finds the marker again and gives " size=" as a second name.
    std::vector<std::string> documents = {
        R"(name="a" name="b/c" name="" name="d")",
        R"(<f name="x name=" size="1"/>)", // a value ending in the marker: the next search starts inside it
        R"(name="abname="cd" name="ename="f")",
        R"(name="first" name="unterminated)",
        R"(nam name= name"x" name="ok")",
        R"(name="中文 #?%.bin"name="a b.bin")",
        "",
        "no markers at all",
    };
    // Random documents built from the pieces that matter: markers, quotes, near-misses.
    const char* const parts[] = {"name=\"", "\"", "name=", "nam", "e=\"", "x", "yz/", " ", "\n", "中"};
    // The fixed seed makes the generator give the same documents on each run, so a failure can be
    // repeated.
    std::mt19937 random(7);
    for (int d = 0; d < 300; ++d) {
        std::string document;
        const int count = static_cast<int>(random() % 40);
        for (int p = 0; p < count; ++p) {
            document += parts[random() % std::size(parts)];
        }
        documents.push_back(document);
    }
    // Pieces of one byte split every marker at every position, 6 is the length of the marker
    // itself, and 1 MiB hands over each of these documents in one piece.
    const std::vector<std::vector<std::size_t>> pieceSizes = {{1}, {2}, {3}, {5, 1, 7}, {6}, {1u << 20}};
    for (const std::string& document : documents) {
        const std::vector<std::string> expected = SeedFileNames(document);
        for (const auto& sizes : pieceSizes) {
            SeedNameSplitter splitter = SplitInPieces(document, sizes);
            EXPECT_EQ(splitter.result(), SeedNamesResult::Ok) << document;
            EXPECT_EQ(splitter.names(), expected) << document << " in pieces of " << sizes.front();
        }
    }
}

// Builds `count` entries, one per line, each 8 bytes longer than the name for the marker, the
// closing quote and the newline.
std::string Entries(std::size_t count, const std::string& name) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += "name=\"" + name + "\"\n";
    }
    return text;
}

TEST(SeedNameSplitter, RefusesAListPastItsBounds) {
    // The division rounds down, so this many names of the greatest length fit within the byte
    // bound and one more goes past it.
    const std::size_t mostLongNames = kMaxSeedNameBytes / kMaxSeedNameLength;
    const std::string longest(kMaxSeedNameLength, 'n');
    struct Case {
        const char* name;
        std::string text;
        SeedNamesResult result;
        // A refused list must come back empty, not cut short: in the last case "a" was complete
        // before the endless value, and still no name is left.
        std::size_t names;
    };
    const Case cases[] = {
        {"as many names as allowed", Entries(kMaxSeedNames, "a"), SeedNamesResult::Ok, kMaxSeedNames},
        {"one name too many", Entries(kMaxSeedNames + 1, "a"), SeedNamesResult::TooMany, 0},
        {"as many name bytes as allowed", Entries(mostLongNames, longest), SeedNamesResult::Ok, mostLongNames},
        {"name bytes past the bound", Entries(mostLongNames + 1, longest), SeedNamesResult::TooMany, 0},
        {"a name longer than a path", Entries(1, longest + "n"), SeedNamesResult::TooLong, 0},
        {"a value that never ends", "name=\"a\" name=\"" + std::string(1u << 20, 'n'), SeedNamesResult::TooLong, 0},
    };
    for (const Case& c : cases) {
        SeedNameSplitter splitter = SplitInPieces(c.text, {16384});
        EXPECT_EQ(splitter.result(), c.result) << c.name;
        EXPECT_EQ(splitter.names().size(), c.names) << c.name;
    }
}

// Writes a gzip stream of what `next` produces, piece by piece, so that the text is never held whole here
// either. `next` returns an empty piece at the end.
void WriteGzip(const std::filesystem::path& path, const std::function<std::string()>& next) {
    // Level 9 compresses hardest, which keeps the seed tiny beside its text. A failed ASSERT in
    // this helper returns from the helper only, and the calling test goes on.
    gzFile out = gzopen(path.c_str(), "wb9");
    ASSERT_NE(out, nullptr);
    for (std::string piece = next(); !piece.empty(); piece = next()) {
        ASSERT_EQ(gzwrite(out, piece.data(), static_cast<unsigned>(piece.size())), static_cast<int>(piece.size()));
    }
    // gzclose writes out what zlib still buffers and then the gzip trailer, so the file is
    // complete only after it.
    ASSERT_EQ(gzclose(out), Z_OK);
}

// `unit` repeated until the text holds `total` bytes, in pieces of about 1 MiB.
std::function<std::string()> Repeated(std::string unit, std::size_t total) {
    // The countdown is shared by all copies of the returned function, so the text can be drawn
    // only once, whichever copy is called. A second file needs a new call of Repeated.
    auto left = std::make_shared<std::size_t>(total);
    std::string block;
    while (block.size() < (1u << 20)) {
        block += unit;
    }
    return [left, block]() {
        // The block holds whole units, so a `total` that is a multiple of the unit's length ends
        // on a whole unit. Once nothing is left the piece is empty, which is the end mark
        // WriteGzip waits for.
        const std::size_t size = std::min(block.size(), *left);
        *left -= size;
        return block.substr(0, size);
    };
}

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1.
long StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The field must stand at the start of the line with its colon. strtol then skips the
        // blanks before the figure and stops at the unit behind it.
        if (line.rfind(field + ":", 0) == 0) {
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

// This goes through a pipe as raw bytes, so it must hold plain values only, no strings or
// pointers. The defaults stand for failure and are what the caller sees when the child delivers
// nothing.
struct ChildOutcome {
    bool passed = false;
    long peakGrowthKiB = -1; // the child's peak resident size above what it had from the test process
};

// Runs `work` in a forked child, so that its peak memory is its own: what the test process already holds is
// taken off.
ChildOutcome RunInChild(const std::function<bool()>& work) {
    int channel[2];
    if (::pipe(channel) != 0) {
        return {};
    }
    // Without the flush the child would inherit a copy of any output still buffered, and it could
    // be printed twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    // The child never returns into the test. It leaves through _exit, so the test's destructors
    // and exit handlers don't run a second time in it.
    if (child == 0) {
        ::close(channel[0]);
        const long before = StatusKiB("VmRSS");
        ChildOutcome outcome;
        outcome.passed = work();
        // For example, 40000 KiB resident before the work and a peak of 52000 KiB give a growth of
        // 12000 KiB.
        outcome.peakGrowthKiB = StatusKiB("VmHWM") - before;
        const bool sent = ::write(channel[1], &outcome, sizeof outcome) == static_cast<ssize_t>(sizeof outcome);
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    ChildOutcome outcome;
    // The read waits until the child has written or ended. The parent has to close its own write
    // end first: only then does a child that dies early show up as end of file instead of blocking
    // the read for good. A short read is treated as no result.
    if (child < 0 || ::read(channel[0], &outcome, sizeof outcome) != static_cast<ssize_t>(sizeof outcome)) {
        outcome = {};
    }
    ::close(channel[0]);
    int status = 0;
    // Collects the ended child. The check matters because a failed fork gives -1, and waitpid with
    // -1 would wait for any child of the process.
    if (child > 0) {
        ::waitpid(child, &status, 0);
    }
    return outcome;
}

TEST(ReadSeedEntries, PeakMemoryStaysSmallWhateverTheSeedExpandsTo) {
    test::Sandbox sandbox;
    // A name of 32 bytes: with the most names allowed, this is the largest list the bounds let through.
    const std::string widest = "name=\"pkg/part-0123456789abcdef012.bin\"";
    // The marker takes 6 bytes, the name 32 and the closing quote 1, so each entry is 39 bytes.
    ASSERT_EQ(widest.size(), 6 + 32 + 1);
    struct Case {
        const char* name;
        std::function<std::string()> text;
        SeedNamesResult result;
        std::size_t names;
    };
    // The first text is 30000000 times 8 bytes, which is 240000000. The two texts near the
    // decoder's limit stay 4096 bytes below it, so their outcome comes from the name splitting and
    // not from the decoder stopping.
    const std::vector<Case> cases = {
        // 30 million names in some 240 MB of text from a seed of a few hundred KB.
        {"tens of millions of names", Repeated("name=\"a\"", 30000000 * std::size_t{8}), SeedNamesResult::TooMany, 0},
        {"the most the bounds allow", Repeated(widest, kMaxSeedNames * widest.size()), SeedNamesResult::Ok,
         kMaxSeedNames},
        {"text up to the decoder's cap without a name", Repeated("no marker here ", kMaxGunzipOutput - 4096),
         SeedNamesResult::Ok, 0},
        {"one value that never ends", Repeated("n", kMaxGunzipOutput - 4096), SeedNamesResult::TooLong, 0},
    };
    // The whole program must stay under 300 MiB; reading the seed gets at most half of that.
    constexpr long kBudgetKiB = 150L * 1024;
    for (const Case& c : cases) {
        const auto seed = sandbox / "seed.gz";
        std::function<std::string()> text = c.text;
        // The endless value needs one opening marker, which Repeated can't supply without
        // repeating it. The wrapper returns the marker on its first call and the repeated text
        // afterwards. Its 6 extra bytes fit in the 4096 left free below the decoder's limit.
        if (c.result == SeedNamesResult::TooLong) {
            bool first = true;
            text = [first, rest = c.text]() mutable {
                if (first) {
                    first = false;
                    return std::string("name=\"");
                }
                return rest();
            };
        }
        WriteGzip(seed, text);
        // Makes sure that the seed itself is small, so that the case really tests a small file
        // with a large expansion.
        ASSERT_LT(std::filesystem::file_size(seed), std::size_t{2} << 20) << c.name;
        // The work reports through its return value, because a gtest failure recorded in the child
        // would stay in the child's memory and never reach this process.
        const ChildOutcome outcome = RunInChild([&seed, &c]() {
            SeedList list;
            const SeedNamesResult result = ReadSeedEntries(seed.string(), list);
            return result == c.result && list.size() == c.names;
        });
        EXPECT_TRUE(outcome.passed) << c.name;
        // A negative growth means that nothing was measured. Without this check it would pass the
        // budget check below.
        EXPECT_GE(outcome.peakGrowthKiB, 0) << c.name;
        EXPECT_LT(outcome.peakGrowthKiB, kBudgetKiB) << c.name;
        std::printf("%s: peak growth %ld KiB, seed %ju bytes\n", c.name, outcome.peakGrowthKiB,
                    static_cast<std::uintmax_t>(std::filesystem::file_size(seed)));
    }
}

TEST(ReadSeedEntries, KeepsTheNamesBeforeADamagedPartAndRefusesNoFile) {
    test::Sandbox sandbox;
    const std::string entry = "<f name=\"a b.bin\" size=\"1\"/>\n";
    const std::size_t all = 30000;
    // An entry is 29 bytes, so 30000 of them make 870000 bytes of text.
    WriteGzip(sandbox / "seed.gz", Repeated(entry, all * entry.size()));
    std::string seed = test::readFile(sandbox / "seed.gz");
    test::writeFile(sandbox / "cut.gz", seed.substr(0, seed.size() / 2));
    // Flipping bits with XOR is certain to change the byte, whatever it was. The cut file is
    // written before this, so it holds undamaged data.
    seed[seed.size() / 2] = static_cast<char>(seed[seed.size() / 2] ^ 0x55);
    test::writeFile(sandbox / "damaged.gz", seed);
    test::writeFile(sandbox / "plain.txt", "name=\"not gzip\"");
    std::filesystem::create_directory(sandbox / "folder");

    // One list serves all the calls, so each read has to replace the earlier names. If names were
    // added instead, the damaged files would show more than 30000 and the plain file would not
    // come out empty.
    SeedList names;
    EXPECT_EQ(ReadSeedEntries((sandbox / "seed.gz").string(), names), SeedNamesResult::Ok);
    EXPECT_EQ(names.size(), all);
    EXPECT_EQ(names.names.front(), "a b.bin");
    for (const char* broken : {"cut.gz", "damaged.gz"}) {
        // Ok doesn't mean that the seed was whole: a cut or damaged stream gives the same result
        // with fewer names, so a caller can't learn of the damage from the result.
        EXPECT_EQ(ReadSeedEntries((sandbox / broken).string(), names), SeedNamesResult::Ok) << broken;
        EXPECT_GT(names.size(), 0u) << broken;
        EXPECT_LT(names.size(), all) << broken;
    }
    // The plain file holds a marker and a value, but text that isn't gzip yields no names. It
    // still counts as readable, unlike the missing file and the folder.
    EXPECT_EQ(ReadSeedEntries((sandbox / "plain.txt").string(), names), SeedNamesResult::Ok);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(ReadSeedEntries((sandbox / "missing.gz").string(), names), SeedNamesResult::Unreadable);
    EXPECT_EQ(ReadSeedEntries((sandbox / "folder").string(), names), SeedNamesResult::Unreadable);
}

// --- names and URLs -----------------------------------------------------------------------------------------

TEST(IsUsableFileName, TakesAnyPrintableTextAndNothingNoFileCanHave) {
    // Lengths are counted in bytes. The last part of the path may have kMaxFileNameBytes and the
    // whole name kMaxSeedNameLength: "/x.b" adds 4, so a folder of kMaxSeedNameLength - 4 just
    // fits and one byte more doesn't. Both overlong sequences would decode to a slash, which a
    // check of the plain bytes for '/' would miss.
    const std::pair<std::string, bool> cases[] = {
        {"a b.bin", true},
        {"c#1.bin", true},
        {"d?x.bin", true},
        {"100%.bin", true},
        {"中文.bin", true},
        {"dir/sub/Ünïcødé 😀.bin", true},
        {"x" + std::string(kMaxFileNameBytes - 1, 'y'), true},
        {"dir/" + std::string(kMaxFileNameBytes, 'y'), true},
        {"dir/" + std::string(kMaxFileNameBytes + 1, 'y'), false}, // a file name longer than any file system takes
        {std::string(kMaxSeedNameLength - 4, 'd') + "/x.b", true},
        {std::string(kMaxSeedNameLength - 3, 'd') + "/x.b", false},
        {"", false},
        {std::string("a\0b", 3), false},
        {"tab\there", false},
        {"line\nbreak", false},
        {"del\x7f", false},
        {"c1\xc2\x85", false},       // U+0085, a C1 control
        {"nbsp\xc2\xa0", true},      // U+00A0, printable
        {"latin1 \xe9t\xe9", false}, // not UTF-8
        {"cut \xe4\xb8", false},     // a sequence cut short
        {"overlong \xc0\xaf", false},
        {"overlong \xe0\x80\xaf", false},
        {"surrogate \xed\xa0\x80", false},
        {"past U+10FFFF \xf4\x90\x80\x80", false},
        {"stray \x80", false},
    };
    for (const auto& [name, usable] : cases) {
        EXPECT_EQ(IsUsableFileName(name), usable) << name;
    }
}

TEST(PackageFileUrl, EncodesWhatAUrlWouldOtherwiseEat) {
    // Letters, digits, "-", ".", "_", "~" and the slash between folders stay as they are. Every
    // other byte becomes "%" and two capital hex digits, so one Chinese character of three UTF-8
    // bytes gives three groups. The percent sign is encoded too, so a name must be passed in raw:
    // encoding it twice would turn "%20" into "%2520".
    const std::pair<std::string, std::string> cases[] = {
        {"a b.bin", "a%20b.bin"},
        {"c#1.bin", "c%231.bin"},
        {"d?x.bin", "d%3Fx.bin"},
        {"中文.bin", "%E4%B8%AD%E6%96%87.bin"},
        {"100%.bin", "100%25.bin"},
        {"dir/sub/x.bin", "dir/sub/x.bin"},
        {"Az09-._~", "Az09-._~"},
        {"tab\t+&=;:@!$'()*,[]\"<>\\^`{|}",
         "tab%09%2B%26%3D%3B%3A%40%21%24%27%28%29%2A%2C%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {std::string("\x01\x7f\xff", 3), "%01%7F%FF"},
    };
    for (const auto& [name, encoded] : cases) {
        EXPECT_EQ(PercentEncodePath(name), encoded) << name;
        // The base URL is taken as it stands and joined to the encoded name with one slash.
        EXPECT_EQ(PackageFileUrl("http://m.example/pkg", name), "http://m.example/pkg/" + encoded) << name;
    }
    // A seed location begins with a slash, which stays unencoded like those between folders.
    EXPECT_EQ(PercentEncodePath("/seed/list #2.gz"), "/seed/list%20%232.gz");
}

} // namespace
} // namespace morvel
