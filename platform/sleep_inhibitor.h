// Keeping the machine from sleeping while a download moves bytes. Qt-free. On Linux the login manager's sleep
// lock on the system bus, else the desktop's power management on the session bus, asked from a worker thread of
// the object's own; on Windows the calling thread's execution state.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace morvel::platform {

// Who asks, and why, as the system's own lists of sleep locks show them.
inline constexpr const char* kSleepInhibitorWho = "Morvel downloader";
inline constexpr const char* kSleepInhibitorWhy = "downloading the game package";

class SleepInhibitor {
public:
    // One short line per outcome: "sleep inhibited: <why>, through <means>", "sleep allowed again: <why>", and once
    // per object "sleep not inhibited: ..." when nothing could take the request. May be called on the object's
    // worker thread, also after the owner has gone (a bus that never answered); it must own what it touches.
    using Report = std::function<void(const std::string& line)>;

    // Releases a request still held.
    virtual ~SleepInhibitor() = default;

    // Keep the machine awake (true) or let it sleep again (false); `why` goes into the report line. Repeating the
    // state in force does nothing. Returns at once on Linux (a bus that does not answer cannot hold up the caller);
    // on Windows the request belongs to the calling thread, so every call and the destruction must come from the
    // one thread (the window thread).
    virtual void Hold(bool awake, const std::string& why) = 0;
};

// This platform's inhibitor.
std::unique_ptr<SleepInhibitor> MakeSleepInhibitor(SleepInhibitor::Report report);

} // namespace morvel::platform
