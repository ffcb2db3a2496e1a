// The single-instance marker: a named, page-file-backed mapping. The system removes it when the last handle
// closes, so a copy that ended in any way never blocks the next start.
#include "platform/instance.h"

#include "platform/win32/text.h"

#include <windows.h>

namespace morvel::platform {
namespace {

constexpr DWORD kMarkerSize = 13;

HANDLE AsHandle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value); // NOLINT(performance-no-int-to-ptr)
}

} // namespace

InstanceMarker::~InstanceMarker() {
    Release();
}

InstanceMarker::Result InstanceMarker::Acquire(const std::string& name) {
    Release();
    HANDLE mapping =
        ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, kMarkerSize, win32::Widen(name).c_str());
    if (mapping == nullptr) {
        return Result::Failed;
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mapping);
        return Result::HeldElsewhere;
    }
    handle_ = reinterpret_cast<std::intptr_t>(mapping);
    return Result::Acquired;
}

void InstanceMarker::Release() {
    if (handle_ >= 0) {
        ::CloseHandle(AsHandle(handle_));
        handle_ = -1;
    }
}

} // namespace morvel::platform
