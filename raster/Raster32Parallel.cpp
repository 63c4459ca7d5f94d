// The worker pool behind ParallelFor: started on first use, joined at program end.
#include "Raster32Parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int MaxWorkers = 8;
// Count times CostPerItem below this runs on the calling thread alone. For example, 100 rows at
// 500 each give 50000, which stays serial.
constexpr int64_t MinParallelCost = 1 << 16;

class TRowPool {
public:
    TRowPool()
    {
        const unsigned hw = std::thread::hardware_concurrency();
        // hardware_concurrency may report 0 when it cannot tell; that case counts as one thread.
        // The result is kept within 1..MaxWorkers.
        FAllowed = std::clamp(static_cast<int>(hw == 0 ? 1 : hw), 1, MaxWorkers);
    }

    // FStop is set under FLock so that a worker checking the wait predicate cannot miss it. Every
    // worker is then woken and joined before the pool goes away.
    ~TRowPool()
    {
        {
            std::lock_guard<std::mutex> lk(FLock);
            FStop = true;
        }
        FWake.notify_all();
        for (std::thread& t : FThreads)
            t.join();
    }

    int Allowed() const { return FAllowed.load(); }
    void SetAllowed(int Count) { FAllowed = std::clamp(Count, 1, MaxWorkers); }

    void Run(int32_t Count, const std::function<void(int32_t, int32_t)>& Body)
    {
        // Helpers are the threads besides the caller. For example, 4 allowed and Count 3 give 2
        // helpers, so no thread is woken without at least one row to take.
        const int helpers = std::min<int>(FAllowed.load(), Count) - 1;
        // A caller that finds another run holding the pool does not wait for it; it runs its whole
        // range itself.
        std::unique_lock<std::mutex> busy(FBusy, std::try_to_lock);
        if (helpers <= 0 || !busy.owns_lock()) {
            Body(0, Count);
            return;
        }
        StartThreads(helpers);
        {
            std::lock_guard<std::mutex> lk(FLock);
            FBody = &Body;
            FCount = Count;
            // Several chunks per thread even out rows of unequal cost.
            FChunk = std::max<int32_t>(1, Count / ((helpers + 1) * 4));
            FNext = 0;
            FError = nullptr;
            FPending = helpers;
            FHelpers = helpers;
            // A new generation is what releases the workers waiting in Loop.
            ++FGeneration;
        }
        FWake.notify_all();
        // The caller takes chunks too, so it is one of the helpers + 1 threads.
        Work();
        std::unique_lock<std::mutex> lk(FLock);
        // FBody is cleared only after every helper has reported, so no worker is still calling
        // through it.
        FDone.wait(lk, [this] { return FPending == 0; });
        FBody = nullptr;
        // Only the first exception is kept, and it is rethrown after all chunks are done. exchange
        // leaves FError empty for the next run.
        if (FError)
            std::rethrow_exception(std::exchange(FError, nullptr));
    }

private:
    // Threads are only ever added. The pool grows to the largest helper count any run has asked
    // for.
    void StartThreads(int Needed)
    {
        while (static_cast<int>(FThreads.size()) < Needed) {
            const int index = static_cast<int>(FThreads.size());
            uint64_t generation;
            {
                std::lock_guard<std::mutex> lk(FLock);
                generation = FGeneration;
            }
            // A new thread waits for the run that is about to start, not for one that has ended.
            FThreads.emplace_back([this, index, generation] { Loop(index, generation); });
        }
    }

    void Loop(int Index, uint64_t Seen)
    {
        uint64_t seen = Seen;
        std::unique_lock<std::mutex> lk(FLock);
        for (;;) {
            FWake.wait(lk, [&] { return FStop || FGeneration != seen; });
            if (FStop)
                return;
            seen = FGeneration;
            // Threads beyond the number a run asked for sit it out.
            if (Index >= FHelpers)
                continue;
            // FLock is released while working so that other threads can finish, and a failing
            // chunk can take the lock to record its error.
            lk.unlock();
            Work();
            lk.lock();
            if (--FPending == 0)
                FDone.notify_all();
        }
    }

    void Work()
    {
        for (;;) {
            // fetch_add hands each caller a distinct start, so the ranges never overlap. A start
            // at or past FCount means the run is used up.
            const int32_t lo = FNext.fetch_add(FChunk);
            if (lo >= FCount)
                return;
            const int32_t hi = std::min(FCount, lo + FChunk);
            // After an exception the loop goes on taking chunks, so the remaining rows are still
            // processed before Run rethrows.
            try {
                (*FBody)(lo, hi);
            } catch (...) {
                std::lock_guard<std::mutex> lk(FLock);
                if (!FError)
                    FError = std::current_exception();
            }
        }
    }

    std::atomic<int> FAllowed{1};
    std::mutex FBusy;
    std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FDone;
    std::vector<std::thread> FThreads;
    const std::function<void(int32_t, int32_t)>* FBody = nullptr;
    int32_t FCount = 0;
    int32_t FChunk = 1;
    std::atomic<int32_t> FNext{0};
    std::exception_ptr FError;
    int FPending = 0;
    int FHelpers = 0;
    uint64_t FGeneration = 0;
    bool FStop = false;
};

// The pool is built on first use and destroyed at program end, which joins its threads.
TRowPool& Pool()
{
    static TRowPool pool;
    return pool;
}

}  // namespace

void ParallelFor(int32_t Count, int64_t CostPerItem, const std::function<void(int32_t Lo, int32_t Hi)>& Body)
{
    if (Count <= 0)
        return;
    // With a single item there is nothing to split.
    if (Count < 2 || static_cast<int64_t>(Count) * CostPerItem < MinParallelCost) {
        Body(0, Count);
        return;
    }
    Pool().Run(Count, Body);
}

int ParallelWorkers() { return Pool().Allowed(); }

void SetParallelWorkers(int Count) { Pool().SetAllowed(Count); }
