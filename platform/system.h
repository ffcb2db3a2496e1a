// The operating-system services the download controller uses, behind one interface so tests can replace what
// a test machine cannot provide (a nearly full disk, a read-only folder for root, a sleep lock they can watch).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sleep_inhibitor.h"

namespace morvel::platform {

class System {
public:
    virtual ~System() = default;
    virtual bool QueryFreeBytes(const std::string& path, std::uint64_t& bytes);
    virtual bool IsReadOnlyFolder(const std::string& path);
    // platform/code_page.h: whether the settings file could keep `text`.
    virtual bool CanSpellInSystemCodePage(const std::string& text);
    virtual bool OpenWithDesktop(const std::string& target, const std::string& workingDir);
    // A fresh sleep inhibitor (platform/sleep_inhibitor.h) reporting through `report`.
    virtual std::unique_ptr<SleepInhibitor> MakeSleepInhibitor(SleepInhibitor::Report report);
};

// The real services of this machine.
System& DefaultSystem();

} // namespace morvel::platform
