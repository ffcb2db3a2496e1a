// The core's files on Windows (under Wine in the test command): the settings file in the system code page, the
// working folders and unpacked files, and the diagnostic log, all with names beyond ASCII.
#include "app/string_table.h"
#include "app/working_folder.h"
#include "log/diagnostic_log.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/uuid.h"
#include "settings/app_settings.h"
#include "windows/scratch_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace morvel {
namespace {

// Each test's files lie in a folder with CJK, a blank and "#" in its name.
class ScratchFolder : public test::ScratchFolder {
public:
    ScratchFolder() : test::ScratchFolder("下载 test #") {}
};

std::string ReadBytes(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(platform::ReadWholeFile(path, bytes)) << path;
    return bytes;
}

// The test command runs this suite with a Chinese locale, so the system code page is GBK as on the users'
// machines; the expectations below are GBK bytes.
bool SystemCodePageIsGbk() {
    return ::GetACP() == 936;
}

TEST(WindowsSettingsTest, WritesTheFolderInTheSystemCodePage) {
    if (!SystemCodePageIsGbk()) {
        GTEST_SKIP() << "code page " << ::GetACP() << ", not GBK";
    }
    ScratchFolder scratch;
    const std::string path = scratch.path() + "\\settings";
    AppSettings settings;
    LoadSettings(settings, path);
    settings.TargetDir = "D:\\下载";
    ASSERT_TRUE(SaveSettings(settings, false, path));
    const std::string bytes = ReadBytes(path);
    // "下载" in GBK.
    EXPECT_NE(bytes.find("TargetDir = D:\\\xCF\xC2\xD4\xD8\r\n"), std::string::npos) << bytes;

    AppSettings reread;
    LoadSettings(reread, path);
    EXPECT_EQ(reread.TargetDir, "D:\\下载");
}

TEST(WindowsSettingsTest, ReadsAFileOfAnEarlierRelease) {
    if (!SystemCodePageIsGbk()) {
        GTEST_SKIP() << "code page " << ::GetACP() << ", not GBK";
    }
    ScratchFolder scratch;
    const std::string path = scratch.path() + "\\kestrune-morvel.exe";
    ASSERT_EQ(platform::ReplaceFileAtomically(path,
                                              "[Setting]\r\nDownloadSpeed = 2048\r\nEnableAutoRun = 1\r\n"
                                              "PauseDownLoad = 1\r\nTargetDir = E:\\\xD3\xCE\xCF\xB7 1\r\n"
                                              "UUID = error_uuID\r\n\r\n",
                                              0600),
              platform::ReplaceFileResult::Replaced);
    AppSettings settings;
    LoadSettings(settings, path);
    EXPECT_EQ(settings.TargetDir, "E:\\游戏 1");
    EXPECT_EQ(settings.DownloadSpeed, 2048);
    EXPECT_TRUE(settings.EnableAutoRun);
    EXPECT_TRUE(settings.PauseDownLoad);
    EXPECT_EQ(settings.UUID, "error_uuID");
}

TEST(WindowsSettingsTest, NeverStoresAFolderTheCodePageCannotSpell) {
    if (!SystemCodePageIsGbk()) {
        GTEST_SKIP() << "code page " << ::GetACP() << ", not GBK";
    }
    for (const std::string& folder : {std::string("D:\\\xF0\x9F\x98\x80"), std::string("D:\\한국어")}) {
        EXPECT_FALSE(platform::CanSpellInSystemCodePage(folder)) << folder;
        ScratchFolder scratch;
        const std::string path = scratch.path() + "\\settings";
        AppSettings settings;
        LoadSettings(settings, path);
        settings.TargetDir = folder;
        ASSERT_TRUE(SaveSettings(settings, false, path));
        EXPECT_EQ(ReadBytes(path).find("TargetDir"), std::string::npos);
        AppSettings reread;
        LoadSettings(reread, path);
        EXPECT_EQ(reread.TargetDir, kTargetDirPlaceholder);
    }
    EXPECT_TRUE(platform::CanSpellInSystemCodePage("D:\\下载 #1\\游戏"));
}

TEST(WindowsWorkingFolderTest, SettingsLiveUnderTheRoamingApplicationData) {
    const std::string path = SettingsFilePath();
    const std::string expectedEnd = std::string("/") + LoadResourceString(IDS_MAKER_FOLDER) + "/" +
                                    LoadResourceString(IDS_VERSION_FOLDER) + "/p2pupdater/kestrune-morvel.exe";
    ASSERT_GT(path.size(), expectedEnd.size());
    EXPECT_EQ(path.substr(0, platform::AppDataDirectory().size()), platform::AppDataDirectory());
    EXPECT_EQ(path.substr(path.size() - expectedEnd.size()), expectedEnd);
    EXPECT_EQ(platform::KindOf(path.substr(0, path.rfind('/'))), platform::PathKind::Folder);
}

TEST(WindowsWorkingFolderTest, CreatesChainsWithEitherSeparatorAndStopsAtAFile) {
    ScratchFolder scratch;
    EXPECT_TRUE(CreateDirectoryChain(scratch.path() + "\\甲 乙\\\\丙/丁"));
    EXPECT_EQ(platform::KindOf(scratch.path() + "\\甲 乙\\丙\\丁"), platform::PathKind::Folder);
    ASSERT_TRUE(platform::WriteOwnFile(scratch.path() + "\\file", "x", 0600));
    EXPECT_FALSE(CreateDirectoryChain(scratch.path() + "\\file\\below"));
}

TEST(WindowsWorkingFolderTest, UnpacksIntoAFreshLaunchFolderUnderTemp) {
    int error = 0;
    const std::string folder = MakeLaunchFolder(error);
    ASSERT_FALSE(folder.empty()) << error;
    EXPECT_EQ(folder.substr(0, platform::TempDirectory().size()), platform::TempDirectory());
    EXPECT_NE(folder.find("morvel-engine-" + std::to_string(platform::CurrentProcessId()) + "-"), std::string::npos);
    std::string path;
    ASSERT_TRUE(UnpackProgramResource(IDR_PROGRAM_ENGINE_CONFIG, folder, "morvel.conf", "s3cretTOKEN", path));
    const std::string config = ReadBytes(path);
    EXPECT_NE(config.find("rpc-secret=s3cretTOKEN\r\n"), std::string::npos);
    ASSERT_TRUE(UnpackProgramResource(IDR_PROGRAM_COPYING, folder, kCopyingFileName, "", path));
    EXPECT_FALSE(ReadBytes(path).empty());
    // Our own folder is never taken for an ended copy's.
    for (const std::string& ended : EndedLaunchFolders()) {
        EXPECT_NE(ended, folder);
    }
    RemoveLaunchFolder(folder);
    EXPECT_EQ(platform::KindOf(folder), platform::PathKind::Missing);
}

TEST(WindowsDiagnosticLogTest, WritesLinesIntoAFolderWithACjkName) {
    ScratchFolder scratch;
    DiagnosticLog log(scratch.path() + "\\日志");
    log.AddSecret("tokenTOKEN");
    log.Write("下载 started with tokenTOKEN");
    log.Write("second line");
    const std::string bytes = ReadBytes(log.FilePath());
    EXPECT_NE(bytes.find("下载 started with ***\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("second line\n"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("tokenTOKEN"), std::string::npos);
    EXPECT_EQ(platform::FolderNames(scratch.path() + "\\日志"), std::vector<std::string>{kDiagnosticLogName});
}

TEST(WindowsDiagnosticLogTest, DefaultsToTheLocalApplicationData) {
    const std::string folder = DiagnosticLog::DefaultFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.substr(folder.size() - 7), "\\morvel");
}

} // namespace
} // namespace morvel
