// The local package mirror itself: the documents it announces, the bytes and ranges it serves, and the faults
// it can be told to produce.
#include "support/fixtures.h"
#include "support/mirror_process.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <numeric>

namespace morvel::test {
namespace {

// Unpacks in pieces of up to 4096 bytes until zlib reports the end of the stream. Damaged or
// truncated data gives an empty string, which a caller cannot tell from a packed empty text.
std::string Gunzip(const std::string& data) {
    z_stream stream{};
    // 15 is the largest window size, and adding 16 makes zlib expect a gzip header and trailer
    // instead of its own format.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        return {};
    }
    // The cast serves zlib's field type, which is not const by default; inflate reads the input
    // without changing it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[4096];
    int rc = Z_OK;
    // Truncated input cannot loop forever: once inflate can make no more progress it returns
    // Z_BUF_ERROR, which ends the loop without Z_STREAM_END.
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        rc = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    return rc == Z_STREAM_END ? out : std::string();
}

// Every value of `marker` + '"' ... '"', in order.
std::vector<std::string> QuotedValues(const std::string& text, const std::string& marker) {
    std::vector<std::string> values;
    // The next search starts at the beginning of the value just read, so it moves forward each
    // time. With the marker name= the text name="a" name="b" gives a, then b.
    for (auto at = text.find(marker + '"'); at != std::string::npos; at = text.find(marker + '"', at)) {
        at += marker.size() + 1;
        // If the closing quote is missing, find returns npos and the value runs to the end of the
        // text.
        values.push_back(text.substr(at, text.find('"', at) - at));
    }
    return values;
}

class MirrorTest : public ::testing::Test {
protected:
    // The package must exist before the mirror starts, and the port is known only once it runs, so
    // the order of these steps is fixed. The package is asked for with 300 * 1024 + 7 = 307207
    // bytes, deliberately not a multiple of 1024, and 3 parts.
    void Start(const std::vector<std::string>& args = {}) {
        std::string output;
        ASSERT_TRUE(generatePackage(sandbox.path(), 300 * 1024 + 7, 3, {}, &output)) << output;
        ASSERT_TRUE(mirror.start(sandbox.path(), args)) << mirror.output();
        client = std::make_unique<httplib::Client>("127.0.0.1", mirror.port());
        client->set_read_timeout(std::chrono::seconds(30));
    }

    // Members are destroyed in reverse order: the client first, then the mirror, and the sandbox
    // with the files it serves last.
    Sandbox sandbox;
    MirrorProcess mirror;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(MirrorTest, AnnouncesAndServesTheWholePackage) {
    Start();
    const auto files = mirror.files();
    // Three parts and the installer, which comes last.
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].name, "pkg/part0001.bin");
    EXPECT_TRUE(files.back().name.ends_with(".exe"));

    const auto list = client->Get("/qd_setup.exe.data");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->status, 200);
    // The four markers in order, each search starting where the previous value began.
    std::vector<std::string> values;
    std::size_t cursor = 0;
    // The order matters because the bare size=" also occurs inside the TotalSize marker. Searching
    // on from the name makes the last search find the size that belongs to the seed.
    for (const std::string marker : {"<Http url=\"", "TotalSize size=\"", "name=\"", "size=\""}) {
        cursor = list->body.find(marker, cursor);
        ASSERT_NE(cursor, std::string::npos) << marker << " in " << list->body;
        cursor += marker.size();
        values.push_back(list->body.substr(cursor, list->body.find('"', cursor) - cursor));
    }
    EXPECT_EQ(values[0], mirror.packageBaseUrl());
    // The type of the start value decides the type of the sum; a plain 0 would pass each partial
    // sum through int.
    const auto total = std::accumulate(files.begin(), files.end(), std::uint64_t{0},
                                       [](std::uint64_t sum, const MirrorFile& f) { return sum + f.size; });
    EXPECT_EQ(values[1], std::to_string(total));
    EXPECT_EQ(values[2], "/seed.gz");

    const auto seed = client->Get(values[2]);
    ASSERT_TRUE(seed);
    // The announced size is that of the compressed file as sent, not of the list inside it.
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
        // Compared inside EXPECT_TRUE so that a mismatch prints the file's name and not the whole
        // binary content.
        EXPECT_TRUE(reply->body == readFile(mirror.packageDir() / file.name)) << file.name;
    }

    // Same arguments, same bytes.
    Sandbox other;
    ASSERT_TRUE(generatePackage(other.path(), 300 * 1024 + 7, 3));
    for (const auto& file : files) {
        EXPECT_TRUE(readFile(other.path() / "package" / file.name) == readFile(mirror.packageDir() / file.name));
    }
}

TEST_F(MirrorTest, ServesAGivenProgramAsTheInstaller) {
    const std::string program = "MZ a program that a test wants to see started\n";
    writeFile(sandbox.path() / "probe.exe", program);
    std::string output;
    // Calls generatePackage directly because Start has no way to pass the installer option.
    ASSERT_TRUE(
        generatePackage(sandbox.path(), 1000, 2, {"--installer", (sandbox.path() / "probe.exe").string()}, &output))
        << output;
    ASSERT_TRUE(mirror.start(sandbox.path(), {})) << mirror.output();
    const auto files = mirror.files();
    ASSERT_EQ(files.size(), 3u);
    // The installer is served under this name although the given program is called probe.exe.
    EXPECT_EQ(files.back().name, "morvel_setup.exe");
    EXPECT_EQ(files.back().size, program.size());
    const auto reply = httplib::Client("127.0.0.1", mirror.port()).Get("/package/morvel_setup.exe");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, program);

    // A missing program must make generation fail, not produce a package without it.
    EXPECT_FALSE(generatePackage(sandbox.path(), 1000, 2, {"--installer", (sandbox.path() / "absent.exe").string()}));
}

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
    // Both ends of a range are included, so 10-19 is 10 bytes. For a size of 1000, the last five
    // bytes are 995-999, and a range from 997 with an end far too large is clipped to 997-999. A
    // start equal to the size is already outside and gives 416 with the size alone.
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
    // The doubled backslashes pass \r\n to the mirror as four plain characters; the expected plan
    // body shows that it turns them into a real line break.
    Start({"--missing", "pkg/part0002.bin", "--stat-status", "500", "--plan-body", "plan\\r\\n37"});
    struct Case {
        std::string target;
        int status;
        std::string body; // checked when not empty
    };
    // The two manifest requests try to leave the package folder, once with plain dots and once
    // with encoded slashes, and both must get 404.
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
    // Package downloads do not appear in the log, whether served or refused. Reporting requests
    // do, in order and with their query unchanged, even the one answered with 500.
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
    // Collects the body piece by piece, so the bytes that arrived before the break can be checked
    // even if the request itself fails. Returning true asks for more data.
    const auto first = client->Get("/package/pkg/part0001.bin", [&](const char* data, std::size_t n) {
        received.append(data, n);
        return true;
    });
    // Either outcome is accepted, a failed request or a short body, but not a complete download.
    EXPECT_FALSE(first && received.size() == bytes.size());
    EXPECT_EQ(received.size(), 1000u);
    EXPECT_TRUE(received == bytes.substr(0, 1000));

    // The fault is used up by the first request, so the same mirror now sends the whole file.
    const auto second = client->Get("/package/pkg/part0001.bin");
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->body == bytes);
}

TEST_F(MirrorTest, StalledStatisticsHoldTheRequestYetTheMirrorStopsCleanly) {
    Start({"--stat-stall"});
    // Replaces the 30 seconds set by Start, so the held request fails after about one second.
    client->set_read_timeout(std::chrono::seconds(1));
    EXPECT_FALSE(client->Get("/dlstat?type=22"));
    // The request is logged although it never got an answer.
    EXPECT_EQ(mirror.logLines(), std::vector<std::string>{"GET /dlstat?type=22"});
    // Stopping must work while the stalled request is still held, and the mirror has to get as far
    // as printing its closing message.
    mirror.stop();
    EXPECT_FALSE(mirror.running());
    EXPECT_NE(mirror.output().find("stopped by signal"), std::string::npos) << mirror.output();
}

TEST_F(MirrorTest, ReportPortServesTheSameHandlers) {
    // Port 0 here keeps parallel runs apart; the controller tests ask for 5000 under a resource lock.
    Start({"--report-port", "0"});
    // Port 0 lets the system choose, so the real number has to be asked from the running mirror.
    ASSERT_GT(mirror.reportPort(), 0);
    httplib::Client reportClient("127.0.0.1", mirror.reportPort());
    const auto reply = reportClient.Get("/report?Mac=m&PreError=dlPlaneError");
    ASSERT_TRUE(reply) << mirror.output();
    EXPECT_EQ(reply->status, 200);
    // Requests to the report port end up in the same log as those to the main port.
    EXPECT_EQ(mirror.logLines(), std::vector<std::string>{"GET /report?Mac=m&PreError=dlPlaneError"});
}

} // namespace
} // namespace morvel::test
