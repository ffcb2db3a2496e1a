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
    DownloadQueueState queue = snapshot.queue;
    // What the loop's refresh step will do first: a new-download flag starts the figures afresh.
    if (queue.newDownloadFlag) {
        queue.currentFileName.clear();
        queue.finishedBytes = 0;
    }

    // An engine that died, dropped its connection or froze would otherwise leave its last figures on show
    // forever.
    if (engineLost || snapshot.silent) {
        map["Status"] = kEngineStatusError;
        return {};
    }

    RefreshRequest request;
    request.gid = queue.currentGid;
    // One refresh late: the newest answer is the one to the previous refresh's request. Without a GID nothing
    // was asked, and nothing is read.
    const Json reply = queue.currentGid.empty() ? Json() : Json::parse(snapshot.statusReply, nullptr, false);
    const Json& result = Member(reply, "result");
    const std::string errorCode = Text(Member(result, "errorCode"));
    // Only the attempt under way counts: a file handed over again starts with a clean record.
    if (!errorCode.empty() && errorCode != "0" && Text(Member(result, "gid")) == queue.currentGid) {
        map["Status"] = kEngineStatusError;
        return request;
    }

    std::string status = Text(Member(result, "status"));
    std::uint64_t speed = ParseDecimalU64(Text(Member(result, "downloadSpeed")));
    std::uint64_t completed = ParseDecimalU64(Text(Member(result, "completedLength")));

    // The reply belongs to the current file when it names the GID the engine gave it: the name the engine or
    // the server chose for the file on disk does not matter.
    bool matched =
        !queue.currentFileName.empty() && !queue.currentGid.empty() && Text(Member(result, "gid")) == queue.currentGid;
    if (queue.currentDone && !queue.currentGid.empty() && !(matched && status == kEngineStatusComplete)) {
        // The engine has announced the current file complete; the status reply saying so is one refresh away.
        // What that reply will say is known already, so the stage steps do not wait for it.
        matched = !queue.currentFileName.empty();
        status = kEngineStatusComplete;
        speed = 0;
        completed = queue.doneLength;
    }
    if (matched) {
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
        map["Status"] = status;
    } else {
        map["Status"] = "";
    }

    // Written before the loop's refresh step, so a drained queue shows one refresh later.
    map["P2PState"] = std::to_string(stages[static_cast<std::size_t>(std::clamp(queue.idleCount, 0, kMaxDrainCount))]);

    // Normally the loop has handed the next file over already; this covers an announcement that never came,
    // and counts the drain once the queue is empty.
    request.advance = queue.currentFileName.empty() || (matched && status == kEngineStatusComplete);
    request.seenHandOver = queue.handOver;
    request.seenFileName = queue.currentFileName;
    request.completed = completed;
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
