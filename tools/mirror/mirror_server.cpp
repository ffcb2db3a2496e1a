/*
 * Serves a package over HTTP and can misbehave on request: hide files, limit the rate, cut a
 * transfer, stall or delay an answer. Start prepares the seed, binds the ports, builds the package
 * list from the bound port and only then starts the listener threads. From there on the handlers
 * read the prepared documents and the options without a lock, so these must not change while
 * threads run. The mutex covers what requests do change, namely pacing, drop counters and the stop
 * flag. Stop wakes waiting handlers before it joins the threads.
 */
#include "mirror_server.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvel::mirror {
namespace {

constexpr const char* kPackageListPath = "/qd_setup.exe.data";
constexpr const char* kSeedPath = "/seed.gz";
constexpr const char* kPackagePath = "/package";
constexpr const char* kBinaryType = "application/octet-stream";
// The library gzips text/* bodies for clients that accept gzip; the downloader reads these replies raw.
constexpr const char* kPlainType = "application/octet-stream";
// Both pages below are UTF-8 and say so in their meta tag; the charset here has to agree with
// them.
constexpr const char* kHtmlType = "text/html; charset=utf-8";
// Stalled answers and idle keep-alive connections each hold a worker; leave plenty for the downloads.
constexpr std::size_t kWorkers = 64;

constexpr const char* kGiftPage = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>下载礼包</title>
<style>
body { margin: 0; font-family: sans-serif; background: linear-gradient(135deg, #fdf6e3, #f7d9c4); color: #5a3e2b; }
.card { margin: 24px auto; max-width: 420px; padding: 20px 24px; background: #fffaf2; border-radius: 12px;
        box-shadow: 0 2px 10px rgba(90, 62, 43, 0.15); text-align: center; }
h1 { font-size: 22px; margin: 4px 0 12px; color: #c0392b; }
p { font-size: 14px; line-height: 1.6; margin: 6px 0; }
.gift { display: inline-block; width: 56px; height: 56px; line-height: 56px; border-radius: 50%; background: #c0392b; color: #fffaf2; font-size: 30px; font-weight: bold; }
</style>
</head>
<body>
<div class="card">
<div class="gift">礼</div>
<h1>感谢您选择 Morvel</h1>
<p>游戏正在为您下载，请稍候片刻。</p>
<p>下载完成后即可领取新手礼包，祝您游戏愉快！</p>
</div>
</body>
</html>
)";

constexpr const char* kAlternativesPage = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>其他下载方式</title>
</head>
<body>
<h1>其他下载方式</h1>
<p>如果下载速度较慢，您可以尝试以下方式：</p>
<ul>
<li>完整安装包（本地镜像）</li>
<li>分卷安装包（本地镜像）</li>
</ul>
</body>
</html>
)";

// Whole also covers headers that are missing or malformed, which are ignored rather than refused.
enum class RangeKind { Whole, Partial, Unsatisfiable };

bool ParseDigits(const std::string& text, std::uint64_t& value) {
    // Nineteen digits is the longest input that fits 64 bits whatever the digits are, so stoull
    // cannot throw out of range. On false `value` is left alone.
    if (text.empty() || text.size() > 19 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    value = std::stoull(text);
    return true;
}

// One byte range of a Range header (RFC 9110). Several ranges or an unknown unit are answered with the whole
// file, which the RFC permits.
RangeKind ParseRange(const std::string& header, std::uint64_t size, std::uint64_t& first, std::uint64_t& last) {
    // `first` and `last` are inclusive and are written only for Partial; in the other cases the
    // caller's values stand. An absent header arrives as an empty string, fails the prefix test
    // and means the whole file.
    const std::string prefix = "bytes=";
    if (header.compare(0, prefix.size(), prefix) != 0 || header.find(',') != std::string::npos) {
        return RangeKind::Whole;
    }
    const std::string byteRange = header.substr(prefix.size());
    const auto dash = byteRange.find('-');
    if (dash == std::string::npos) {
        return RangeKind::Whole;
    }
    const std::string from = byteRange.substr(0, dash);
    const std::string to = byteRange.substr(dash + 1);
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    // Suffix form, the last b bytes. For a size of 1000, "bytes=-100" gives 900 to 999, and
    // "bytes=-5000" is held to the full size and gives 0 to 999.
    if (from.empty()) {
        if (!ParseDigits(to, b)) {
            return RangeKind::Whole;
        }
        if (b == 0 || size == 0) {
            return RangeKind::Unsatisfiable;
        }
        first = size - std::min(b, size);
        last = size - 1;
        return RangeKind::Partial;
    }
    // A reversed range such as "bytes=5-2" counts as malformed and gets the whole file; it is not
    // unsatisfiable.
    if (!ParseDigits(from, a) || (!to.empty() && (!ParseDigits(to, b) || b < a))) {
        return RangeKind::Whole;
    }
    // For a file of 1000 bytes, "bytes=1000-" lands here. An empty file has no valid start, so
    // every well-formed start does too.
    if (a >= size) {
        return RangeKind::Unsatisfiable;
    }
    first = a;
    // The end is clamped to the last byte: "bytes=900-2000" on 1000 bytes gives 900 to 999. The
    // check above ensures that size is at least 1, so size - 1 cannot wrap.
    last = to.empty() ? size - 1 : std::min(b, size - 1);
    return RangeKind::Partial;
}

// Owns a descriptor, with -1 for none. It is held through a shared_ptr so that the file stays open
// for as long as the body callback exists, and is closed on every way out of a request.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

MirrorServer::MirrorServer(ServeOptions options) : options_(std::move(options)) {}

// The threads must be gone before the log descriptor is closed, because a handler could otherwise
// write to a number that has been reused. Calling Stop again after an explicit Stop finds no
// threads left to join.
MirrorServer::~MirrorServer() {
    Stop();
    if (logFd_ >= 0) {
        ::close(logFd_);
    }
}

bool MirrorServer::Start(std::string& error) {
    if (!LoadManifest(options_.root, files_, error)) {
        return false;
    }
    std::uint64_t total = 0;
    const auto digests =
        options_.digests ? HashPackageFiles(options_.root / kPackageFolder, files_) : std::vector<FileDigest>();
    unhashed_.clear();
    // With digests off the digest vector is empty, so the loop has to move on before it indexes
    // it; the total is still summed for the package list.
    for (std::size_t i = 0; i < files_.size(); ++i) {
        // The manifest's size stays what is announced, so a test can still announce a size the file lacks.
        total += files_[i].size;
        if (!options_.digests) {
            continue;
        }
        files_[i].sha256 = digests[i].readable ? digests[i].sha256 : kNoFileDigest;
        if (!digests[i].readable) {
            unhashed_.push_back(files_[i].name);
        }
    }
    // The compressed bytes are kept and served as they are, so the size and digest put in the
    // package list below describe exactly what a client receives.
    if (!GzipText(BuildSeedText(files_, options_.digests), seed_)) {
        error = "cannot compress the seed";
        return false;
    }
    if (!options_.log.empty()) {
        logFd_ = ::open(options_.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (logFd_ < 0) {
            error = "cannot open the log " + options_.log.string() + ": " + std::strerror(errno);
            return false;
        }
    }

    // Creates and binds one server but does not accept requests yet. Port 0 lets the system
    // choose, and `bound` then receives the choice; a fixed port is reported back unchanged.
    auto bind = [&](std::unique_ptr<httplib::Server>& server, int wanted, int& bound) {
        server = std::make_unique<httplib::Server>();
        // Each server has its own pool, so requests stalled on one port do not use up the workers
        // of the other. The library takes ownership of the returned queue.
        server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
        Register(*server);
        // The downloader's fixed request says "Connection: Close" and reads until the server closes; the library
        // only honours a lower-case "close", so serve one request per connection.
        server->set_keep_alive_max_count(1);
        // SO_REUSEADDR alone: the library's default adds SO_REUSEPORT, which lets two mirrors share a port
        // silently and still fails to bind beside another server's TIME_WAIT connections on a fixed port.
        server->set_socket_options([](int sock) {
            const int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        if (wanted == 0) {
            bound = server->bind_to_any_port(options_.address);
            return bound > 0;
        }
        bound = wanted;
        return server->bind_to_port(options_.address, wanted);
    };
    if (!bind(main_, options_.port, port_)) {
        error = "cannot listen on " + options_.address + ":" + std::to_string(options_.port);
        return false;
    }
    // Zero asks for any free port here too; only a negative value leaves report_ null, which the
    // thread start below and Stop both test for.
    if (options_.reportPort >= 0 && !bind(report_, options_.reportPort, reportPort_)) {
        error = "cannot listen on " + options_.address + ":" + std::to_string(options_.reportPort);
        return false;
    }
    // Has to follow the bind, since baseUrl() contains port_, which is unknown until then when a
    // free port was requested.
    packageList_ = BuildPackageList(baseUrl() + kPackagePath, total, kSeedPath, seed_.size(),
                                    options_.digests ? Sha256Hex(seed_) : std::string());
    // Signing comes after the list is complete. With digests on, the list names the seed's hash
    // and the seed names each file's hash, so the three levels are tied together; with digests
    // off, the list gives only the seed's name and size.
    if (options_.key) {
        packageList_ = SignList(packageList_, *options_.key);
    }

    // The handlers read seed_ and packageList_ without a lock, so no listener may start before
    // both are final.
    threads_.emplace_back([this] { main_->listen_after_bind(); });
    if (report_) {
        threads_.emplace_back([this] { report_->listen_after_bind(); });
    }
    return true;
}

void MirrorServer::Stop() {
    {
        // The flag is set under the mutex so that a handler which has just tested it and is about
        // to sleep cannot miss the notification.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Joining waits for running handlers, so the wake-up above has to come first: a stalled
    // statistics request would otherwise block the join for good.
    for (auto* server : {main_.get(), report_.get()}) {
        if (server != nullptr) {
            server->stop();
        }
    }
    for (auto& thread : threads_) {
        thread.join();
    }
    threads_.clear();
}

// Runs once per server with the same `this`, so both ports share the documents, the log, the rate
// limit and the drop counters. Requests for the package list, the seed, the package files and the
// alternatives page are not logged.
void MirrorServer::Register(httplib::Server& server) {
    server.Get(kPackageListPath,
               [this](const httplib::Request&, httplib::Response& res) { res.set_content(packageList_, kBinaryType); });
    server.Get(kSeedPath,
               [this](const httplib::Request&, httplib::Response& res) { res.set_content(seed_, kBinaryType); });
    server.Get(std::string(kPackagePath) + "/(.+)",
               [this](const httplib::Request& req, httplib::Response& res) { ServePackageFile(req, res); });
    server.Get("/dlplan.txt", [this](const httplib::Request& req, httplib::Response& res) {
        LogRequest(req);
        res.status = options_.planStatus;
        res.set_content(options_.planBody, kPlainType);
    });
    server.Get("/dlstat", [this](const httplib::Request& req, httplib::Response& res) {
        LogRequest(req);
        // Takes precedence over statDelay. The handler holds its worker until Stop, so the 503 is
        // set only while the mirror is shutting down.
        if (options_.statStall) {
            WaitUntilStopping();
            res.status = 503;
            return;
        }
        // A stop merely shortens the delay; the configured status is still set afterwards.
        if (options_.statDelay.count() > 0) {
            WaitUntilStoppingOr(options_.statDelay);
        }
        res.status = options_.statStatus;
        res.set_content("OK", kPlainType);
    });
    for (const char* path : {"/download/gift/uploadJindu", "/report"}) {
        server.Get(path, [this](const httplib::Request& req, httplib::Response& res) {
            LogRequest(req);
            res.set_content("OK", kPlainType);
        });
    }
    server.Get("/download/gift/", [this](const httplib::Request& req, httplib::Response& res) {
        LogRequest(req);
        res.set_content(kGiftPage, kHtmlType);
    });
    server.Get("/download/",
               [](const httplib::Request&, httplib::Response& res) { res.set_content(kAlternativesPage, kHtmlType); });
}

// Writes the method and the target as received, query string included, for example "GET
// /report?a=1". Does nothing when no log was configured.
void MirrorServer::LogRequest(const httplib::Request& req) {
    if (logFd_ < 0) {
        return;
    }
    // One write per line on an O_APPEND descriptor: lines from parallel requests never interleave, and a
    // reader sees each line as soon as it is answered.
    const std::string line = req.method + " " + req.target + "\n";
    // The result is dropped on purpose: a full disk must not change what the client is answered.
    [[maybe_unused]] const auto written = ::write(logFd_, line.data(), line.size());
}

// Opens the file anew for each request, sets the status and range headers, and leaves the body to
// a callback that the library runs after this method has returned. The callback must therefore own
// whatever it uses and not refer to locals.
void MirrorServer::ServePackageFile(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    auto file = std::make_shared<OpenFile>();
    struct stat info {};
    // A rejected or deliberately missing name leaves fd at -1 and falls into the same 404 as a
    // file that cannot be opened, so a client cannot tell the cases apart.
    if (IsSafeRelativeName(name) && options_.missing.count(name) == 0) {
        file->fd = ::open((options_.root / kPackageFolder / name).c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (file->fd < 0 || ::fstat(file->fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        res.status = 404;
        res.set_content("Not Found", "text/plain");
        return;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);

    // The library would apply the Range header itself, but without clamping the end to the file length; we
    // answer ranges here and keep it out of the way.
    const std::string rangeHeader = req.get_header_value("Range");
    const_cast<httplib::Request&>(req).ranges.clear();
    res.set_header("Accept-Ranges", "bytes");
    std::uint64_t first = 0;
    // Without the test, an empty file would make size - 1 wrap to the largest 64-bit value.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    switch (ParseRange(rangeHeader, size, first, last)) {
    case RangeKind::Unsatisfiable:
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    case RangeKind::Partial:
        res.status = 206;
        res.set_header("Content-Range",
                       "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
        break;
    case RangeKind::Whole:
        res.status = 200;
        break;
    }
    // An empty file must leave here: with first and last both 0, the length below would come out
    // as 1.
    if (size == 0) {
        res.set_content("", kBinaryType);
        return;
    }
    const std::uint64_t length = last - first + 1;
    // Small chunks at low rates keep the pacing smooth; large ones keep the unthrottled case cheap.
    const std::size_t chunk =
        options_.rate == 0 ? 256 * 1024 : std::clamp<std::size_t>(options_.rate / 50, 1024, 256 * 1024);
    // One buffer per request, reused for each chunk. The chunk size aims at 50 pieces a second: a
    // rate of 1000000 gives 20000 bytes, while a rate of 10000 would give 200 and is raised to
    // 1024.
    auto buffer = std::make_shared<std::vector<char>>(chunk);
    // The library calls this repeatedly with a growing offset until `length` bytes are out. The
    // offset counts from the start of the range, so the read position adds `first`: for range 900
    // to 999 the first read is at 900. Returning false ends the transfer early, and the client
    // sees fewer bytes than announced.
    res.set_content_provider(
        length, kBinaryType,
        [this, file, buffer, first, name](std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
            const std::uint64_t n = std::min<std::uint64_t>(wanted, buffer->size());
            if (!Pace(n)) {
                return false;
            }
            bool cut = false;
            const std::uint64_t allowed = AllowBeforeDrop(name, n, cut);
            std::size_t done = 0;
            // pread may return less than asked for, so the loop goes on until the allowed amount
            // is there. Its explicit position keeps the descriptor's own offset out of play.
            while (done < allowed) {
                const ssize_t r =
                    ::pread(file->fd, buffer->data() + done, allowed - done, static_cast<off_t>(first + offset + done));
                if (r < 0 && errno == EINTR) {
                    continue;
                }
                if (r <= 0) {
                    return false; // the file shrank under us: cut the answer short rather than pad it
                }
                done += static_cast<std::size_t>(r);
            }
            if (done > 0 && !sink.write(buffer->data(), done)) {
                return false;
            }
            // The permitted bytes are written first and the transfer is broken off afterwards, so
            // the client gets the planned amount before the cut.
            return !cut;
        });
}

// Reserves a time slot for each chunk on one timeline shared by all transfers. At 1000000 bytes a
// second a chunk of 20000 takes 20 ms: of two requests arriving together, the first starts at once
// and the second 20 ms later, and the next free slot is at 40 ms.
bool MirrorServer::Pace(std::uint64_t bytes) {
    if (options_.rate == 0) {
        return true;
    }
    std::unique_lock lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Taking the later of the two times means that an idle period earns no credit, so a transfer
    // after a pause does not start with a burst.
    const auto start = std::max(now, nextSlot_);
    nextSlot_ = start + std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(bytes) * 1e9 /
                                                                           static_cast<double>(options_.rate)));
    // The wait releases the mutex, so other requests can reserve their slots meanwhile. A start
    // that is not in the future returns at once.
    wake_.wait_until(lock, start, [this] { return stopping_; });
    return !stopping_;
}

// Counts per file name over all requests and both ports, so parallel or resumed downloads of one
// file add up to a single drop. With 300000 planned and chunks of 262144, the first passes whole
// and the second is cut to 37856.
std::uint64_t MirrorServer::AllowBeforeDrop(const std::string& name, std::uint64_t bytes, bool& cut) {
    cut = false;
    const auto planned = options_.dropAfter.find(name);
    if (planned == options_.dropAfter.end()) {
        return bytes;
    }
    std::lock_guard lock(mutex_);
    // The drop happens once per name; after it the file is served in full, which lets a client
    // resume successfully.
    if (dropped_.count(name) != 0) {
        return bytes;
    }
    auto& sent = sentTowardsDrop_[name];
    // Cannot wrap: `sent` grows by at most the remaining amount, and reaching the plan puts the
    // name in dropped_, which returns earlier. A plan of 0 allows nothing and cuts at the first
    // chunk.
    const std::uint64_t allowed = std::min(bytes, planned->second - sent);
    sent += allowed;
    if (sent >= planned->second) {
        dropped_.insert(name);
        cut = true;
    }
    return allowed;
}

void MirrorServer::WaitUntilStopping() {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so a stop that has already happened is noticed, and
    // spurious wake-ups do not end the stall.
    wake_.wait(lock, [this] { return stopping_; });
}

void MirrorServer::WaitUntilStoppingOr(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    // Why the wait ended is not reported, so a caller that needs to tell a timeout from a stop
    // cannot do so here.
    wake_.wait_for(lock, delay, [this] { return stopping_; });
}

} // namespace morvel::mirror
