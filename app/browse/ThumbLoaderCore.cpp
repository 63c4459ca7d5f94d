// The thumbnail loader's worker thread (see ThumbLoaderCore.h).
#include "ThumbLoaderCore.h"

#include <sys/resource.h>
#include <unistd.h>

#include "Files.h"

TThumbLoaderCore::~TThumbLoaderCore() { StopAndJoin(); }

void TThumbLoaderCore::Start(TThumbJob Job, std::shared_ptr<TThumbPreparer> Preparer, TResultEvent OnResult,
                             TFinishedEvent OnFinished)
{
    std::lock_guard<std::mutex> guard(FControl);
    FStop.store(true);
    if (FThread.joinable())
        FThread.join();
    // A fresh flag for each run: a stop meant for an earlier run never ends this one.
    FStop.store(false);
    FRunning.store(true);
    FThread = std::thread(&TThumbLoaderCore::LoadThumbnails, this, std::move(Job), std::move(Preparer),
                          std::move(OnResult), std::move(OnFinished));
}

void TThumbLoaderCore::StopAndJoin()
{
    std::lock_guard<std::mutex> guard(FControl);
    FStop.store(true);
    if (FThread.joinable())
        FThread.join();
}

void TThumbLoaderCore::LoadThumbnails(TThumbJob Job, std::shared_ptr<TThumbPreparer> Preparer,
                                      TResultEvent OnResult, TFinishedEvent OnFinished)
{
    // Lowest useful priority for this thread only; failing to lower it is harmless.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), Niceness);
    int done = 0;
    try {
        const std::string folder = IncludeTrailingPathDelimiter(Job.Folder);
        for (size_t i = 0; i < Job.Names.size() && !FStop.load(); ++i) {
            std::unique_ptr<TThumbItem> item;
            try {
                if (Preparer)
                    item = Preparer->Prepare(JoinPath(folder, Job.Names[i]), Job.ListWidth);
            } catch (...) {
                // An unreadable or malformed file costs its own entry only.
                item.reset();
            }
            ++done;
            if (item && OnResult)
                OnResult(Job.Generation, static_cast<int>(i), std::move(item));
        }
    } catch (...) {
        // Nothing may leave the thread body.
    }
    bool stopped = FStop.load();
    FRunning.store(false);
    if (OnFinished) {
        try {
            OnFinished(Job.Generation, done, stopped);
        } catch (...) {
        }
    }
}
