// The waiter of the window's thread for files still arriving: while a command waits for a photo to
// stand still, the event loop runs (the window paints, its timers fire, Esc raises the abort flag),
// the status bar or the running batch's log names the photo, and the abort flag ends the wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "Files.h"

class TForm1;

class TWindowWaiter : public TSettlingWaiter {
public:
    // The waiter of the thread that makes it (the window's) while it lives. A worker thread of a
    // command may install it too (TSettlingWaiterScope): it then sleeps between its looks, as the
    // window's thread runs its event loop anyway, and tells the window through its event queue.
    explicit TWindowWaiter(TForm1& Form);
    TWindowWaiter(const TWindowWaiter&) = delete;
    TWindowWaiter& operator=(const TWindowWaiter&) = delete;

    // Names the file in the status bar, or in the log while a batch run writes one. A wait is ended
    // by a raise of the abort flag after it began (Esc, "Exit" of a batch dialog, the close request),
    // not by a flag left up from before.
    void WaitBegins(const std::string& Path, const std::string& Reason) override;
    bool Pass(int64_t Nanos) override;
    void WaitEnds() override;

    // "Waiting for IMG_0042.JPG: another program may still be writing it".
    static std::string WaitText(const std::string& Path, const std::string& Reason);

    // While one lives, the waits are told in the log, which the batch run that made it writes.
    class TToldInLog {
    public:
        explicit TToldInLog(TWindowWaiter& Waiter) : FWaiter(Waiter) { ++FWaiter.FLogRuns; }
        ~TToldInLog() { --FWaiter.FLogRuns; }
        TToldInLog(const TToldInLog&) = delete;
        TToldInLog& operator=(const TToldInLog&) = delete;

    private:
        TWindowWaiter& FWaiter;
    };

private:
    // Runs Tell on the window's thread: at once there, else queued to it.
    void OnWindowThread(std::function<void()> Tell);

    TForm1& F;
    std::atomic<int> FLogRuns{0};
    std::atomic<uint64_t> FRaisesBefore{0};
    bool FInStatusBar = false;  // the window's thread only
    TSettlingWaiterScope FInstalled;
};
