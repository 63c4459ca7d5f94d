// Persistent objects, components and streams.
#include "Classes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "Files.h"

// A non-null Source is asked to fill this object. The default AssignTo calls back into
// AssignError, so when neither class overrides, the result is EConvertError "Cannot assign a X to
// a Y". A nullptr source gives "nil" as X.
void TPersistent::Assign(TPersistent* Source)
{
    if (Source != nullptr) {
        CallAssignTo(Source, this);
        return;
    }
    AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* Dest)
{
    Dest->AssignError(this);
}

void TPersistent::AssignError(TPersistent* Source)
{
    const std::string source = Source ? Source->ClassName() : std::string("nil");
    throw EConvertError(Format("Cannot assign a %s to a %s", source.c_str(), ClassName().c_str()));
}

// Registering with the owner means the owner's destructor will free this component.
TComponent::TComponent(TComponent* AOwner)
{
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
    // Tell everyone who refers to this component, then free what it owns, last first.
    auto notifies = std::move(FFreeNotifies);
    FFreeNotifies.clear();
    for (TComponent* c : notifies) {
        c->RemoveFreeNotification(this);
        c->Notification(this, opRemove);
    }
    // Children are freed last-inserted first. RemoveComponent clears each child's FOwner before
    // the delete, so the child's destructor does not try to remove itself from this owner again.
    while (!FComponents.empty()) {
        TComponent* c = FComponents.back();
        RemoveComponent(c);
        delete c;
    }
    // This branch runs only when the component is freed directly rather than by its owner.
    if (FOwner)
        FOwner->RemoveComponent(this);
}

TComponent* TComponent::FindComponent(const std::string& AName) const
{
    // An empty name never matches, not even a child whose name is empty. Otherwise the first match
    // in insertion order wins.
    if (AName.empty())
        return nullptr;
    for (TComponent* c : FComponents)
        if (SameText(c->Name(), AName))
            return c;
    return nullptr;
}

// The link is made in both directions. For A.FreeNotification(B), A lists B and calls
// B.FreeNotification(A); B lists A and calls back, and A finds B already listed and stops. Listing
// before the call is what ends the recursion.
void TComponent::FreeNotification(TComponent* AComponent)
{
    if (AComponent == nullptr || AComponent == this)
        return;
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
        FFreeNotifies.push_back(AComponent);
        AComponent->FreeNotification(this);
    }
}

// Erasing before the mirrored call lets the other side's call find nothing and stop.
void TComponent::RemoveFreeNotification(TComponent* AComponent)
{
    auto it = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent);
    if (it != FFreeNotifies.end()) {
        FFreeNotifies.erase(it);
        AComponent->RemoveFreeNotification(this);
    }
}

// There is no duplicate check, and the component is not removed from any previous owner.
void TComponent::InsertComponent(TComponent* AComponent)
{
    FComponents.push_back(AComponent);
    AComponent->FOwner = this;
}

void TComponent::RemoveComponent(TComponent* AComponent)
{
    auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
    if (it != FComponents.end())
        FComponents.erase(it);
    // FOwner is cleared even when AComponent was not in the list.
    AComponent->FOwner = nullptr;
}

// Seeks to the end to learn the size, then restores the position. This relies on Seek returning
// the new position.
int64_t TStream::Size()
{
    const int64_t pos = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count)
{
    // A Count of 0 succeeds without calling Read; a negative Count always raises.
    if (Count < 0 || (Count != 0 && Read(Buffer, Count) != Count))
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count)
{
    if (Count < 0 || (Count != 0 && Write(Buffer, Count) != Count))
        throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count)
{
    // Count 0 rewinds Source and copies all of it. Otherwise the copy starts at Source's current
    // position, in chunks of up to 64 KiB.
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    int64_t left = Count;
    uint8_t buf[65536];
    while (left > 0) {
        const int64_t n = std::min<int64_t>(left, sizeof buf);
        Source.ReadBuffer(buf, n);
        WriteBuffer(buf, n);
        left -= n;
    }
    return Count;
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count)
{
    const int64_t size = static_cast<int64_t>(FData.size());
    if (Count <= 0 || FPosition >= size)
        return 0;
    const int64_t n = std::min(Count, size - FPosition);
    std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count)
{
    if (Count <= 0)
        return 0;
    const int64_t end = FPosition + Count;
    // Writing past the end grows the data, and resize zero-fills any gap: with size 10 and
    // position 20, a 5-byte write gives size 25 with bytes 10 to 19 zero.
    if (end > static_cast<int64_t>(FData.size()))
        FData.resize(static_cast<size_t>(end));
    std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition = end;
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int64_t base = 0;
    if (Origin == soCurrent)
        base = FPosition;
    else if (Origin == soEnd)
        base = static_cast<int64_t>(FData.size());
    // Negative targets clamp to 0. Positions past the end are allowed; reads there return 0.
    FPosition = std::max<int64_t>(0, base + Offset);
    return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize)
{
    FData.resize(static_cast<size_t>(std::max<int64_t>(0, NewSize)));
    // The position is pulled back inside the data when the data shrinks.
    FPosition = std::min<int64_t>(FPosition, static_cast<int64_t>(FData.size()));
}

void TMemoryStream::Clear()
{
    FData.clear();
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName)
{
    FData = ReadFileBytes(FileName);
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream)
{
    // The source is rewound and read whole, whatever its position was.
    Stream.SetPosition(0);
    const int64_t n = Stream.Size();
    FData.resize(static_cast<size_t>(n));
    Stream.ReadBuffer(FData.data(), n);
    FPosition = 0;
}

void TMemoryStream::SaveToFile(const std::string& FileName) const
{
    WriteFileAtomically(FileName, FData);
}

void TMemoryStream::SaveToStream(TStream& Stream) const
{
    Stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

TFileStream::TFileStream(const std::string& FileName) : FFileName(FileName)
{
    FHandle = OpenRegularFileForRead(FileName);
}

TFileStream::~TFileStream()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

// Retries reads interrupted by a signal. It stops at the end of the file or on any other error and
// returns the bytes read so far, while FHandlePosition keeps tracking the handle.
int64_t TFileStream::ReadHandle(uint8_t* Buffer, int64_t Count)
{
    int64_t done = 0;
    while (done < Count) {
        const ssize_t n = ::read(FHandle, Buffer + done, static_cast<size_t>(Count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (n == 0)
            break;
        done += n;
    }
    FHandlePosition += done;
    return done;
}

int64_t TFileStream::Read(void* Buffer, int64_t Count)
{
    if (Count <= 0)
        return 0;
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    for (;;) {
        // Whatever is unread in the buffer is served first. If 100 bytes are held and Count is
        // 70000, the 100 are copied and the remaining 69900 (at least BufferSize) are read
        // straight into the caller's memory.
        const size_t held = FBuffered - FBufferUsed;
        const size_t take = static_cast<size_t>(std::min<int64_t>(Count - done, static_cast<int64_t>(held)));
        if (take > 0) {
            std::memcpy(out + done, FBuffer.get() + FBufferUsed, take);
            FBufferUsed += take;
            done += static_cast<int64_t>(take);
        }
        if (done == Count)
            return done;
        // The buffer is used up. A large rest goes straight to its place.
        FBuffered = FBufferUsed = 0;
        if (Count - done >= static_cast<int64_t>(BufferSize))
            return done + ReadHandle(out + done, Count - done);
        // The buffer is allocated only for the first small read, so a reader that only makes large
        // reads never allocates it.
        if (!FBuffer)
            FBuffer = std::make_unique<uint8_t[]>(BufferSize);
        // One call: what the system has at hand now is enough to go on with.
        ssize_t n;
        do
            n = ::read(FHandle, FBuffer.get(), BufferSize);
        while (n < 0 && errno == EINTR);
        // End of file or an error returns the partial count, which ReadBuffer turns into
        // EReadError.
        if (n <= 0)
            return done;
        FHandlePosition += n;
        FBuffered = static_cast<size_t>(n);
    }
}

int64_t TFileStream::Write(const void*, int64_t)
{
    // Always 0, so WriteBuffer on this stream raises EWriteError for any non-zero count.
    return 0;
}

int64_t TFileStream::Size()
{
    struct stat st {};
    return ::fstat(FHandle, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    // The logical position is the handle position minus the unread buffered bytes: handle at 65536
    // with 65536 buffered and 100 used gives position 100.
    const int64_t bufferStart = FHandlePosition - static_cast<int64_t>(FBuffered);
    const int64_t position = bufferStart + static_cast<int64_t>(FBufferUsed);
    int64_t target;
    if (Origin == soBeginning) {
        target = Offset;
    } else if (Origin == soCurrent) {
        target = position + Offset;
    } else {
        const int64_t size = Size();
        if (size < 0)
            return -1;
        target = size + Offset;
    }
    // A negative target returns -1 and leaves the position as it was.
    if (target < 0)
        return -1;
    // Within what the buffer holds: no call to the system.
    if (target >= bufferStart && target <= FHandlePosition) {
        FBufferUsed = static_cast<size_t>(target - bufferStart);
        return target;
    }
    // Otherwise the handle is moved and the buffer is dropped, since its bytes no longer sit
    // before the handle's position.
    const off_t r = ::lseek(FHandle, static_cast<off_t>(target), SEEK_SET);
    if (r < 0)
        return -1;
    FHandlePosition = static_cast<int64_t>(r);
    FBuffered = FBufferUsed = 0;
    return FHandlePosition;
}
