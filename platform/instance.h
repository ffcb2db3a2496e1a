// A named marker that exists for as long as the process holding it runs, so a second copy can tell.
#pragma once

#include <cstdint>
#include <string>

namespace morvel::platform {

class InstanceMarker {
public:
    enum class Result { Acquired, HeldElsewhere, Failed };

    InstanceMarker() = default;
    ~InstanceMarker();
    InstanceMarker(const InstanceMarker&) = delete;
    InstanceMarker& operator=(const InstanceMarker&) = delete;

    // Creates or detects the marker `name`. HeldElsewhere when another live process holds it; Failed when the
    // marker could not be made at all (the caller then runs without one).
    Result Acquire(const std::string& name);
    // Gives the marker up; safe to call more than once.
    void Release();
    bool Held() const { return handle_ >= 0; }

private:
    std::intptr_t handle_ = -1; // a descriptor, or the value of a HANDLE on Windows
};

} // namespace morvel::platform
