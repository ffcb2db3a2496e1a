// The fuzz targets' own checks. A failed check names itself in the sanitizer summary line (which survives
// libFuzzer's -close_fd_mask) and aborts, so libFuzzer records the input as a crash.
#pragma once

#include <sanitizer/common_interface_defs.h>

#include <cstdlib>

namespace morvel::fuzz {

[[gnu::noinline]] inline void Require(bool condition, const char* what) {
    if (!condition) {
        __sanitizer_report_error_summary(what);
        std::abort();
    }
}

} // namespace morvel::fuzz
