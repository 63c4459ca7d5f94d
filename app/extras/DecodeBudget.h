// One budget of bytes that picture decodes running at once on several threads share: a decode
// starts when what it will hold fits beside what the others hold, so their memory together stays
// bounded whatever the pictures.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

class TDecodeBudget {
public:
    // A share of the budget, given back when the ticket goes (or is released).
    class TTicket {
    public:
        TTicket() = default;
        ~TTicket() { Release(); }
        TTicket(TTicket&& Other) noexcept;
        TTicket& operator=(TTicket&& Other) noexcept;
        TTicket(const TTicket&) = delete;
        TTicket& operator=(const TTicket&) = delete;
        // The decode may start: the budget was not closed before its turn came.
        bool Admitted() const { return FBudget != nullptr; }
        void Release();

    private:
        friend class TDecodeBudget;
        TTicket(TDecodeBudget* Budget, uint64_t Bytes) : FBudget(Budget), FBytes(Bytes) {}
        TDecodeBudget* FBudget = nullptr;
        uint64_t FBytes = 0;
    };

    explicit TDecodeBudget(uint64_t Limit) : FLimit(Limit) {}
    TDecodeBudget(const TDecodeBudget&) = delete;
    TDecodeBudget& operator=(const TDecodeBudget&) = delete;

    // Waits for a share of Bytes: until they fit beside the shares held, or no share is held (a
    // decode larger than the whole budget then runs alone). Shares are given in the order they are
    // asked for, so a large decode is not passed over by small ones for ever. A closed budget gives
    // an empty ticket (at once, or as soon as it closes).
    //
    // No wait can be endless as long as nobody holding a share waits for anything while holding it:
    // every share held is then given back, and the first in line fits once none is held.
    TTicket Acquire(uint64_t Bytes);
    // Wakes every waiter with an empty ticket and gives empty ones from now on: the work is ending.
    void Close();

    uint64_t Limit() const { return FLimit; }
    // Shares held, the bytes they hold together, and the asks waiting for their turn.
    int Holders();
    uint64_t Held();
    size_t Waiting();

    // Run on the thread that was given a share, just after it was given (tests hold decodes there).
    std::function<void(uint64_t Bytes)> OnAdmitted;

private:
    void GiveBack(uint64_t Bytes);

    const uint64_t FLimit;
    std::mutex FLock;
    std::condition_variable FChanged;
    uint64_t FHeld = 0;
    int FHolders = 0;
    uint64_t FNextTurn = 0;  // the turn the next ask takes
    uint64_t FServing = 0;   // the turn that may be given a share next
    size_t FWaiting = 0;
    bool FClosed = false;
};
