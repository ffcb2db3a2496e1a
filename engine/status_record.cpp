// Status record and download queue.
#include "engine/status_record.h"

#include "engine/json_read.h"

#include "engine/engine_session.h"
#include "platform/files.h"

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

void EngineSession::ResetDownloadQueue() {
    statusMap_.clear();
    link_->queue.Reset();
}

void EngineSession::EnqueueUrl(const std::string& url, const std::string& fileName) {
    const auto now = link_->queue.Enqueue({url, fileName.empty() ? platform::LastPathComponent(url) : fileName});
    if (now) {
        AddFile(*now);
    }
}

void EngineSession::SetStatusValue(const std::string& key, const std::string& value) {
    statusMap_[key] = value;
}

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

void EngineSession::RefreshStatus() {
    auto& map = statusMap_;
    const std::uint64_t total = ParseDecimalU64(map["TotalByte"]);
    const DownloadQueueState queue = link_->queue.BeginRefresh();

    // An engine that died, dropped its connection or froze would otherwise leave its last figures on show
    // forever.
    if (IsEngineLost() || IsEngineSilent()) {
        map["Status"] = kEngineStatusError;
        return;
    }

    // One refresh late: this is the answer to the previous call's request.
    const Json reply = TellStatus(queue.currentGid);
    const Json& result = Member(reply, "result");
    const std::string errorCode = Text(Member(result, "errorCode"));
    if (!errorCode.empty() && errorCode != "0") {
        map["Status"] = kEngineStatusError;
        return;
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

    // Written before the queue steps below, so a drained queue shows one refresh later.
    map["P2PState"] = std::to_string(kStageTable[static_cast<std::size_t>(queue.idleCount)]);

    if (queue.currentFileName.empty() || (matched && status == kEngineStatusComplete)) {
        // Normally the receive thread has handed the next file over already; this covers an announcement that
        // never came, and counts the stages once the queue has drained.
        const auto next = link_->queue.Advance(queue.currentGid, queue.currentFileName, completed,
                                               static_cast<int>(kStageTable.size()) - 1);
        if (next) {
            AddFile(*next);
        }
    }
}

void EngineSession::ParseStatusMap() {
    auto& record = record_;
    const auto& map = statusMap_;
    const auto read = [&map](const char* key, auto& field) {
        const auto it = map.find(key);
        if (it != map.end()) {
            ReadNumber(it->second, field);
        }
    };
    const auto copy = [&map](const char* key, std::string& field) {
        const auto it = map.find(key);
        if (it != map.end()) {
            field = it->second;
        }
    };
    read("DownloadBandWidth", record.DownloadBandWidth);
    read("UploadBandWidth", record.UploadBandWidth);
    read("IncompleteByte", record.IncompleteByte);
    read("TotalByte", record.TotalByte);
    read("PercentageDownloaded", record.PercentageDownloaded);
    read("Percentage", record.Percentage);
    read("VerifyPercentage", record.VerifyPercentage);
    read("P2PState", record.P2PState);
    read("Error", record.Error);
    read("ErrorCode", record.ErrorCode);
    if (const auto it = map.find("FileName"); it != map.end() && it->second != ":") {
        record.FileName = it->second;
    }
    copy("ErrorFile", record.ErrorFile);
    copy("Status", record.Status);
    read("IsSpeedUpUser", record.IsSpeedUpUser);
    read("SpeedUpOldBandWidth", record.SpeedUpOldBandWidth);
    read("SpeedUpNewBandWidth", record.SpeedUpNewBandWidth);
    read("SpeedUpSavedTime", record.SpeedUpSavedTime);
    read("SpeedUpWorking", record.SpeedUpWorking);
}

void EngineSession::GetEngineStatus(EngineStatus& status) {
    RefreshStatus();
    ParseStatusMap();
    status = record_;
}

} // namespace morvel
