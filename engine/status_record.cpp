// The status record: one refresh step from the published snapshot, and the record parsed from the map.
#include "engine/status_record.h"

#include "engine/json_read.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace morvel {
namespace {

using json_read::Member;
using json_read::Text;

std::string_view SkipBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\r' || text.front() == '\f' || text.front() == '\v')) {
        text.remove_prefix(1);
    }
    return text;
}

// Decimal text readers: leading blanks skipped, reading stops at the first character that does not fit, a
// text not starting with a number leaves the field alone. Integers out of range are clamped.
void ReadNumber(std::string_view text, float& field) {
    text = SkipBlanks(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    float value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value beyond float (never written here) leaves the field as it was.
    if (result.ec == std::errc()) {
        field = value;
    }
}

template <class Integer> void ReadNumber(std::string_view text, Integer& field) {
    static_assert(std::is_integral_v<Integer>);
    text = SkipBlanks(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const bool negative = !text.empty() && text.front() == '-';
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if constexpr (std::is_unsigned_v<Integer>) {
        // Remaining bytes come out negative when the total was set too small; none remain then.
        if (negative) {
            if (text.size() > 1 && text[1] >= '0' && text[1] <= '9') {
                field = 0;
            }
            return;
        }
        unsigned long long value = 0;
        const auto result = std::from_chars(first, last, value);
        if (result.ec == std::errc()) {
            field = value > std::numeric_limits<Integer>::max() ? std::numeric_limits<Integer>::max()
                                                                : static_cast<Integer>(value);
        } else if (result.ec == std::errc::result_out_of_range) {
            field = std::numeric_limits<Integer>::max();
        }
    } else {
        long long value = 0;
        const auto result = std::from_chars(first, last, value);
        if (result.ec == std::errc()) {
            field = static_cast<Integer>(
                std::clamp<long long>(value, std::numeric_limits<Integer>::min(), std::numeric_limits<Integer>::max()));
        } else if (result.ec == std::errc::result_out_of_range) {
            field = negative ? std::numeric_limits<Integer>::min() : std::numeric_limits<Integer>::max();
        }
    }
}

} // namespace

std::uint64_t ParseDecimalU64(std::string_view text) {
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0'); // wraps modulo 2^64
    }
    return value;
}

RefreshRequest RefreshStatusMap(const EngineSnapshot& snapshot, bool engineLost, const StageTable& stages,
                                StatusMapType& map) {
    const std::uint64_t total = ParseDecimalU64(map["TotalByte"]);
    const DownloadQueueState& queue = snapshot.queue;
    RefreshRequest request;
    request.seenHandOver = queue.handOver;

    // An engine that died, dropped its connection or froze would otherwise leave its last figures on show
    // forever.
    if (engineLost || snapshot.silent) {
        map["Status"] = kEngineStatusError;
        return request;
    }
    // Only the attempt under way counts: a file handed over again starts with a clean record.
    if (queue.FirstFailed() != nullptr) {
        map["Status"] = kEngineStatusError;
        return request;
    }

    // The figures are those of the newest answers about the files in flight, each one refresh late; a file the
    // engine has not answered for yet counts nothing.
    std::uint64_t speed = 0;
    std::uint64_t completed = 0;
    const FileInFlight* newest = nullptr;
    bool paused = false;
    for (const FileInFlight& file : queue.inFlight) {
        if (file.status.empty()) {
            continue;
        }
        newest = &file;
        speed += file.speed;
        completed += file.completed;
        paused = paused || file.status == kEngineStatusPaused;
    }
    // Everything queued is complete: its lengths are all in the finished bytes.
    const bool allComplete = !queue.currentFileName.empty() && queue.Drained();
    if (!queue.currentFileName.empty()) {
        map["DownloadBandWidth"] = std::to_string(speed / 1000);
        map["IncompleteByte"] = std::to_string(static_cast<std::int64_t>(total - queue.finishedBytes - completed));
        if (total != 0) {
            const double percent =
                static_cast<double>(queue.finishedBytes + completed) / static_cast<double>(total) * 100.0;
            // A package list that understates the total must not push the figure past the record's 0..100.
            map["Percentage"] = std::to_string(static_cast<long long>(std::trunc(std::min(percent, 100.0))));
        } else {
            map["Percentage"] = "0";
        }
        map["FileName"] = queue.currentFileName;
    }
    // Any file held by a pause makes the whole download paused (the controller asks again to resume); before the
    // first answer about any file in flight there is no word.
    if (allComplete) {
        map["Status"] = kEngineStatusComplete;
    } else if (newest == nullptr) {
        map["Status"] = "";
    } else {
        map["Status"] = paused ? std::string(kEngineStatusPaused) : newest->status;
    }

    // Written before the loop's drain step, so a drained queue shows one refresh later.
    map["P2PState"] = std::to_string(stages[static_cast<std::size_t>(std::clamp(queue.idleCount, 0, kMaxDrainCount))]);
    request.seenDrained = queue.Drained();
    return request;
}

void ParseStatusMap(const StatusMapType& map, EngineStatus& record) {
    const auto read = [&map](const char* key, auto& field) {
        const auto it = map.find(key);
        if (it != map.end()) {
            ReadNumber(it->second, field);
        }
    };
    read("DownloadBandWidth", record.DownloadBandWidth);
    read("IncompleteByte", record.IncompleteByte);
    read("TotalByte", record.TotalByte);
    read("Percentage", record.Percentage);
    read("P2PState", record.P2PState);
    if (const auto it = map.find("FileName"); it != map.end() && it->second != ":") {
        record.FileName = it->second;
    }
    if (const auto it = map.find("Status"); it != map.end()) {
        record.Status = it->second;
    }
}

} // namespace morvel
