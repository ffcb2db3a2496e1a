// A fresh folder under the temporary folder for one Windows test, removed with everything in it at the end. Made
// and removed with the system's own calls, so a suite of the platform layer does not test its code with itself.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <string>

#include "platform/paths.h"
#include "platform/uuid.h"
#include "platform/win32/text.h"

namespace morvel::test {

class ScratchFolder {
public:
    // The folder's name is `prefix` and a fresh UUID (a prefix with CJK, blanks or "#" tests such names too).
    explicit ScratchFolder(const std::string& prefix = "morvel-test-") {
        std::string uuid;
        EXPECT_TRUE(platform::CreateUuidText(uuid));
        path_ = platform::TempDirectory() + prefix + uuid;
        EXPECT_TRUE(::CreateDirectoryW(platform::win32::Widen(path_).c_str(), nullptr)) << path_;
    }
    ~ScratchFolder() {
        std::wstring list = platform::win32::Widen(path_);
        list.append(2, L'\0');
        SHFILEOPSTRUCTW operation{};
        operation.wFunc = FO_DELETE;
        operation.pFrom = list.c_str();
        operation.fFlags = FOF_NO_UI;
        ::SHFileOperationW(&operation);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }

    // Writes `bytes` to a new file `name` in the folder; returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string path = path_ + "\\" + name;
        HANDLE file = ::CreateFileW(platform::win32::Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
        DWORD written = 0;
        EXPECT_TRUE(::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        EXPECT_EQ(written, bytes.size());
        ::CloseHandle(file);
        return path;
    }

private:
    std::string path_;
};

} // namespace morvel::test
