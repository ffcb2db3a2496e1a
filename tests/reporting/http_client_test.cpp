// HttpGet against a local server scripted byte by byte.
#include "reporting/http_client.h"

#include "scripted_server.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace morvel {
namespace {

using test::HoldOpen;
using test::PauseFor;
using test::ScriptedServer;
using test::SendBytes;

std::string Base(const ScriptedServer& server) {
    // Leaves out the scheme so that callers can put a wrong one, or none of the path, around a
    // real address.
    return "127.0.0.1:" + std::to_string(server.port());
}

TEST(HttpGetTest, RefusesMalformedUrlsWithoutConnecting) {
    ScriptedServer server;
    const std::string base = Base(server);
    // In order: another scheme, an upper-case scheme, no path, a port that is not a number, and an
    // empty host. The first three carry this server's address, so for them the pending-connection
    // check would reveal a connection attempt.
    for (const std::string& url : {"https://" + base + "/x", "HTTP://" + base + "/x", "http://" + base,
                                   std::string("http://127.0.0.1:abc/x"), std::string("http:///x")}) {
        std::string reply;
        EXPECT_FALSE(HttpGet(url, reply)) << url;
        EXPECT_TRUE(reply.empty()) << url;
        EXPECT_FALSE(server.HasPendingConnection()) << url;
    }
}

TEST(HttpGetTest, SendsTheExactRequestToPort5000WithABareHostHeader) {
    // The port is fixed because the request is compared in full with a URL naming 5000, so that
    // port must be free on the machine. The Host header is expected without it: "localhost:5000"
    // is sent as "localhost".
    ScriptedServer server(5000);
    server.Serve({SendBytes("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
    std::string reply;
    EXPECT_TRUE(HttpGet("http://localhost:5000/report?Mac=&PreError=dlPlaneError", reply));
    EXPECT_EQ(server.Request(), "GET /report?Mac=&PreError=dlPlaneError HTTP/1.1\r\nHost: localhost\r\n"
                                "Accept-Encoding: gzip\r\nConnection: Close\r\n\r\n");
    // The reply is the raw exchange, with status line and headers still in front of the body.
    EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
}

// Through a proxy (here a scripted stand-in: a real one is in the proxy download tests) the request names the whole
// URL, keeps its Host line and carries the proxy's credentials as Basic authorization; the URL's own host is left to
// the proxy to find.
TEST(HttpGetTest, ThroughAProxyTheRequestNamesTheWholeUrlAndCarriesTheCredentials) {
    struct Case {
        const char* user;
        const char* password;
        const char* header;
    };
    const Case cases[] = {
        {"", "", ""},
        {"a", "b", "Proxy-Authorization: Basic YTpi\r\n"},
        {"ab", "c", "Proxy-Authorization: Basic YWI6Yw==\r\n"},
        {"Aladdin", "open sesame", "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"},
    };
    for (const Case& c : cases) {
        ScriptedServer proxy;
        proxy.Serve({SendBytes("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
        const platform::ProxyServer server{"127.0.0.1", proxy.port(), c.user, c.password};
        std::string reply;
        EXPECT_TRUE(HttpGet("http://mirror.invalid:8080/dlplan.txt?x=1", reply, &server)) << c.user;
        EXPECT_EQ(proxy.Request(), std::string("GET http://mirror.invalid:8080/dlplan.txt?x=1 HTTP/1.1\r\n"
                                               "Host: mirror.invalid\r\n") +
                                       c.header + "Accept-Encoding: gzip\r\nConnection: Close\r\n\r\n")
            << c.user;
        EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    }
}

TEST(HttpGetTest, VerdictComesFromTheFirstLineOfTheWholeReply) {
    struct Case {
        const char* name;
        std::vector<test::ScriptStep> script;
        bool verdict;
        std::string reply;
    };
    const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found";
    // Success means "200 OK" somewhere in the first line. Without a line feed the whole reply is
    // that line, so "junk 200 OK" passes, while the same words in the body of a 500 do not. The
    // pause splits the status line after "20", so a verdict taken from the first read alone would
    // be wrong.
    const std::vector<Case> cases = {
        {"404 keeps the whole reply", {SendBytes(notFound)}, false, notFound},
        {"status line split over two reads",
         {SendBytes("HTTP/1.1 20"), PauseFor(200ms), SendBytes("0 OK\r\n\r\nbody")},
         true,
         "HTTP/1.1 200 OK\r\n\r\nbody"},
        {"200 OK only in the body",
         {SendBytes("HTTP/1.1 500 Oops\r\n\r\n200 OK")},
         false,
         "HTTP/1.1 500 Oops\r\n\r\n200 OK"},
        {"no line feed at all", {SendBytes("junk 200 OK")}, true, "junk 200 OK"},
        {"server closes without a word", {}, false, ""},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        server.Serve(c.script);
        // HttpGet appends: earlier contents stay in front and must not influence the verdict.
        std::string reply = "kept|";
        EXPECT_EQ(HttpGet("http://" + Base(server) + "/plan", reply), c.verdict) << c.name;
        EXPECT_EQ(reply, "kept|" + c.reply) << c.name;
    }
}

TEST(HttpGetTest, PathIsCutAt2047CharactersAndAtTheFirstBlank) {
    // The limit counts the leading slash: of these 3001 characters, the slash and 2046 letters are
    // sent.
    const std::string longPath = "/" + std::string(3000, 'a');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {longPath, longPath.substr(0, 2047)},
        {"/dl plan.txt", "/dl"},
    };
    for (const auto& [path, sent] : cases) {
        ScriptedServer server;
        server.Serve({SendBytes("HTTP/1.1 200 OK\r\n\r\n")});
        std::string reply;
        EXPECT_TRUE(HttpGet("http://" + Base(server) + path, reply));
        // Only the request line is compared; a blank left in the path would show up here as an
        // extra field.
        EXPECT_EQ(server.Request().substr(0, server.Request().find("\r\n")), "GET " + sent + " HTTP/1.1");
    }
}

TEST(HttpGetTest, SilentServerEndsWithinTheBoundedWaitAndKeepsTheVerdict) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true},
        {"", false},
    };
    for (const auto& [sent, verdict] : cases) {
        ScriptedServer server;
        // HoldOpen keeps the connection open after the last byte, so the client cannot rely on a
        // close to find the end of the reply.
        server.Serve({SendBytes(sent), HoldOpen()});
        std::string reply;
        const auto started = std::chrono::steady_clock::now();
        // Running into the timeout is not a failure in itself: a status line that has already
        // arrived still decides, and no data at all gives false.
        EXPECT_EQ(HttpGet("http://" + Base(server) + "/", reply), verdict);
        // Well inside the exchange limit: the per-receive timeout ended it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, kHttpExchangeLimit);
        // Bytes received before the silence are kept.
        EXPECT_EQ(reply, sent);
    }
}

TEST(HttpGetTest, OversizedReplyIsRefused) {
    ScriptedServer server;
    // The body alone is as long as the limit, so the 19 bytes of status line and blank line push
    // the reply over it.
    server.Serve({SendBytes("HTTP/1.1 200 OK\r\n\r\n" + std::string(kHttpMaxReplyBytes, 'x'))});
    std::string reply;
    // The size overrules the status: the first line says 200 OK, yet the call fails.
    EXPECT_FALSE(HttpGet("http://" + Base(server) + "/", reply));
    EXPECT_LE(reply.size(), kHttpMaxReplyBytes);
}

TEST(HttpGetTest, RefusedConnectionFails) {
    // Nobody listens: take a free port and close it again.
    std::uint16_t port = 0;
    {
        // The port is released when the server is destroyed at the end of this block; only the
        // number is carried out.
        ScriptedServer server;
        port = server.port();
    }
    std::string reply;
    EXPECT_FALSE(HttpGet("http://127.0.0.1:" + std::to_string(port) + "/", reply));
    EXPECT_TRUE(reply.empty());
}

TEST(SocketErrorTextTest, MapsErrnoOntoTheClassicTable) {
    // EPERM stands for the codes without a text of their own, which fall back to "Err code: " and
    // the number, here 1 on Linux.
    const std::vector<std::pair<int, std::string>> cases = {
        {ECONNREFUSED, "connection refused"},
        {ETIMEDOUT, "connection timed out"},
        {EHOSTUNREACH, "host unreachable"},
        {EMFILE, "no file descriptors available"},
        {ENOTSOCK, "descriptor is not a socket"},
        {ECONNRESET, "connection reset"},
        {EPERM, "Err code: " + std::to_string(EPERM)},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(SocketErrorText(error), text) << error;
    }
}

} // namespace
} // namespace morvel
