// The thumbnail loader's worker threads (see ThumbLoaderCore.h).
#include "ThumbLoaderCore.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <sys/resource.h>
#include <unistd.h>

#include "Files.h"
#include "Processors.h"

namespace {

// The lowest priority the kernel's per-thread nice value gives.
constexpr int MaxNice = 19;

}  // namespace

int ThumbWorkersFor(int Cores) { return std::max(1, Cores); }

int DefaultThumbWorkers() { return ThumbWorkersFor(UsableCores()); }

// What the workers of one run share.
struct TThumbLoaderCore::TRun {
    TThumbJob Job;
    std::string Folder;
    std::shared_ptr<TThumbPreparer> Preparer;
    TResultEvent OnResult;
    TFinishedEvent OnFinished;

    std::mutex Lock;
    std::condition_variable Wake;  // a worker waits here for Allow or the stop request
    const std::atomic<bool>* Stop = nullptr;
    size_t Allowed = SIZE_MAX;
    std::deque<std::pair<int, bool>> Front;  // entries asked for ahead of the rest; true: even if done
    std::vector<bool> Taken;                 // entries taken so far, from the front or in order
    size_t Next = 0;                         // position in the job's order
    int Done = 0;
    int Working = 0;  // workers that have not ended yet; the last one reports the end
    int Waiting = 0;  // of those, the ones waiting at the limit
    bool Reported = false;

    size_t Count() const { return Job.Only.empty() ? Job.Names.size() : Job.Only.size(); }
    bool Valid(int Index) const { return Index >= 0 && static_cast<size_t>(Index) < Job.Names.size(); }
    // The next entry to prepare. When there is none the worker is done: it is counted out in the
    // same step, so that an entry asked for afterwards is never left to a worker that has gone.
    bool Take(int& Index)
    {
        std::unique_lock<std::mutex> guard(Lock);
        Taken.resize(Job.Names.size());
        for (;;) {
            while (!Front.empty()) {
                const auto [index, again] = Front.front();
                Front.pop_front();
                if (Valid(index) && (again || !Taken[static_cast<size_t>(index)])) {
                    Taken[static_cast<size_t>(index)] = true;
                    Index = index;
                    return true;
                }
            }
            while (Next < Count() && Next < Allowed) {
                Index = Job.Only.empty() ? static_cast<int>(Next) : Job.Only[Next];
                ++Next;
                if (Valid(Index) && !Taken[static_cast<size_t>(Index)]) {
                    Taken[static_cast<size_t>(Index)] = true;
                    return true;
                }
            }
            if (Next >= Count() || Stop->load())
                break;
            // At the limit the owner set: wait until it lets the run go on, asks for an entry or
            // asks the run to end.
            ++Waiting;
            Wake.wait(guard, [this] { return Next < Allowed || !Front.empty() || Stop->load(); });
            --Waiting;
            if (Stop->load())
                break;
        }
        --Working;
        return false;
    }
};

TThumbLoaderCore::~TThumbLoaderCore() { StopAndJoin(); }

void TThumbLoaderCore::Start(TThumbJob Job, std::shared_ptr<TThumbPreparer> Preparer, TResultEvent OnResult,
                             TFinishedEvent OnFinished)
{
    std::lock_guard<std::mutex> guard(FControl);
    FStop.store(true);
    WakeWaiting();
    for (std::thread& t : FThreads)
        t.join();
    FThreads.clear();
    // A fresh flag for each run: a stop meant for an earlier run never ends this one.
    FStop.store(false);
    auto run = std::make_shared<TRun>();
    run->Stop = &FStop;
    run->Allowed = Job.Allowed;
    run->Folder = IncludeTrailingPathDelimiter(Job.Folder);
    run->Job = std::move(Job);
    run->Preparer = std::move(Preparer);
    run->OnResult = std::move(OnResult);
    run->OnFinished = std::move(OnFinished);
    const int workers = std::max(1, Workers);
    run->Working = workers;
    {
        std::lock_guard<std::mutex> lock(FRunLock);
        FRun = run;
    }
    FRunning.store(true);
    for (int i = 0; i < workers; ++i)
        FThreads.emplace_back(&TThumbLoaderCore::LoadThumbnails, this, run);
}

bool TThumbLoaderCore::Prioritise(const std::vector<int>& Indexes, bool Again)
{
    std::lock_guard<std::mutex> guard(FControl);
    if (!FRun || FStop.load())
        return false;
    std::lock_guard<std::mutex> lock(FRun->Lock);
    if (FRun->Working == 0)
        return false;
    for (auto i = Indexes.rbegin(); i != Indexes.rend(); ++i)
        FRun->Front.emplace_front(*i, Again);
    FRun->Wake.notify_all();
    return true;
}

void TThumbLoaderCore::Allow(size_t Positions)
{
    std::lock_guard<std::mutex> lock(FRunLock);
    if (!FRun)
        return;
    {
        std::lock_guard<std::mutex> guard(FRun->Lock);
        FRun->Allowed = std::max(FRun->Allowed, Positions);
    }
    FRun->Wake.notify_all();
}

bool TThumbLoaderCore::AtLimit()
{
    std::lock_guard<std::mutex> lock(FRunLock);
    if (!FRun)
        return false;
    std::lock_guard<std::mutex> guard(FRun->Lock);
    return FRun->Working > 0 && FRun->Waiting == FRun->Working && FRun->Next < FRun->Count() &&
           FRun->Next >= FRun->Allowed && FRun->Front.empty() && !FStop.load();
}

void TThumbLoaderCore::RequestStop()
{
    FStop.store(true);
    WakeWaiting();
}

void TThumbLoaderCore::WakeWaiting()
{
    std::lock_guard<std::mutex> lock(FRunLock);
    if (!FRun)
        return;
    // Taken and let go so that a worker between its test and its wait cannot miss the call.
    { std::lock_guard<std::mutex> guard(FRun->Lock); }
    FRun->Wake.notify_all();
}

void TThumbLoaderCore::StopAndJoin()
{
    std::lock_guard<std::mutex> guard(FControl);
    FStop.store(true);
    WakeWaiting();
    for (std::thread& t : FThreads)
        t.join();
    FThreads.clear();
}

void TThumbLoaderCore::LoadThumbnails(std::shared_ptr<TRun> Run)
{
    // Below the thread that started the run, whatever nice value that one has; for this thread
    // only (a new thread starts with its creator's). Failing to lower it is harmless.
    const id_t self = static_cast<id_t>(::gettid());
    errno = 0;
    const int inherited = ::getpriority(PRIO_PROCESS, self);
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, self, std::min(inherited + std::max(0, Lowering), MaxNice));
    bool counted = true;  // still among the run's workers
    // A picture under way is given up at its next row once the run is asked to end.
    const TDecodeStop stop = [this] { return FStop.load(std::memory_order_relaxed); };
    try {
        int index = 0;
        while (!FStop.load()) {
            if (!Run->Take(index)) {
                counted = false;
                break;
            }
            std::unique_ptr<TThumbItem> item;
            try {
                if (Run->Preparer)
                    item = Run->Preparer->Prepare(JoinPath(Run->Folder, Run->Job.Names[static_cast<size_t>(index)]),
                                                  Run->Job.ListWidth, stop);
            } catch (...) {
                // An unreadable or malformed file costs its own entry only.
                item.reset();
            }
            {
                std::lock_guard<std::mutex> lock(Run->Lock);
                ++Run->Done;
            }
            if (item && Run->OnResult)
                Run->OnResult(Run->Job.Generation, index, std::move(item));
        }
    } catch (...) {
        // Nothing may leave the thread body.
    }
    int done = 0;
    {
        std::lock_guard<std::mutex> lock(Run->Lock);
        if (counted)
            --Run->Working;
        if (Run->Working > 0 || Run->Reported)
            return;
        Run->Reported = true;
        done = Run->Done;
    }
    const bool stopped = FStop.load();
    FRunning.store(false);
    if (Run->OnFinished) {
        try {
            Run->OnFinished(Run->Job.Generation, done, stopped);
        } catch (...) {
        }
    }
}
