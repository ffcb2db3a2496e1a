// The default System forwards to this platform's free functions.
#include "platform/system.h"

#include "platform/code_page.h"
#include "platform/desktop.h"
#include "platform/disk.h"

#include <utility>

namespace morvel::platform {

// Each method hands its arguments to the namespace function of the same name, and the `platform::`
// qualifier is needed because the bare name would find the method itself and recurse without end.
bool System::QueryFreeBytes(const std::string& path, std::uint64_t& bytes) {
    return platform::QueryFreeBytes(path, bytes);
}

bool System::IsReadOnlyFolder(const std::string& path) {
    return platform::IsReadOnlyFolder(path);
}

bool System::CanSpellInSystemCodePage(const std::string& text) {
    return platform::CanSpellInSystemCodePage(text);
}

bool System::OpenWithDesktop(const std::string& target, const std::string& workingDir) {
    return platform::OpenWithDesktop(target, workingDir);
}

std::unique_ptr<SleepInhibitor> System::MakeSleepInhibitor(SleepInhibitor::Report report) {
    // `report` is this call's own copy, so it is moved on rather than copied again.
    return platform::MakeSleepInhibitor(std::move(report));
}

System& DefaultSystem() {
    // Built on the first call, even when several threads race to it; every caller shares this one
    // object and must not delete it.
    static System system;
    return system;
}

} // namespace morvel::platform
