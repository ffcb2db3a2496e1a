/*
 * Copies the command line into owned strings, leaving out argv[0]; an argc of 0 or 1 gives an
 * empty list.
 */
#include "platform/arguments.h"

namespace morvel::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]); // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    }
    return arguments;
}

} // namespace morvel::platform
