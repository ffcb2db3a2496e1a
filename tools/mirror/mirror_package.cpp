/*
 * Builds and checks the material a mirror serves. GeneratePackage writes reproducible part files,
 * an installer and a manifest; LoadManifest turns that manifest back into the file list that the
 * hashing and seed functions take. Names from a manifest pass through LoadManifest unchecked, so
 * IsSafeRelativeName has to run before one is joined to a folder, as HashPackageFiles does. The
 * remaining functions turn the list into text and compress or expand it in memory. None of the
 * functions keeps state between calls.
 */
#include "mirror_package.h"

#include "crypto/package_signature.h"
#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace morvel::mirror {
namespace {

// splitmix64: tiny, fast and good enough to make incompressible, reproducible bytes.
class ByteSource {
public:
    explicit ByteSource(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Copies one generator value per 8 bytes. A tail shorter than 8 uses up a whole value and
    // drops the rest of it, so only the last call for a file may pass a length that is not a
    // multiple of 8; otherwise the bytes after it would shift.
    void fill(unsigned char* out, std::size_t n) {
        while (n >= 8) {
            const std::uint64_t v = next();
            std::memcpy(out, &v, 8);
            out += 8;
            n -= 8;
        }
        if (n > 0) {
            const std::uint64_t v = next();
            std::memcpy(out, &v, n);
        }
    }

private:
    std::uint64_t state_;
};

// Fills the file piece by piece from a generator started at `seed`, so memory use stays at one
// buffer whatever the size. A size of 0 skips the loop and leaves an empty file, which counts as
// success.
bool WriteFile(const std::filesystem::path& path, std::uint64_t size, std::uint64_t seed, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot create " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    ByteSource source(seed);
    std::vector<unsigned char> buffer(1 << 20);
    std::uint64_t left = size;
    bool ok = true;
    while (ok && left > 0) {
        // Whole 8-byte steps per buffer keep the stream independent of the buffer size.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        source.fill(buffer.data(), n);
        if (!platform::WriteAll(fd, buffer.data(), n)) {
            error = "cannot write " + path.string() + ": " + std::strerror(errno);
            ok = false;
        }
        left -= n;
    }
    // close comes first in the condition so that the descriptor is released after a failed write
    // too. Its own error counts because some file systems report a lost write only here, but it
    // must not replace an earlier message.
    if (::close(fd) != 0 && ok) {
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        ok = false;
    }
    return ok;
}

std::string PartName(const std::string& subdir, unsigned index, unsigned files) {
    // The zero padding grows with the file count so that names sort in numeric order: 12 files
    // give part0001.bin, 12000 files give part00001.bin.
    const int width = std::max(4, static_cast<int>(std::to_string(files).size()));
    char number[32];
    std::snprintf(number, sizeof number, "%0*u", width, index);
    std::string name = "part" + std::string(number) + ".bin";
    return subdir.empty() ? name : subdir + "/" + name;
}

} // namespace

bool GeneratePackage(const std::filesystem::path& root, std::uint64_t totalSize, unsigned files,
                     const std::string& subdir, std::uint64_t seed, std::string& error,
                     const std::filesystem::path& installer) {
    // Must precede the division by `files` further down.
    if (files == 0) {
        error = "--files must be at least 1";
        return false;
    }
    // Checked before anything is deleted or created, so a rejected subfolder leaves an existing
    // package untouched.
    if (!subdir.empty() && !IsSafeRelativeName(subdir)) {
        error = "--subdir must be a plain relative path";
        return false;
    }
    std::error_code ec;
    const auto packageDir = root / kPackageFolder;
    std::filesystem::remove_all(packageDir, ec);
    std::filesystem::create_directories(subdir.empty() ? packageDir : packageDir / subdir, ec);
    if (ec) {
        error = "cannot create " + packageDir.string() + ": " + ec.message();
        return false;
    }

    std::vector<PackageFile> list;
    // The remainder is spread one byte at a time over the first parts, so the sizes add up
    // exactly: 10 bytes in 3 files give each = 3 and extra = 1, hence 4, 3 and 3. With fewer bytes
    // than files, the later parts are empty.
    const std::uint64_t each = totalSize / files;
    const std::uint64_t extra = totalSize % files;
    for (unsigned i = 1; i <= files; ++i) {
        PackageFile file{PartName(subdir, i, files), each + (i <= extra ? 1 : 0), {}};
        // Parts use the offsets from 1 upwards and the generated installer uses offset 0, so no
        // two files of a package start from the same generator state. Changing this formula
        // changes the content of every generated package.
        if (!WriteFile(packageDir / file.name, file.size, seed * 1000003ULL + i, error)) {
            return false;
        }
        list.push_back(std::move(file));
    }
    // The installer comes last so that a downloader working in list order finishes with it.
    PackageFile last{kInstallerName, 16 * 1024, {}};
    // The installer's size comes on top of `totalSize`, which covers the parts alone.
    if (installer.empty()) {
        if (!WriteFile(packageDir / last.name, last.size, seed * 1000003ULL, error)) {
            return false;
        }
    } else {
        std::filesystem::copy_file(installer, packageDir / last.name, ec);
        // file_size is skipped after a failed copy because it would reset `ec` and hide the copy's
        // error. The size is taken from the copy, so the manifest describes what is really in the
        // package.
        last.size = ec ? 0 : std::filesystem::file_size(packageDir / last.name, ec);
        if (ec) {
            error = "cannot copy " + installer.string() + ": " + ec.message();
            return false;
        }
    }
    list.push_back(last);

    std::ofstream manifest(root / kManifestName, std::ios::trunc);
    for (const auto& file : list) {
        manifest << file.size << ' ' << file.name << '\n';
    }
    // Closing flushes the buffered lines, so a full disk may show up only now; testing the stream
    // before this would miss it.
    manifest.close();
    if (!manifest) {
        error = "cannot write " + (root / kManifestName).string();
        return false;
    }
    return true;
}

bool LoadManifest(const std::filesystem::path& root, std::vector<PackageFile>& files, std::string& error) {
    std::ifstream in(root / kManifestName);
    if (!in) {
        error = "no " + (root / kManifestName).string() + " (run generate first)";
        return false;
    }
    // Cleared only once the manifest is open: a missing manifest leaves the caller's list as it
    // was, while a malformed line leaves the entries read before it.
    files.clear();
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) {
            continue;
        }
        const auto space = line.find(' ');
        PackageFile file;
        try {
            std::size_t used = 0;
            file.size = std::stoull(line.substr(0, space), &used);
            // The number has to end exactly at the first space. "12x a.bin" stops at 2 while the
            // space is at 3, and a line without a space has npos here, so both are refused. Later
            // spaces belong to the name: "12 a b.bin" gives the name "a b.bin".
            if (used != space) {
                throw std::invalid_argument("size");
            }
        } catch (const std::exception&) {
            error = "manifest line " + std::to_string(number) + ": expected \"<size> <name>\"";
            return false;
        }
        file.name = space == std::string::npos ? std::string() : line.substr(space + 1);
        files.push_back(std::move(file));
    }
    return true;
}

bool IsSafeRelativeName(const std::string& name) {
    // A NUL is refused because the system calls take C strings and would open the shortened path
    // instead of the one that was checked.
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        return false;
    }
    std::size_t start = 0;
    // The bound includes name.size() so that a trailing slash is caught: for "a/" the second round
    // starts at 2, finds an empty part and returns false.
    while (start <= name.size()) {
        const auto slash = name.find('/', start);
        const auto part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return true;
}

std::vector<FileDigest> HashPackageFiles(const std::filesystem::path& folder, const std::vector<PackageFile>& files) {
    std::vector<FileDigest> digests(files.size());
    // Shared work counter. Each fetch hands an index to exactly one thread, and a thread writes
    // only the digest at its own index, so the result vector needs no lock and keeps the order of
    // `files`.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        std::string piece(1 << 20, '\0');
        for (std::size_t i = next++; i < files.size(); i = next++) {
            if (!IsSafeRelativeName(files[i].name)) {
                continue;
            }
            // Regular files only: a FIFO among the package files must not hang the start.
            platform::ReadOnlyFile file((folder / files[i].name).string());
            if (!file.ok()) {
                continue;
            }
            Sha256 hash;
            FileDigest digest;
            long got = 0;
            while ((got = file.Read(piece.data(), piece.size())) > 0) {
                hash.Update(piece.data(), static_cast<std::size_t>(got));
                digest.size += static_cast<std::uint64_t>(got);
            }
            // Zero means the end of the file was reached; a negative value is a read error, and
            // the partial digest is then dropped in favour of the default unreadable entry. An
            // empty file ends here at once and counts as readable.
            if (got == 0) {
                digest.readable = true;
                digest.sha256 = hash.FinishHex();
                digests[i] = std::move(digest);
            }
        }
    };
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // The calling thread works as well, so one helper fewer is started: 8 cores and 3 files give 2
    // helpers. An empty list gives 0, and the subtraction must not wrap below that.
    const std::size_t helpers = std::min(cores, files.size()) - (files.empty() ? 0 : 1);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < helpers; ++i) {
        threads.emplace_back(work);
    }
    work();
    for (auto& thread : threads) {
        thread.join();
    }
    return digests;
}

std::string BuildSeedText(const std::vector<PackageFile>& files, bool withDigests) {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FileList count=\"" << files.size() << "\">\n";
    for (const auto& file : files) {
        out << "<File name=\"" << file.name << "\"";
        if (withDigests) {
            out << " size=\"" << file.size << "\" sha256=\"" << file.sha256 << "\"";
        }
        out << "/>\n";
    }
    out << "</FileList>\n";
    return out.str();
}

bool GzipText(const std::string& text, std::string& out) {
    z_stream stream{};
    // Window bits 15 + 16 select the gzip wrapper.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    // The bound is asked for after deflateInit2 so that it allows for the gzip wrapper. The output
    // has to fit in one go, since deflate is called just once with Z_FINISH; any result but
    // Z_STREAM_END is a failure.
    out.assign(deflateBound(&stream, static_cast<uLong>(text.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return rc == Z_STREAM_END;
}

// Expands through a fixed buffer until the input ends exactly at the end of a member. Bytes after
// a member must start another one, so trailing garbage fails. On failure `out` may hold the text
// decoded so far.
bool GunzipWholeStream(const std::string& data, std::string& out) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        return false;
    }
    out.clear();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    char buffer[1 << 14];
    int rc = Z_OK;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        rc = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
        if (rc == Z_STREAM_END && stream.avail_in > 0) {
            // Another member follows.
            rc = inflateReset(&stream);
            continue;
        }
        if (rc != Z_OK) {
            break;
        }
        // All input is used and the buffer still has room, so inflate has nothing left to deliver
        // although the member has not ended. With a full buffer more output may be pending, and
        // the loop goes round again.
        if (stream.avail_in == 0 && stream.avail_out != 0) {
            rc = Z_BUF_ERROR; // ended inside a member
            break;
        }
    }
    inflateEnd(&stream);
    return rc == Z_STREAM_END;
}

std::string BuildPackageList(const std::string& baseUrl, std::uint64_t totalSize, const std::string& seedName,
                             std::uint64_t seedSize, const std::string& seedSha256) {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<Package>\n"
        << "<Http url=\"" << baseUrl << "\"/>\n"
        << "<TotalSize size=\"" << totalSize << "\"/>\n"
        << "<Seed name=\"" << seedName << "\" size=\"" << seedSize << "\"";
    if (!seedSha256.empty()) {
        out << " sha256=\"" << seedSha256 << "\"";
    }
    out << "/>\n"
        << "</Package>\n";
    return out.str();
}

} // namespace morvel::mirror
