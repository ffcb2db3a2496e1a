// The program's command-line arguments as UTF-8 (on Windows from the wide command line, so that a folder name
// in any language arrives whole).
#pragma once

#include <string>
#include <vector>

namespace morvel::platform {

// The arguments after the program name, given main's own `argc` and `argv`.
std::vector<std::string> ProgramArguments(int argc, char** argv);

} // namespace morvel::platform
