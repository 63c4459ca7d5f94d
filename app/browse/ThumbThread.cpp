// The thumbnail loader's hand-over to the main thread (see ThumbThread.h).
#include "ThumbThread.h"

#include <QElapsedTimer>
#include <QMetaObject>

TThumbThread::TThumbThread(QObject* Parent) : QObject(Parent) { FCore.Workers = DefaultThumbWorkers(); }

TThumbThread::~TThumbThread()
{
    // The worker may still be handing over: end it before the queue and this object go.
    FCore.StopAndJoin();
}

void TThumbThread::Start(TThumbJob Job, std::shared_ptr<TThumbPreparer> Preparer)
{
    FCore.Start(
        std::move(Job), std::move(Preparer),
        [this](uint64_t Generation, int Index, std::unique_ptr<TThumbItem> Item) {
            TPending p;
            p.Generation = Generation;
            p.Index = Index;
            p.Picture.reset(dynamic_cast<TThumbPicture*>(Item.get()));
            if (!p.Picture)
                return;
            Item.release();
            Post(std::move(p));
        },
        [this](uint64_t Generation, int Done, bool Stopped) {
            TPending p;
            p.Finished = true;
            p.Generation = Generation;
            p.Index = Done;
            p.Stopped = Stopped;
            Post(std::move(p));
        });
}

void TThumbThread::Post(TPending P)
{
    {
        std::lock_guard<std::mutex> lock(FQueueLock);
        FQueue.push_back(std::move(P));
    }
    // Never waits: the main thread picks the queue up when it gets to it.
    // A burst of pictures is taken a few milliseconds' worth at a time, between the window's
    // other events.
    QMetaObject::invokeMethod(this, [this] { Deliver(8); }, Qt::QueuedConnection);
}

void TThumbThread::Deliver(int BudgetMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (BudgetMs >= 0 && clock.elapsed() >= BudgetMs)
            return;
        TPending p;
        {
            std::lock_guard<std::mutex> lock(FQueueLock);
            if (FQueue.empty())
                return;
            p = std::move(FQueue.front());
            FQueue.pop_front();
        }
        if (p.Finished) {
            if (OnTerminate)
                OnTerminate(p.Generation, p.Index, p.Stopped);
        } else if (OnPicture) {
            OnPicture(p.Generation, p.Index, std::move(p.Picture));
        }
    }
}
