// The package pipeline on documents and files made here: the list's signature, the seed's digest, the entries'
// names, sizes and digests, the repair decisions on what the engine left, and which file is the installer.
#include "controller/package_pipeline.h"

#include "crypto/package_signature.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

namespace morvel {
namespace {

namespace fs = std::filesystem;
using test::Gzip;

struct Entry {
    std::string name;
    std::string body;
};

std::string SeedText(const std::vector<Entry>& entries) {
    std::string text = "<FileList>\n";
    for (const Entry& entry : entries) {
        text += "<File name=\"" + entry.name + "\" size=\"" + std::to_string(entry.body.size()) + "\" sha256=\"" +
                Sha256Hex(entry.body) + "\"/>\n";
    }
    return text + "</FileList>\n";
}

std::string ListText(const std::string& seed, std::uint64_t total, const std::string& base = "http://m/package") {
    return "<Package>\n<Http url=\"" + base + "\"/>\n<TotalSize size=\"" + std::to_string(total) +
           "\"/>\n<Seed name=\"/seed.gz\" size=\"" + std::to_string(seed.size()) + "\" sha256=\"" + Sha256Hex(seed) +
           "\"/>\n</Package>\n";
}

class Pipeline : public ::testing::Test {
protected:
    void SetUp() override {
        MakeKeyPair(publicKey, secretKey);
        MakeKeyPair(otherPublic, otherSecret);
        folder = sandbox.path() / "dl";
        fs::create_directories(folder);
    }

    std::string keyText() const { return HexText(publicKey.data(), publicKey.size()); }

    // A package of `entries`: the seed file and the signed list written into the download folder.
    void publish(const std::vector<Entry>& entries, const SecretKey& key) {
        seed = Gzip(SeedText(entries));
        std::uint64_t total = 0;
        for (const Entry& entry : entries) {
            total += entry.body.size();
        }
        list = SignList(ListText(seed, total), key);
        totalBytes = total;
        seedOnDisk = seed;
        test::writeFile(folder / "qd_setup.exe.data", list);
    }

    PipelineStep readList(PackagePipeline& pipeline) {
        return pipeline.OnPackageList((folder / "qd_setup.exe.data").string(), folder.string(), 100.0, "http://m");
    }
    // The engine has fetched the seed (after the list step removed any stale one).
    PipelineStep readSeed(PackagePipeline& pipeline) {
        test::writeFile(folder / "seed.gz", seedOnDisk);
        return pipeline.OnSeedFile((folder / "seed.gz").string(), folder.string(), totalBytes, 100.0);
    }

    test::Sandbox sandbox;
    fs::path folder;
    PublicKey publicKey{};
    SecretKey secretKey{};
    PublicKey otherPublic{};
    SecretKey otherSecret{};
    std::string seed;
    std::string seedOnDisk;
    std::string list;
    std::uint64_t totalBytes = 0;
};

TEST_F(Pipeline, SignedPackageQueuesEveryFileWithItsDigest) {
    const std::vector<Entry> entries{{"a.bin", "alpha"}, {"sub/b.bin", "beta"}, {"setup.exe", "MZ installer"}};
    publish(entries, secretKey);
    PackagePipeline pipeline(keyText());
    const PipelineStep listStep = readList(pipeline);
    ASSERT_EQ(listStep.action, PipelineAction::Queue) << listStep.log;
    ASSERT_EQ(listStep.files.size(), 1U);
    EXPECT_EQ(listStep.files[0].url, "http://m/seed.gz");
    EXPECT_EQ(listStep.files[0].sha256, Sha256Hex(seed));
    EXPECT_EQ(pipeline.TotalSizeText(), std::to_string(totalBytes));

    const PipelineStep seedStep = readSeed(pipeline);
    ASSERT_EQ(seedStep.action, PipelineAction::Queue) << seedStep.log;
    ASSERT_EQ(seedStep.files.size(), 3U);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(seedStep.files[i].url, "http://m/package/" + entries[i].name);
        EXPECT_EQ(seedStep.files[i].sha256, Sha256Hex(entries[i].body));
    }
    EXPECT_EQ(seedStep.files[1].fileName, "b.bin");
}

// Whoever answers instead of the maker: a byte changed anywhere (the base address among them), another key, no
// signature, or text added after the signature.
TEST_F(Pipeline, ListThatDoesNotVerifyIsRefusedBeforeAnyValueIsUsed) {
    publish({{"setup.exe", "MZ"}}, secretKey);
    std::string rebased = list;
    rebased.replace(rebased.find("http://m/package"), 16, "http://e/package");
    std::string flipped = list;
    flipped[flipped.find("TotalSize") + 2] ^= 0x01;
    const std::string unsignedList = ListText(seed, 2);
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"rewritten base address", rebased},
        {"one byte changed", flipped},
        {"signed by another key", SignList(ListText(seed, 2), otherSecret)},
        {"no signature", unsignedList},
        {"text after the signature", list + "<Http url=\"http://e/package\"/>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeFile(folder / "qd_setup.exe.data", c.text);
        PackagePipeline pipeline(keyText());
        const PipelineStep step = readList(pipeline);
        EXPECT_EQ(step.action, PipelineAction::Unverified) << step.log;
        EXPECT_TRUE(step.files.empty());
        EXPECT_NE(step.log.find("package list refused"), std::string::npos) << step.log;
    }
}

TEST_F(Pipeline, SeedOrEntriesThatDifferFromTheSignedListAreRefused) {
    const std::vector<Entry> entries{{"a.bin", "alpha"}, {"setup.exe", "MZ"}};
    struct Case {
        const char* what;
        std::string seedText;
    } cases[] = {
        {"seed changed after signing", SeedText({{"a.bin", "alpha"}, {"evil.exe", "MZ"}})},
        {"entry without digest", "<File name=\"a.bin\" size=\"5\"/>\n<File name=\"setup.exe\" size=\"2\" sha256=\"" +
                                     Sha256Hex("MZ") + "\"/>\n"},
        {"total not the sum", SeedText({{"a.bin", "alph"}, {"setup.exe", "MZ"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        publish(entries, secretKey);
        if (std::string(c.what) == "seed changed after signing") {
            seedOnDisk = Gzip(c.seedText);
        } else {
            // A list signed over this seed, whose entries are wrong in themselves.
            seed = Gzip(c.seedText);
            seedOnDisk = seed;
            test::writeFile(folder / "qd_setup.exe.data", SignList(ListText(seed, totalBytes), secretKey));
        }
        PackagePipeline pipeline(keyText());
        ASSERT_EQ(readList(pipeline).action, PipelineAction::Queue);
        const PipelineStep step = readSeed(pipeline);
        EXPECT_EQ(step.action, PipelineAction::Unverified) << step.log;
        EXPECT_TRUE(step.files.empty());
    }
}

// Names Windows cannot store as they stand, and two names that would land in one file: the package is refused
// with the name in the log, never shortened.
TEST_F(Pipeline, NamesEitherPlatformCannotStoreRefuseThePackage) {
    const std::string names[] = {"x.exe:s", "CON",    "nul.txt", "com1.bin", "Lpt9",  "dir./a.bin",
                                 "a.bin ",  "a.bin.", "../out",  "a//b",     "/etc/x"};
    for (const std::string& bad : names) {
        SCOPED_TRACE(bad);
        publish({{"ok.bin", "o"}, {bad, "b"}}, secretKey);
        PackagePipeline pipeline(keyText());
        ASSERT_EQ(readList(pipeline).action, PipelineAction::Queue);
        const PipelineStep step = readSeed(pipeline);
        EXPECT_EQ(step.action, PipelineAction::Unverified) << step.log;
        EXPECT_NE(step.log.find(bad), std::string::npos) << step.log;
    }
    publish({{"a/Setup.exe", "1"}, {"b/setup.EXE", "2"}}, secretKey);
    PackagePipeline pipeline(keyText());
    ASSERT_EQ(readList(pipeline).action, PipelineAction::Queue);
    const PipelineStep step = readSeed(pipeline);
    EXPECT_EQ(step.action, PipelineAction::Unverified);
    EXPECT_NE(step.log.find("a/Setup.exe and b/setup.EXE"), std::string::npos) << step.log;
    // Names that look alike but are fine everywhere.
    EXPECT_EQ(PackageNameProblem("console.bin"), "");
    EXPECT_EQ(PackageNameProblem("com10.bin"), "");
    EXPECT_EQ(PackageNameProblem("a.b/c d.bin"), "");
}

// A development build takes an unsigned list, but a digest the documents do carry still counts.
TEST_F(Pipeline, BuildWithoutKeyTakesUnsignedListsAndStillChecksDigests) {
    publish({{"a.bin", "alpha"}}, secretKey);
    test::writeFile(folder / "qd_setup.exe.data", ListText(seed, totalBytes));
    PackagePipeline pipeline;
    EXPECT_FALSE(pipeline.Signed());
    ASSERT_EQ(readList(pipeline).action, PipelineAction::Queue);
    seedOnDisk = Gzip(SeedText({{"b.bin", "beta!"}}));
    EXPECT_EQ(readSeed(pipeline).action, PipelineAction::Unverified);

    // The design's plain documents: no digests anywhere, so nothing to check.
    test::writeFile(folder / "qd_setup.exe.data",
                    "<Http url=\"http://m/p\"/><TotalSize size=\"5\"/><Seed name=\"/seed.gz\" size=\"9\"/>");
    seedOnDisk = Gzip("name=\"a.bin\"\n");
    PackagePipeline plain;
    ASSERT_EQ(readList(plain).action, PipelineAction::Queue);
    const PipelineStep step = readSeed(plain);
    ASSERT_EQ(step.action, PipelineAction::Queue);
    ASSERT_EQ(step.files.size(), 1U);
    EXPECT_EQ(step.files[0].sha256, "");
}

// The installer is a file the package listed: the last one when it is a program, else the first program.
TEST_F(Pipeline, InstallerIsAListedFile) {
    struct Case {
        std::vector<Entry> entries;
        std::string installer;
    } cases[] = {
        {{{"a.bin", "a"}, {"first.exe", "1"}, {"setup.exe", "2"}}, "setup.exe"},
        {{{"a.bin", "a"}, {"tools/first.exe", "1"}, {"second.exe", "2"}, {"z.bin", "z"}}, "tools/first.exe"},
        {{{"Setup.EXE", "a"}, {"z.bin", "z"}}, "z.bin"},
    };
    for (const Case& c : cases) {
        publish(c.entries, secretKey);
        PackagePipeline pipeline(keyText());
        ASSERT_EQ(readList(pipeline).action, PipelineAction::Queue);
        ASSERT_EQ(readSeed(pipeline).action, PipelineAction::Queue);
        ASSERT_TRUE(pipeline.Installer().has_value());
        EXPECT_EQ(pipeline.Installer()->name, c.installer);
    }
    EXPECT_FALSE(PackagePipeline(keyText()).Installer().has_value());
}

// What the engine could not finish: a checksum failure or a damaged control file is removed and fetched once
// more; a second checksum failure refuses the file; other errors take the design's path.
TEST_F(Pipeline, RepairsOnceThenGivesUp) {
    PackagePipeline pipeline(keyText());
    const fs::path file = folder / "part.bin";
    const fs::path control = folder / "part.bin.aria2";
    test::writeFile(file, "partial");
    test::writeFile(control, "");
    RepairStep step = pipeline.OnFileError(folder.string(), "part.bin", kEngineUnknownError);
    EXPECT_EQ(step.action, RepairAction::Retry);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(control));

    test::writeFile(file, "wrong");
    EXPECT_EQ(pipeline.OnFileError(folder.string(), "other.bin", kEngineChecksumError).action, RepairAction::Retry);
    EXPECT_EQ(pipeline.OnFileError(folder.string(), "other.bin", kEngineChecksumError).action,
              RepairAction::Unverified);
    // An unknown error without a control file, a network error, a name outside the folder.
    EXPECT_EQ(pipeline.OnFileError(folder.string(), "third.bin", kEngineUnknownError).action, RepairAction::Fatal);
    EXPECT_EQ(pipeline.OnFileError(folder.string(), "third.bin", "3").action, RepairAction::Fatal);
    EXPECT_EQ(pipeline.OnFileError(folder.string(), "../x", kEngineChecksumError).action, RepairAction::Fatal);
}

TEST(PackageSignature, SplitsOnlyATrailingSignatureLine) {
    PublicKey publicKey{};
    SecretKey secretKey{};
    MakeKeyPair(publicKey, secretKey);
    const std::string text = "<Package>\n</Package>\n";
    const std::string signedText = SignList(text, secretKey);
    const SignedList split = SplitSignedList(signedText);
    ASSERT_TRUE(split.signature.has_value());
    EXPECT_EQ(split.signedPart, text);
    EXPECT_TRUE(VerifySignature(split.signedPart, *split.signature, publicKey));
    // CR LF at the end is fine; a signature line glued to other text or not last is none.
    EXPECT_TRUE(SplitSignedList(signedText.substr(0, signedText.size() - 1) + "\r\n").signature.has_value());
    EXPECT_FALSE(SplitSignedList("x" + signedText.substr(text.size())).signature.has_value());
    EXPECT_FALSE(SplitSignedList(signedText + "more").signature.has_value());
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
} // namespace morvel
