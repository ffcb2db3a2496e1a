#include "platform/arguments.h"

#include "platform/win32/text.h"

#include <windows.h>

#include <shellapi.h>

namespace morvel::platform {

// main's narrow arguments are in the ANSI code page, which cannot spell every name: the wide command line is
// read instead.
std::vector<std::string> ProgramArguments(int /*argc*/, char** /*argv*/) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        arguments.push_back(win32::Narrow(wide[i])); // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    }
    ::LocalFree(wide);
    return arguments;
}

} // namespace morvel::platform
