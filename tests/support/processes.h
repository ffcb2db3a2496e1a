// What a test counts to prove nothing was left running: this process's threads and the engine processes
// started from a test's sandbox.
#pragma once

#include <filesystem>
#include <vector>

namespace morvel::test {

// Threads of this process right now.
int ThreadCount();
// The thread count to compare with later: taken after a first thread has come and gone, so that helper threads
// a sanitizer runtime starts with the first thread are already counted.
int ThreadBaseline();
// Running (not zombie) processes this user may signal whose program file has the engine's file name and lies
// under `root` (every such process when `root` is empty). Engines of other tests or users are not counted.
std::vector<int> RunningEngines(const std::filesystem::path& root = {});

} // namespace morvel::test
