// What runs at the end is what the maker signed: the real controller, engine and signed mirror against an
// attacker on the path (a server of the test answering instead of the mirror), files planted in the download
// folder, a file changed on the server after signing, an installer swapped before it starts, and damaged remains
// of an earlier run. In every refused case the installer is never handed to the desktop and the log says why; in
// every repaired case the files end byte-identical.
#include "crypto/package_signature.h"
#include "reliability/scripted_mirror.h"
#include "support/controller_world.h"

namespace morvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Fetch(const std::string& baseUrl, const std::string& path) {
    httplib::Client client(baseUrl);
    const auto result = client.Get(path);
    return result && result->status == 200 ? result->body : std::string();
}

class PackageTrust : public ControllerWorld {
protected:
    // Starts and ticks until the program ends or the download is complete.
    void runToTheEnd() {
        initWithDownloadFolder();
        host->answers = {MessageAnswer::Yes};
        pressStart();
        ASSERT_TRUE(tickUntil(
            [&] { return host->exitCode.has_value() || controller->Mode() == ControllerMode::ReadyToInstall; }, 120s))
            << "line " << host->statusText << "; " << ::testing::PrintToString(host->messageTexts());
    }

    // What the desktop was asked to open (the recording xdg-open), or empty.
    std::string opened() const { return fs::exists(openerLog) ? readFile(openerLog) : std::string(); }

    void pressInstall() {
        ASSERT_EQ(controller->Mode(), ControllerMode::ReadyToInstall) << ::testing::PrintToString(host->messageTexts());
        host->answers = {MessageAnswer::Ok};
        controller->OnStartButton();
    }

    // Lines of the diagnostic log holding `needle`.
    int countDiagnostic(const std::string& needle) const {
        const std::string text = diagnosticText();
        int n = 0;
        for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
            ++n;
        }
        return n;
    }

    fs::path installerPath() const { return fs::path(downloads) / "morvel_setup.exe"; }

    std::string fileUnverified(const std::string& name) const {
        char text[512];
        std::snprintf(text, sizeof text, kFileUnverifiedFormat, name.c_str());
        return text;
    }
};

// The list as the mirror signed it, then changed by whoever answers: the base address moved to the attacker's
// host, one byte of the total changed, or the whole list signed by another key. Nothing of the package is
// fetched, nothing runs, and the user is told the package could not be verified.
TEST_F(PackageTrust, AListTheMakerDidNotSignIsRefused) {
    startMirror(2 * kMiB, 2);
    const std::string list = Fetch(mirror.baseUrl(), "/qd_setup.exe.data");
    const std::string seed = Fetch(mirror.baseUrl(), "/seed.gz");
    ASSERT_NE(list.find(kSignatureMarker), std::string::npos) << list;
    // The attacker on the path answers for the mirror, with its own bytes for every package file.
    ScriptedMirror attacker;
    ASSERT_TRUE(attacker.start());
    std::string rebased = list;
    const std::string from = mirror.baseUrl() + "/package";
    rebased.replace(rebased.find(from), from.size(), attacker.baseUrl() + "/package");
    std::string flipped = list;
    flipped[flipped.find("TotalSize size=\"") + 16] ^= 0x01;
    PublicKey otherPublic{};
    SecretKey otherSecret{};
    MakeKeyPair(otherPublic, otherSecret);
    const std::string otherKey = SignList(SplitSignedList(rebased).signedPart, otherSecret);
    const std::pair<const char*, std::string> cases[] = {
        {"rewritten base address", rebased},
        {"one byte changed", flipped},
        {"signed by another key", otherKey},
        {"signature removed", std::string(SplitSignedList(rebased).signedPart)},
    };
    pointEndpointsAt(attacker.baseUrl());
    attacker.set("/seed.gz", seed);
    for (const auto& [what, body] : cases) {
        SCOPED_TRACE(what);
        attacker.set("/qd_setup.exe.data", body);
        fs::remove_all(downloads);
        fs::create_directories(downloads);
        runToTheEnd();
        EXPECT_EQ(host->messageTexts(), std::vector<std::string>{kPackageUnverifiedText});
        EXPECT_EQ(host->exitCode, 0);
        EXPECT_GE(countDiagnostic("package list refused"), 1);
        expectNoEngineLeft();
    }
    EXPECT_EQ(attacker.packageRequests(), 0);
    EXPECT_EQ(opened(), "");
}

// A file changed on the server after the package was signed: fetched, found wrong, fetched once more, still
// wrong: the message names it, and the installer is never started.
TEST_F(PackageTrust, AFileChangedAfterSigningIsRefusedByName) {
    startMirror(2 * kMiB, 2);
    const fs::path part = mirror.packageDir() / "part0001.bin";
    std::string bytes = readFile(part);
    bytes[bytes.size() / 2] ^= 0x5A;
    writeFile(part, bytes);
    runToTheEnd();
    EXPECT_EQ(host->messageTexts(), std::vector<std::string>{fileUnverified("part0001.bin")});
    EXPECT_EQ(countDiagnostic("part0001.bin failed its SHA-256 check: fetched again"), 1);
    EXPECT_EQ(countDiagnostic("failed its SHA-256 check again after a fresh download"), 1);
    EXPECT_EQ(opened(), "");
    expectNoEngineLeft();
}

// Files planted under the package's names before the start: a larger installer, one of exactly the installer's
// size, a foreign part of the right size. Each is checked and fetched again; the real installer is started.
TEST_F(PackageTrust, PlantedFilesAreReplacedAndTheRealInstallerStarts) {
    startMirror(2 * kMiB, 2);
    const std::uint64_t installerSize = fs::file_size(mirror.packageDir() / "morvel_setup.exe");
    for (const std::string& planted : {std::string(installerSize + 4096, 'P'), std::string(installerSize, 'P')}) {
        SCOPED_TRACE(planted.size());
        fs::remove_all(downloads);
        fs::create_directories(downloads);
        writeFile(installerPath(), planted);
        writeFile(fs::path(downloads) / "part0001.bin",
                  std::string(fs::file_size(mirror.packageDir() / "part0001.bin"), 'Q'));
        fs::remove(openerLog);
        runToTheEnd();
        expectFilesIdentical();
        expectDownloadFolderHoldsOnlyThePackage();
        pressInstall();
        ASSERT_EQ(host->exitCode, 0) << ::testing::PrintToString(host->messageTexts());
        EXPECT_EQ(opened().substr(0, opened().find('\n')), installerPath().string());
        expectNoEngineLeft();
    }
}

// Eight programs planted beside a package whose last file is not a program: the installer is the package's own
// program, whatever the folder's order.
TEST_F(PackageTrust, ProgramsPlantedBesideThePackageAreNeverStarted) {
    std::string output;
    ASSERT_TRUE(generatePackage(sandbox / "mirror", 2 * kMiB, 2, {"--subdir", ""}, &output)) << output;
    // The installer first, a data file last.
    const std::string manifest = readFile(sandbox / "mirror" / "manifest.txt");
    const std::size_t cut = manifest.rfind('\n', manifest.size() - 2);
    writeFile(sandbox / "mirror" / "manifest.txt", manifest.substr(cut + 1) + manifest.substr(0, cut + 1));
    startPreparedMirror();
    for (const char* name : {"a.exe", "b.exe", "c.exe", "d.exe", "e.exe", "f.exe", "g.exe", "h.exe"}) {
        writeFile(fs::path(downloads) / name, "MZ planted");
    }
    runToTheEnd();
    expectFilesIdentical();
    pressInstall();
    ASSERT_EQ(host->exitCode, 0) << ::testing::PrintToString(host->messageTexts());
    EXPECT_EQ(opened().substr(0, opened().find('\n')), installerPath().string());
}

// Swapped between the completion and the press of the install button (a same-size copy, or a link to another
// program): refused with the message naming it, not offered for a double-click, never started.
TEST_F(PackageTrust, AnInstallerSwappedBeforeTheStartIsRefused) {
    startMirror(kMiB, 1);
    runToTheEnd();
    const std::string real = readFile(installerPath());
    writeFile(installerPath(), std::string(real.size(), 'S'));
    pressInstall();
    EXPECT_FALSE(host->exitCode.has_value());
    EXPECT_EQ(host->messageTexts().back(), fileUnverified("morvel_setup.exe"));
    EXPECT_EQ(countDiagnostic("installer refused: morvel_setup.exe has SHA-256"), 1);

    fs::remove(installerPath());
    writeFile(sandbox / "work" / "other.exe", real);
    fs::create_symlink(sandbox / "work" / "other.exe", installerPath());
    pressInstall();
    EXPECT_FALSE(host->exitCode.has_value());
    EXPECT_EQ(opened(), "");
    controller->OnClose();
    expectNoEngineLeft();
}

// What an interrupted run leaves: a complete file damaged since, and a file whose engine control file is empty
// (as a full disk leaves it). The next plain start checks what is there, fetches again only what fails, and
// ends complete.
TEST_F(PackageTrust, ANewStartRepairsWhatAnEarlierRunLeftBroken) {
    startMirror(3 * kMiB, 3);
    runToTheEnd();
    expectFilesIdentical();
    controller->OnClose();
    const fs::path damaged = fs::path(downloads) / "part0001.bin";
    std::string bytes = readFile(damaged);
    bytes[10] ^= 0x01;
    writeFile(damaged, bytes);
    const fs::path partial = fs::path(downloads) / "part0002.bin";
    bytes = readFile(partial);
    writeFile(partial, bytes.substr(0, bytes.size() / 3));
    writeFile(fs::path(downloads) / "part0002.bin.aria2", "");

    runToTheEnd();
    expectFilesIdentical();
    expectDownloadFolderHoldsOnlyThePackage();
    EXPECT_EQ(countDiagnostic("part0002.bin: the engine could not continue it"), 1);
    controller->OnClose();
    expectNoEngineLeft();
}

} // namespace
} // namespace morvel::test
