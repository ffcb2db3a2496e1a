// Fuzzes the status refresh with arbitrary engine reply texts. The input is a script, one action per line:
//   "Q<url>"        EnqueueUrl(url)
//   "T<text>"       SetStatusValue("TotalByte", text)
//   "S<key>=<text>" SetStatusValue(key, text), so ParseStatusMap reads arbitrary map texts too
//   "G<gid>"        the engine's answer to the newest file's add request
//   "L<n>"          the queue's limit of files in flight
//   "C<gid>"        the engine announces <gid> complete (with length 1)
//   "X<name>"       the failed file <name> is handed over again
//   "R"             a refresh (RefreshStatusMap, the loop's drain step on the queue, then ParseStatusMap)
//   anything else   an answer to a status request
// and one refresh follows the last line. No engine runs: the queue plays the loop's part, and the answers come
// only from the script. Every record then goes through the controller's progress figures (speed window,
// remaining time, speed line, progress step, bar position) as a tick shows it. Checks that the stage always comes from
// the stage table (or is still 0).
#include "controller/download_stages.h"
#include "controller/progress_line.h"
#include "engine/status_record.h"
#include "fuzz/fuzz_check.h"
#include "platform/files.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// True when a line of `script` sets `key` ("S<key>="), or any key when `key` is empty.
bool KeySetByScript(const std::string& script, const std::string& key) {
    const std::string line = "S" + key;
    return script.compare(0, line.size(), line) == 0 || script.find("\n" + line) != std::string::npos;
}

// What the controller's tick makes of the record while files download.
void ShowProgress(const morvel::EngineStatus& status, morvel::SpeedWindow& speeds) {
    speeds.Add(status.DownloadBandWidth);
    const float mean = speeds.MeanSpeed();
    morvel::SpeedLine(mean, status.TotalByte, status.IncompleteByte,
                      morvel::RemainingText(mean, status.IncompleteByte));
    morvel::ProgressStepFor(status.Percentage);
    morvel::BarPosition(status.Percentage);
}

// The loop's side: the queue, and the newest status answer.
struct Loop {
    morvel::DownloadQueue queue;
    std::string statusReply;
    std::uint64_t answers = 0;
    morvel::StatusMapType map;
    morvel::EngineStatus record;
};

void Refresh(Loop& loop, bool stageFromScript, bool mapFromScript, morvel::SpeedWindow& speeds) {
    morvel::EngineSnapshot snapshot;
    snapshot.queue = loop.queue.State();
    snapshot.statusReply = loop.statusReply;
    const morvel::RefreshRequest request = morvel::RefreshStatusMap(snapshot, false, morvel::kStageTable, loop.map);
    loop.queue.NoteRefresh(request.seenHandOver, request.seenDrained);
    const morvel::DownloadQueueState& state = loop.queue.State();
    morvel::fuzz::Require(state.inFlight.size() <= state.limit, "more files in flight than the limit");
    morvel::ParseStatusMap(loop.map, loop.record);
    const morvel::EngineStatus& status = loop.record;
    if (!mapFromScript) {
        ShowProgress(status, speeds);
    }
    // 0 until a refresh gets as far as writing the stage (an engine error stops it before).
    const bool inTable =
        std::find(morvel::kStageTable.begin(), morvel::kStageTable.end(), status.P2PState) != morvel::kStageTable.end();
    morvel::fuzz::Require(stageFromScript || status.P2PState == 0 || inTable, "stage outside the stage table");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string script(reinterpret_cast<const char*>(data), size);
    Loop loop;
    const bool stageFromScript = KeySetByScript(script, "P2PState=");
    const bool mapFromScript = KeySetByScript(script, "");
    morvel::SpeedWindow speeds;

    std::size_t start = 0;
    while (start < script.size()) {
        const std::size_t end = std::min(script.find('\n', start), script.size());
        const std::string line = script.substr(start, end - start);
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        switch (line.front()) {
        case 'Q':
            loop.queue.Enqueue({line.substr(1), morvel::platform::LastPathComponent(line.substr(1))});
            break;
        case 'T':
            loop.map["TotalByte"] = line.substr(1);
            break;
        case 'S': {
            const std::size_t split = line.find('=');
            if (split != std::string::npos) {
                loop.map[line.substr(1, split - 1)] = line.substr(split + 1);
            }
            break;
        }
        case 'R':
            Refresh(loop, stageFromScript, mapFromScript, speeds);
            break;
        case 'G':
            loop.queue.NoteAddedGid(loop.queue.State().handOver, line.substr(1));
            break;
        case 'L':
            loop.queue.SetLimit(static_cast<std::size_t>(morvel::ParseDecimalU64(line.substr(1)) % 64));
            break;
        case 'C':
            loop.queue.MarkComplete(line.substr(1), 1);
            break;
        case 'X':
            loop.queue.Retry(line.substr(1));
            break;
        default:
            loop.statusReply = line;
            loop.queue.OnStatus(morvel::ReadStatusAnswer(line), line, ++loop.answers);
            break;
        }
    }
    Refresh(loop, stageFromScript, mapFromScript, speeds);
    return 0;
}
