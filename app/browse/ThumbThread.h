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
    // Asks the run to end after its current entry.
    void Terminate() { FCore.RequestStop(); }
    // Asks the run to end and waits for its thread (the worker never waits for the main thread).
    void WaitFor() { FCore.StopAndJoin(); }
    bool Running() const { return FCore.Running(); }
    // Delivers what the worker has handed over so far (the queued call does the same).
    void Deliver();
    int Niceness() const { return FCore.Niceness; }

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
