// Thread names on Windows: SetThreadDescription, found at run time since Windows before 10 (1607) lacks it and
// this program still starts there; without it, threads stay unnamed.
#include "platform/thread_name.h"

#include "platform/win32/text.h"

#include <windows.h>

namespace morvel::platform {
namespace {

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

SetThreadDescriptionFunction FindSetThreadDescription() {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) {
        return nullptr;
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): GetProcAddress's documented use.
    return reinterpret_cast<SetThreadDescriptionFunction>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")));
}

} // namespace

void SetCurrentThreadName(const char* name) {
    static const SetThreadDescriptionFunction setDescription = FindSetThreadDescription();
    if (setDescription != nullptr) {
        setDescription(::GetCurrentThread(), win32::Widen(name).c_str());
    }
}

} // namespace morvel::platform
