// The engine link against a scripted engine peer: exact orderings of announcements, answers and commands, and
// the loop's wake-up on a posted command. Runs under ThreadSanitizer too.
#include "controller/download_stages.h"
#include "engine/engine_link.h"
#include "engine/status_record.h"
#include "support/fixtures.h"
#include "tests/engine/scripted_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

using namespace morvel;
using namespace morvel::test;
using namespace std::chrono_literals;

namespace {

QueuedFile File(const std::string& name) {
    return {"http://mirror/package/" + name, name, {}};
}

class EngineLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        link.SetStepCallback([this] { ++steps; });
        ASSERT_TRUE(engine.connect(link));
    }

    // The next request, which must be `method`.
    Json expect(const std::string& method) {
        Json request = engine.next();
        if (!request.is_object()) {
            ADD_FAILURE() << "no request, expected " << method;
            return request;
        }
        EXPECT_EQ(request.value("method", std::string("<none>")), method) << request.dump();
        {
            EXPECT_EQ(request["params"][0], "token:S3cret");
            EXPECT_TRUE(ids.insert(request.value("id", "")).second) << "id used twice: " << request.dump();
        }
        return request;
    }

    // Expects the add request of `name` and answers it with `gid`.
    void handOver(const std::string& name, const std::string& gid) {
        const Json add = expect("aria2.addUri");
        ASSERT_TRUE(add.is_object());
        EXPECT_EQ(add["params"][2]["out"], name);
        engine.answer(add, gid);
        ASSERT_TRUE(waitForSnapshot([&](const EngineSnapshot& s) { return s.queue.Find(gid) != nullptr; }))
            << "current " << link.Snapshot().queue.currentFileName << ", answered " << add.dump();
    }

    // Announces `gid` complete and answers the link's question about it.
    void complete(const std::string& gid, std::uint64_t bytes) {
        engine.announceComplete(gid);
        const Json ask = expect("aria2.tellStatus");
        ASSERT_TRUE(ask.is_object());
        EXPECT_EQ(ask["params"][1], gid);
        engine.answer(ask, StatusResult(gid, "complete", bytes));
    }

    bool waitForSnapshot(const std::function<bool(const EngineSnapshot&)>& predicate) {
        return waitFor([&] { return predicate(link.Snapshot()); }, 10s);
    }

    ScriptedEngine engine;
    EngineLink link{engine.address(), "S3cret"};
    std::atomic<int> steps{0}; // step callbacks so far
    std::set<std::string> ids;
};

TEST_F(EngineLinkTest, FilesGoOneAtATimeAndTheNextTheMomentTheCurrentIsAnnouncedComplete) {
    link.EnqueueUrl(File("a.bin"));
    link.EnqueueUrl(File("b.bin"));
    handOver("a.bin", "ga");
    EXPECT_TRUE(engine.silentFor(200ms)); // b waits for a
    complete("ga", 100);
    handOver("b.bin", "gb");
    const EngineSnapshot snapshot = link.Snapshot();
    EXPECT_EQ(snapshot.queue.currentFileName, "b.bin");
    EXPECT_EQ(snapshot.queue.finishedBytes, 100U);
    EXPECT_TRUE(snapshot.urls.empty());
    const auto events = link.TakeQueueEvents();
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[1].kind, QueueEvent::Kind::Completed);
    EXPECT_EQ(events[1].fileName, "a.bin");
    EXPECT_EQ(events[1].bytes, 100U);
}

// The user pauses; the engine announces the current file complete after the pause request went out but before
// its answer. Nothing is handed over until the resume, and then the successor at once.
TEST_F(EngineLinkTest, ACompletionWhilePausingIsKeptAndItsSuccessorHandedOverAtResume) {
    link.EnqueueUrl(File("a.bin"));
    link.EnqueueUrl(File("b.bin"));
    handOver("a.bin", "ga");
    link.PauseAll();
    const Json pause = expect("aria2.pauseAll");
    complete("ga", 100);
    engine.answer(pause, "OK");
    EXPECT_TRUE(engine.silentFor(300ms)) << "a file was handed over while paused";
    EngineSnapshot snapshot = link.Snapshot();
    EXPECT_TRUE(snapshot.queue.paused);
    EXPECT_TRUE(snapshot.queue.inFlight.empty());
    EXPECT_EQ(snapshot.urls.size(), 1U);

    ASSERT_TRUE(link.IsConnected());
    link.UnpauseAll();
    const Json unpause = expect("aria2.unpauseAll");
    ASSERT_TRUE(unpause.is_object()) << link.IsConnected();
    engine.answer(unpause, "OK");
    handOver("b.bin", "gb");
    snapshot = link.Snapshot();
    EXPECT_FALSE(snapshot.queue.paused);
    EXPECT_EQ(snapshot.queue.finishedBytes, 100U);
}

// An announcement that arrives between two refreshes hands over at once; the refresh after it reads the new
// file, and the stage does not move.
TEST_F(EngineLinkTest, ACompletionBetweenTwoRefreshesHandsOverOnceWithoutWaitingForTheNext) {
    link.EnqueueUrl(File("a.bin"));
    link.EnqueueUrl(File("b.bin"));
    handOver("a.bin", "ga");
    StatusMapType map{{"TotalByte", "300"}};
    link.Refresh(RefreshStatusMap(link.Snapshot(), false, kStageTable, map));
    const Json first = expect("aria2.tellStatus");
    engine.answer(first, StatusResult("ga", "active", 40, "/d/a.bin"));
    ASSERT_TRUE(waitForSnapshot([](const EngineSnapshot& s) { return !s.statusReply.empty(); }));

    complete("ga", 100);
    handOver("b.bin", "gb");
    link.Refresh(RefreshStatusMap(link.Snapshot(), false, kStageTable, map));
    EXPECT_EQ(map["Status"], ""); // the newest answer still names a.bin
    EXPECT_EQ(map["P2PState"], std::to_string(kStagePackageList));
    const Json second = expect("aria2.tellStatus");
    EXPECT_EQ(second["params"][1], "gb");
    engine.answer(second, StatusResult("gb", "active", 50, "/d/b.bin"));
    ASSERT_TRUE(waitForSnapshot([](const EngineSnapshot& s) { return s.statusReply.find("gb") != std::string::npos; }));
    link.Refresh(RefreshStatusMap(link.Snapshot(), false, kStageTable, map));
    EXPECT_EQ(map["Status"], "active");
    EXPECT_EQ(map["FileName"], "b.bin");
    EXPECT_EQ(map["Percentage"], "50"); // (100 + 50) / 300
    expect("aria2.tellStatus");
    EXPECT_TRUE(engine.silentFor(200ms));
}

// Three at a time: two completions announced together, their answers arriving in the other order, hand over the
// next two files in list order, each once; the refresh asks about every file in flight.
TEST_F(EngineLinkTest, CompletionsArrivingTogetherAndOutOfOrderHandOverTheNextFilesInListOrder) {
    link.SetMaxInFlight(3);
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin", "e.bin", "f.bin"}) {
        link.EnqueueUrl(File(name));
    }
    handOver("a.bin", "ga");
    handOver("b.bin", "gb");
    handOver("c.bin", "gc");
    EXPECT_TRUE(engine.silentFor(200ms)) << "more than three in flight";
    engine.announceComplete("gc");
    engine.announceComplete("ga");
    const Json askC = expect("aria2.tellStatus");
    const Json askA = expect("aria2.tellStatus");
    EXPECT_EQ(askC["params"][1], "gc");
    EXPECT_EQ(askA["params"][1], "ga");
    engine.answer(askA, StatusResult("ga", "complete", 10));
    handOver("d.bin", "gd");
    engine.answer(askC, StatusResult("gc", "complete", 30));
    handOver("e.bin", "ge");
    EXPECT_TRUE(engine.silentFor(200ms));
    EngineSnapshot snapshot = link.Snapshot();
    EXPECT_EQ(snapshot.queue.finishedBytes, 40U);
    EXPECT_EQ(snapshot.queue.currentFileName, "e.bin");
    ASSERT_EQ(snapshot.queue.inFlight.size(), 3U);
    EXPECT_EQ(snapshot.urls.size(), 1U);

    link.Refresh({});
    std::set<std::string> asked;
    for (int i = 0; i < 3; ++i) {
        const Json ask = expect("aria2.tellStatus");
        asked.insert(ask["params"][1].get<std::string>());
        engine.answer(ask, StatusResult(ask["params"][1], "active", 5));
    }
    EXPECT_EQ(asked, (std::set<std::string>{"gb", "gd", "ge"}));

    // Paused while two complete together: nothing is handed over until the resume, then the one left.
    link.PauseAll();
    engine.answer(expect("aria2.pauseAll"), "OK");
    complete("gb", 20);
    complete("gd", 20);
    EXPECT_TRUE(engine.silentFor(300ms)) << "a file was handed over while paused";
    link.UnpauseAll();
    engine.answer(expect("aria2.unpauseAll"), "OK");
    handOver("f.bin", "gf");
    EXPECT_TRUE(engine.silentFor(200ms));
    snapshot = link.Snapshot();
    EXPECT_EQ(snapshot.queue.finishedBytes, 80U);
    EXPECT_EQ(snapshot.queue.inFlight.size(), 2U);
    const auto events = link.TakeQueueEvents();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const QueueEvent& e) { return e.kind == QueueEvent::Kind::Handed; }),
              6);
}

// The owner hears at once when the queue has drained and when a refresh stepped the drain count, so it can act
// on the next stage without waiting for its timer; a completion that hands the next file over is no such step.
TEST_F(EngineLinkTest, TheOwnerIsCalledWhenTheQueueDrainsAndAtEachDrainStep) {
    link.EnqueueUrl(File("a.bin"));
    link.EnqueueUrl(File("b.bin"));
    handOver("a.bin", "ga");
    complete("ga", 10);
    handOver("b.bin", "gb");
    EXPECT_TRUE(engine.silentFor(100ms));
    EXPECT_EQ(steps.load(), 0);
    complete("gb", 20);
    ASSERT_TRUE(waitFor([&] { return steps.load() == 1; }, 10s));
    EXPECT_TRUE(link.Snapshot().queue.Drained()); // published before the call
    for (int count = 1; count <= kMaxDrainCount; ++count) {
        RefreshRequest request;
        request.seenHandOver = link.Snapshot().queue.handOver;
        request.seenDrained = true;
        link.Refresh(request);
        ASSERT_TRUE(waitFor([&] { return steps.load() == 1 + count; }, 10s)) << count;
        EXPECT_EQ(link.Snapshot().queue.idleCount, count);
    }
    link.Refresh({link.Snapshot().queue.handOver, true}); // at the last count: no step, no call
    EXPECT_TRUE(engine.silentFor(200ms));
    EXPECT_EQ(steps.load(), 1 + kMaxDrainCount);
}

// A second announcement of the same file, and one of a download the queue never handed over, change nothing.
TEST_F(EngineLinkTest, DuplicateAndUnknownCompletionsHandNothingOver) {
    link.EnqueueUrl(File("a.bin"));
    link.EnqueueUrl(File("b.bin"));
    link.EnqueueUrl(File("c.bin"));
    handOver("a.bin", "ga");
    complete("ga", 100);
    handOver("b.bin", "gb");
    engine.announceComplete("ga");
    engine.announceComplete("ffffffffffffffff");
    EXPECT_TRUE(engine.silentFor(300ms)) << "c.bin was handed over for a completion of another file";
    const EngineSnapshot snapshot = link.Snapshot();
    EXPECT_EQ(snapshot.queue.currentFileName, "b.bin");
    EXPECT_EQ(snapshot.queue.inFlight.size(), 1U);
    EXPECT_EQ(snapshot.urls.size(), 1U);
}

// A file so small that its completion is announced before the add request's answer has arrived: the announcement
// is kept until the answer names its download, and the next file follows then.
TEST_F(EngineLinkTest, ACompletionAnnouncedBeforeItsAddAnswerIsKeptForIt) {
    link.EnqueueUrl(File("a.bin"));
    link.EnqueueUrl(File("b.bin"));
    const Json add = expect("aria2.addUri");
    engine.announceComplete("ga");
    EXPECT_TRUE(engine.silentFor(200ms));
    engine.answer(add, "ga");
    const Json ask = expect("aria2.tellStatus");
    ASSERT_TRUE(ask.is_object());
    EXPECT_EQ(ask["params"][1], "ga");
    engine.answer(ask, StatusResult("ga", "complete", 7));
    handOver("b.bin", "gb");
    EXPECT_EQ(link.Snapshot().queue.finishedBytes, 7U);
}

// Answers matched by id: a late answer to an older status request never replaces the answer to a newer one.
TEST_F(EngineLinkTest, AnswersOutOfOrderAreMatchedByTheirIds) {
    link.EnqueueUrl(File("a.bin"));
    handOver("a.bin", "ga");
    link.Refresh({});
    link.Refresh({});
    const Json older = expect("aria2.tellStatus");
    const Json newer = expect("aria2.tellStatus");
    engine.answer(newer, StatusResult("ga", "active", 20, "/d/a.bin"));
    engine.answer(older, StatusResult("ga", "active", 10, "/d/a.bin"));
    const auto newest = [](const EngineSnapshot& s) { return s.statusReply.find("\"20\"") != std::string::npos; };
    ASSERT_TRUE(waitForSnapshot(newest));
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(newest(link.Snapshot())) << link.Snapshot().statusReply;
    link.ChangeGlobalOption("max-overall-download-limit", "0");
    const Json option = expect("aria2.changeGlobalOption");
    EXPECT_EQ(option["params"][1], Json({{"max-overall-download-limit", "0"}}));
}

// A file whose name holds a method name is an ordinary file: its status answer is read as one.
TEST_F(EngineLinkTest, AStatusAnswerWhosePathHoldsMethodNamesIsReadAsAnAnswer) {
    const std::string name = "aria2.onDownloadComplete.bin";
    link.EnqueueUrl(File(name));
    handOver(name, "ga");
    StatusMapType map{{"TotalByte", "1000"}};
    link.Refresh(RefreshStatusMap(link.Snapshot(), false, kStageTable, map));
    engine.answer(expect("aria2.tellStatus"), StatusResult("ga", "active", 250, "/d/" + name, 5000));
    ASSERT_TRUE(waitForSnapshot([](const EngineSnapshot& s) { return !s.statusReply.empty(); }));
    link.Refresh(RefreshStatusMap(link.Snapshot(), false, kStageTable, map));
    EXPECT_EQ(map["Status"], "active");
    EXPECT_EQ(map["Percentage"], "25");
    EXPECT_EQ(map["DownloadBandWidth"], "5");
    EXPECT_EQ(link.Snapshot().queue.inFlight.size(), 1U);
}

// Add answers that carry no GID give no status request and no progress.
TEST_F(EngineLinkTest, MalformedAddAnswersGiveNoGid) {
    const std::string nested = std::string(100000, '[') + std::string(100000, ']');
    link.EnqueueUrl(File("a.bin"));
    const Json add = expect("aria2.addUri");
    const std::string id = add.value("id", "");
    for (const std::string& text : {R"({"id":")" + id + R"(","result":{"gid":1}})", std::string("result garbage"),
                                    R"({"id":")" + id + R"(","result":)" + nested + "}"}) {
        engine.send(text);
    }
    engine.answer(add, Json::array({1, 2}));
    StatusMapType map;
    link.Refresh(RefreshStatusMap(link.Snapshot(), false, kStageTable, map));
    EXPECT_TRUE(engine.silentFor(300ms));
    ASSERT_EQ(link.Snapshot().queue.inFlight.size(), 1U);
    EXPECT_EQ(link.Snapshot().queue.inFlight[0].gid, "");
    EXPECT_EQ(map["Status"], "");
}

// The engine hangs up in the middle of an answer: the link says so, and the refresh reports an error.
TEST_F(EngineLinkTest, AConnectionDroppedMidAnswerEndsTheLinkAndTheRefreshSaysError) {
    link.EnqueueUrl(File("a.bin"));
    handOver("a.bin", "ga");
    link.Refresh({});
    const Json ask = expect("aria2.tellStatus");
    engine.dropMidMessage(Json{{"id", ask["id"]}, {"result", StatusResult("ga", "active", 10)}}.dump());
    ASSERT_TRUE(waitFor([&] { return !link.IsConnected(); }, 10s));
    const EngineSnapshot snapshot = link.Snapshot();
    EXPECT_FALSE(snapshot.connected);
    EXPECT_EQ(snapshot.statusReply, "");
    StatusMapType map;
    RefreshStatusMap(snapshot, !snapshot.connected, kStageTable, map);
    EXPECT_EQ(map["Status"], kEngineStatusError);
    // Commands now go nowhere, and an answer that cannot come is not waited for.
    link.PauseAll();
    EXPECT_EQ(link.QueryEngineVersion(5s), "");
}

// An idle loop sleeps; a posted command still reaches the engine at once. Loosely: the best of a few tries.
TEST_F(EngineLinkTest, ACommandPostedToAnIdleLoopIsActedOnWithinFiveMilliseconds) {
    auto best = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(50ms);
        const auto posted = std::chrono::steady_clock::now();
        link.ChangeGlobalOption("max-overall-upload-limit", std::to_string(i));
        const Json request = expect("aria2.changeGlobalOption");
        best = std::min(best, std::chrono::steady_clock::now() - posted);
        engine.answer(request, "OK");
    }
    EXPECT_LE(best, 5ms) << std::chrono::duration_cast<std::chrono::microseconds>(best).count() << " us";
}

} // namespace
