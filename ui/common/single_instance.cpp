#include "ui/common/single_instance.h"

#include "ui/common/status_trace.h"

#include <string>

namespace morvel::ui {

bool ClaimSingleInstance(platform::InstanceMarker& marker, const char* name, bool autorun, DiagnosticLog* log) {
    if (autorun || marker.Acquire(name) != platform::InstanceMarker::Result::HeldElsewhere) {
        return true;
    }
    TraceStatus("box", std::string(kAlreadyRunningTitle) + "|" + kAlreadyRunningText);
    LogLine(log, "program start refused: another copy is running");
    return false;
}

} // namespace morvel::ui
