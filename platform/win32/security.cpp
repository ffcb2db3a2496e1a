// The private folders' access list, built from its text form with the user's SID.
#include "platform/win32/security.h"

#include <sddl.h>

#include <string>
#include <vector>

namespace morvel::platform::win32 {
namespace {

// The current user's SID as text ("S-1-5-21-..."), empty when the token cannot be read.
std::wstring CurrentUserSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::wstring text;
    // DWORD-sized elements keep the SID's alignment.
    std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    if (size != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data()); // NOLINT
        wchar_t* sid = nullptr;
        if (::ConvertSidToStringSidW(user->User.Sid, &sid)) {
            text = sid;
            ::LocalFree(sid);
        }
    }
    ::CloseHandle(token);
    return text;
}

} // namespace

PSECURITY_DESCRIPTOR NewPrivateFolderDescriptor() {
    const std::wstring sid = CurrentUserSid();
    if (sid.empty()) {
        return nullptr;
    }
    // P: nothing inherited from the folder above; OICI: files and folders inside get the same two entries.
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + sid + L")(A;OICI;FA;;;SY)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return nullptr;
    }
    return descriptor;
}

} // namespace morvel::platform::win32
