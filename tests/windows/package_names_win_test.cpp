// The package's file names on Windows (under Wine in the test command): the Windows build's seed reader and name
// checks take the names every platform can store and refuse the others, and the file system shows what a refused
// name would have become there: a device instead of a file, a name without its trailing dot or blank, one file for
// two names that differ in letter case only.
#include "controller/package_pipeline.h"
#include "crypto/package_signature.h"
#include "platform/files.h"
#include "platform/win32/text.h"
#include "windows/scratch_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <zlib.h>

#include <string>
#include <vector>

namespace morvel {
namespace {

using platform::win32::Narrow;
using platform::win32::Widen;

struct Entry {
    std::string name;
    std::string body;
};

std::string Gzip(const std::string& text) {
    z_stream stream{};
    // Window bits 15 + 16 select the gzip wrapper.
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Makes a file `name` in `folder` the way any program does (a name taken as it stands, nothing written to it) and
// returns what the folder then holds.
std::vector<std::string> EntriesAfterMaking(const std::string& folder, const std::string& name) {
    const HANDLE file = ::CreateFileW(Widen(folder + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
    }
    std::vector<std::string> entries;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(Widen(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return entries;
    }
    do {
        const std::string entry = Narrow(found.cFileName);
        if (entry != "." && entry != "..") {
            entries.push_back(entry);
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return entries;
}

class PackageNames : public ::testing::Test {
protected:
    void SetUp() override { MakeKeyPair(publicKey_, secretKey_); }

    // Publishes a signed package of `entries` into `folder`, as the engine leaves its documents there, and reads it
    // with the program's pipeline up to the seed's verdict.
    PipelineStep ReadPackage(const test::ScratchFolder& folder, const std::vector<Entry>& entries) const {
        std::string seedText = "<FileList>\n";
        std::uint64_t total = 0;
        for (const Entry& entry : entries) {
            seedText += "<File name=\"" + entry.name + "\" size=\"" + std::to_string(entry.body.size()) +
                        "\" sha256=\"" + Sha256Hex(entry.body) + "\"/>\n";
            total += entry.body.size();
        }
        const std::string seed = Gzip(seedText + "</FileList>\n");
        const std::string list = "<Package>\n<Http url=\"http://m/package\"/>\n<TotalSize size=\"" +
                                 std::to_string(total) + "\"/>\n<Seed name=\"/seed.gz\" size=\"" +
                                 std::to_string(seed.size()) + "\" sha256=\"" + Sha256Hex(seed) + "\"/>\n</Package>\n";
        PackagePipeline pipeline(HexText(publicKey_.data(), publicKey_.size()));
        const PipelineStep listStep = pipeline.OnPackageList(
            folder.Write("qd_setup.exe.data", SignList(list, secretKey_)), folder.path(), 100.0, "http://m");
        EXPECT_EQ(listStep.action, PipelineAction::Queue) << listStep.log;
        return pipeline.OnSeedFile(folder.Write("seed.gz", seed), folder.path(), total, 100.0);
    }

private:
    PublicKey publicKey_{};
    SecretKey secretKey_{};
};

TEST_F(PackageNames, RefusedNamesAreTheOnesWindowsStoresAsSomethingElse) {
    struct Case {
        const char* name;    // as the seed lists it
        const char* problem; // part of the refusal's reason; nullptr for a name that is taken
        const char* made;    // the component made on the file system, or nullptr where nothing is shown here
        const char* stored;  // what the folder then holds: that name, another one, or nullptr for nothing
    } cases[] = {
        {"数据/文件 #1.bin", nullptr, "文件 #1.bin", "文件 #1.bin"},
        {"console.bin", nullptr, "console.bin", "console.bin"},
        {"com10.bin", nullptr, "com10.bin", "com10.bin"},
        {"a.b/c d.bin", nullptr, "c d.bin", "c d.bin"},
        // Devices, with or without an extension: the name opens the device and no file appears.
        {"CON", "device name", "CON", nullptr},
        {"nul.txt", "device name", "nul.txt", nullptr},
        {"com1.bin", "device name", "com1.bin", nullptr},
        {"Lpt9", "device name", "Lpt9", nullptr},
        {"AUX.x", "device name", "AUX.x", nullptr},
        // Windows drops a trailing dot or blank, so the file lands under another name.
        {"a.bin ", "dot or a blank", "a.bin ", "a.bin"},
        {"a.bin.", "dot or a blank", "a.bin.", "a.bin"},
        {"dir./a.bin", "dot or a blank", "dir.", "dir"},
        // NTFS opens the stream "s" of the file "x.exe", and "C:" names a drive; Wine keeps a colon in a plain
        // name, so nothing is shown here.
        {"x.exe:s", "colon", nullptr, nullptr},
        {"C:/x.bin", "colon", nullptr, nullptr},
        // A backslash separates folders on Windows.
        {"..\\out.bin", "outside the download folder", nullptr, nullptr},
        {"../out.bin", "outside the download folder", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ScratchFolder package("morvel-names-");
        const PipelineStep step = ReadPackage(package, {{"ok.bin", "o"}, {c.name, "b"}});
        if (c.problem == nullptr) {
            ASSERT_EQ(step.action, PipelineAction::Queue) << step.log;
            ASSERT_EQ(step.files.size(), 2U);
            // The engine stores the file under this name, the one the file system keeps.
            EXPECT_EQ(step.files[1].fileName, platform::LastPathComponent(c.name));
        } else {
            EXPECT_EQ(step.action, PipelineAction::Unverified) << step.log;
            EXPECT_TRUE(step.files.empty());
            EXPECT_NE(step.log.find(std::string("\"") + c.name + "\""), std::string::npos) << step.log;
            EXPECT_NE(step.log.find(c.problem), std::string::npos) << step.log;
        }
        if (c.made != nullptr) {
            const test::ScratchFolder disk("morvel-names-disk-");
            const std::vector<std::string> expected =
                c.stored != nullptr ? std::vector<std::string>{c.stored} : std::vector<std::string>{};
            EXPECT_EQ(EntriesAfterMaking(disk.path(), c.made), expected);
        }
    }
}

TEST_F(PackageNames, NamesThatDifferInLetterCaseOnlyAreOneFile) {
    const test::ScratchFolder package("morvel-names-");
    const PipelineStep step = ReadPackage(package, {{"a/Setup.exe", "1"}, {"b/setup.EXE", "2"}});
    EXPECT_EQ(step.action, PipelineAction::Unverified) << step.log;
    EXPECT_NE(step.log.find("a/Setup.exe and b/setup.EXE"), std::string::npos) << step.log;

    // The engine stores both under their last components, and the second of those is the first file.
    const test::ScratchFolder disk("morvel-names-disk-");
    disk.Write("Setup.exe", "first");
    EXPECT_EQ(EntriesAfterMaking(disk.path(), "setup.EXE"), std::vector<std::string>{"Setup.exe"});
    std::string bytes;
    ASSERT_TRUE(platform::ReadWholeFile(disk.path() + "\\setup.EXE", bytes));
    EXPECT_EQ(bytes, "first");
}

} // namespace
} // namespace morvel
