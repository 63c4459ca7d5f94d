// The main window's abort flag: raised by Esc, "&Abort Operation", the close request; each long
// operation clears and polls it. Raising it also tells the thumbnail loader to stop, through a stop
// flag of the loader's own, so the loader never clears or consumes this one.
#pragma once

#include <atomic>
#include <functional>

class TAbortFlag {
public:
    TAbortFlag& operator=(bool Value)
    {
        store(Value);
        return *this;
    }
    operator bool() const { return load(); }
    bool load() const { return FValue.load(); }
    void store(bool Value)
    {
        FValue.store(Value);
        if (Value && OnRaised)
            OnRaised();
    }
    bool exchange(bool Value)
    {
        bool old = FValue.exchange(Value);
        if (Value && OnRaised)
            OnRaised();
        return old;
    }
    // Runs on every raise, on the thread that raises it (the main thread).
    std::function<void()> OnRaised;

private:
    std::atomic<bool> FValue{false};
};
