// morvel-mirror: a local package mirror for the end-to-end tests, the demo and the benchmarks.
//
//   morvel-mirror generate --root DIR --size BYTES --files N [--subdir NAME] [--seed N] [--installer FILE]
//   morvel-mirror [serve] --root DIR [--key FILE] [options]
//   morvel-mirror keygen --secret-key FILE --public-key FILE
//   morvel-mirror sign --root DIR --key FILE --base-url URL
//   morvel-mirror verify --root DIR --public-key HEX-or-FILE
//
// Sizes and rates take an optional K, M or G suffix (powers of 1024). Serving runs until SIGTERM or SIGINT and
// then exits with status 0; any start-up failure prints a reason and exits with status 1.
#include "mirror_package.h"
#include "mirror_server.h"
#include "package_signing.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <pthread.h>
#include <set>

namespace {

using morvel::mirror::MirrorServer;
using morvel::mirror::ServeOptions;

// A raw string, so the escapes named under --plan-body are printed as typed. Fail() gets this text
// appended for unknown, missing or incomplete options, but not for a bad value, where the short
// reason is enough.
constexpr const char* kUsage = R"(usage:
  morvel-mirror generate --root DIR --size BYTES --files N [--subdir NAME] [--seed N] [--installer FILE]
      Writes N part files of together BYTES bytes (the first BYTES % N files one byte longer) under
      DIR/package/NAME/ (NAME defaults to "pkg"; --subdir "" puts them directly in DIR/package/), then a
      16 KiB installer DIR/package/morvel_setup.exe (a copy of FILE with --installer), and DIR/manifest.txt
      ("<size> <name>" per line, the installer last). Same arguments, same bytes.

  morvel-mirror [serve] --root DIR [--key FILE] [options]
      Serves DIR on 127.0.0.1:
        /qd_setup.exe.data             package list (base URL http://127.0.0.1:PORT/package, the total of the
                                       manifest's sizes, the seed's name, size and sha256), signed with --key
        /seed.gz                       gzip seed, one <File name="..." size="..." sha256="..."/> per manifest
                                       line, in order (the manifest's size; a name without a regular file under
                                       DIR/package/, a hostile one among them, gets a digest of 64 zeros)
        /package/<name>                package files, with Range support
        /dlplan.txt                    plan document                      (logged)
        /dlstat                        statistics, answers "OK"           (logged)
        /download/gift/uploadJindu     progress, answers "OK"             (logged)
        /report                        plan failure report, "OK"          (logged)
        /download/gift/                gift page                          (logged)
        /download/                     alternative-downloads page
      Every package file is hashed once at the start (not with --no-digests), before the port is bound: the
      files in parallel, one core each (a single 1 GiB file takes about 2 s), nothing cached. The seed keeps
      those digests while the files are read afresh at every request, so a file swapped on disk later is served
      with its old digest.
      Options:
        --key FILE             sign the package list with this secret key file (see keygen); without it the
                               list is served unsigned
        --no-digests           hash nothing at the start: every seed entry gives its name only, and the list's
                               seed line no sha256 (what a program built without a key takes unchecked; one
                               with a key refuses it)
        --address A            listen on the IPv4 address A instead of 127.0.0.1 (the package list's base URL
                               names it too)
        --port N               listening port (default 0: any free port)
        --port-file F          write the chosen port to F once the mirror accepts connections (and the
                               report port on a second line when there is one)
        --report-port N        also serve everything on this port (the report endpoint uses 5000; 0: any)
        --log F                append "METHOD /path?query" of every logged request to F
        --rate BYTES           limit package-file bodies to BYTES per second, all connections together
        --missing NAME         answer 404 for this package file (repeatable)
        --drop-after NAME:N    cut the connection after N bytes of this file have been sent, once (repeatable)
        --stat-status CODE     status code of /dlstat (default 200)
        --stat-stall           /dlstat never answers (until the mirror stops)
        --stat-delay MS        /dlstat answers only after MS milliseconds
        --plan-status CODE     status code of /dlplan.txt (default 200)
        --plan-body TEXT       body of /dlplan.txt; \n, \r and \\ are unescaped (default "morvel download plan\n100")

  morvel-mirror keygen --secret-key FILE --public-key FILE
      Makes a fresh Ed25519 key pair: the secret key as 128 hex digits and a line feed (mode 0600), the public
      key as 64 hex digits and a line feed, which it also prints. Existing files are never overwritten.

  morvel-mirror sign --root DIR --key FILE --base-url URL
      The package maker's step: from DIR/manifest.txt and DIR/package/<name>, writes DIR/publish/seed.gz (every
      entry with the file's size and sha256) and DIR/publish/qd_setup.exe.data (base URL URL, the total size,
      the seed "/seed.gz" with its size and sha256), signed with the secret key FILE. Refuses an empty
      manifest, an unsafe or repeated name, a name with a quote, <, >, & or a control character, and a missing
      file or one whose size differs from the manifest's.

  morvel-mirror verify --root DIR --public-key HEX-or-FILE
      Checks a published package as the downloader will: the list's signature under the public key (64 hex
      digits, or a file holding them), the seed's size and sha256 against the list, every seed entry's size and
      sha256 against DIR/package/<name>, and the total size against the sum of the entries. Prints one line
      per failure, or "package verified"; exits with 0 only when all holds.
)";

// Splits the text into digits and an optional suffix and multiplies them: "4K" gives 4 * 1024 =
// 4096. `value` is written only on success, so a caller's default survives a refused text. The
// other number parsers here build on this one.
bool ParseSize(const std::string& text, std::uint64_t& value) {
    if (text.empty()) {
        return false;
    }
    std::uint64_t scale = 1;
    std::string digits = text;
    switch (text.back()) {
    case 'K':
    case 'k':
        scale = 1ULL << 10;
        break;
    case 'M':
    case 'm':
        scale = 1ULL << 20;
        break;
    case 'G':
    case 'g':
        scale = 1ULL << 30;
        break;
    default:
        break;
    }
    // A scale other than 1 means the last character was a suffix and has to go before the digit
    // check. A bare "K" leaves nothing and is refused below, as is "4KB", whose last letter is no
    // suffix and stays among the digits.
    if (scale != 1) {
        digits.pop_back();
    }
    // Fifteen digits fit easily in 64 bits, so std::stoull cannot throw for range. The character
    // check also refuses signs and spaces, which std::stoull would accept: it would turn "-1" into
    // a huge number.
    if (digits.empty() || digits.size() > 15 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stoull(digits) * scale;
    return true;
}

// Uses ParseSize for the digits, then insists that the last character is a digit, since "8K" would
// otherwise pass as port 8192. ParseSize must run first: it refuses an empty text, on which back()
// is undefined. Port 0 is accepted and asks for any free port.
bool ParsePort(const std::string& text, int& port) {
    std::uint64_t value = 0;
    if (!ParseSize(text, value) || !std::isdigit(static_cast<unsigned char>(text.back())) || value > 65535) {
        return false;
    }
    port = static_cast<int>(value);
    return true;
}

// Goes through ParsePort to get plain digits without a suffix, then narrows the range to 100..599.
// A number outside it, such as 99, has already been stored in `status` when false comes back, so a
// caller must not go on with the value after a refusal.
bool ParseStatus(const std::string& text, int& status) {
    return ParsePort(text, status) && status >= 100 && status <= 599;
}

// Works in one pass from left to right, so an escaped backslash is used up before the character
// after it is looked at: two backslashes and an n give one backslash and an n, not a line feed. An
// unknown pair such as \t, or a lone backslash at the end, is kept unchanged.
std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == 'n' || next == 'r' || next == '\\') {
                out += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Returns 1 so that a command can print its reason and set the exit status in one return
// statement. The message goes to stderr, apart from the normal output on stdout.
int Fail(const std::string& message) {
    std::cerr << "morvel-mirror: " << message << "\n";
    return 1;
}

// Checks all the options before GeneratePackage is called, so a refused command line writes
// nothing. Options start at argv[2], after the command word, and when one is repeated the last
// value counts.
int Generate(int argc, char** argv) {
    std::filesystem::path root;
    std::uint64_t size = 0;
    std::uint64_t files = 0;
    std::uint64_t seed = 1;
    std::string subdir = "pkg";
    std::filesystem::path installer;
    bool haveSize = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each option of this command takes a value, so this test can come before the name is
        // known. A flag without a value would need its own branch above it, as in Serve().
        if (i + 1 >= argc) {
            return Fail("missing value after " + arg + "\n" + kUsage);
        }
        const std::string value = argv[++i];
        if (arg == "--root") {
            root = value;
        } else if (arg == "--size") {
            haveSize = ParseSize(value, size);
            if (!haveSize) {
                return Fail("bad --size " + value);
            }
        } else if (arg == "--files") {
            // The bounds also make the later cast to unsigned lossless. Suffixes work here too:
            // "1K" means 1024 files.
            if (!ParseSize(value, files) || files == 0 || files > 1000000) {
                return Fail("bad --files " + value);
            }
        } else if (arg == "--subdir") {
            subdir = value;
        } else if (arg == "--seed") {
            if (!ParseSize(value, seed)) {
                return Fail("bad --seed " + value);
            }
        } else if (arg == "--installer") {
            installer = value;
        } else {
            return Fail("unknown option " + arg + "\n" + kUsage);
        }
    }
    // Size needs its own flag because 0 is a size the user may ask for; for `files`, 0 is refused
    // above and so can stand for "not given".
    if (root.empty() || !haveSize || files == 0) {
        return Fail(std::string("generate needs --root, --size and --files\n") + kUsage);
    }
    std::string error;
    if (!morvel::mirror::GeneratePackage(root, size, static_cast<unsigned>(files), subdir, seed, error, installer)) {
        return Fail(error);
    }
    return 0;
}

// Writes the port on the first line and, unless reportPort is negative, the report port on a
// second. Returns false if either the writing or the rename fails.
bool WritePortFile(const std::filesystem::path& path, int port, int reportPort) {
    // Written aside and renamed, so a reader never sees half a number.
    const auto temporary = path.string() + ".tmp";
    {
        // The inner block closes the stream before the rename, so the file is complete and no
        // longer open when it gets its final name.
        std::ofstream out(temporary, std::ios::trunc);
        out << port << "\n";
        if (reportPort >= 0) {
            out << reportPort << "\n";
        }
        // Flushing here brings out a failed open or a full disk while it can still be reported;
        // the destructor would swallow the error and a short file would be renamed into place.
        if (!out.flush()) {
            return false;
        }
    }
    std::error_code ec;
    // The error_code overload reports a failure in `ec` instead of throwing, so the caller can
    // stop the server in an orderly way.
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

// Reads "--name value" pairs after the command into `values`; only the names in `allowed` are taken.
bool ReadPairs(int argc, char** argv, const std::set<std::string>& allowed, std::map<std::string, std::string>& values,
               std::string& error) {
    for (int i = 2; i < argc; i += 2) {
        const std::string arg = argv[i];
        // The name is checked before its value, so a mistyped option at the end of the line is
        // reported as unknown rather than as lacking a value.
        if (allowed.count(arg) == 0) {
            error = "unknown option " + arg + "\n" + kUsage;
            return false;
        }
        if (i + 1 >= argc) {
            error = "missing value after " + arg + "\n" + kUsage;
            return false;
        }
        values[arg] = argv[i + 1];
    }
    // Each allowed name is also required. Callers rely on this when they read values["--root"] and
    // the like, because operator[] would quietly make an empty string for a name that was not
    // given. The set is sorted, so `sign` without options complains about --base-url first.
    for (const auto& name : allowed) {
        if (values.count(name) == 0) {
            error = std::string(argv[1]) + " needs " + name + "\n" + kUsage;
            return false;
        }
    }
    return true;
}

int Keygen(int argc, char** argv) {
    std::map<std::string, std::string> values;
    std::string error;
    if (!ReadPairs(argc, argv, {"--secret-key", "--public-key"}, values, error)) {
        return Fail(error);
    }
    std::string publicKeyHex;
    if (!morvel::mirror::WriteKeyPair(values["--secret-key"], values["--public-key"], publicKeyHex, error)) {
        return Fail(error);
    }
    std::cout << "morvel-mirror: public key " << publicKeyHex << std::endl;
    return 0;
}

int Sign(int argc, char** argv) {
    std::map<std::string, std::string> values;
    std::string error;
    if (!ReadPairs(argc, argv, {"--root", "--key", "--base-url"}, values, error)) {
        return Fail(error);
    }
    morvel::SecretKey key{};
    // The short circuit matters: SignPackage runs only once the key has been loaded. Both calls
    // report through the same `error`, so the message printed belongs to the step that failed.
    if (!morvel::mirror::LoadSecretKey(values["--key"], key, error) ||
        !morvel::mirror::SignPackage(values["--root"], key, values["--base-url"], error)) {
        return Fail(error);
    }
    std::cout << "morvel-mirror: signed "
              << (std::filesystem::path(values["--root"]) / morvel::mirror::kPublishFolder).string() << std::endl;
    return 0;
}

int Verify(int argc, char** argv) {
    std::map<std::string, std::string> values;
    std::string error;
    if (!ReadPairs(argc, argv, {"--root", "--public-key"}, values, error)) {
        return Fail(error);
    }
    morvel::PublicKey key{};
    if (!morvel::mirror::LoadPublicKey(values["--public-key"], key, error)) {
        return Fail(error);
    }
    // Collects the failures instead of stopping at the first, so one run lists them together. They
    // go to stdout as the command's result, while bad options or an unreadable key go to stderr
    // through Fail(); both end with status 1.
    const auto failures = morvel::mirror::VerifyPackage(values["--root"], key);
    for (const auto& failure : failures) {
        std::cout << failure << "\n";
    }
    if (!failures.empty()) {
        std::cout << std::flush;
        return 1;
    }
    std::cout << "package verified" << std::endl;
    return 0;
}

// `first` is the index of the first option: 2 after the word "serve", 1 when the word is left out.
// The function parses the options, blocks the stop signals, starts the server, publishes the port
// and then sleeps until a signal comes. The blocking has to stay ahead of the start.
int Serve(int argc, char** argv, int first) {
    ServeOptions options;
    std::filesystem::path portFile;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        // Options without a value are handled before the missing-value test and must stay there:
        // further down, the next argument would be swallowed as their value.
        if (arg == "--stat-stall") {
            options.statStall = true;
            continue;
        }
        if (arg == "--no-digests") {
            options.digests = false;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (i + 1 >= argc) {
            return Fail("missing value after " + arg + "\n" + kUsage);
        }
        const std::string value = argv[++i];
        // The parsers below only record success here, so one check after the chain words the
        // refusal for all of them. Values stored by a failed parser do no harm, because that check
        // ends the command before the server is made.
        bool ok = true;
        if (arg == "--root") {
            options.root = value;
        } else if (arg == "--address") {
            options.address = value;
        } else if (arg == "--port") {
            ok = ParsePort(value, options.port);
        } else if (arg == "--port-file") {
            portFile = value;
        } else if (arg == "--report-port") {
            ok = ParsePort(value, options.reportPort);
        } else if (arg == "--log") {
            options.log = value;
        } else if (arg == "--rate") {
            ok = ParseSize(value, options.rate);
        } else if (arg == "--missing") {
            options.missing.insert(value);
        } else if (arg == "--drop-after") {
            // The last colon separates name and count, so a name may contain colons itself:
            // "a:b.bin:4K" cuts "a:b.bin" after 4096 bytes. An empty name is refused by colon > 0,
            // an empty count by ParseSize.
            const auto colon = value.rfind(':');
            std::uint64_t bytes = 0;
            ok = colon != std::string::npos && colon > 0 && ParseSize(value.substr(colon + 1), bytes);
            if (ok) {
                options.dropAfter[value.substr(0, colon)] = bytes;
            }
        } else if (arg == "--stat-delay") {
            std::uint64_t ms = 0;
            // At most 600000 ms, which is ten minutes. The size suffixes apply here as well, so
            // "2K" is 2048 ms.
            ok = ParseSize(value, ms) && ms <= 600000;
            options.statDelay = std::chrono::milliseconds(ms);
        } else if (arg == "--stat-status") {
            ok = ParseStatus(value, options.statStatus);
        } else if (arg == "--plan-status") {
            ok = ParseStatus(value, options.planStatus);
        } else if (arg == "--plan-body") {
            options.planBody = Unescape(value);
        } else if (arg == "--key") {
            morvel::SecretKey key{};
            std::string error;
            // Returns directly instead of clearing `ok`, so that the loader's own reason is
            // printed and not the general "bad value" text.
            if (!morvel::mirror::LoadSecretKey(value, key, error)) {
                return Fail(error);
            }
            options.key = key;
        } else {
            return Fail("unknown option " + arg + "\n" + kUsage);
        }
        if (!ok) {
            return Fail("bad value for " + arg + ": " + value);
        }
    }
    if (options.root.empty()) {
        return Fail(std::string("serve needs --root\n") + kUsage);
    }

    // A client that hangs up mid-body must not end the mirror.
    std::signal(SIGPIPE, SIG_IGN);
    // The stop signals are taken by sigwait below; block them before any server thread exists so that no
    // thread of the pool receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // A new thread inherits the signal mask of the thread that creates it, which is why blocking
    // once here covers the later ones. A stop signal that comes during start-up stays pending
    // until sigwait takes it, instead of ending the process at once.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    MirrorServer server(options);
    std::string error;
    if (!server.Start(error)) {
        return Fail(error);
    }
    // Comes after Start() because only then is the port known when 0 was asked for, and because a
    // reader takes the file as the sign that it can connect. Without the file such a reader would
    // wait in vain, so a failed write stops the server and ends the run.
    if (!portFile.empty() && !WritePortFile(portFile, server.port(), server.reportPort())) {
        server.Stop();
        return Fail("cannot write the port file " + portFile.string());
    }
    // Manifest names without a file are only reported; serving goes on.
    for (const auto& name : server.unhashed()) {
        std::cout << "morvel-mirror: no regular file for \"" << name << "\"; its seed entry has a zero digest\n";
    }
    std::cout << "morvel-mirror: serving " << options.root.string() << " at " << server.baseUrl()
              << "/qd_setup.exe.data" << (options.key ? " (signed)" : " (unsigned)");
    if (server.reportPort() >= 0) {
        std::cout << " (also on port " << server.reportPort() << ")";
    }
    // std::endl flushes here on purpose: the thread is about to sleep in sigwait, and with stdout
    // going to a pipe or file the lines above could otherwise stay in the buffer until the end.
    std::cout << std::endl;

    int received = 0;
    // Waits for either blocked signal and takes it as an ordinary return value. Stop() therefore
    // runs in normal code on this thread, free of the limits that apply inside a signal handler.
    sigwait(&stopSignals, &received);
    server.Stop();
    std::cout << "morvel-mirror: stopped by signal " << received << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "generate") == 0) {
        return Generate(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "keygen") == 0) {
        return Keygen(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "sign") == 0) {
        return Sign(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "verify") == 0) {
        return Verify(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) {
        return Serve(argc, argv, 2);
    }
    // A leading dash means the command word was left out, so argv[1] is already an option and
    // parsing starts there. This is also how a plain --help reaches Serve(), which prints the
    // usage to stdout and returns 0.
    if (argc >= 2 && argv[1][0] == '-') {
        return Serve(argc, argv, 1);
    }
    // Reached without arguments or with an unknown command word; unlike --help, this counts as an
    // error, so the usage goes to stderr and the status is 1.
    std::cerr << kUsage;
    return 1;
}
