// Tests of the thumbnail loader's worker core against a scripted preparer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <set>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

#include "TestUtil.h"
#include "ThumbLoaderCore.h"

namespace {

class TNamedItem : public TThumbItem {
public:
    explicit TNamedItem(std::string P) : Path(std::move(P)) {}
    std::string Path;
};

// Prepares "ok*" files, answers nothing for "none*", raises for "bad*"; "slow*" waits for a go.
class TScriptedPreparer : public TThumbPreparer {
public:
    std::unique_ptr<TThumbItem> Prepare(const std::string& Path, int ListWidth, const TDecodeStop&) override
    {
        std::unique_lock<std::mutex> lock(Mutex);
        Seen.push_back(Path);
        Widths.push_back(ListWidth);
        Nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        ThreadIds.push_back(std::this_thread::get_id());
        std::string name = Path.substr(Path.rfind('/') + 1);
        if (name.rfind("slow", 0) == 0) {
            Waiting = true;
            Changed.notify_all();
            // A fault that never lets it go fails the test at the waits below, not hangs the run.
            Changed.wait_for(lock, std::chrono::milliseconds(TestPatienceMs), [&] { return Go; });
            Go = false;
            Waiting = false;
        }
        if (name.rfind("bad", 0) == 0)
            throw std::runtime_error("malformed");
        if (name.rfind("none", 0) == 0)
            return nullptr;
        return std::make_unique<TNamedItem>(Path);
    }
    void WaitUntilWaiting()
    {
        std::unique_lock<std::mutex> lock(Mutex);
        ASSERT_TRUE(Changed.wait_for(lock, std::chrono::milliseconds(TestPatienceMs), [&] { return Waiting; }))
            << "no slow entry was prepared";
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Go = true;
        Changed.notify_all();
    }
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Waiting = false;
    bool Go = false;
    std::vector<std::string> Seen;
    std::vector<int> Widths;
    std::vector<std::thread::id> ThreadIds;
    int Nice = -100;
};

// Collects what the worker hands over, as the main thread's queue would.
struct TCollector {
    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<std::tuple<uint64_t, int, std::string>> Results;
    std::vector<std::tuple<uint64_t, int, bool>> Finished;

    TThumbLoaderCore::TResultEvent ResultEvent()
    {
        return [this](uint64_t g, int i, std::unique_ptr<TThumbItem> item) {
            std::lock_guard<std::mutex> lock(Mutex);
            Results.emplace_back(g, i, dynamic_cast<TNamedItem&>(*item).Path);
        };
    }
    TThumbLoaderCore::TFinishedEvent FinishedEvent()
    {
        return [this](uint64_t g, int done, bool stopped) {
            std::lock_guard<std::mutex> lock(Mutex);
            Finished.emplace_back(g, done, stopped);
            Changed.notify_all();
        };
    }
    void WaitFinished(size_t Count)
    {
        std::unique_lock<std::mutex> lock(Mutex);
        ASSERT_TRUE(Changed.wait_for(lock, std::chrono::milliseconds(TestPatienceMs), [&] { return Finished.size() >= Count; }));
    }
};

TThumbJob Job(uint64_t Generation, std::vector<std::string> Names)
{
    TThumbJob j;
    j.Generation = Generation;
    j.Folder = "/pics";
    j.Names = std::move(Names);
    j.ListWidth = 286;
    return j;
}

}  // namespace

TEST(ThumbLoaderCore, PreparesEveryEntryAndAFailureCostsOnlyItsOwn)
{
    auto preparer = std::make_shared<TScriptedPreparer>();
    TCollector c;
    TThumbLoaderCore core;
    core.Start(Job(7, {"ok0.jpg", "bad1.jpg", "none2.txt", "ok3.png"}), preparer, c.ResultEvent(), c.FinishedEvent());
    c.WaitFinished(1);
    core.StopAndJoin();
    EXPECT_FALSE(core.Running());
    using R = std::tuple<uint64_t, int, std::string>;
    EXPECT_EQ(c.Results, (std::vector<R>{R{7, 0, "/pics/ok0.jpg"}, R{7, 3, "/pics/ok3.png"}}));
    EXPECT_EQ(c.Finished, (std::vector<std::tuple<uint64_t, int, bool>>{{7, 4, false}}));
    EXPECT_EQ(preparer->Seen.size(), 4u);
    EXPECT_EQ(preparer->Widths, (std::vector<int>(4, 286)));
    EXPECT_NE(preparer->ThreadIds[0], std::this_thread::get_id());
}

// The workers run ten steps of nice below the thread that starts them, also when that one was
// lowered already (a viewer started with nice), and only they are lowered.
TEST(ThumbLoaderCore, RunsAtALoweredPriorityOfItsOwn)
{
    for (const int startedAt : {-1, 15}) {
        int before = 0, after = 0;
        auto preparer = std::make_shared<TScriptedPreparer>();
        std::thread starter([&] {
            const id_t self = static_cast<id_t>(::gettid());
            if (startedAt >= 0)
                ::setpriority(PRIO_PROCESS, self, startedAt);
            before = ::getpriority(PRIO_PROCESS, self);
            TCollector c;
            TThumbLoaderCore core;
            core.Start(Job(1, {"ok.jpg"}), preparer, c.ResultEvent(), c.FinishedEvent());
            c.WaitFinished(1);
            core.StopAndJoin();
            after = ::getpriority(PRIO_PROCESS, self);
        });
        starter.join();
        EXPECT_EQ(preparer->Nice, std::min(before + 10, 19)) << startedAt;
        EXPECT_EQ(after, before) << "only the worker is lowered";
    }
}

TEST(ThumbLoaderCore, StopEndsAfterTheCurrentEntry)
{
    auto preparer = std::make_shared<TScriptedPreparer>();
    TCollector c;
    TThumbLoaderCore core;
    core.Start(Job(3, {"ok0", "slow1", "ok2", "ok3"}), preparer, c.ResultEvent(), c.FinishedEvent());
    preparer->WaitUntilWaiting();
    EXPECT_TRUE(core.Running());
    core.RequestStop();
    EXPECT_TRUE(core.StopRequested());
    preparer->Release();
    c.WaitFinished(1);
    core.StopAndJoin();
    EXPECT_EQ(c.Results.size(), 2u) << "the entry in hand is still handed over";
    EXPECT_EQ(c.Finished, (std::vector<std::tuple<uint64_t, int, bool>>{{3, 2, true}}));
}

TEST(ThumbLoaderCore, AStaleStopNeverSilencesTheNextRun)
{
    auto preparer = std::make_shared<TScriptedPreparer>();
    TCollector c;
    TThumbLoaderCore core;
    core.RequestStop();  // an Esc while nothing runs
    core.Start(Job(4, {"ok0", "ok1"}), preparer, c.ResultEvent(), c.FinishedEvent());
    c.WaitFinished(1);
    core.StopAndJoin();
    EXPECT_EQ(c.Results.size(), 2u);
}

TEST(ThumbLoaderCore, ANewRunStopsAndJoinsTheOldOne)
{
    auto preparer = std::make_shared<TScriptedPreparer>();
    TCollector c;
    TThumbLoaderCore core;
    core.Start(Job(1, {"slow0", "ok1", "ok2"}), preparer, c.ResultEvent(), c.FinishedEvent());
    preparer->WaitUntilWaiting();
    // The old run's entry in hand ends only once the new start has asked the old run to stop.
    std::thread releaser([&] {
        EXPECT_TRUE(WaitUntil([&] { return core.StopRequested(); }));
        preparer->Release();
    });
    core.Start(Job(2, {"ok0", "ok1"}), preparer, c.ResultEvent(), c.FinishedEvent());
    releaser.join();
    c.WaitFinished(2);
    core.StopAndJoin();
    ASSERT_EQ(c.Finished.size(), 2u);
    EXPECT_EQ(std::get<0>(c.Finished[0]), 1u);
    EXPECT_TRUE(std::get<2>(c.Finished[0]));
    EXPECT_EQ(std::get<1>(c.Finished[0]), 1);
    // The old run's results all came before the new run began.
    size_t firstNew = 0;
    while (firstNew < c.Results.size() && std::get<0>(c.Results[firstNew]) == 1)
        ++firstNew;
    for (size_t i = firstNew; i < c.Results.size(); ++i)
        EXPECT_EQ(std::get<0>(c.Results[i]), 2u);
    EXPECT_EQ(c.Results.size() - firstNew, 2u);
}

TEST(ThumbLoaderCore, DestructionStopsAndJoinsARunningLoader)
{
    auto preparer = std::make_shared<TScriptedPreparer>();
    TCollector c;
    std::thread releaser;
    {
        TThumbLoaderCore core;
        core.Start(Job(5, {"slow0", "ok1", "ok2"}), preparer, c.ResultEvent(), c.FinishedEvent());
        preparer->WaitUntilWaiting();
        // The entry in hand ends only once the destruction has asked the run to stop.
        releaser = std::thread([&] {
            EXPECT_TRUE(WaitUntil([&] { return core.StopRequested(); }));
            preparer->Release();
        });
    }
    releaser.join();
    EXPECT_EQ(c.Finished.size(), 1u);
    EXPECT_TRUE(std::get<2>(c.Finished[0]));
}

TEST(ThumbLoaderCore, EmptyJobAndNoPreparer)
{
    TCollector c;
    TThumbLoaderCore core;
    core.Start(Job(9, {}), std::make_shared<TScriptedPreparer>(), c.ResultEvent(), c.FinishedEvent());
    c.WaitFinished(1);
    core.Start(Job(10, {"a", "b"}), nullptr, c.ResultEvent(), c.FinishedEvent());
    c.WaitFinished(2);
    core.StopAndJoin();
    EXPECT_TRUE(c.Results.empty());
    EXPECT_EQ(c.Finished, (std::vector<std::tuple<uint64_t, int, bool>>{{9, 0, false}, {10, 2, false}}));
    core.StopAndJoin();  // twice is harmless
}

TEST(ThumbLoaderCore, SeveralWorkersPrepareEachEntryOnceAndReportTheEndOnce)
{
    auto preparer = std::make_shared<TScriptedPreparer>();
    TCollector c;
    TThumbLoaderCore core;
    core.Workers = 3;
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i)
        names.push_back((i % 7 == 3 ? "bad" : "ok") + std::to_string(i));
    core.Start(Job(11, names), preparer, c.ResultEvent(), c.FinishedEvent());
    c.WaitFinished(1);
    core.StopAndJoin();
    EXPECT_EQ(c.Finished, (std::vector<std::tuple<uint64_t, int, bool>>{{11, 60, false}}));
    std::multiset<int> got;
    for (const auto& r : c.Results) {
        got.insert(std::get<1>(r));
        EXPECT_EQ(std::get<2>(r), "/pics/" + names[static_cast<size_t>(std::get<1>(r))]);
    }
    std::multiset<int> want;
    for (int i = 0; i < 60; ++i)
        if (i % 7 != 3)
            want.insert(i);
    EXPECT_EQ(got, want);
    for (std::thread::id t : preparer->ThreadIds)
        EXPECT_NE(t, std::this_thread::get_id()) << "nothing is prepared on the caller's thread";
    EXPECT_GE(preparer->Nice, 10);
}

TEST(ThumbLoaderCore, EntriesAskedForComeNextAndTheOrderSkipsThem)
{
    auto preparer = std::make_shared<TScriptedPreparer>();
    TCollector c;
    TThumbLoaderCore core;
    core.Start(Job(12, {"ok0", "slow1", "ok2", "ok3", "ok4", "ok5"}), preparer, c.ResultEvent(), c.FinishedEvent());
    preparer->WaitUntilWaiting();
    EXPECT_TRUE(core.Prioritise({4, 2, 99}));  // an index past the names is ignored
    EXPECT_TRUE(core.Prioritise({0}));         // done already: not again
    EXPECT_TRUE(core.Prioritise({0}, true));   // its picture was given back: once more
    preparer->Release();
    c.WaitFinished(1);
    core.StopAndJoin();
    std::vector<int> order;
    for (const auto& r : c.Results)
        order.push_back(std::get<1>(r));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 0, 4, 2, 3, 5}));
    EXPECT_FALSE(core.Prioritise({1})) << "a run that has ended takes nothing more";

    // A run over some entries only, as the list asks for pictures it gave back.
    TThumbJob some = Job(13, {"ok0", "ok1", "ok2", "ok3"});
    some.Only = {3, 1, -1};
    core.Start(some, preparer, c.ResultEvent(), c.FinishedEvent());
    c.WaitFinished(2);
    core.StopAndJoin();
    ASSERT_EQ(c.Results.size(), 9u);
    EXPECT_EQ(std::get<1>(c.Results[7]), 3);
    EXPECT_EQ(std::get<1>(c.Results[8]), 1);
    EXPECT_EQ(c.Finished.back(), (std::tuple<uint64_t, int, bool>{13, 2, false}));
}

TEST(ThumbLoaderCore, AStopWithSeveralWorkersEndsAfterTheEntriesInHand)
{
    auto preparer = std::make_shared<TScriptedPreparer>();
    TCollector c;
    TThumbLoaderCore core;
    core.Workers = 2;
    std::vector<std::string> names = {"slow0"};
    for (int i = 1; i < 200; ++i)
        names.push_back("ok" + std::to_string(i));
    core.Start(Job(14, names), preparer, c.ResultEvent(), c.FinishedEvent());
    preparer->WaitUntilWaiting();
    core.RequestStop();
    preparer->Release();
    c.WaitFinished(1);
    core.StopAndJoin();
    EXPECT_FALSE(core.Running());
    ASSERT_EQ(c.Finished.size(), 1u);
    EXPECT_TRUE(std::get<2>(c.Finished[0]));
    EXPECT_EQ(c.Results.size(), static_cast<size_t>(std::get<1>(c.Finished[0]))) << "every entry looked at was handed over";
}

// A consumer that takes pictures in order holds the workers to a number of entries ahead of it:
// they wait at the limit until it is raised, an entry is asked for, or the run is stopped.
TEST(ThumbLoaderCore, WorkersWaitAtTheAllowedLimitUntilItIsRaisedOrTheRunEnds)
{
    auto preparer = std::make_shared<TScriptedPreparer>();
    TCollector c;
    TThumbLoaderCore core;
    core.Workers = 3;
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i)
        names.push_back("ok" + std::to_string(i));
    auto seen = [&] {
        std::lock_guard<std::mutex> lock(preparer->Mutex);
        return preparer->Seen.size();
    };
    // What the workers prepared once they all wait at the limit, or their run has ended.
    auto seenAtLimit = [&] {
        EXPECT_TRUE(WaitUntil([&] { return core.AtLimit() || !core.Running(); }));
        EXPECT_TRUE(core.Running()) << "the run went past the limit to its end";
        return seen();
    };
    TThumbJob job = Job(20, names);
    job.Allowed = 4;
    core.Start(job, preparer, c.ResultEvent(), c.FinishedEvent());
    EXPECT_EQ(seenAtLimit(), 4u);
    core.Allow(7);
    EXPECT_EQ(seenAtLimit(), 7u);
    // An entry asked for is prepared even past the limit; the order still waits.
    EXPECT_TRUE(core.Prioritise({10}));
    EXPECT_EQ(seenAtLimit(), 8u);
    // A stop ends workers that wait at the limit: the run reports its end.
    core.RequestStop();
    c.WaitFinished(1);
    core.StopAndJoin();
    EXPECT_TRUE(std::get<2>(c.Finished[0]));
    EXPECT_EQ(std::get<1>(c.Finished[0]), 8);

    // Raising the limit past the end lets the run finish by itself.
    job.Generation = 21;
    job.Allowed = 2;
    core.Start(job, preparer, c.ResultEvent(), c.FinishedEvent());
    core.Allow(SIZE_MAX);
    c.WaitFinished(2);
    core.StopAndJoin();
    EXPECT_EQ(c.Finished.back(), (std::tuple<uint64_t, int, bool>{21, 12, false}));
}
