// The shared decode budget's order: a decode that fits passes one waiting for more room, the
// passing is bounded so the waiting one has its turn, and closing the budget wakes everyone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "DecodeBudget.h"
#include "TestUtil.h"

namespace {

// The sizes the budget gave shares of, in the order it gave them.
class TAdmissionLog {
public:
    explicit TAdmissionLog(TDecodeBudget& Budget)
    {
        Budget.OnAdmitted = [this](uint64_t Bytes) {
            std::lock_guard<std::mutex> lock(FLock);
            FBytes.push_back(Bytes);
        };
    }
    std::vector<uint64_t> Bytes()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FBytes;
    }

private:
    std::mutex FLock;
    std::vector<uint64_t> FBytes;
};

}  // namespace

// A decode that fits beside the shares held starts while one that needs more room waits; the
// waiting one starts once there is room.
TEST(DecodeBudget, ADecodeThatFitsPassesOneWaitingForMoreRoom)
{
    TDecodeBudget budget(100);
    TDecodeBudget::TTicket held = budget.Acquire(60);
    TAdmissionLog log(budget);
    std::thread large([&] { TDecodeBudget::TTicket t = budget.Acquire(80); });
    ASSERT_TRUE(WaitUntil([&] { return budget.Waiting() == 1; }));
    std::atomic<bool> smallIn{false};
    std::thread small([&] {
        TDecodeBudget::TTicket t = budget.Acquire(30);
        smallIn = t.Admitted();
    });
    const bool passed = WaitUntil([&] { return smallIn.load(); });
    EXPECT_TRUE(passed) << "the small decode waited behind the large one";
    EXPECT_EQ(budget.Waiting(), passed ? 1u : 2u);
    held.Release();
    small.join();
    large.join();
    EXPECT_EQ(log.Bytes(), (std::vector<uint64_t>{30, 80}));
    EXPECT_EQ(budget.Holders(), 0);
    EXPECT_EQ(budget.Held(), 0u);
}

// An endless stream of small decodes passes a waiting large one only up to the bound (a budget's
// worth of bytes, or a number of decodes when they ask for nothing); then the stream waits, and the
// large one starts first once the shares held are given back. The large one asks for so much that
// a small one of bytes cannot start beside it: what the log shows up to its start is then the order
// the budget gave, whichever thread logs first.
TEST(DecodeBudget, ALargeDecodeIsNotStarvedByAStreamOfSmallOnes)
{
    const struct {
        uint64_t Small;
        size_t Passes;
    } cases[] = {{10, 10}, {7, 15}, {0, size_t(TDecodeBudget::PassCount)}};
    for (const auto& c : cases) {
        TDecodeBudget budget(100);
        TDecodeBudget::TTicket held = budget.Acquire(60);
        TAdmissionLog log(budget);
        std::atomic<bool> largeIn{false}, largeDone{false};
        std::thread large([&] {
            TDecodeBudget::TTicket t = budget.Acquire(95);
            largeIn = true;
            WaitUntil([&] { return largeDone.load(); });
        });
        ASSERT_TRUE(WaitUntil([&] { return budget.Waiting() == 1; })) << c.Small;
        std::atomic<bool> stop{false};
        std::thread stream([&] {
            for (int i = 0; i < 100000 && !stop; ++i)
                budget.Acquire(c.Small);
        });
        // The stream stops at the bound, behind the large decode.
        const bool bounded = WaitUntil([&] { return budget.Waiting() == 2; });
        stop = true;
        EXPECT_TRUE(bounded) << c.Small << ": the small decodes passed without end";
        EXPECT_EQ(log.Bytes().size(), bounded ? c.Passes : log.Bytes().size()) << c.Small;
        held.Release();
        const bool started = WaitUntil([&] { return largeIn.load() && log.Bytes().size() > c.Passes; });
        const std::vector<uint64_t> order = log.Bytes();
        largeDone = true;
        large.join();
        stream.join();
        ASSERT_TRUE(started) << c.Small << ": the large decode did not start";
        const size_t at = size_t(std::find(order.begin(), order.end(), 95u) - order.begin());
        // A small decode of no bytes may start beside the large one, and log before it.
        EXPECT_GE(at, c.Passes) << c.Small;
        EXPECT_LE(at, c.Passes + (c.Small == 0 ? 1 : 0)) << c.Small << ": the large decode did not start next";
        EXPECT_EQ(budget.Holders(), 0);
    }
}

// Closing the budget wakes the first in line and those held back behind it with empty tickets,
// and later asks get an empty one at once.
TEST(DecodeBudget, ClosingWakesEveryWaiter)
{
    TDecodeBudget budget(100);
    TDecodeBudget::TTicket held = budget.Acquire(60);
    std::vector<std::thread> waiters;
    std::atomic<int> empty{0};
    for (uint64_t bytes : {80, 50, 200})
        waiters.emplace_back([&, bytes] {
            if (!budget.Acquire(bytes).Admitted())
                ++empty;
        });
    ASSERT_TRUE(WaitUntil([&] { return budget.Waiting() == 3; }));
    budget.Close();
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(empty.load(), 3);
    EXPECT_EQ(budget.Waiting(), 0u);
    EXPECT_FALSE(budget.Acquire(1).Admitted());
    EXPECT_TRUE(held.Admitted());
    held.Release();
    EXPECT_EQ(budget.Holders(), 0);
}
