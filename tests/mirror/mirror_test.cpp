// The local package mirror itself: the documents it announces (signed or not, with the digests of every file), the
// bytes and ranges it serves, the faults it can be told to produce, and the package maker's steps (keygen, sign,
// verify).
#include "crypto/package_signature.h"
#include "support/fixtures.h"
#include "support/mirror_process.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <zlib.h>

#include <functional>
#include <numeric>

namespace morvel::test {
namespace {

// Inflates one whole gzip stream, piece by piece. Failure and truncation both give an empty
// string, so a caller that compares the text with expected entries fails instead of passing on
// half a document. A stream that holds no data gives the same empty result.
std::string Gunzip(const std::string& data) {
    z_stream stream{};
    // Window bits 15 plus 16 tells zlib to accept a gzip header and trailer only; a bare zlib or
    // raw deflate stream is an error.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        return {};
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[4096];
    int rc = Z_OK;
    // Input that ends early cannot loop forever: once inflate can make no progress it returns
    // Z_BUF_ERROR, which is neither Z_OK nor Z_STREAM_END, so the loop ends and the partial text
    // is dropped.
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        rc = inflate(&stream, Z_NO_FLUSH);
        // The unused rest of the buffer is left out. The append comes before `rc` is tested
        // because the call that returns Z_STREAM_END usually delivers the last bytes too.
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    return rc == Z_STREAM_END ? out : std::string();
}

// Every value of `marker` + '"' ... '"', in order.
std::vector<std::string> QuotedValues(const std::string& text, const std::string& marker) {
    std::vector<std::string> values;
    // After each hit `at` stands on the first character of the value, so the next search starts
    // there and cannot find the same marker twice. A value without a closing quote runs to the end
    // of the text.
    for (auto at = text.find(marker + '"'); at != std::string::npos; at = text.find(marker + '"', at)) {
        at += marker.size() + 1;
        values.push_back(text.substr(at, text.find('"', at) - at));
    }
    return values;
}

// A gtest ASSERT needs a void function, so a bad key is reported with EXPECT and the call still
// returns a key; the test is marked failed either way.
PublicKey ParsePublicKey(const std::string& hex) {
    PublicKey key{};
    EXPECT_TRUE(ParseHex(hex, key.data(), key.size())) << hex;
    return key;
}

// True when `list` ends with its signature line (marker, 128 digits, quote, "/>" and a line feed: 152 bytes) and
// that signature verifies under `publicKeyHex` over everything before the line.
bool SignedBy(const std::string& list, const std::string& publicKeyHex) {
    // The marker takes 20 bytes, so the line is 20 + 128 + 1 + 2 + 1 = 152. Requiring the signed
    // part and the line to add up to the whole list means no byte may follow the signature. The
    // test of `signature` stands first because the last operand dereferences it.
    const SignedList split = SplitSignedList(list);
    return split.signature && split.signedPart.size() + 152 == list.size() &&
           VerifySignature(split.signedPart, *split.signature, ParsePublicKey(publicKeyHex));
}

// The seed's <File .../> line for each file, with its size and the digest of `folder`/<name> as it is now.
std::vector<std::string> ExpectedSeedEntries(const std::vector<MirrorFile>& files,
                                             const std::filesystem::path& folder) {
    // The size is taken from the manifest entry and only the digest from the disk. A file changed
    // without changing its length therefore gives a line that differs in the digest alone.
    std::vector<std::string> lines;
    for (const auto& file : files) {
        lines.push_back("<File name=\"" + file.name + "\" size=\"" + std::to_string(file.size) + "\" sha256=\"" +
                        Sha256Hex(readFile(folder / file.name)) + "\"/>");
    }
    return lines;
}

// Picks the lines that begin with `prefix`, in order and without their line feeds. An empty prefix
// selects every line, which the verify test uses to split a command's whole output.
std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // With a start position of 0, rfind can match only at the beginning of the line, so a
        // prefix further along does not count.
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Members are destroyed in reverse order: the client first, then the mirror, and last the sandbox
// that holds the files the mirror serves. Keep the declarations in this order.
class MirrorTest : public ::testing::Test {
protected:
    // The steps depend on each other: the mirror needs the generated package, and its port, which
    // the client needs, is asked for only after the start. Tests that must edit the package before
    // the mirror reads it do these steps themselves instead of calling this.
    void Start(const std::vector<std::string>& args = {}) {
        std::string output;
        ASSERT_TRUE(generatePackage(sandbox.path(), 300 * 1024 + 7, 3, {}, &output)) << output;
        ASSERT_TRUE(mirror.start(sandbox.path(), args)) << mirror.output();
        client = std::make_unique<httplib::Client>("127.0.0.1", mirror.port());
        client->set_read_timeout(std::chrono::seconds(30));
    }

    Sandbox sandbox;
    MirrorProcess mirror;
    std::unique_ptr<httplib::Client> client;
};

// Follows the documents as a downloader would: the list gives the seed's name, the seed gives the
// file names, and each file is then fetched and compared with the one on disk.
TEST_F(MirrorTest, AnnouncesAndServesTheWholePackage) {
    Start();
    const auto files = mirror.files();
    // Three parts were asked for; the installer is added as the fourth file and comes last.
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].name, "pkg/part0001.bin");
    EXPECT_TRUE(files.back().name.ends_with(".exe"));

    const auto list = client->Get("/qd_setup.exe.data");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->status, 200);
    // The four markers in order, each search starting where the previous value began.
    std::vector<std::string> values;
    std::size_t cursor = 0;
    // The order of the markers matters, because `size="` also occurs within `TotalSize size="`.
    // Searching for it only after the seed's name makes the fourth value the seed's size and not
    // the total.
    for (const std::string marker : {"<Http url=\"", "TotalSize size=\"", "name=\"", "size=\""}) {
        cursor = list->body.find(marker, cursor);
        ASSERT_NE(cursor, std::string::npos) << marker << " in " << list->body;
        cursor += marker.size();
        values.push_back(list->body.substr(cursor, list->body.find('"', cursor) - cursor));
    }
    EXPECT_EQ(values[0], mirror.packageBaseUrl());
    // The start value fixes the type of the sum; a plain 0 would add the sizes up in an int.
    const auto total = std::accumulate(files.begin(), files.end(), std::uint64_t{0},
                                       [](std::uint64_t sum, const MirrorFile& f) { return sum + f.size; });
    EXPECT_EQ(values[1], std::to_string(total));
    EXPECT_EQ(values[2], "/seed.gz");

    // The path asked for is the one just read from the list, so this also shows that the announced
    // name can be fetched.
    const auto seed = client->Get(values[2]);
    ASSERT_TRUE(seed);
    EXPECT_EQ(values[3], std::to_string(seed->body.size()));
    std::vector<std::string> expected;
    for (const auto& file : files) {
        expected.push_back(file.name);
    }
    EXPECT_EQ(QuotedValues(Gunzip(seed->body), "name="), expected);

    for (const auto& file : files) {
        const auto reply = client->Get("/package/" + file.name);
        ASSERT_TRUE(reply) << file.name;
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->body.size(), file.size);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binary files, as
        // EXPECT_EQ would.
        EXPECT_TRUE(reply->body == readFile(mirror.packageDir() / file.name)) << file.name;
    }

    // Same arguments, same bytes.
    Sandbox other;
    ASSERT_TRUE(generatePackage(other.path(), 300 * 1024 + 7, 3));
    for (const auto& file : files) {
        EXPECT_TRUE(readFile(other.path() / "package" / file.name) == readFile(mirror.packageDir() / file.name));
    }
}

// Signed with --key or unsigned without it, the list names the seed with its size and digest, and the seed every
// file with its size and digest. The digests are those of the start: a file swapped later is served as it is now
// while the seed keeps the old digest, which is how a test shows a swapped file being refused.
TEST_F(MirrorTest, AnnouncesTheDigestsAndSignsTheListWithAKey) {
    // Each round has its own package folder and its own client, while the fixture's `mirror` is
    // started anew for each.
    for (const bool withKey : {false, true}) {
        SCOPED_TRACE(withKey ? "signed" : "unsigned");
        Sandbox root;
        // The key pair's temporary folder must be gone once the mirror runs.
        Sandbox temporary;
        // Set before the mirror starts, so that anything the start puts under TMPDIR lands in a
        // folder that is otherwise empty and can be checked with is_empty. It stays in force for
        // the restart further down as well.
        const ScopedEnv tmpdir("TMPDIR", temporary.path().string());
        std::string output;
        ASSERT_TRUE(generatePackage(root.path(), 200 * 1024 + 5, 3, {}, &output)) << output;
        ASSERT_TRUE(withKey ? mirror.startSigned(root.path()) : mirror.start(root.path())) << mirror.output();
        EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
        httplib::Client http("127.0.0.1", mirror.port());
        const auto list = http.Get("/qd_setup.exe.data");
        const auto seed = http.Get("/seed.gz");
        ASSERT_TRUE(list && seed);

        const SignedList split = SplitSignedList(list->body);
        std::string signedPart(split.signedPart);
        if (withKey) {
            // An Ed25519 public key is 32 bytes, hence 64 hex digits. The checks that follow parse
            // it, so a wrong length ends the test here.
            ASSERT_EQ(mirror.publicKeyHex().size(), 64u);
            EXPECT_TRUE(SignedBy(list->body, mirror.publicKeyHex())) << list->body;
            // Not every text verifies: one byte changed does not.
            signedPart[signedPart.find("<Package>") + 1] = 'p';
            // Turning the P of <Package> into a small letter keeps the length, so the refusal can
            // come only from the signature check.
            EXPECT_FALSE(VerifySignature(signedPart, *split.signature, ParsePublicKey(mirror.publicKeyHex())));
            // The altered copy is put back to the served text, since the check of the <Seed> line
            // below reads `signedPart` in both rounds.
            signedPart = std::string(split.signedPart);
        } else {
            EXPECT_FALSE(split.signature);
            EXPECT_EQ(list->body.find("<Signature"), std::string::npos) << list->body;
        }
        // Comparing whole vectors also proves that there is exactly one such line. Size and digest
        // are those of the compressed bytes as sent, not of the text inside.
        EXPECT_EQ(Lines(signedPart, "<Seed "),
                  std::vector<std::string>{"<Seed name=\"/seed.gz\" size=\"" + std::to_string(seed->body.size()) +
                                           "\" sha256=\"" + Sha256Hex(seed->body) + "\"/>"});
        const auto files = mirror.files();
        const std::string seedText = Gunzip(seed->body);
        EXPECT_EQ(Lines(seedText, "<File "), ExpectedSeedEntries(files, mirror.packageDir())) << seedText;
        // Lines looks only at the beginning of a line; counting the names anywhere in the seed
        // would also reveal an entry written in some other place.
        EXPECT_EQ(QuotedValues(seedText, "name=").size(), files.size());

        const std::string swapped = "pkg/part0002.bin";
        std::string bytes = readFile(mirror.packageDir() / swapped);
        // XOR with a nonzero value is sure to change the byte, and the length stays the same. The
        // swapped file thus still matches its announced size, and only the digest can tell it from
        // the original.
        bytes[bytes.size() / 2] ^= 0x55;
        writeFile(mirror.packageDir() / swapped, bytes);
        const auto reply = http.Get("/package/" + swapped);
        ASSERT_TRUE(reply);
        EXPECT_TRUE(reply->body == bytes);
        const auto seedAgain = http.Get("/seed.gz");
        ASSERT_TRUE(seedAgain);
        EXPECT_EQ(seedAgain->body, seed->body);
        // Index 1 is pkg/part0002.bin, the swapped file. The names and sizes in both lines are
        // equal, so the difference lies in the digest.
        EXPECT_NE(Lines(seedText, "<File ")[1], ExpectedSeedEntries(files, mirror.packageDir())[1]);

        if (withKey) {
            // A restarted mirror signs with the same key, and now announces the swapped file's digest.
            const std::string key = mirror.publicKeyHex();
            ASSERT_TRUE(mirror.startSigned(root.path())) << mirror.output();
            EXPECT_EQ(mirror.publicKeyHex(), key);
            EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
            // A new client is needed because the restarted mirror may listen on another port.
            httplib::Client again("127.0.0.1", mirror.port());
            const auto list2 = again.Get("/qd_setup.exe.data");
            const auto seed2 = again.Get("/seed.gz");
            ASSERT_TRUE(list2 && seed2);
            EXPECT_TRUE(SignedBy(list2->body, key)) << list2->body;
            EXPECT_EQ(Lines(Gunzip(seed2->body), "<File "), ExpectedSeedEntries(files, mirror.packageDir()));
        }
        // Ends the process while `root`, whose files it serves, is still in scope, and leaves
        // `mirror` free for the next round.
        mirror.stop();
    }
}

// A hostile manifest name is never opened, not even to hash it: its entry gets a digest of zeros.
TEST_F(MirrorTest, HashesNoFileOutsideThePackageFolder) {
    std::string output;
    ASSERT_TRUE(generatePackage(sandbox.path(), 4096, 1, {}, &output)) << output;
    // This file really exists where "../outside.bin" leads from the package folder, and its text
    // is 19 bytes long, as the manifest line says. Zeros in its entry therefore come from the name
    // being refused, not from a missing file or a wrong size.
    writeFile(sandbox / "outside.bin", "outside the package");
    const std::string manifest = readFile(sandbox / "manifest.txt");
    // Placed in front of the generated lines, so the two bad entries have the indexes 0 and 1 and
    // the proper files follow from 2 on.
    writeFile(sandbox / "manifest.txt", "19 ../outside.bin\n7 pkg/absent.bin\n" + manifest);
    ASSERT_TRUE(mirror.start(sandbox.path())) << mirror.output();
    const auto seed = httplib::Client("127.0.0.1", mirror.port()).Get("/seed.gz");
    ASSERT_TRUE(seed);
    const auto entries = Lines(Gunzip(seed->body), "<File ");
    // Two added lines, one part and the installer.
    ASSERT_EQ(entries.size(), 4u);
    const std::string zeros(64, '0');
    EXPECT_EQ(entries[0], "<File name=\"../outside.bin\" size=\"19\" sha256=\"" + zeros + "\"/>");
    EXPECT_EQ(entries[1], "<File name=\"pkg/absent.bin\" size=\"7\" sha256=\"" + zeros + "\"/>");
    // A bad entry must not spoil its neighbours: the generated files still carry their real
    // digests.
    EXPECT_EQ(std::vector<std::string>(entries.begin() + 2, entries.end()),
              ExpectedSeedEntries({mirror.files()[2], mirror.files()[3]}, mirror.packageDir()));
}

// Without digests nothing is hashed: every entry, even one without a file, gives its name alone, and the list
// names the seed with its size but no digest; the files are still served.
TEST_F(MirrorTest, ServesNamesWithoutSizesOrDigestsWhenToldTo) {
    std::string output;
    ASSERT_TRUE(generatePackage(sandbox.path(), 4096 + 3, 2, {}, &output)) << output;
    // The name without a file would need a digest of zeros if the mirror hashed anything, so it is
    // what makes the check for "zero digest" below mean something.
    writeFile(sandbox / "manifest.txt", readFile(sandbox / "manifest.txt") + "7 pkg/absent.bin\n");
    ASSERT_TRUE(mirror.start(sandbox.path(), {"--no-digests"})) << mirror.output();
    httplib::Client http("127.0.0.1", mirror.port());
    const auto list = http.Get("/qd_setup.exe.data");
    const auto seed = http.Get("/seed.gz");
    ASSERT_TRUE(list && seed);
    EXPECT_EQ(list->body.find("<Signature"), std::string::npos) << list->body;
    // The closing "/>" straight after the size proves that no sha256 attribute is present, not
    // even an empty one.
    EXPECT_EQ(Lines(list->body, "<Seed "),
              std::vector<std::string>{"<Seed name=\"/seed.gz\" size=\"" + std::to_string(seed->body.size()) + "\"/>"});
    std::vector<std::string> expected;
    for (const auto& file : mirror.files()) {
        expected.push_back("<File name=\"" + file.name + "\"/>");
    }
    // Two parts, the installer and the absent file. The count guards against both lists being
    // empty and comparing equal.
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(Lines(Gunzip(seed->body), "<File "), expected);
    // The serving line comes after any line about a file it could not hash.
    ASSERT_TRUE(
        waitFor([&] { return mirror.output().find("(unsigned)") != std::string::npos; }, std::chrono::seconds(10)))
        << mirror.output();
    // Looked at only after the wait above. Output that had not arrived yet would also lack the
    // words, and the check would then pass without proving anything.
    EXPECT_EQ(mirror.output().find("zero digest"), std::string::npos) << mirror.output();
    const auto reply = http.Get("/package/" + mirror.files()[1].name);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->body == readFile(mirror.packageDir() / mirror.files()[1].name));
}

// The given program is published as morvel_setup.exe whatever its own name is, and the manifest
// takes its size from the program itself.
TEST_F(MirrorTest, ServesAGivenProgramAsTheInstaller) {
    const std::string program = "MZ a program that a test wants to see started\n";
    writeFile(sandbox.path() / "probe.exe", program);
    std::string output;
    ASSERT_TRUE(
        generatePackage(sandbox.path(), 1000, 2, {"--installer", (sandbox.path() / "probe.exe").string()}, &output))
        << output;
    ASSERT_TRUE(mirror.start(sandbox.path(), {})) << mirror.output();
    const auto files = mirror.files();
    // Two parts plus the installer.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files.back().name, "morvel_setup.exe");
    EXPECT_EQ(files.back().size, program.size());
    const auto reply = httplib::Client("127.0.0.1", mirror.port()).Get("/package/morvel_setup.exe");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, program);

    // An installer that cannot be found makes the whole generation fail instead of falling back on
    // a generated one.
    EXPECT_FALSE(generatePackage(sandbox.path(), 1000, 2, {"--installer", (sandbox.path() / "absent.exe").string()}));
}

// Each case gives one Range header with the exact status, Content-Range and bytes it must bring.
TEST_F(MirrorTest, AnswersRanges) {
    Start();
    const std::string name = "pkg/part0002.bin";
    const std::string bytes = readFile(mirror.packageDir() / name);
    const auto size = bytes.size();
    const auto sizeText = std::to_string(size);
    struct Case {
        std::string range;
        int status;
        std::string contentRange;
        std::string body;
    };
    const Case cases[] = {
        {"bytes=10-19", 206, "bytes 10-19/" + sizeText, bytes.substr(10, 10)},
        {"bytes=100-", 206, "bytes 100-" + std::to_string(size - 1) + "/" + sizeText, bytes.substr(100)},
        {"bytes=-5", 206, "bytes " + std::to_string(size - 5) + "-" + std::to_string(size - 1) + "/" + sizeText,
         bytes.substr(size - 5)},
        {"bytes=" + std::to_string(size - 3) + "-999999999", 206,
         "bytes " + std::to_string(size - 3) + "-" + std::to_string(size - 1) + "/" + sizeText, bytes.substr(size - 3)},
        {"bytes=" + sizeText + "-", 416, "bytes */" + sizeText, ""},
    };
    for (const auto& c : cases) {
        const auto reply = client->Get("/package/" + name, {{"Range", c.range}});
        ASSERT_TRUE(reply) << c.range;
        EXPECT_EQ(reply->status, c.status) << c.range;
        EXPECT_EQ(reply->get_header_value("Content-Range"), c.contentRange) << c.range;
        EXPECT_TRUE(reply->body == c.body) << c.range;
    }
}

TEST_F(MirrorTest, AnswersFaultsAndLogsReportingRequests) {
    // The plan body is passed with its backslashes as they stand; the mirror turns them into a
    // real carriage return and line feed, which the /dlplan.txt case below expects.
    Start({"--missing", "pkg/part0002.bin", "--stat-status", "500", "--plan-body", "plan\\r\\n37"});
    struct Case {
        std::string target;
        int status;
        std::string body; // checked when not empty
    };
    // The missing file exists on disk, so its 404 comes from the option. The two paths to
    // manifest.txt climb out of the package folder, once with plain dots and slashes and once with
    // the slashes percent-encoded, and neither may reach the file.
    const Case cases[] = {
        {"/package/pkg/part0001.bin", 200, ""},
        {"/package/pkg/part0002.bin", 404, ""},
        {"/package/pkg/../manifest.txt", 404, ""},
        {"/package/pkg/..%2F..%2Fmanifest.txt", 404, ""},
        {"/dlplan.txt", 200, "plan\r\n37"},
        {"/dlstat?type=22&v=3.0.0&time=2024-5-7-8-9-0&computer=00:11:22:33:44:55", 500, ""},
        {"/download/gift/uploadJindu?uuId=abc&jindu=57", 200, "OK"},
        {"/report?Mac=&PreError=dlPlaneError", 200, "OK"},
        {"/download/gift/?uuId=abc", 200, ""},
    };
    for (const auto& c : cases) {
        const auto reply = client->Get(c.target);
        ASSERT_TRUE(reply) << c.target;
        EXPECT_EQ(reply->status, c.status) << c.target;
        if (!c.body.empty()) {
            EXPECT_EQ(reply->body, c.body) << c.target;
        }
    }
    // The log holds the plan, statistics and report requests in the order they came, with their
    // query strings, and leaves out package requests, whether served or refused. A request
    // answered with 500 is logged like the others.
    EXPECT_EQ(mirror.logLines(), (std::vector<std::string>{
                                     "GET /dlplan.txt",
                                     "GET /dlstat?type=22&v=3.0.0&time=2024-5-7-8-9-0&computer=00:11:22:33:44:55",
                                     "GET /download/gift/uploadJindu?uuId=abc&jindu=57",
                                     "GET /report?Mac=&PreError=dlPlaneError",
                                     "GET /download/gift/?uuId=abc",
                                 }));
}

TEST_F(MirrorTest, DropsTheConnectionOnceThenServesInFull) {
    Start({"--drop-after", "pkg/part0001.bin:1000"});
    const std::string bytes = readFile(mirror.packageDir() / "pkg/part0001.bin");
    std::string received;
    // The receiver keeps whatever arrives before the connection breaks. A plain Get would hand
    // back no body when the transfer fails.
    const auto first = client->Get("/package/pkg/part0001.bin", [&](const char* data, std::size_t n) {
        received.append(data, n);
        return true;
    });
    // How the broken transfer is reported is left open; it just must not look like a complete
    // success. The next two checks pin the amount to exactly the first 1000 bytes.
    EXPECT_FALSE(first && received.size() == bytes.size());
    EXPECT_EQ(received.size(), 1000u);
    EXPECT_TRUE(received == bytes.substr(0, 1000));

    // The same request again gets the whole file, so the fault is used up by its first hit.
    const auto second = client->Get("/package/pkg/part0001.bin");
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->body == bytes);
}

TEST_F(MirrorTest, StalledStatisticsHoldTheRequestYetTheMirrorStopsCleanly) {
    Start({"--stat-stall"});
    // Shortened from the 30 seconds set in Start, because here the timeout is the expected result
    // and the test has to wait for it.
    client->set_read_timeout(std::chrono::seconds(1));
    EXPECT_FALSE(client->Get("/dlstat?type=22"));
    // The request is logged although it never gets an answer.
    EXPECT_EQ(mirror.logLines(), std::vector<std::string>{"GET /dlstat?type=22"});
    // A handler may still be holding the request at this point, and that must not keep the process
    // from ending.
    mirror.stop();
    EXPECT_FALSE(mirror.running());
    EXPECT_NE(mirror.output().find("stopped by signal"), std::string::npos) << mirror.output();
}

TEST_F(MirrorTest, ReportPortServesTheSameHandlers) {
    // Port 0 here keeps parallel runs apart; the controller tests ask for 5000 under a resource lock.
    Start({"--report-port", "0"});
    // Port 0 lets the system choose a free port, so the real number has to be read back from the
    // mirror.
    ASSERT_GT(mirror.reportPort(), 0);
    httplib::Client reportClient("127.0.0.1", mirror.reportPort());
    const auto reply = reportClient.Get("/report?Mac=m&PreError=dlPlaneError");
    ASSERT_TRUE(reply) << mirror.output();
    EXPECT_EQ(reply->status, 200);
    // A request on the second port lands in the same log as those on the main one.
    EXPECT_EQ(mirror.logLines(), std::vector<std::string>{"GET /report?Mac=m&PreError=dlPlaneError"});
}

// The package maker's steps, through the program as a maker runs it.
class PackageMakerTest : public ::testing::Test {
protected:
    // The status starts at -1, which neither of the results the tests expect, 0 and 1, can be
    // confused with.
    struct Run {
        int status = -1;
        std::string output;
    };

    // Every test starts with an unsigned package and a fresh key pair. A fatal failure here keeps
    // gtest from running the test body.
    void SetUp() override {
        std::string output;
        ASSERT_TRUE(generatePackage(root(), 100 * 1024 + 3, 3, {}, &output)) << output;
        const Run keygen = mirror({"keygen", "--secret-key", secretKey(), "--public-key", publicKey()});
        ASSERT_EQ(keygen.status, 0) << keygen.output;
        // The file ends with a line feed; only the 64 digits are kept, the form that verify
        // accepts in place of a path.
        publicKeyHex = readFile(publicKey()).substr(0, 64);
    }

    // Runs one command to its end and hands back its exit status and output. It judges nothing
    // itself, because many tests want the command to fail.
    static Run mirror(const std::vector<std::string>& args) {
        Run run;
        run.status = runMirrorCommand(args, &run.output);
        return run;
    }
    Run sign(const std::string& baseUrl = kBaseUrl) {
        return mirror({"sign", "--root", root().string(), "--key", secretKey(), "--base-url", baseUrl});
    }
    // `key` may be the path of a public key file or the 64 digits themselves; the round trip test
    // tries both.
    Run verify(const std::filesystem::path& at, const std::string& key) {
        return mirror({"verify", "--root", at.string(), "--public-key", key});
    }

    // The keys lie beside this folder, not in it, so a copy of the package root does not carry the
    // secret key along.
    std::filesystem::path root() const { return sandbox / "package-root"; }
    std::string secretKey() const { return (sandbox / "secret.key").string(); }
    std::string publicKey() const { return (sandbox / "public.key").string(); }
    std::filesystem::path published(const std::string& name) const { return root() / "publish" / name; }

    static constexpr const char* kBaseUrl = "https://cdn.example.test/game/package";
    Sandbox sandbox;
    std::string publicKeyHex;
};

TEST_F(PackageMakerTest, KeygenSignAndVerifyGoRoundTrip) {
    const std::string secretText = readFile(secretKey());
    ASSERT_EQ(secretText.size(), 129u);
    // The first character that is not a hex digit stands at index 128: 128 digits, then the line
    // feed that makes 129 bytes.
    EXPECT_EQ(secretText.find_first_not_of("0123456789abcdef"), 128u);
    EXPECT_EQ(secretText.back(), '\n');
    EXPECT_EQ(readFile(publicKey()), publicKeyHex + "\n");
    EXPECT_EQ(publicKeyHex.find_first_not_of("0123456789abcdef"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(secretKey().c_str(), &info), 0);
    // The mask removes the file type bits from st_mode, leaving the permissions: read and write
    // for the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A second keygen never overwrites a key.
    const Run again = mirror({"keygen", "--secret-key", secretKey(), "--public-key", (sandbox / "other").string()});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(readFile(secretKey()), secretText);
    // Searched without the line feed, so the secret would be found in the middle of a message too.
    EXPECT_EQ(again.output.find(secretText.substr(0, 128)), std::string::npos);

    const Run signing = sign();
    ASSERT_EQ(signing.status, 0) << signing.output;
    EXPECT_EQ(signing.output.find(secretText.substr(0, 128)), std::string::npos);
    const std::string list = readFile(published("qd_setup.exe.data"));
    const std::string seed = readFile(published("seed.gz"));
    EXPECT_TRUE(SignedBy(list, publicKeyHex)) << list;
    const auto files = [&] {
        std::vector<MirrorFile> manifest;
        std::istringstream in(readFile(root() / "manifest.txt"));
        for (std::string line; std::getline(in, line);) {
            // A manifest line is a size, a space and a name. For "16384 morvel_setup.exe", stoull
            // stops at the space and gives 16384, and the name is all that follows the first
            // space, so a name may itself contain spaces.
            manifest.push_back({line.substr(line.find(' ') + 1), std::stoull(line)});
        }
        return manifest;
    }();
    const auto total = std::accumulate(files.begin(), files.end(), std::uint64_t{0},
                                       [](std::uint64_t sum, const MirrorFile& f) { return sum + f.size; });
    // The signed part is compared byte for byte, since the signature covers line feeds and
    // attribute order as well. A change to the layout has to be made here too.
    EXPECT_EQ(std::string(SplitSignedList(list).signedPart),
              std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Package>\n<Http url=\"") + kBaseUrl +
                  "\"/>\n<TotalSize size=\"" + std::to_string(total) + "\"/>\n<Seed name=\"/seed.gz\" size=\"" +
                  std::to_string(seed.size()) + "\" sha256=\"" + Sha256Hex(seed) + "\"/>\n</Package>\n");
    EXPECT_EQ(Lines(Gunzip(seed), "<File "), ExpectedSeedEntries(files, root() / "package"));

    for (const std::string& key : {publicKey(), publicKeyHex}) {
        const Run check = verify(root(), key);
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_EQ(check.output, "package verified\n");
    }
}

// Whatever changes after signing, verify names it and fails; only the untouched copy verifies.
TEST_F(PackageMakerTest, VerifyRefusesWhatChangedAfterSigning) {
    const Run signing = sign();
    ASSERT_EQ(signing.status, 0) << signing.output;
    Sandbox otherKeys;
    const Run other =
        mirror({"keygen", "--secret-key", (otherKeys / "s").string(), "--public-key", (otherKeys / "p").string()});
    ASSERT_EQ(other.status, 0) << other.output;

    // Rewrites a file in place through `edit`, which may change its bytes or its length.
    auto editFile = [](const std::filesystem::path& path, const std::function<void(std::string&)>& edit) {
        std::string bytes = readFile(path);
        edit(bytes);
        writeFile(path, bytes);
    };
    // `failures` lists the beginnings of the expected output lines, in order; an empty list means
    // that verification succeeds.
    struct Case {
        std::string what;
        std::function<void(const std::filesystem::path&)> change;
        std::string key; // empty: the signing key's public half
        std::vector<std::string> failures;
    };
    const std::string notVerified = "package list: the signature does not verify with this public key";
    const std::vector<Case> cases{
        {"nothing", [](const std::filesystem::path&) {}, "", {}},
        {"a byte of the list",
         [&](const std::filesystem::path& at) {
             // The tag becomes <PXckage>. The values in the list are untouched, so the signature
             // is the only complaint.
             editFile(at / "publish/qd_setup.exe.data", [](std::string& b) { b[b.find("<Package>") + 2] = 'X'; });
         },
         "",
         {notVerified}},
        {"the total size",
         [&](const std::filesystem::path& at) {
             // The marker is 16 characters long, so the 1 goes in front of the number: 500 would
             // become 1500. Both the signature and the sum of the sizes are then wrong, and verify
             // reports both instead of stopping at the first.
             editFile(at / "publish/qd_setup.exe.data",
                      [](std::string& b) { b.insert(b.find("TotalSize size=\"") + 16, "1"); });
         },
         "",
         {notVerified, "package list: TotalSize"}},
        {"a digit of the signature",
         [&](const std::filesystem::path& at) {
             // The marker has 9 characters, so offset 20 falls well within the digits. Swapping
             // between 0 and 1 always changes the digit and keeps it a hex digit; the line still
             // reads as a signature and fails at the verification, not as a missing one.
             editFile(at / "publish/qd_setup.exe.data", [](std::string& b) {
                 char& c = b[b.find("ed25519=\"") + 20];
                 c = c == '0' ? '1' : '0';
             });
         },
         "",
         {notVerified}},
        {"the signature line",
         [&](const std::filesystem::path& at) {
             // Erases from the marker to the end of the file, leaving just the signed text.
             editFile(at / "publish/qd_setup.exe.data", [](std::string& b) { b.erase(b.find("<Signature")); });
         },
         "",
         {"package list: not signed (no signature line at its end)"}},
        {"another key", [](const std::filesystem::path&) {}, readFile(otherKeys / "p").substr(0, 64), {notVerified}},
        {"a package file's bytes",
         [&](const std::filesystem::path& at) {
             // The length stays the same, so only the digest complaint is expected.
             editFile(at / "package/pkg/part0002.bin", [](std::string& b) { b[b.size() - 1] ^= 1; });
         },
         "",
         {"file pkg/part0002.bin: sha256 differs from the seed's"}},
        {"a package file's length",
         [&](const std::filesystem::path& at) {
             // One more byte changes the length and the digest, and each gets its own line.
             editFile(at / "package/morvel_setup.exe", [](std::string& b) { b += '!'; });
         },
         "",
         {"file morvel_setup.exe: size 16384 in the seed, 16385 on disk",
          "file morvel_setup.exe: sha256 differs from the seed's"}},
        {"a missing package file",
         [](const std::filesystem::path& at) { std::filesystem::remove(at / "package/pkg/part0001.bin"); },
         "",
         {"file pkg/part0001.bin: missing or unreadable"}},
        // The gzip header's time field: the same entries, another seed.
        {"the seed",
         [&](const std::filesystem::path& at) { editFile(at / "publish/seed.gz", [](std::string& b) { b[4] ^= 1; }); },
         "",
         {"seed /seed.gz: sha256 differs from the package list's"}},
        {"the seed's length",
         [&](const std::filesystem::path& at) {
             // The last byte belongs to the gzip trailer. Cutting it off changes size and digest
             // and also leaves the stream incomplete, hence three complaints.
             editFile(at / "publish/seed.gz", [](std::string& b) { b.pop_back(); });
         },
         "",
         {"seed /seed.gz: size", "seed /seed.gz: sha256 differs", "seed /seed.gz: not a whole gzip stream"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox copy;
        // Each case works on its own copy, so the signed original stays as it was and no change
        // carries over into the next case.
        std::filesystem::copy(root(), copy.path(), std::filesystem::copy_options::recursive);
        c.change(copy.path());
        const Run check = verify(copy.path(), c.key.empty() ? publicKeyHex : c.key);
        const auto lines = Lines(check.output, "");
        if (c.failures.empty()) {
            EXPECT_EQ(check.status, 0) << check.output;
            EXPECT_EQ(lines, std::vector<std::string>{"package verified"});
            continue;
        }
        EXPECT_EQ(check.status, 1) << check.output;
        // An equal count rules out extra complaints, and it has to hold before the loop indexes
        // both lists together.
        ASSERT_EQ(lines.size(), c.failures.size()) << check.output;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Only the beginning is compared, so an expected text may stop before details such as
            // the sizes.
            EXPECT_EQ(lines[i].rfind(c.failures[i], 0), 0u) << lines[i];
        }
    }
}

// sign refuses a package it cannot describe safely, says why, and publishes nothing.
TEST_F(PackageMakerTest, SignRefusesUnsafeNamesAndMissingFiles) {
    const std::string manifest = readFile(root() / "manifest.txt");
    // A real file of 7 bytes, exactly where "../outside" leads from the package folder. The
    // refusal below thus rests on the name and not on a missing file or a wrong size.
    writeFile(root() / "outside", "1234567");
    // This file exists with the listed 3 bytes as well. Its quote would end the name attribute
    // early in the seed, which is why such a name is refused.
    writeFile(root() / "package/pkg/a\"b.bin", "abc");
    struct Case {
        std::string manifest;
        std::string baseUrl;
        std::string reason;
    };
    // Each manifest breaks one rule, and `reason` is a part of the message it must bring. "pkg//a"
    // fails for its empty path component before the quote matters, "pkg" is a folder and cannot be
    // read as a file, and the doubled manifest repeats its first name. The last two keep the
    // manifest and spoil the base URL by its scheme or by a quote.
    const Case cases[] = {
        {"7 ../outside\n" + manifest, kBaseUrl, "unsafe name in the manifest: \"../outside\""},
        {manifest + "11 /etc/passwd\n", kBaseUrl, "unsafe name in the manifest: \"/etc/passwd\""},
        {"3 pkg//a\"b.bin\n" + manifest, kBaseUrl, "unsafe name"},
        {"3 pkg/a\"b.bin\n" + manifest, kBaseUrl, "a name the documents cannot carry"},
        {"5 pkg/absent.bin\n" + manifest, kBaseUrl, "missing or unreadable package file"},
        {"3 pkg\n" + manifest, kBaseUrl, "missing or unreadable package file"},
        {"16385 morvel_setup.exe\n", kBaseUrl, "morvel_setup.exe: size 16385 in the manifest, 16384 on disk"},
        {manifest + manifest, kBaseUrl, "listed twice in the manifest: pkg/part0001.bin"},
        {"", kBaseUrl, "the manifest lists no file"},
        {manifest, "ftp://cdn.example.test/package", "--base-url"},
        {manifest, "http://cdn.example.test/a\"b", "--base-url"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest + " at " + c.baseUrl);
        writeFile(root() / "manifest.txt", c.manifest);
        const Run signing = sign(c.baseUrl);
        EXPECT_EQ(signing.status, 1) << signing.output;
        EXPECT_NE(signing.output.find(c.reason), std::string::npos) << signing.output;
        // Nothing has been signed in this test so far, so an existing document could only come
        // from a refused run. The successful signing therefore has to stay at the end.
        EXPECT_FALSE(std::filesystem::exists(published("qd_setup.exe.data")));
        EXPECT_FALSE(std::filesystem::exists(published("seed.gz")));
    }
    // A key file that is not one is refused too.
    writeFile(root() / "manifest.txt", manifest);
    // A public key file has the right kind of text but only 64 digits, half of what a secret key
    // file holds.
    writeFile(sandbox / "bad.key", publicKeyHex + "\n");
    const Run badKey =
        mirror({"sign", "--root", root().string(), "--key", (sandbox / "bad.key").string(), "--base-url", kBaseUrl});
    EXPECT_EQ(badKey.status, 1);
    EXPECT_NE(badKey.output.find("is not a secret key file"), std::string::npos) << badKey.output;
    // With the first manifest back and the proper key the same folder signs, so the refusals came
    // from what each case changed. The two extra files still on disk do no harm as long as the
    // manifest does not list them.
    EXPECT_EQ(sign().status, 0);
}

} // namespace
} // namespace morvel::test
