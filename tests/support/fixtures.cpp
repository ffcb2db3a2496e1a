/*
 * Gives each test its own folder, environment and small files, and puts the process back
 * afterwards. Sandbox and ScopedEnv do their work in the constructor and undo it in the
 * destructor, so their lifetimes decide how long a change lasts. ScopedEnv changes the environment
 * of the whole process, so objects for the same variable must end in the reverse order of their
 * making. The free functions keep no state between calls.
 */
#include "support/fixtures.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace morvel::test {

Sandbox::Sandbox() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    // create_directory returns false when the name is already taken, and only then is another
    // random name tried. Other errors, such as a temporary folder that cannot be written, throw at
    // once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("morvel-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a sandbox folder");
}

Sandbox::~Sandbox() {
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable so removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // This runs before increment steps into the folder, so a folder that lacked owner rights
        // can be opened by the time its contents are visited.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
    }
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // The old value is copied before setenv or unsetenv runs, as either may invalidate the pointer
    // from getenv. An empty previous_ means the variable was not set, which differs from being set
    // to an empty string.
    if (const char* old = std::getenv(name_.c_str())) {
        previous_ = old;
    }
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (previous_) {
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

// A file that is missing or cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Gzip(const std::string& text) {
    z_stream stream{};
    // Window bits 15 + 16 select the gzip wrapper.
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is asked after the stream's settings are fixed, so the buffer holds the whole
    // result and one deflate call with Z_FINISH can complete it.
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // Cuts the spare room off, leaving the bytes written. The stream is released before the result
    // is checked, so the throw does not leak it.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("gzip of a test document failed");
    }
    return out;
}

// Binding to port 0 lets the system choose, and getsockname tells which port it was. The socket is
// closed before returning, so the port is not reserved and the caller should bind it soon. Returns
// 0 when a step fails.
int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

std::filesystem::path toolsDir() {
    return MORVEL_TOOLS_DIR;
}

} // namespace morvel::test
