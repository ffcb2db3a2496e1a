// Naming our threads, so a measurement, a debugger and the log can tell them apart. Qt-free.
#pragma once

namespace morvel::platform {

// Names the calling thread. Linux keeps at most 15 characters; longer names are cut. Failures are ignored.
void SetCurrentThreadName(const char* name);

} // namespace morvel::platform
