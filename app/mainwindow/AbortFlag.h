// The main window's abort flag: raised by Esc, "&Abort Operation", the close request; each long
// operation clears and polls it. Raising it also tells the thumbnail loader to stop, through a stop
// flag of the loader's own, so the loader never clears or consumes this one.
#pragma once

#include <atomic>
#include <cstdint>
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
        if (Value)
            Raised();
    }
    bool exchange(bool Value)
    {
        bool old = FValue.exchange(Value);
        if (Value)
            Raised();
        return old;
    }
    // How often the flag was raised so far: whoever needs to know whether it was raised since a
    // moment (not only whether it is up, which it may have been from before) compares this.
    uint64_t Raises() const { return FRaises.load(); }
    // Runs on every raise, on the thread that raises it (the main thread).
    std::function<void()> OnRaised;

private:
    void Raised()
    {
        ++FRaises;
        if (OnRaised)
            OnRaised();
    }
    std::atomic<bool> FValue{false};
    std::atomic<uint64_t> FRaises{0};
};
