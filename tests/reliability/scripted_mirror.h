// A package server of the reliability tests on loopback: it answers for the mirror with the documents the test
// writes (a hostile list, a cut seed, an attacker's copy of a signed list), package files made up from their
// names, and "OK" from the reporting endpoints. Started and stopped on the test's thread; answered on its own.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"

namespace morvel::test {

// A package server whose documents the test writes: fixed bodies by path, package files made up from their
// names, the reporting endpoints answered "OK", everything else 404.
class ScriptedMirror {
public:
    ScriptedMirror() {
        // The downloader's "Connection: Close" is not recognised by the library (it looks for lower case), and the
        // downloader reads until the server closes: end every connection after one answer.
        server_.set_keep_alive_max_count(1);
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(req.path);
            if (const auto it = bodies_.find(req.path); it != bodies_.end()) {
                res.set_content(it->second, "application/octet-stream");
            } else if (req.path.rfind("/package/", 0) == 0) {
                res.set_content(PackageBody(req.path.substr(9)), "application/octet-stream");
                if (req.path.substr(9) == proposeOtherNameFor_) {
                    res.set_header("Content-Disposition", "attachment; filename=\"server-chose-this.bin\"");
                }
            } else if (req.path == "/dlstat" || req.path.rfind("/download/gift/", 0) == 0 ||
                       req.path == "/dlplan.txt") {
                res.set_content("OK\n100", "text/plain");
            } else {
                res.status = 404;
            }
        });
    }

    ~ScriptedMirror() {
        server_.stop();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    bool start() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            return false;
        }
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        if (!waitFor([&] { return server_.is_running(); }, std::chrono::seconds(10))) {
            return false;
        }
        // The server counts as running before its worker threads exist; one answered request (OPTIONS: no
        // handler, so not recorded) means they all do, and a thread count taken next includes them.
        httplib::Client probe("127.0.0.1", port_);
        return waitFor([&] { return static_cast<bool>(probe.Options("/")); }, std::chrono::seconds(10));
    }

    void set(const std::string& path, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex_);
        bodies_[path] = body;
    }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The package file of this (decoded) name comes with a Content-Disposition proposing another file name.
    void proposeOtherNameFor(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        proposeOtherNameFor_ = name;
    }

    // The package list with its markers in order.
    std::string packageList(const std::string& total, const std::string& seedName, const std::string& seedSize) const {
        return "<Package>\n<Http url=\"" + baseUrl() + "/package\"/>\n<TotalSize size=\"" + total +
               "\"/>\n<File name=\"" + seedName + "\" size=\"" + seedSize + "\"/>\n</Package>\n";
    }

    static std::string PackageBody(const std::string& name) { return "package file " + name + "\n"; }

    int count(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(std::count(requests_.begin(), requests_.end(), path));
    }

    // Requests for any package file.
    int packageRequests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(std::count_if(requests_.begin(), requests_.end(),
                                              [](const std::string& path) { return path.rfind("/package/", 0) == 0; }));
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, std::string> bodies_;
    std::vector<std::string> requests_;
    std::string proposeOtherNameFor_;
};

} // namespace morvel::test
