// The download queue on its own: files in flight up to the limit, completions in any order, status answers,
// a retry, pause as a state of the queue, and the drain count.
#include "engine/download_queue.h"

#include <gtest/gtest.h>

using namespace morvel;

namespace {

QueuedFile File(const std::string& name) {
    return {"http://mirror/" + name, name, {}};
}

std::string Names(const std::vector<QueuedFile>& files) {
    std::string names;
    for (const QueuedFile& file : files) {
        names += (names.empty() ? "" : ",") + file.fileName;
    }
    return names.empty() ? "-" : names;
}

// Gives every file in flight without a GID the GID "g" + its name.
void AnswerAdds(DownloadQueue& queue) {
    for (const FileInFlight& file : queue.State().inFlight) {
        if (file.gid.empty()) {
            queue.NoteAddedGid(file.handOver, "g" + file.fileName);
        }
    }
}

std::string StatusText(const std::string& gid, const std::string& status, std::uint64_t completed,
                       const std::string& errorCode = "0") {
    return R"({"id":"1","result":{"gid":")" + gid + R"(","status":")" + status + R"(","completedLength":")" +
           std::to_string(completed) + R"(","downloadSpeed":"700","errorCode":")" + errorCode + R"("}})";
}

std::vector<QueuedFile> Answer(DownloadQueue& queue, const std::string& text, std::uint64_t sequence) {
    return queue.OnStatus(ReadStatusAnswer(text), text, sequence);
}

TEST(DownloadQueue, HandsOverUpToTheLimitInQueueOrderAndTheNextWhenAnyCompletes) {
    DownloadQueue queue;
    EXPECT_EQ(Names(queue.SetLimit(3)), "-");
    EXPECT_EQ(Names(queue.Enqueue(File("a"))), "a");
    EXPECT_EQ(Names(queue.Enqueue(File("b"))), "b");
    EXPECT_EQ(Names(queue.Enqueue(File("c"))), "c");
    EXPECT_EQ(Names(queue.Enqueue(File("d"))), "-");
    EXPECT_EQ(Names(queue.Enqueue(File("e"))), "-");
    EXPECT_EQ(Names(queue.MarkComplete("gb", 10)), "-"); // no GID known yet
    EXPECT_TRUE(queue.AwaitingGid());
    AnswerAdds(queue);
    queue.NoteAddedGid(1, "stale"); // an answer for a hand-over that has its GID already
    EXPECT_EQ(queue.State().inFlight[0].gid, "ga");
    EXPECT_FALSE(queue.AwaitingGid());

    // Out of order: b first, then a duplicate and a download the queue does not know.
    EXPECT_EQ(Names(queue.MarkComplete("gb", 20)), "d");
    EXPECT_EQ(Names(queue.MarkComplete("gb", 20)), "-");
    EXPECT_EQ(Names(queue.MarkComplete("gx", 20)), "-");
    EXPECT_EQ(queue.State().currentFileName, "d");
    EXPECT_EQ(queue.State().finishedBytes, 20U);
    AnswerAdds(queue);
    EXPECT_EQ(Names(queue.MarkComplete("ga", 10)), "e");
    EXPECT_EQ(queue.State().inFlight.size(), 3U);
    EXPECT_EQ(queue.State().queued, 0U);

    // A larger limit hands over at once what waits; a smaller one only stops further hand-overs.
    queue.Enqueue(File("f"));
    EXPECT_EQ(Names(queue.SetLimit(4)), "f");
    EXPECT_EQ(Names(queue.SetLimit(1)), "-");
    EXPECT_EQ(queue.State().inFlight.size(), 4U);
    const auto events = queue.TakeEvents();
    ASSERT_EQ(events.size(), 8U); // six hand-overs, two completions
    EXPECT_EQ(events[3].kind, QueueEvent::Kind::Completed);
    EXPECT_EQ(events[3].fileName, "b");
}

// Status answers: the newest per file wins, "complete" completes it through the same one path as the
// announcement, and an error keeps the file in flight until it is handed over again.
TEST(DownloadQueue, StatusAnswersCompleteFilesAndFailedOnesAreHandedOverAgain) {
    DownloadQueue queue;
    queue.SetLimit(2);
    queue.Enqueue(File("a"));
    queue.Enqueue(File("b"));
    queue.Enqueue(File("c"));
    AnswerAdds(queue);

    EXPECT_EQ(Names(Answer(queue, StatusText("ga", "active", 50), 2)), "-");
    EXPECT_EQ(Names(Answer(queue, StatusText("ga", "active", 30), 1)), "-"); // older than the one taken
    EXPECT_EQ(queue.State().inFlight[0].completed, 50U);
    EXPECT_EQ(queue.State().inFlight[0].speed, 700U);
    EXPECT_EQ(Names(Answer(queue, StatusText("ga", "complete", 64), 3)), "c");
    EXPECT_EQ(Names(queue.MarkComplete("ga", 64)), "-"); // the announcement after the answer
    EXPECT_EQ(queue.State().finishedBytes, 64U);

    EXPECT_EQ(queue.Retry("b"), std::nullopt); // b has not failed
    Answer(queue, StatusText("gb", "error", 5, "32"), 4);
    ASSERT_NE(queue.State().FirstFailed(), nullptr);
    EXPECT_EQ(queue.State().FirstFailed()->fileName, "b");
    // A failed file never completes, whatever the answer's word.
    EXPECT_EQ(Names(Answer(queue, StatusText("gb", "complete", 5, "32"), 5)), "-");
    const std::uint64_t before = queue.State().handOver;
    const std::optional<QueuedFile> again = queue.Retry("b");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->fileName, "b");
    EXPECT_EQ(queue.State().FirstFailed(), nullptr);
    EXPECT_EQ(queue.State().handOver, before + 1);
    // The retried file keeps its place; the file handed over last in list order stays the current one.
    EXPECT_EQ(queue.State().inFlight[0].fileName, "b");
    EXPECT_EQ(queue.State().inFlight[0].gid, "");
    EXPECT_EQ(queue.State().currentFileName, "c");
    EXPECT_EQ(Names(Answer(queue, StatusText("gb", "complete", 5), 6)), "-"); // the failed attempt's GID
}

// From pause to resume nothing is handed over, whatever completes; at resume the files there is room for go.
TEST(DownloadQueue, PauseIsAStateOfTheQueue) {
    struct Case {
        const char* what;
        bool completeWhilePaused;
        bool enqueueWhilePaused;
        const char* atResume;
    };
    const Case cases[] = {
        {"completion while paused", true, false, "c"},
        {"no completion", false, false, "-"},
        {"a file queued while paused after a completion", true, true, "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadQueue queue;
        queue.SetLimit(2);
        queue.Enqueue(File("a"));
        queue.Enqueue(File("b"));
        queue.Enqueue(File("c"));
        AnswerAdds(queue);
        queue.Pause();
        if (c.completeWhilePaused) {
            EXPECT_EQ(Names(queue.MarkComplete("ga", 10)), "-");
            EXPECT_EQ(queue.State().inFlight.size(), 1U);
        }
        if (c.enqueueWhilePaused) {
            EXPECT_EQ(Names(queue.Enqueue(File("d"))), "-");
        }
        EXPECT_EQ(Names(queue.Resume()), c.atResume);
        EXPECT_FALSE(queue.State().paused);
    }
}

// Each refresh that saw the queue drained, and still finds it so, counts, up to the last count; a new file goes
// at once and starts a new batch of figures.
TEST(DownloadQueue, RefreshesCountTheDrainAndNewFilesGoAtOnce) {
    DownloadQueue queue;
    queue.SetLimit(5);
    queue.Enqueue(File("a"));
    queue.NoteRefresh(queue.State().handOver, true); // a refresh that saw drained an instant ago: not so now
    EXPECT_EQ(queue.State().idleCount, 0);
    AnswerAdds(queue);
    queue.MarkComplete("ga", 10);
    queue.NoteRefresh(queue.State().handOver, false); // looked before the completion
    EXPECT_EQ(queue.State().idleCount, 0);
    for (int expected = 1; expected <= kMaxDrainCount + 1; ++expected) {
        queue.NoteRefresh(queue.State().handOver, true);
        EXPECT_EQ(queue.State().idleCount, std::min(expected, kMaxDrainCount));
    }
    EXPECT_EQ(Names(queue.Enqueue(File("b"))), "b");
    EXPECT_EQ(queue.State().finishedBytes, 10U); // the batch counts from the last completed length
    EXPECT_EQ(Names(queue.Enqueue(File("c"))), "c");
    EXPECT_EQ(queue.State().finishedBytes, 10U);
    // A refresh that looked before these hand-overs changes nothing.
    queue.NoteRefresh(queue.State().handOver - 2, true);
    EXPECT_EQ(queue.State().idleCount, kMaxDrainCount);
    EXPECT_EQ(queue.State().currentFileName, "c");
}

} // namespace
