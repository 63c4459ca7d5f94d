// The thumbnail loader's worker: a thread of its own, at a lowered priority, that prepares one
// picture per list entry and hands each to its owner tagged with the listing it belongs to.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    virtual std::unique_ptr<TThumbItem> Prepare(const std::string& Path, int ListWidth) = 0;
};

// A snapshot of the list, taken by the main thread when it starts the loader.
struct TThumbJob {
    uint64_t Generation = 0;
    std::string Folder;  // the listed folder
    std::vector<std::string> Names;
    int ListWidth = 0;
};

class TThumbLoaderCore {
public:
    // Both run on the worker thread and must never wait for the main thread.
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
    // Asks the run to end after its current entry; returns at once.
    void RequestStop() { FStop.store(true); }
    bool StopRequested() const { return FStop.load(); }
    // Asks the run to end and waits until its thread has finished.
    void StopAndJoin();
    // A run has started and its body has not finished yet.
    bool Running() const { return FRunning.load(); }

    // The kernel's per-thread nice value the worker takes (Qt's thread priorities do nothing under
    // the default scheduler on Linux).
    int Niceness = 10;

private:
    // The thread body: the loop that prepares the job's entries one by one.
    void LoadThumbnails(TThumbJob Job, std::shared_ptr<TThumbPreparer> Preparer, TResultEvent OnResult,
                        TFinishedEvent OnFinished);
    std::mutex FControl;  // Start and StopAndJoin may come from different threads in tests
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FRunning{false};
};
