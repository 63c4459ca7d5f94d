// The shared budget of bytes of the decodes running at once (see DecodeBudget.h).
#include "DecodeBudget.h"

#include <utility>

// The moved-from ticket is left empty, so its destructor gives nothing back and only the new owner
// returns the share.
TDecodeBudget::TTicket::TTicket(TTicket&& Other) noexcept
    : FBudget(std::exchange(Other.FBudget, nullptr)), FBytes(std::exchange(Other.FBytes, 0))
{
}

TDecodeBudget::TTicket& TDecodeBudget::TTicket::operator=(TTicket&& Other) noexcept
{
    // Without this guard a self-move would give back the share still in use and leave the ticket
    // empty.
    if (this != &Other) {
        Release();
        FBudget = std::exchange(Other.FBudget, nullptr);
        FBytes = std::exchange(Other.FBytes, 0);
    }
    return *this;
}

void TDecodeBudget::TTicket::Release()
{
    if (FBudget)
        std::exchange(FBudget, nullptr)->GiveBack(FBytes);
    FBytes = 0;
}

bool TDecodeBudget::Fits(uint64_t Bytes) const
{
    // With no holder any ask fits, so a decode larger than the limit runs alone. Checking FHeld
    // against FLimit first keeps the unsigned subtraction from wrapping while such a decode holds
    // more than the limit. With a limit of 100 and 60 held, an ask of 40 fits and 41 does not.
    return FHolders == 0 || (FHeld <= FLimit && Bytes <= FLimit - FHeld);
}

bool TDecodeBudget::MayStart(std::list<TAsk>::const_iterator Ask) const
{
    if (!Fits(Ask->Bytes))
        return false;
    if (Ask == FLine.begin())
        return true;
    // Only the first in line ignores the passing bound. With a limit of 100, once the passers
    // total 100 bytes or 32 decodes, every later ask waits until the first starts.
    if (FPassedBytes >= PassBytes() || FPassed >= PassCount)
        return false;
    // An earlier ask that fits goes first; this one follows when it still fits.
    for (auto it = FLine.begin(); it != Ask; ++it)
        if (Fits(it->Bytes))
            return false;
    return true;
}

TDecodeBudget::TTicket TDecodeBudget::Acquire(uint64_t Bytes)
{
    {
        std::unique_lock<std::mutex> lock(FLock);
        if (FClosed)
            return {};
        const auto ask = FLine.insert(FLine.end(), TAsk{Bytes});
        // Other asks are erased while this one waits, but list iterators to the remaining entries
        // stay valid, so ask still names this entry.
        FChanged.wait(lock, [&] { return FClosed || MayStart(ask); });
        const bool first = ask == FLine.begin();
        FLine.erase(ask);
        if (FClosed)
            return {};
        if (first) {
            // The next in line starts with no passing counted against it.
            FPassedBytes = 0;
            FPassed = 0;
        } else {
            FPassedBytes += Bytes;
            ++FPassed;
        }
        FHeld += Bytes;
        ++FHolders;
    }
    // The next in line may fit beside this share too.
    FChanged.notify_all();
    TTicket ticket(this, Bytes);
    // The ticket exists before the hook runs, so a throwing hook still gives the share back.
    if (OnAdmitted)
        OnAdmitted(Bytes);
    return ticket;
}

void TDecodeBudget::GiveBack(uint64_t Bytes)
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FHeld -= Bytes;
        --FHolders;
    }
    FChanged.notify_all();
}

void TDecodeBudget::Close()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FClosed = true;
    }
    FChanged.notify_all();
}

int TDecodeBudget::Holders()
{
    std::lock_guard<std::mutex> lock(FLock);
    return FHolders;
}

uint64_t TDecodeBudget::Held()
{
    std::lock_guard<std::mutex> lock(FLock);
    return FHeld;
}

size_t TDecodeBudget::Waiting()
{
    std::lock_guard<std::mutex> lock(FLock);
    return FLine.size();
}
