/*
 * Counts this process's threads and finds engine processes by reading Linux's /proc. Each result
 * is a snapshot: a process that ends between being listed and being looked up is skipped.
 */
#include "support/processes.h"

#include <string>
#include <thread>

#include "app/string_table.h"
#include "platform/process.h"
#include "support/fixtures.h"

namespace morvel::test {

namespace fs = std::filesystem;

int ThreadCount() {
    int count = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/task", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        ++count;
    }
    return count;
}

int ThreadBaseline() {
    std::thread([] {}).join();
    return ThreadCount();
}

std::vector<int> RunningEngines(const fs::path& root) {
    const std::string name = LoadResourceString(IDS_ENGINE_FILE_NAME);
    // The trailing slash keeps a root /tmp/a from matching /tmp/ab/engine; an empty prefix matches
    // every path.
    const std::string prefix = root.empty() ? std::string() : fs::weakly_canonical(root).string() + "/";
    std::vector<int> found;
    for (const int pid : platform::ListSignallableProcesses()) {
        const fs::path proc = fs::path("/proc") / std::to_string(pid);
        std::error_code linkError;
        std::string target = fs::read_symlink(proc / "exe", linkError).string();
        if (linkError) {
            continue;
        }
        // Linux appends this to the link target once the program file is unlinked, so an engine
        // whose sandbox is already deleted is still found.
        const std::string deleted = " (deleted)";
        if (target.ends_with(deleted)) {
            target.resize(target.size() - deleted.size());
        }
        if (fs::path(target).filename() != name || !target.starts_with(prefix)) {
            continue;
        }
        // A zombie nobody has reaped yet is not running; its state letter is Z.
        const std::string stat = readFile(proc / "stat");
        // The program name in parentheses may itself contain one, so the last marks its end; the
        // state letter follows after one space.
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') {
            continue;
        }
        found.push_back(pid);
    }
    return found;
}

} // namespace morvel::test
