// The settling moment: whether another program may still be writing a file, the memory of files
// standing still, and who waits on a thread meanwhile, within the bound a command has for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FileIdentity.h"

struct stat;

// Whether another process has the open file Fd open for writing, as a copy into the folder that
// pauses between its blocks has: a file that has not changed since it was read may still be only
// part of what is coming. Told by a read lease, which the system refuses then; false where it
// cannot tell (a file of another owner without the right to lease it, a file system without
// leases). Fd must be open for reading only.
bool IsBeingWritten(int Fd);
extern const char* const FileBeingWrittenReason;  // "another program is still writing it"
// Tests: the answer the system gives to the read lease on Fd (0 granted, else its errno), as for a
// file of another owner (EACCES) or on a file system without leases; empty asks the system.
void SetLeaseAnswer(std::function<int(int Fd)> Answer);

// Where no lease tells (refused for another reason than a writer, not given by the file system, or
// a copier that opens the file by name for each piece and closes it in between, which no lease
// sees), a file written a moment ago may still be arriving: by its last write, and where the file
// system keeps a change time of the file's own (local disks), by that, which no program sets back,
// so that a copier that sets the last write back after each piece is seen. Such a file has to stand
// still, in what a writer moves (its size and last write; where only its change time moved, its
// bytes; and where it was read, its bytes), for this settling moment before a command replaces,
// moves or copies it; a command waits for that at most SettlingBound, and otherwise leaves the file
// alone. A change of status alone (mode, owner, links, extended attributes, access time) thus starts
// a watch, which the settling memory shares among a command's files, but never prolongs it. A file
// whose times lie ahead of the clock (a camera's clock set wrong, a server's running ahead) tells
// nothing by them: it is watched until it has been seen still for the settling moment.
constexpr int64_t SettlingMoment = INT64_C(2000000000);  // nanoseconds
constexpr int64_t SettlingBound = INT64_C(5000000000);
extern const char* const FileMayBeWrittenReason;  // "another program may still be writing it"
// Why the open file Fd (open for reading only) must be left alone as one another program may still
// be writing, or "" when it may be taken: the lease says a writer holds it; it is no longer the file
// as read as AsRead (IsFileAsRead, when that is known); or it did not stand still for the settling
// moment within the bound. A file last written longer ago than the settling moment (the common case)
// answers at once, as does the writer's own file (AsRead.Own) that is still as it left it, and a file
// that earlier looks (a command's glance, its read) found as it is now at least the settling moment
// ago (see GlanceAtFiles). Path names the file to the thread's waiter (TSettlingWaiter) while it is
// waited for.
std::string WhyStillWritten(int Fd, const TFileStamp& AsRead, const std::string& Path = {});
// The same without asking the lease: only the settling moment, and the change since AsRead. A wait
// that ends because the file cannot be looked at any more (its card pulled out) says the system's
// reason.
std::string WaitUntilStill(int Fd, const TFileStamp& AsRead, const std::string& Path = {});
// Whether the file at Path, whose status is St, may have been written within the settling moment,
// or within the time its status may lag behind it (StatusLagOf), so that a command has to look
// closer (WaitUntilStill) before it moves it: false, for the common file written long ago on a file
// system that is not FUSE, at the cost of one statfs. Told by the later of its change and last write;
// every FUSE mount is looked at closer, as only its lag (asked there) tells how old is old enough.
bool MayHaveChangedAMomentAgo(const std::string& Path, const struct stat& St);

// Where a file's status may come from its file system driver's own cache, even when the file system
// itself is asked (AT_STATX_FORCE_SYNC): a FUSE mount with no device of its own (sshfs, rclone, a
// desktop's network mounts) whose driver answers from what it held when it last asked the other
// machine. A card's exfat-fuse or fusefat answers from the device. There the status tells nothing
// of a write that came after the driver's last look: a file whose status shows a write within the
// cache's lifetime and the settling moment is not taken on looks that find it still; it is taken
// once its status shows it that old, waited for within the bound, or else left alone.
constexpr int64_t DefaultStatusLag = INT64_C(20000000000);  // sshfs's own cache, as it holds by default
// How long the status of the open file Fd may lag behind the file (nanoseconds; 0 where the system
// asks the file system itself): sshfs's own cache as its mount's options set it (cache=no: none),
// DefaultStatusLag for other drivers with no device of their own, whose cache is not told.
int64_t StatusLagOf(int Fd);
// Tests: the lag of the file system that holds Fd, in the system's place; empty asks the system.
void SetStatusLag(std::function<int64_t(int Fd)> Lag);
// Tests and benchmarks: the clock the settling moment is measured by (nanoseconds of the real-time
// clock, which the file system's times use) and the wait between looks; empty restores the system's.
// SetSettlingCheck(false) leaves out the settling moment (the lease is still asked), to measure what
// it costs; true (the default) puts it back.
void SetSettlingClock(std::function<int64_t()> Now, std::function<void(int64_t Nanos)> Wait);
void SetSettlingCheck(bool On);

// The settling moment remembers, for the whole process, since when a file has stood still: of a file
// whose last write lies within the moment or ahead of the clock, the size and last write a look found
// and the first moment (by the settling clock) a look found them. A later look that finds them again
// counts the file as still since that moment, so that the photos of one command, glanced at before it
// works on the first, settle together: 200 photos from a card whose times lie ahead cost one settling
// moment in all, not one each. A look that finds another size or last write starts the file's moment
// anew; a change of status alone does not. The file is told by the program's one rule (its numbers, and
// its birth where that is kept; on cards and FUSE mounts its real path). The memory is bounded, and
// forgotten whenever the settling clock is set anew.
// The glance of a command at the files it is about to work on: one status look each (links followed,
// as the commands open them), a closer look only at a file that may have been written a moment ago.
// Files that cannot be looked at are passed over.
void GlanceAtFiles(const std::vector<std::string>& Paths);
// Tests and benchmarks: SetSettlingMemory(false) forgets every file and remembers none, as the
// settling moment did before it remembered; true (the default) remembers again.
void SetSettlingMemory(bool On);

// Who waits on a thread for files to stand still. Between two looks at a file (at most a tenth of a
// second apart) the wait passes its time through the waiter of its thread: the window's thread has
// one that keeps the event loop running meanwhile, tells the user which file it waits for and why,
// and ends the wait when the user stops the command. A thread without one sleeps between looks.
class TSettlingWaiter {
public:
    virtual ~TSettlingWaiter() = default;
    // A wait for the file at Path begins (the first look found it changed a moment ago); Reason is
    // why it is waited for (FileMayBeWrittenReason).
    virtual void WaitBegins(const std::string& Path, const std::string& Reason) = 0;
    // Lets Nanos of settling time pass (through PassSettlingTime). False ends the wait: the file is
    // then left alone, as after the bound.
    virtual bool Pass(int64_t Nanos) = 0;
    // The wait that began last is over, however it ended.
    virtual void WaitEnds() = 0;
};
// Lets Nanos of settling time pass: by the tests' clock when they set a wait (SetSettlingClock; Spend
// then runs with 0, to do at once what is pending), else by Spend, which takes that long of real time
// (empty: the thread sleeps).
void PassSettlingTime(int64_t Nanos, const std::function<void(int64_t Nanos)>& Spend);
// Waiter is the calling thread's waiter while this lives; the one before comes back after.
class TSettlingWaiterScope {
public:
    explicit TSettlingWaiterScope(TSettlingWaiter* Waiter);
    ~TSettlingWaiterScope();
    TSettlingWaiterScope(const TSettlingWaiterScope&) = delete;
    TSettlingWaiterScope& operator=(const TSettlingWaiterScope&) = delete;

private:
    TSettlingWaiter* FBefore;
    TSettlingWaiter* FMine;
};

// The bound of one command: the time all its waits for files to stand still may take together, on
// whatever thread each runs. Ten photos that never stand still cost a batch the bound once, not ten
// times; once it is spent, a file still changing a moment ago is left at the first look.
class TSettlingBudget {
public:
    explicit TSettlingBudget(int64_t Bound = SettlingBound) : FLeft(Bound) {}
    int64_t Left() const { return FLeft.load(); }
    void Spend(int64_t Nanos);

private:
    std::atomic<int64_t> FLeft;
};
// The waits of the calling thread draw on Budget while this lives (the one before comes back after);
// a wait outside every budget has the whole bound of its own.
class TSettlingBudgetScope {
public:
    explicit TSettlingBudgetScope(TSettlingBudget* Budget);
    ~TSettlingBudgetScope();
    TSettlingBudgetScope(const TSettlingBudgetScope&) = delete;
    TSettlingBudgetScope& operator=(const TSettlingBudgetScope&) = delete;

private:
    TSettlingBudget* FBefore;
};
