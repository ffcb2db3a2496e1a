// The core's files on Windows (under Wine in the test command): the settings file in the system code page, the
// working folders and unpacked files, the launch folder's access list and the engine run in place, and the
// diagnostic log, all with names beyond ASCII.
#include "app/string_table.h"
#include "app/working_folder.h"
#include "log/diagnostic_log.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/uuid.h"
#include "platform/win32/security.h"
#include "platform/win32/text.h"
#include "settings/app_settings.h"
#include "windows/scratch_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace morvel {
namespace {

// Each test's files lie in a folder with CJK, a blank and "#" in its name.
class ScratchFolder : public test::ScratchFolder {
public:
    ScratchFolder() : test::ScratchFolder("下载 test #") {}
};

// Returns the bytes with no code page conversion, so callers can compare the stored encoding
// itself. A failed read is recorded but does not stop the calling test.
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
    // The folder is new, so this load finds no file.
    LoadSettings(settings, path);
    settings.TargetDir = "D:\\下载";
    ASSERT_TRUE(SaveSettings(settings, false, path));
    const std::string bytes = ReadBytes(path);
    // "下载" in GBK.
    EXPECT_NE(bytes.find("TargetDir = D:\\\xCF\xC2\xD4\xD8\r\n"), std::string::npos) << bytes;

    // A second object proves that the value comes back from the file rather than from memory.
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
    // The bytes D3 CE CF B7 are "游戏" in GBK. The blank after \xB7 also ends the hex escape, which
    // would otherwise take in a following digit such as the 1.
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
    // The first folder ends in the four-byte UTF-8 form of U+1F600, the second in Hangul. GBK has
    // neither.
    for (const std::string& folder : {std::string("D:\\\xF0\x9F\x98\x80"), std::string("D:\\한국어")}) {
        EXPECT_FALSE(platform::CanSpellInSystemCodePage(folder)) << folder;
        ScratchFolder scratch;
        const std::string path = scratch.path() + "\\settings";
        AppSettings settings;
        LoadSettings(settings, path);
        settings.TargetDir = folder;
        // Saving still succeeds: the folder that cannot be spelled is left out, with no substitute
        // characters written. With no TargetDir line in the file, the next load yields the
        // placeholder.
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
    // Must stay fatal: with a shorter path the unsigned subtraction below would wrap round and
    // substr would throw.
    ASSERT_GT(path.size(), expectedEnd.size());
    EXPECT_EQ(path.substr(0, platform::AppDataDirectory().size()), platform::AppDataDirectory());
    EXPECT_EQ(path.substr(path.size() - expectedEnd.size()), expectedEnd);
    // The parent folder has to exist by now, although the test itself creates none.
    EXPECT_EQ(platform::KindOf(path.substr(0, path.rfind('/'))), platform::PathKind::Folder);
}

TEST(WindowsWorkingFolderTest, CreatesChainsWithEitherSeparatorAndStopsAtAFile) {
    ScratchFolder scratch;
    // The chain mixes a doubled backslash and a forward slash. The empty part between the two
    // backslashes adds no level, so the result is 甲 乙, then 丙, then 丁.
    EXPECT_TRUE(CreateDirectoryChain(scratch.path() + "\\甲 乙\\\\丙/丁"));
    EXPECT_EQ(platform::KindOf(scratch.path() + "\\甲 乙\\丙\\丁"), platform::PathKind::Folder);
    // A plain file in the middle of a chain cannot become a folder, so the call below has to
    // report failure.
    ASSERT_TRUE(platform::WriteOwnFile(scratch.path() + "\\file", "x", 0600));
    EXPECT_FALSE(CreateDirectoryChain(scratch.path() + "\\file\\below"));
}

TEST(WindowsWorkingFolderTest, UnpacksIntoAFreshLaunchFolderUnderTemp) {
    int error = 0;
    const std::string folder = MakeLaunchFolder(error);
    ASSERT_FALSE(folder.empty()) << error;
    EXPECT_EQ(folder.substr(0, platform::TempDirectory().size()), platform::TempDirectory());
    // The process id is part of the name: process 1234 gets a folder containing
    // "morvel-engine-1234-".
    EXPECT_NE(folder.find("morvel-engine-" + std::to_string(platform::CurrentProcessId()) + "-"), std::string::npos);
    std::string path;
    // The token given here must come out as the rpc-secret line of the unpacked configuration.
    // That is how the engine and its client come to share one secret.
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

// One entry of an access list: who, how it is passed on, what it allows.
using Entry = std::tuple<std::vector<BYTE>, BYTE, ACCESS_MASK>;

// The entries of `dacl`, all of which must allow (a deny or audit entry fails the test).
std::set<Entry> AllowEntries(const ACL* dacl) {
    std::set<Entry> entries;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        if (!::GetAce(const_cast<ACL*>(dacl), i, &raw)) {
            ADD_FAILURE() << "entry " << i << " unreadable";
            continue;
        }
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << "entry " << i;
        auto* sid = const_cast<DWORD*>(&ace->SidStart);
        const auto* bytes = reinterpret_cast<const BYTE*>(sid); // NOLINT
        entries.emplace(std::vector<BYTE>(bytes, bytes + ::GetLengthSid(sid)), ace->Header.AceFlags, ace->Mask);
    }
    return entries;
}

// The access list a folder reports, and whether it is protected from the folder above.
std::set<Entry> FolderEntries(const std::string& path, bool& isProtected) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring wide = platform::win32::Widen(path);
    if (::GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, &descriptor) != ERROR_SUCCESS) {
        ADD_FAILURE() << "no security information for " << path;
        return {};
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    EXPECT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    isProtected = (control & SE_DACL_PROTECTED) != 0;
    std::set<Entry> entries = AllowEntries(dacl);
    ::LocalFree(descriptor);
    return entries;
}

std::vector<BYTE> CurrentUserSid() {
    HANDLE token = nullptr;
    EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    std::vector<DWORD> buffer(256);
    DWORD size = 0;
    EXPECT_TRUE(::GetTokenInformation(token, TokenUser, buffer.data(), 1024, &size));
    ::CloseHandle(token);
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid; // NOLINT
    const auto* bytes = static_cast<const BYTE*>(sid);
    return {bytes, bytes + ::GetLengthSid(sid)};
}

std::vector<BYTE> SystemSid() {
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = SECURITY_MAX_SID_SIZE;
    EXPECT_TRUE(::CreateWellKnownSid(WinLocalSystemSid, nullptr, sid.data(), &size));
    sid.resize(size);
    return sid;
}

bool RunningUnderWine() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The launch folder's access list: full control for the user and SYSTEM, passed on to what is made inside,
// nothing for anyone else, and protected, so nothing of %TEMP%'s list is added.
TEST(WindowsLaunchFolderTest, GrantsTheUserAndSystemAloneInAProtectedList) {
    constexpr BYTE kPassedOn = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    const std::set<Entry> expected{{CurrentUserSid(), kPassedOn, FILE_ALL_ACCESS},
                                   {SystemSid(), kPassedOn, FILE_ALL_ACCESS}};

    // The descriptor the folder is made with.
    PSECURITY_DESCRIPTOR descriptor = platform::win32::NewPrivateFolderDescriptor();
    ASSERT_NE(descriptor, nullptr);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_NE(control & SE_DACL_PROTECTED, 0);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    EXPECT_TRUE(present);
    EXPECT_EQ(AllowEntries(dacl), expected);
    ::LocalFree(descriptor);

    // What a fresh launch folder reports. Debian's Wine keeps no descriptor of a file and reports one made from
    // its Unix mode, which has no protected mark: there only the entries can be read back.
    int error = 0;
    const std::string folder = MakeLaunchFolder(error);
    ASSERT_FALSE(folder.empty()) << error;
    bool isProtected = false;
    EXPECT_EQ(FolderEntries(folder, isProtected), expected) << folder;
    if (!RunningUnderWine()) {
        EXPECT_TRUE(isProtected) << folder;
    }
    RemoveLaunchFolder(folder);

    // A folder made beside it without the list gets more (the temporary folder's), so the check above has teeth.
    ScratchFolder plain;
    EXPECT_NE(FolderEntries(plain.path(), isProtected), expected) << plain.path();
}

// The engine runs where it is installed, beside the program (here the aria2c.exe beside the test program), or from
// MORVEL_ARIA2C in this test build; the launch folder receives the configuration and nothing else.
TEST(WindowsLaunchFolderTest, RunsTheEngineInPlaceAndWritesOnlyTheConfiguration) {
    const std::string program = platform::ExecutablePath();
    const std::string beside = program.substr(0, program.find_last_of('\\') + 1) + "aria2c.exe";
    ASSERT_EQ(platform::KindOf(beside), platform::PathKind::Other) << beside;
    ScratchFolder scratch;
    const std::string configured = scratch.path() + "\\其他 aria2c.exe";
    ASSERT_TRUE(platform::WriteOwnFile(configured, "MZ", 0700));
    struct Case {
        const char* override;
        std::string engine;
    };
    for (const Case& item : {Case{"", beside}, Case{configured.c_str(), configured}}) {
        ASSERT_EQ(::_putenv_s("MORVEL_ARIA2C", item.override), 0);
        int error = 0;
        const std::string folder = MakeLaunchFolder(error);
        ASSERT_FALSE(folder.empty()) << error;
        std::string engine;
        std::string config;
        ASSERT_TRUE(PrepareLaunchFiles(folder, "kestrune-morvel.exe", "morvel.conf", "s3cretTOKEN", engine, config));
        EXPECT_EQ(engine, item.engine);
        EXPECT_EQ(config, folder + "/morvel.conf");
        EXPECT_EQ(platform::FolderNames(folder), std::vector<std::string>{"morvel.conf"});
        RemoveLaunchFolder(folder);
    }
    ASSERT_EQ(::_putenv_s("MORVEL_ARIA2C", ""), 0);
}

// The dependent load flags in a 64-bit program's load configuration, or nothing when it has none.
std::optional<WORD> DependentLoadFlags(const std::string& path) {
    std::string image;
    if (!platform::ReadWholeFile(path, image) || image.size() < sizeof(IMAGE_DOS_HEADER)) {
        return std::nullopt;
    }
    const auto at = [&](std::size_t offset, auto value) {
        if (offset + sizeof value <= image.size()) {
            std::memcpy(&value, image.data() + offset, sizeof value);
        }
        return value;
    };
    const auto pe = static_cast<std::size_t>(at(offsetof(IMAGE_DOS_HEADER, e_lfanew), LONG{}));
    const std::size_t optional = pe + 4 + sizeof(IMAGE_FILE_HEADER);
    if (at(pe, DWORD{}) != IMAGE_NT_SIGNATURE || at(optional, WORD{}) != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        return std::nullopt;
    }
    const auto directory = at(optional + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) +
                                  IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG * sizeof(IMAGE_DATA_DIRECTORY),
                              IMAGE_DATA_DIRECTORY{});
    const WORD sections = at(pe + 4 + offsetof(IMAGE_FILE_HEADER, NumberOfSections), WORD{});
    const WORD optionalSize = at(pe + 4 + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader), WORD{});
    for (WORD i = 0; directory.VirtualAddress != 0 && i < sections; ++i) {
        const auto section = at(optional + optionalSize + i * sizeof(IMAGE_SECTION_HEADER), IMAGE_SECTION_HEADER{});
        const DWORD start = section.VirtualAddress;
        if (directory.VirtualAddress >= start && directory.VirtualAddress < start + section.SizeOfRawData) {
            const std::size_t offset = section.PointerToRawData + (directory.VirtualAddress - start);
            // The flags follow CSDVersion; older headers call the field Reserved1.
            if (at(offset, DWORD{}) <= offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, Reserved1)) {
                return std::nullopt;
            }
            return at(offset + offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, Reserved1), WORD{});
        }
    }
    return std::nullopt;
}

// The engine the setup installs (the one built beside the test programs) resolves its own imports from the
// system folder alone.
TEST(WindowsEngineTest, LoadsItsLibrariesFromTheSystemFolderOnly) {
    const std::string program = platform::ExecutablePath();
    const std::string engine = program.substr(0, program.find_last_of('\\') + 1) + "aria2c.exe";
    EXPECT_EQ(DependentLoadFlags(engine), std::optional<WORD>(LOAD_LIBRARY_SEARCH_SYSTEM32)) << engine;
    // A program built without it has no such flags.
    EXPECT_EQ(DependentLoadFlags(program), std::nullopt);
}

TEST(WindowsDiagnosticLogTest, WritesLinesIntoAFolderWithACjkName) {
    ScratchFolder scratch;
    DiagnosticLog log(scratch.path() + "\\日志");
    // The secret is registered before the first line is written, so that line already shows *** in
    // its place.
    log.AddSecret("tokenTOKEN");
    log.Write("下载 started with tokenTOKEN");
    log.Write("second line");
    // The log object is still alive here, so the lines must reach the file without waiting for its
    // destructor. The searches below also fix the line end as a bare \n, unlike the \r\n of the
    // settings file.
    const std::string bytes = ReadBytes(log.FilePath());
    EXPECT_NE(bytes.find("下载 started with ***\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("second line\n"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("tokenTOKEN"), std::string::npos);
    EXPECT_EQ(platform::FolderNames(scratch.path() + "\\日志"), std::vector<std::string>{kDiagnosticLogName});
}

TEST(WindowsDiagnosticLogTest, DefaultsToTheLocalApplicationData) {
    const std::string folder = DiagnosticLog::DefaultFolder();
    ASSERT_FALSE(folder.empty());
    // 7 is the length of the backslash plus "morvel".
    EXPECT_EQ(folder.substr(folder.size() - 7), "\\morvel");
}

} // namespace
} // namespace morvel
