// The Windows engine (the cross-built aria2c.exe beside the tests) started through the Windows process layer
// and spoken to over Winsock by the WebSocket client and the HTTP client: the pieces the engine conversation
// and the reports stand on; and the engine session moving its engine off a port another program holds.
#include "app/working_folder.h"
#include "engine/engine_session.h"
#include "engine/websocket/easywsclient.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/socket.h"
#include "reporting/gunzip.h"
#include "reporting/http_client.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <windows.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace morvel::platform {
namespace {

using namespace std::chrono_literals;

// find_last_of plus 1 keeps the backslash, so the engine's name can be appended directly.
std::string EnginePath() {
    const std::string program = ExecutablePath();
    return program.substr(0, program.find_last_of('\\') + 1) + "aria2c.exe";
}

// Holds plain handles and has no destructor, so each test closes both pipes itself.
struct Child {
    ProcessId pid = 0;
    PipeHandle input = kInvalidPipe;
    PipeHandle output = kInvalidPipe;
};

// Starts the engine with `arguments` straight through the process layer, its output on a pipe we read and its
// input on a pipe we hold.
Child StartEngine(const std::vector<std::string>& arguments) {
    Child child;
    PipeHandle inputRead = kInvalidPipe;
    PipeHandle outputWrite = kInvalidPipe;
    int error = 0;
    EXPECT_TRUE(CreatePipe(inputRead, child.input, error));
    EXPECT_TRUE(CreatePipe(child.output, outputWrite, error));
    std::vector<std::string> argv = {EnginePath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    EXPECT_TRUE(SpawnProcess(argv, inputRead, outputWrite, outputWrite, child.pid, error)) << error;
    // The engine has its own copies of these two ends. Keeping the write end open here would stop
    // ReadAll from ever seeing the end of the output.
    ClosePipe(inputRead);
    ClosePipe(outputWrite);
    return child;
}

// Reads until the pipe ends or fails. That happens once the engine has exited, so this suits only
// runs that end by themselves, such as "--version"; with a serving engine it would block.
std::string ReadAll(PipeHandle handle) {
    std::string text;
    char buffer[512];
    for (long n; (n = ReadPipe(handle, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

TEST(WindowsEngineProcessTest, RunsTheEngineWithItsOutputOnAPipe) {
    Child child = StartEngine({"--version"});
    const std::string output = ReadAll(child.output);
    EXPECT_NE(output.find("aria2 version"), std::string::npos) << output;
    // The output pipe can close slightly before the process is gone, so its end is awaited for up
    // to 2 seconds.
    for (int i = 0; i < 200 && IsProcessRunning(child.pid); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(IsProcessRunning(child.pid));
    ClosePipe(child.input);
    ClosePipe(child.output);
}

TEST(WindowsEngineProcessTest, ArgumentsWithBlanksQuotesAndCjkArriveWhole) {
    // The engine names an unknown option in full, so its message shows what the command line carried.
    const std::string odd = "--no-such-option=C:\\a folder\\下载 \"x\"\\";
    Child child = StartEngine({odd});
    const std::string output = ReadAll(child.output);
    EXPECT_NE(output.find("no-such-option"), std::string::npos) << output;
    ClosePipe(child.input);
    ClosePipe(child.output);
}

// A port nobody listens on right now, as the engine session picks one; the engines below listen there.
int FreePort() {
    std::uint16_t port = 0;
    EXPECT_TRUE(PickFreeLoopbackPort(port)) << LastSocketError();
    return port;
}

// An engine as the session runs it, listening at `port` with `arguments` added.
void SpawnRpcEngine(EngineProcess& engine, int port, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {EnginePath(), "--enable-rpc", "--rpc-listen-port=" + std::to_string(port),
                                     "--no-conf"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int error = 0;
    EXPECT_TRUE(engine.Spawn(argv, error)) << error;
}

TEST(WindowsEngineProcessTest, EndsOnlyOurOwnChildByItsHandle) {
    EngineProcess engine;
    SpawnRpcEngine(engine, FreePort(), {});
    const ProcessId pid = engine.Pid();
    ASSERT_NE(pid, 0U);
    EXPECT_TRUE(IsProcessRunning(pid));
    EXPECT_EQ(ListSignallableProcesses(), std::vector<ProcessId>{pid});
    EXPECT_FALSE(KillProcess(static_cast<ProcessId>(::GetCurrentProcessId())));
    ASSERT_TRUE(KillProcess(pid));
    for (int i = 0; i < 500 && IsProcessRunning(pid); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(IsProcessRunning(pid));
    EXPECT_FALSE(engine.PollAlive());
    EXPECT_TRUE(ListSignallableProcesses().empty());
}

// Turns 8 random bytes into 16 hex digits, high half first: 0x3f becomes "3f". Hex digits need no
// escaping on the command line or in JSON.
std::string RandomSecret() {
    unsigned char bytes[8] = {};
    EXPECT_TRUE(SystemRandomBytes(bytes, sizeof bytes));
    std::string secret;
    for (const unsigned char byte : bytes) {
        secret += "0123456789abcdef"[byte >> 4];
        secret += "0123456789abcdef"[byte & 0xf];
    }
    return secret;
}

void SpawnRpcEngine(EngineProcess& engine, int port, const std::string& secret) {
    SpawnRpcEngine(engine, port, {"--rpc-secret=" + secret, "--quiet=true"});
}

// The engine's answer to a version request with `secret` over the WebSocket at `port`, waiting for it to listen;
// empty when none came.
std::string AskVersion(int port, const std::string& secret) {
    easywsclient::WebSocket::pointer socket;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!socket && std::chrono::steady_clock::now() < deadline) {
        socket = easywsclient::WebSocket::openUrl("ws://127.0.0.1:" + std::to_string(port) + "/jsonrpc");
        if (!socket) {
            std::this_thread::sleep_for(100ms);
        }
    }
    if (!socket) {
        return {};
    }
    socket->sendText(R"({"jsonrpc":"2.0","id":"q","method":"aria2.getVersion","params":["token:)" + secret + "\"]}");
    std::string reply;
    while (reply.empty() && std::chrono::steady_clock::now() < deadline) {
        socket->poll(50);
        // The engine also sends every client its download notifications: only the answer counts.
        socket->dispatch([&reply](const std::string& message) {
            if (message.find("\"id\":\"q\"") != std::string::npos) {
                reply = message;
            }
        });
    }
    socket->close();
    socket->poll(0);
    return reply;
}

TEST(WindowsEngineRpcTest, TheEngineAnswersOverTheWebSocketOnLoopback) {
    ASSERT_TRUE(StartSocketLibrary());
    const std::string secret = RandomSecret();
    const int port = FreePort();
    EngineProcess engine;
    SpawnRpcEngine(engine, port, secret);

    const std::string reply = AskVersion(port, secret);
    EXPECT_NE(reply.find("\"id\":\"q\""), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"version\":\"1.36.0\""), std::string::npos) << reply;
    EXPECT_TRUE(engine.Stop(5000));
}

class RecordingUi : public EngineUi {
public:
    void ShowEngineStartFailure(const std::string& text, const std::string& /*caption*/) override {
        texts.push_back(text);
    }
    std::vector<std::string> texts;
};

// Another program listening on the session's port: the session's engine moves to a free port, which the unpacked
// configuration then names, and answers there; the other program's listener is sent nothing.
TEST(WindowsEngineRpcTest, AHeldPortMovesTheSessionsEngineToAFreeOne) {
    ASSERT_TRUE(StartSocketLibrary());
    const SocketHandle listener = OpenStreamSocket();
    ASSERT_NE(listener, kInvalidSocket);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    ASSERT_EQ(::bind(static_cast<SOCKET>(listener), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(static_cast<SOCKET>(listener), reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(::listen(static_cast<SOCKET>(listener), 8), 0);
    ASSERT_TRUE(SetSocketNonBlocking(listener, true));
    const int held = ::ntohs(address.sin_port);

    EngineSession session(EngineAddress{kEngineRpcHost, held});
    int error = 0;
    ASSERT_TRUE(session.PrepareLaunchFolder(error)) << error;
    std::string config;
    ASSERT_TRUE(UnpackProgramResource(IDR_PROGRAM_ENGINE_CONFIG, session.LaunchFolder(), "morvel.conf",
                                      session.Secret(), config));
    RecordingUi ui;
    ASSERT_TRUE(session.StartEngine(EnginePath(), config,
                                    EngineStartParams{"http://127.0.0.1:9/list", session.LaunchFolder()}, &ui))
        << (ui.texts.empty() ? std::string() : ui.texts[0]);
    const int moved = session.Address().port;
    EXPECT_NE(moved, held);
    std::string text;
    ASSERT_TRUE(ReadWholeFile(config, text));
    EXPECT_NE(text.find("\nrpc-listen-port=" + std::to_string(moved) + "\r\n"), std::string::npos) << text;
    EXPECT_TRUE(session.Snapshot().connected);
    EXPECT_NE(AskVersion(moved, session.Secret()).find("\"version\":\"1.36.0\""), std::string::npos);

    // Only the silent look that found the port taken reached it.
    std::string received;
    for (SOCKET connection;
         (connection = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr)) != INVALID_SOCKET;) {
        char buffer[4096];
        for (int n; (n = ::recv(connection, buffer, sizeof buffer, 0)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(n));
        }
        ::closesocket(connection);
    }
    EXPECT_EQ(received, "");
    EXPECT_TRUE(session.ShutdownEngine());
    CloseSocket(listener);
}

// Run only as the child of the test below: an engine program that runs but never listens.
TEST(WindowsEngineRpcTest, DISABLED_RunsWithoutListening) {
    std::this_thread::sleep_for(60s);
}

// An engine that never listens: the launch returns while the connection is still being made on the loop thread,
// the wait then ends with ETIMEDOUT and leaves the engine to the shutdown; a shutdown during the wait ends it
// at once.
TEST(WindowsEngineRpcTest, AnEngineThatNeverListensHoldsNoCaller) {
    const std::vector<std::string> argv{ExecutablePath(), "--gtest_also_run_disabled_tests",
                                        "--gtest_filter=WindowsEngineRpcTest.DISABLED_RunsWithoutListening"};
    const auto heldFor = [](const auto& fn) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    };
    EngineSession session(EngineAddress{kEngineRpcHost, FreePort()});
    bool begun = false;
    std::cout << "the launch held its caller " << heldFor([&] { begun = session.BeginEngineLaunch(argv); }) << " us"
              << std::endl;
    ASSERT_TRUE(begun);
    const ProcessId first = session.EngineProcessId();
    EXPECT_EQ(session.PollEngineStart(), EngineSession::EngineStart::Connecting);
    EXPECT_EQ(session.WaitForEngineStart(), EngineSession::EngineStart::Failed);
    EXPECT_EQ(session.LastEngineErrorCode(), ETIMEDOUT);
    EXPECT_TRUE(IsProcessRunning(first));
    EXPECT_TRUE(session.ShutdownEngine());
    EXPECT_FALSE(IsProcessRunning(first));

    ASSERT_TRUE(session.BeginEngineLaunch(argv));
    const ProcessId second = session.EngineProcessId();
    EXPECT_EQ(session.PollEngineStart(), EngineSession::EngineStart::Connecting);
    bool stopped = false;
    std::cout << "the shutdown during the wait took " << heldFor([&] { stopped = session.ShutdownEngine(); }) << " us"
              << std::endl;
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(IsProcessRunning(second));
    EXPECT_EQ(session.PollEngineStart(), EngineSession::EngineStart::None);
}

// The engine's RPC port also answers plain HTTP GET requests, with the parameters as Base64 in the query.
std::string Base64(const std::string& text) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Packs up to three bytes into 24 bits and cuts them into four 6-bit indexes. "Ma" gives
    // 0x4D6100, so the indexes are 19, 22 and 4: "TWE", then one "=" for the missing byte. The
    // casts to unsigned char keep bytes above 0x7F from turning negative and spoiling the higher
    // bits.
    for (std::size_t at = 0; at < text.size(); at += 3) {
        const std::size_t left = text.size() - at;
        unsigned value = static_cast<unsigned char>(text[at]) << 16;
        value |= left > 1 ? static_cast<unsigned>(static_cast<unsigned char>(text[at + 1])) << 8 : 0U;
        value |= left > 2 ? static_cast<unsigned>(static_cast<unsigned char>(text[at + 2])) : 0U;
        out += kAlphabet[(value >> 18) & 63];
        out += kAlphabet[(value >> 12) & 63];
        out += left > 1 ? kAlphabet[(value >> 6) & 63] : '=';
        out += left > 2 ? kAlphabet[value & 63] : '=';
    }
    return out;
}

// Escapes just the three Base64 characters that have a meaning of their own in a URL; "=" becomes
// "%3D". It is no general encoder: "&" or "%" in other text would pass through unchanged.
std::string PercentEncoded(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '=' || c == '+' || c == '/') {
            out += '%';
            out += "0123456789ABCDEF"[static_cast<unsigned char>(c) >> 4];
            out += "0123456789ABCDEF"[static_cast<unsigned char>(c) & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

TEST(WindowsHttpGetTest, FetchesFromALocalServerAndFailsOnAClosedPort) {
    ASSERT_TRUE(StartSocketLibrary());
    const std::string secret = RandomSecret();
    const int port = FreePort();
    EngineProcess engine;
    SpawnRpcEngine(engine, port, secret);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    const std::string url =
        base + "/jsonrpc?method=aria2.getVersion&id=h&params=" + PercentEncoded(Base64("[\"token:" + secret + "\"]"));
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool ok = false;
    while (!ok && std::chrono::steady_clock::now() < deadline) {
        reply.clear();
        ok = HttpGet(url, reply);
        if (!ok) {
            std::this_thread::sleep_for(100ms);
        }
    }
    EXPECT_TRUE(ok) << reply;
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0U) << reply;
    // The request advertises gzip and the reply comes back as it arrived: the engine (built with zlib)
    // compresses its answer, which the gzip decoder opens.
    const std::size_t bodyStart = reply.find("\r\n\r\n");
    ASSERT_NE(bodyStart, std::string::npos) << reply;
    EXPECT_NE(reply.substr(0, bodyStart).find("Content-Encoding: gzip"), std::string::npos) << reply;
    std::string body;
    ASSERT_TRUE(GunzipText(reply.substr(bodyStart + 4), body));
    EXPECT_NE(body.find("\"version\":\"1.36.0\""), std::string::npos) << body;

    // A wrong token: the server answers, but not "200 OK".
    reply.clear();
    EXPECT_FALSE(HttpGet(
        base + "/jsonrpc?method=aria2.getVersion&id=h&params=" + PercentEncoded(Base64("[\"token:wrong\"]")), reply));
    EXPECT_FALSE(reply.empty());

    ASSERT_TRUE(engine.Stop(5000));
    // Nobody listens any more: the connection is refused, nothing is appended, and the error names it.
    reply.clear();
    SetLastSocketError(0);
    EXPECT_FALSE(HttpGet(base + "/", reply));
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(SocketErrorText(LastSocketError()), "connection refused");
}

} // namespace
} // namespace morvel::platform
