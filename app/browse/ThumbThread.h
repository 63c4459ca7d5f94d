// The thumbnail loader as the main window sees it: starts the worker core on a snapshot of the
// list and brings each prepared picture, and the end of each run, back to the main thread.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "ThumbLoaderCore.h"
#include "ThumbPicture.h"

class TThumbThread : public QObject {
public:
    explicit TThumbThread(QObject* Parent = nullptr);
    ~TThumbThread() override;

    // Run on the main thread, in the order the worker produced them.
    std::function<void(uint64_t Generation, int Index, std::unique_ptr<TThumbPicture> Picture)> OnPicture;
    std::function<void(uint64_t Generation, int Done, bool Stopped)> OnTerminate;

    // Starts a run; a run still going is stopped and joined first.
    void Start(TThumbJob Job, std::shared_ptr<TThumbPreparer> Preparer);
    // Asks the run to end; the entries in hand stop at their next row.
    void Terminate() { FCore.RequestStop(); }
    // Moves entries to the front of the run's work; false when the run is ending or over.
    bool Prioritise(const std::vector<int>& Indexes, bool Again) { return FCore.Prioritise(Indexes, Again); }
    // Asks the run to end and waits for its thread (the worker never waits for the main thread).
    void WaitFor() { FCore.StopAndJoin(); }
    bool Running() const { return FCore.Running(); }
    // The run has been asked to end (and no new one has started since).
    bool StopRequested() const { return FCore.StopRequested(); }
    // Delivers what the workers have handed over so far; with a budget, stops once that many
    // milliseconds have passed (each hand-over queues a call of its own, so the rest follows).
    void Deliver(int BudgetMs = -1);
    int Lowering() const { return FCore.Lowering; }
    // Worker threads of the next run.
    void SetWorkers(int Count) { FCore.Workers = Count; }

private:
    struct TPending {
        bool Finished = false;
        uint64_t Generation = 0;
        int Index = 0;  // Done for a finished run
        bool Stopped = false;
        std::unique_ptr<TThumbPicture> Picture;
    };
    void Post(TPending P);
    std::mutex FQueueLock;
    std::deque<TPending> FQueue;
    TThumbLoaderCore FCore;  // last: destroyed (joined) first
};
