// The thumbnail loader's workers: a few threads of their own, at a lowered priority, that prepare
// one picture per list entry, from the top down, and hand each to their owner tagged with the
// listing it belongs to.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Graphics.h"

// A prepared picture; whoever receives it owns it.
class TThumbItem {
public:
    virtual ~TThumbItem() = default;
};

// Turns one file into its picture. Runs on the worker thread, so it may use only state of its own
// (no fonts, pixmaps or widgets).
class TThumbPreparer {
public:
    virtual ~TThumbPreparer() = default;
    // The picture of the file, or nullptr when no kind fits or it cannot be read; may also raise.
    // Stop tells, at each row a decoder reads, whether the run is ending: the picture is then
    // given up where it stands (the decoders raise EAbort).
    virtual std::unique_ptr<TThumbItem> Prepare(const std::string& Path, int ListWidth, const TDecodeStop& Stop) = 0;
};

// A snapshot of the list, taken by the main thread when it starts the loader.
struct TThumbJob {
    uint64_t Generation = 0;
    std::string Folder;  // the listed folder
    std::vector<std::string> Names;
    int ListWidth = 0;
    // The entries to prepare, in this order; empty: every entry from the first.
    std::vector<int> Only;
    // How far into that order the workers may go before the owner lets them go further (Allow):
    // what a consumer that takes the pictures in order has not taken yet stays bounded.
    size_t Allowed = SIZE_MAX;
};

// How many workers a loader takes on a process that may run on Cores cores: one a core. They run
// beneath the window's thread (TThumbLoaderCore::Lowering), which therefore takes a core as soon
// as it has work, as if one were left free for it. A worker holds one picture being decoded, scaled
// down from its rows or decoded at a reduced scale, so more of them cost little memory.
int ThumbWorkersFor(int Cores);
// The same for the cores this process may use (UsableCores: its CPU affinity and its CPU quota,
// not the machine's count).
int DefaultThumbWorkers();

class TThumbLoaderCore {
public:
    // Both run on a worker thread and must never wait for the main thread. Results of one run may
    // come from several workers at once, in any order.
    using TResultEvent = std::function<void(uint64_t Generation, int Index, std::unique_ptr<TThumbItem> Item)>;
    // The last thing a run does: Done entries were looked at, Stopped tells whether it was asked to end.
    using TFinishedEvent = std::function<void(uint64_t Generation, int Done, bool Stopped)>;

    TThumbLoaderCore() = default;
    ~TThumbLoaderCore();
    TThumbLoaderCore(const TThumbLoaderCore&) = delete;
    TThumbLoaderCore& operator=(const TThumbLoaderCore&) = delete;

    // Starts a run over the job's entries; a run still going is stopped and joined first.
    void Start(TThumbJob Job, std::shared_ptr<TThumbPreparer> Preparer, TResultEvent OnResult,
               TFinishedEvent OnFinished);
    // Moves these entries (indexes into the job's names) to the front of what is left to do; the
    // run's own order then skips them. An entry already taken is skipped too, unless Again: then it
    // is prepared once more (its picture was given back). False, and nothing happens, when the run
    // is ending or has ended.
    bool Prioritise(const std::vector<int>& Indexes, bool Again = false);
    // Lets the run's workers go as far as Positions entries into the job's order; a worker that
    // has reached the old limit waits for this (or for the end of the run).
    void Allow(size_t Positions);
    // Asks the run to end; the entries in hand are given up at their next row (see
    // TThumbPreparer::Prepare). Returns at once.
    void RequestStop();
    bool StopRequested() const { return FStop.load(); }
    // Asks the run to end and waits until its threads have finished.
    void StopAndJoin();
    // A run has started and its body has not finished yet.
    bool Running() const { return FRunning.load(); }
    // Every worker of the run waits at the limit the owner set, with nothing asked for: the run
    // makes no step until Allow, Prioritise or a stop.
    bool AtLimit();

    // How many steps of the kernel's per-thread nice value the workers run below the thread that
    // starts the run (the window's), at most down to the lowest (Qt's thread priorities do nothing
    // under the default scheduler on Linux).
    int Lowering = 10;
    // Worker threads of the next run (at least one).
    int Workers = 1;

private:
    struct TRun;
    // The loop each worker runs: takes the next entry, prepares it, hands it over.
    void LoadThumbnails(std::shared_ptr<TRun> Run);
    // Wakes workers that wait for Allow, to see the stop request.
    void WakeWaiting();
    std::mutex FControl;  // Start and StopAndJoin may come from different threads in tests
    std::vector<std::thread> FThreads;
    std::mutex FRunLock;  // FRun itself, for the calls that do not take FControl
    std::shared_ptr<TRun> FRun;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FRunning{false};
};
