// The Windows platform layer against the real system (under Wine in the test command): folders, files with
// names the system code page may not spell, the single-instance mapping, the Run key, free space, adapters and
// UUIDs. Child processes and sockets are covered with the real engine in engine_winsock_test.cpp.
#include "platform/desktop.h"
#include "platform/disk.h"
#include "platform/files.h"
#include "platform/instance.h"
#include "platform/network.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/uuid.h"
#include "platform/win32/text.h"

#include <gtest/gtest.h>

#include "windows/scratch_folder.h"

#include <windows.h>

#include <shellapi.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace morvel::platform {
namespace {

using test::ScratchFolder;

// The names in `folder` as the system lists them, through the wide API.
std::set<std::wstring> ListNames(const std::string& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(win32::Widen(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.insert(name);
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

TEST(WindowsPathsTest, NameTheUsersFoldersAndThisProgram) {
    const std::string appData = AppDataDirectory();
    ASSERT_GE(appData.size(), 3U);
    EXPECT_EQ(appData.substr(1, 2), ":\\") << appData;
    EXPECT_NE(appData.back(), '\\');
    const DWORD attributes = ::GetFileAttributesW(win32::Widen(appData).c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0U);

    const std::string temp = TempDirectory();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '\\') << temp;
    EXPECT_EQ(RuntimeDirectory(), temp);

    const std::string program = ExecutablePath();
    ASSERT_GE(program.size(), 4U);
    EXPECT_EQ(program.substr(program.size() - 4), ".exe") << program;
}

TEST(WindowsTextTest, RoundTripsUtf8ThroughTheWideApis) {
    for (const std::string& text : {std::string(), std::string("plain"), std::string("Morvel下载器"),
                                    std::string("日本語 한국어 ελληνικά #1"), std::string("\xF0\x9F\x98\x80")}) {
        EXPECT_EQ(win32::Narrow(win32::Widen(text)), text) << text;
    }
    EXPECT_EQ(win32::Widen("下载"), std::wstring(L"\u4E0B\u8F7D"));
}

TEST(WindowsFilesTest, KeepsNamesWithCjkBlanksAndHashUnderTheirOwnNames) {
    ScratchFolder scratch;
    const std::vector<std::string> names = {"下载器 设置.ini", "package #2.bin", "日本語 ファイル", "plain.txt"};
    for (const std::string& name : names) {
        const std::string path = scratch.path() + "\\" + name;
        ASSERT_EQ(ReplaceFileAtomically(path, "first " + name, 0600), ReplaceFileResult::Replaced) << name;
        ASSERT_EQ(ReplaceFileAtomically(path, "second " + name, 0600), ReplaceFileResult::Replaced) << name;
        std::string read;
        ASSERT_TRUE(ReadWholeFile(path, read)) << name;
        EXPECT_EQ(read, "second " + name);
    }
    std::set<std::wstring> expected;
    for (const std::string& name : names) {
        expected.insert(win32::Widen(name));
    }
    // Exactly these names: nothing garbled, no temporary file left behind.
    EXPECT_EQ(ListNames(scratch.path()), expected);
}

TEST(WindowsFilesTest, RefusesFoldersAndMissingFiles) {
    ScratchFolder scratch;
    std::string bytes = "untouched";
    EXPECT_FALSE(ReadWholeFile(scratch.path(), bytes));
    EXPECT_FALSE(ReadWholeFile(scratch.path() + "\\missing", bytes));
    EXPECT_EQ(bytes, "untouched");
    EXPECT_EQ(ReplaceFileAtomically(scratch.path() + "\\no folder\\file", "x", 0600), ReplaceFileResult::CannotCreate);
}

TEST(WindowsInstanceMarkerTest, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
    std::string uuid;
    ASSERT_TRUE(CreateUuidText(uuid));
    const std::string name = "morvel_download_test_" + uuid;
    InstanceMarker first;
    ASSERT_EQ(first.Acquire(name), InstanceMarker::Result::Acquired);
    EXPECT_TRUE(first.Held());
    {
        InstanceMarker second;
        EXPECT_EQ(second.Acquire(name), InstanceMarker::Result::HeldElsewhere);
        EXPECT_FALSE(second.Held());
    }
    first.Release();
    first.Release();
    EXPECT_FALSE(first.Held());
    InstanceMarker again;
    EXPECT_EQ(again.Acquire(name), InstanceMarker::Result::Acquired);
}

// The Run value as the registry holds it, or nothing when it is absent.
std::optional<std::wstring> ReadRunValue(const std::string& name, HKEY hive = HKEY_CURRENT_USER) {
    wchar_t data[1024] = {};
    DWORD size = sizeof data;
    if (::RegGetValueW(hive, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", win32::Widen(name).c_str(),
                       RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(data);
}

TEST(WindowsRunKeyTest, WritesTheQuotedProgramWithTheArgumentAndRemovesIt) {
    // The user's own key: no elevation needed (Wine would grant it, a normal Windows would not).
    const std::string name = "Morvel下载器 test";
    ASSERT_TRUE(WriteAutostartEntry(name, "C:\\Program Files\\Morvel 下载\\morvel.exe", "autorun"));
    EXPECT_EQ(ReadRunValue(name), std::optional<std::wstring>(L"\"C:\\Program Files\\Morvel \u4E0B\u8F7D\\morvel.exe\" "
                                                              L"autorun"));
    EXPECT_EQ(ReadRunValue(name, HKEY_LOCAL_MACHINE), std::nullopt);
    EXPECT_TRUE(RemoveAutostartEntry(name));
    EXPECT_EQ(ReadRunValue(name), std::nullopt);
    // A value that is already gone counts as removed.
    EXPECT_TRUE(RemoveAutostartEntry(name));
}

// A DLL beside the program is found by name until the entry points' first call; from then on only the system
// folder's are.
TEST(WindowsLibrarySearchTest, FindsLibrariesInTheSystemFolderAlone) {
    const wchar_t* const planted = L"morvel_planted_library.dll";
    HMODULE before = ::LoadLibraryW(planted);
    ASSERT_NE(before, nullptr) << "the planted library is not beside the test program";
    ::FreeLibrary(before);
    ASSERT_TRUE(LoadLibrariesFromSystemFolderOnly());
    HMODULE after = ::LoadLibraryW(planted);
    EXPECT_EQ(after, nullptr);
    if (after != nullptr) {
        ::FreeLibrary(after);
    }
    HMODULE system = ::LoadLibraryW(L"version.dll");
    EXPECT_NE(system, nullptr);
    if (system != nullptr) {
        ::FreeLibrary(system);
    }
    // The rest of the suite searches as usual again.
    ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

TEST(WindowsDiskTest, ReportsFreeSpaceOnlyForExistingFolders) {
    std::uint64_t bytes = 0;
    ASSERT_TRUE(QueryFreeBytes(TempDirectory(), bytes));
    EXPECT_GT(bytes, 0U);
    std::uint64_t untouched = 42;
    EXPECT_FALSE(QueryFreeBytes(TempDirectory() + "no such folder\\", untouched));
    EXPECT_EQ(untouched, 42U);
    EXPECT_FALSE(IsReadOnlyFolder(TempDirectory()));
    EXPECT_TRUE(IsReadOnlyFolder(TempDirectory() + "no such folder"));
}

TEST(WindowsUuidTest, MakesFreshLowerCaseUuids) {
    std::set<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        std::string text;
        ASSERT_TRUE(CreateUuidText(text));
        ASSERT_EQ(text.size(), 36U) << text;
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (at == 8 || at == 13 || at == 18 || at == 23) {
                EXPECT_EQ(text[at], '-') << text;
            } else {
                EXPECT_TRUE((text[at] >= '0' && text[at] <= '9') || (text[at] >= 'a' && text[at] <= 'f')) << text;
            }
        }
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 3U);
}

TEST(WindowsAdaptersTest, ListsAdaptersWithTheirHardwareAddresses) {
    std::vector<NetworkAdapter> adapters;
    // A machine (or Wine prefix) without any adapter fails the query; both outcomes are valid, a crash is not.
    if (!ListNetworkAdapters(adapters)) {
        GTEST_SKIP() << "the system lists no adapters";
    }
    for (const NetworkAdapter& adapter : adapters) {
        EXPECT_FALSE(adapter.description.empty());
        EXPECT_LE(adapter.addressLength, 8U);
    }
}

} // namespace
} // namespace morvel::platform
