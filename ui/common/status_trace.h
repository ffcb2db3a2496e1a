// The status trace, for the display tests, the demo and the headless runner: one line per event on standard
// output, "<kind>: <text>" with line breaks written as "\n" and "\r". The windows write it with
// MORVEL_TRACE_STATUS set to a non-zero number (TracingHost writes the controller's side of it). Window thread
// only.
#pragma once

#include <cstdio>
#include <string>

namespace morvel {

// Reads the environment once.
bool StatusTraceEnabled();
// Prints one line when the trace is on; nothing otherwise.
void TraceStatus(const char* kind, const std::string& text);
// Prints one line to `out` whatever the environment says, and flushes it.
void WriteTraceLine(const char* kind, const std::string& text, std::FILE* out = stdout);

} // namespace morvel
