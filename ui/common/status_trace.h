// The front ends' status trace, for the display tests and the demo: with MORVEL_TRACE_STATUS set to a non-zero
// number, every status line, message box, start-button mode and the end of the program is printed on standard
// output, one line each, "<kind>: <text>" with line breaks written as "\n" and "\r". Window thread only.
#pragma once

#include <string>

namespace morvel {

// Reads the environment once.
bool StatusTraceEnabled();
// Prints one line when the trace is on; nothing otherwise.
void TraceStatus(const char* kind, const std::string& text);

} // namespace morvel
