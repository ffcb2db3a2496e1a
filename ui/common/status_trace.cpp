#include "ui/common/status_trace.h"

#include <cstdlib>

namespace morvel {

bool StatusTraceEnabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("MORVEL_TRACE_STATUS");
        return value != nullptr && std::atoi(value) != 0;
    }();
    return enabled;
}

void TraceStatus(const char* kind, const std::string& text) {
    if (StatusTraceEnabled()) {
        WriteTraceLine(kind, text);
    }
}

void WriteTraceLine(const char* kind, const std::string& text, std::FILE* out) {
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else {
            line += c;
        }
    }
    std::fprintf(out, "%s: %s\n", kind, line.c_str());
    std::fflush(out);
}

} // namespace morvel
