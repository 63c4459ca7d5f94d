// The waiter of the window's thread for files still arriving.
#include "WindowWaiter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "Unit1.h"
#include "WindowControls.h"

namespace {

constexpr int64_t NanosPerMs = 1000000;

// The window's thread spends the time in its event loop, as it does between commands; only what a
// running command lets through gets there (the key flush and the one-command gate stay as they are,
// and the session manager's requests wait: TCommandWait).
void RunEventLoopFor(int64_t Nanos)
{
    if (Nanos <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>((Nanos + NanosPerMs - 1) / NanosPerMs));
    loop.exec();
}

}  // namespace

TWindowWaiter::TWindowWaiter(TForm1& Form) : F(Form), FInstalled(this) {}

std::string TWindowWaiter::WaitText(const std::string& Path, const std::string& Reason)
{
    const std::string name = ExtractFileName(Path);
    return "Waiting for " + (name.empty() ? std::string("a file") : name) + ": " + Reason;
}

void TWindowWaiter::OnWindowThread(std::function<void()> Tell)
{
    if (QThread::currentThread() == F.thread())
        Tell();
    else
        QMetaObject::invokeMethod(&F, std::move(Tell), Qt::QueuedConnection);
}

void TWindowWaiter::WaitBegins(const std::string& Path, const std::string& Reason)
{
    FRaisesBefore = F.AbortRequested.Raises();
    const std::string text = WaitText(Path, Reason);
    const bool inLog = FLogRuns > 0;
    OnWindowThread([this, text, inLog] {
        if (inLog) {
            F.AddLogLine(text);
        } else if (F.StatusBar3) {
            F.StatusBar3->SetSimpleText(text);
            FInStatusBar = true;
        }
    });
}

bool TWindowWaiter::Pass(int64_t Nanos)
{
    if (QThread::currentThread() == F.thread()) {
        const TCommandWait inside(F);
        PassSettlingTime(Nanos, RunEventLoopFor);
    } else {
        PassSettlingTime(Nanos, nullptr);
    }
    return F.AbortRequested.Raises() == FRaisesBefore;
}

void TWindowWaiter::WaitEnds()
{
    OnWindowThread([this] {
        if (!FInStatusBar)
            return;
        FInStatusBar = false;
        F.UpdateLayerStatus();
    });
}
