// The mirror's HTTP side: serves one package (see mirror_package.h) and the small endpoints around it on
// 127.0.0.1 (or the address the options name). Start() hashes the package files once unless told not to (the seed keeps
// those digests even when a file is swapped on disk later, while the files themselves are read at request time) and
// binds every port before it returns, so the chosen port is known and a client may connect at once; requests are then
// answered by the server's own thread pool until Stop(). Start/Stop are called from one thread (the mirror's main
// thread). Failures are returned as false with a reason.
#pragma once

#include "mirror_package.h"

#include "crypto/package_signature.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace morvel::mirror {

struct ServeOptions {
    std::filesystem::path root;
    std::string address = "127.0.0.1";      // IPv4 address listened on, also the one the package list names
    int port = 0;                           // 0: any free port
    int reportPort = -1;                    // a second port with the same handlers, or -1 for none
    std::filesystem::path log;              // request lines of the reporting endpoints; empty: no log
    std::uint64_t rate = 0;                 // bytes per second over all package-file bodies together; 0: unlimited
    std::set<std::string> missing;          // package file names answered with 404
    int statStatus = 200;                   // status of the statistics endpoint
    bool statStall = false;                 // the statistics endpoint never answers
    std::chrono::milliseconds statDelay{0}; // the statistics endpoint answers only after this long
    int planStatus = 200;                   // status of the plan document
    std::string planBody = "morvel download plan\n100";
    std::map<std::string, std::uint64_t> dropAfter; // name -> bytes sent before the connection is cut, once
    std::optional<SecretKey> key;                   // signs the package list; none: served unsigned
    bool digests = true; // false: no file is hashed, the seed gives names only and the list no seed digest
};

class MirrorServer {
public:
    explicit MirrorServer(ServeOptions options);
    ~MirrorServer();
    MirrorServer(const MirrorServer&) = delete;
    MirrorServer& operator=(const MirrorServer&) = delete;

    bool Start(std::string& error);
    // Ends stalled and throttled answers, closes the listening sockets and joins the server threads.
    void Stop();
    int port() const { return port_; }
    int reportPort() const { return reportPort_; } // -1 without a report port
    std::string baseUrl() const { return "http://" + options_.address + ":" + std::to_string(port_); }
    // Manifest names with no regular file to hash at start; their seed entries carry kNoFileDigest.
    const std::vector<std::string>& unhashed() const { return unhashed_; }

private:
    void Register(httplib::Server& server);
    void LogRequest(const httplib::Request& req);
    void ServePackageFile(const httplib::Request& req, httplib::Response& res);
    // Waits until `bytes` more may be sent under the rate limit; false when the mirror is stopping.
    bool Pace(std::uint64_t bytes);
    // How many of `bytes` of file `name` may still go out before its planned drop; sets `cut` when it happens.
    std::uint64_t AllowBeforeDrop(const std::string& name, std::uint64_t bytes, bool& cut);
    void WaitUntilStopping();
    // Waits `delay` or until the mirror stops, whichever comes first.
    void WaitUntilStoppingOr(std::chrono::milliseconds delay);

    ServeOptions options_;
    std::vector<PackageFile> files_;
    std::vector<std::string> unhashed_;
    std::string packageList_;
    std::string seed_;
    int port_ = 0;
    int reportPort_ = -1;
    int logFd_ = -1;
    std::unique_ptr<httplib::Server> main_;
    std::unique_ptr<httplib::Server> report_;
    std::vector<std::thread> threads_;

    std::mutex mutex_; // guards the fields below
    std::condition_variable wake_;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point nextSlot_{};
    std::set<std::string> dropped_;
    std::map<std::string, std::uint64_t> sentTowardsDrop_;
};

} // namespace morvel::mirror
