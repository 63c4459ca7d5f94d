// One budget of bytes that picture decodes running at once on several threads share: a decode
// starts when what it will hold fits beside what the others hold, so their memory together stays
// bounded whatever the pictures.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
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
    // decode larger than the whole budget then runs alone). The asks stand in line in the order
    // they came; one that fits may pass those ahead of it that wait for more room, so a small
    // decode does not wait behind a large one that cannot start yet. The passing is bounded: once
    // the first in line has been passed by PassBytes (or PassCount decodes), nobody passes it until
    // it has started, so it starts as soon as the shares held drain. Among asks that fit, the
    // earlier goes first. A closed budget gives an empty ticket (at once, or as soon as it closes).
    //
    // No wait can be endless as long as nobody holding a share waits for anything while holding it:
    // every share held is then given back, and the first in line fits once none is held.
    TTicket Acquire(uint64_t Bytes);
    // Wakes every waiter with an empty ticket and gives empty ones from now on: the work is ending.
    void Close();

    uint64_t Limit() const { return FLimit; }
    // How far the first in line may be passed before it has its turn: a whole budget's worth of
    // bytes, or this many decodes (asks of next to nothing would otherwise pass without end).
    uint64_t PassBytes() const { return FLimit; }
    static constexpr int PassCount = 32;
    // Shares held, the bytes they hold together, and the asks waiting for their turn.
    int Holders();
    uint64_t Held();
    size_t Waiting();

    // Run on the thread that was given a share, just after it was given (tests hold decodes there).
    std::function<void(uint64_t Bytes)> OnAdmitted;

private:
    struct TAsk {
        uint64_t Bytes;
    };
    void GiveBack(uint64_t Bytes);
    bool Fits(uint64_t Bytes) const;
    // The ask may be given its share now (the lock held).
    bool MayStart(std::list<TAsk>::const_iterator Ask) const;

    const uint64_t FLimit;
    std::mutex FLock;
    std::condition_variable FChanged;
    uint64_t FHeld = 0;
    int FHolders = 0;
    std::list<TAsk> FLine;         // the asks waiting, first come first
    uint64_t FPassedBytes = 0;     // what passed the first in line since it became first
    int FPassed = 0;
    bool FClosed = false;
};
