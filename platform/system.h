// The operating-system services the download controller uses, behind one interface so tests can replace what
// a test machine cannot provide (a nearly full disk, a read-only folder for root).
#pragma once

#include <cstdint>
#include <string>

namespace morvel::platform {

class System {
public:
    virtual ~System() = default;
    virtual bool QueryFreeBytes(const std::string& path, std::uint64_t& bytes);
    virtual bool IsReadOnlyFolder(const std::string& path);
    virtual bool OpenWithDesktop(const std::string& target, const std::string& workingDir);
};

// The real services of this machine.
System& DefaultSystem();

} // namespace morvel::platform
