// The download queue on its own: one file at a time, completions, and pause as a state of the queue.
#include "engine/download_queue.h"

#include <gtest/gtest.h>

using namespace morvel;

namespace {

QueuedFile File(const std::string& name) {
    return {"http://mirror/" + name, name, {}};
}

std::string Name(const std::optional<QueuedFile>& file) {
    return file ? file->fileName : std::string("-");
}

TEST(DownloadQueue, HandsOverOneFileAtATimeInQueueOrder) {
    DownloadQueue queue;
    EXPECT_EQ(Name(queue.Enqueue(File("a"))), "a"); // nothing current: at once
    EXPECT_EQ(Name(queue.Enqueue(File("b"))), "-");
    EXPECT_EQ(Name(queue.Enqueue(File("c"))), "-");
    EXPECT_EQ(Name(queue.OnComplete("ga", 10)), "-"); // no GID known yet
    queue.NoteAddedGid(queue.State().handOver, "ga");
    queue.NoteAddedGid(queue.State().handOver - 1, "stale"); // an older hand-over's answer
    EXPECT_EQ(queue.State().currentGid, "ga");
    EXPECT_EQ(Name(queue.OnComplete("ga", 10)), "b");
    EXPECT_EQ(Name(queue.OnComplete("ga", 10)), "-"); // a duplicate
    queue.NoteAddedGid(queue.State().handOver, "gb");
    EXPECT_EQ(Name(queue.OnComplete("gx", 10)), "-"); // another download
    EXPECT_EQ(Name(queue.OnComplete("gb", 20)), "c");
    EXPECT_EQ(queue.State().finishedBytes, 30U);
    EXPECT_EQ(queue.State().queued, 0U);
}

// From pause to resume nothing is handed over, whatever completes; at resume the successor goes at once.
TEST(DownloadQueue, PauseIsAStateOfTheQueue) {
    struct Case {
        const char* what;
        bool completeWhilePaused;
        bool enqueueWhilePaused;
        const char* atResume;
    };
    const Case cases[] = {
        {"completion while paused", true, false, "b"},
        {"no completion", false, false, "-"},
        {"a file queued while paused after a completion", true, true, "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadQueue queue;
        queue.Enqueue(File("a"));
        queue.Enqueue(File("b"));
        queue.NoteAddedGid(queue.State().handOver, "ga");
        queue.Pause();
        if (c.completeWhilePaused) {
            EXPECT_EQ(Name(queue.OnComplete("ga", 10)), "-");
            EXPECT_TRUE(queue.State().currentDone);
        }
        if (c.enqueueWhilePaused) {
            EXPECT_EQ(Name(queue.Enqueue(File("c"))), "-");
        }
        // A refresh that saw the file complete does not hand over either.
        queue.BeginRefresh();
        EXPECT_EQ(Name(queue.Advance(queue.State().handOver, "a", 10)), "-");
        EXPECT_EQ(queue.State().currentFileName, "a");
        EXPECT_EQ(Name(queue.Resume()), c.atResume);
        EXPECT_FALSE(queue.State().paused);
    }
}

// Once the queue drained, each refresh that finds it so counts, up to the last count, and a new file goes at once.
TEST(DownloadQueue, RefreshesCountTheDrainAndNewFilesGoAtOnce) {
    DownloadQueue queue;
    queue.Enqueue(File("a"));
    queue.NoteAddedGid(queue.State().handOver, "ga");
    EXPECT_EQ(Name(queue.OnComplete("ga", 10)), "-");
    for (int expected = 1; expected <= kMaxDrainCount + 1; ++expected) {
        queue.BeginRefresh();
        queue.Advance(queue.State().handOver, "a", 10);
        EXPECT_EQ(queue.State().idleCount, std::min(expected, kMaxDrainCount));
    }
    // A refresh that looked before another hand-over changes nothing.
    EXPECT_EQ(Name(queue.Enqueue(File("b"))), "b");
    EXPECT_EQ(Name(queue.Advance(queue.State().handOver - 1, "a", 10)), "-");
    EXPECT_EQ(queue.State().currentFileName, "b");
    const auto events = queue.TakeEvents();
    ASSERT_GE(events.size(), 3U);
    EXPECT_EQ(events.front().fileName, "a");
    EXPECT_EQ(events.back().kind, QueueEvent::Kind::Handed);
}

} // namespace
