// Result codes, the 16-bit geometry routines, and the memory blocks behind the buffer and handle suites.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "PSGlobalProcs.h"

using namespace plugin_abi;

// CheckPluginResult returns on 0 and throws EAbort for -128 and for positive results. For any
// other negative code it throws the error type with a fixed message, and codes without a message
// of their own get "Unknown plug-in error.".
TEST(PSGlobalProcs, CheckPluginResultMessages)
{
    struct Case {
        int16_t Result;
        const char* Message;
    };
    // The codes -1, -127, -129 and -32768 sit around the silent -128 and at the bottom of int16_t.
    // They show that only -128 itself is silent.
    const Case cases[] = {
        {-19, "Driver can't respond to Read call"},
        {-20, "Driver can't respond to Write call"},
        {-23, "Requested read/write permission doesn't match driver's open permission, or Attempt to open RAM serial "
              "Driver failed"},
        {-34, "Disk full"},
        {-36, "I/O error"},
        {-39, "End of file; no additional data in the format"},
        {-43, "File not found; Folder not found; Edition container not found; Target not found"},
        {-45, "File is locked"},
        {-46, "Volume is locked through software"},
        {-50, "Error in user parameter list"},
        {-108, "Ran out of memory [not enough room in heap zone]"},
        {-109, "GetHandleSize fails on baseText or substitutionText; NIL master pointer [handle was NIL in "
               "HandleZone or other]"},
        {-111, "Attempted to operate on a free block; GetHandleSize failson baseText or substitutionText [WhichZone "
               "failed (applied to free block)]"},
        {-30900, "The plug-in requires services not provided by this host."},
        {-30901, "A requested property could not be found."},
        {-30100, "The plug-in received an erroneous parameter block."},
        {-30101, "The plug-in does not support the current color mode."},
        {-1, "Unknown plug-in error."},
        {-127, "Unknown plug-in error."},
        {-129, "Unknown plug-in error."},
        {-32768, "Unknown plug-in error."},
    };
    for (const Case& c : cases) {
        // A result that throws nothing records a failure, and the loop goes on to the next case.
        // An exception of any other type leaves the test.
        try {
            CheckPluginResult(c.Result);
            ADD_FAILURE() << c.Result << " raised nothing";
        } catch (const EPhotoshopError& e) {
            EXPECT_EQ(e.Message(), c.Message) << c.Result;
        }
    }
    EXPECT_NO_THROW(CheckPluginResult(0));
    // The user was told already, or cancelled: silent.
    for (int16_t silent : {int16_t{-128}, int16_t{1}, int16_t{2}, int16_t{32767}})
        EXPECT_THROW(CheckPluginResult(silent), EAbort) << silent;
}

TEST(PSGlobalProcs, Rect16Routines)
{
    struct Case {
        const char* What;
        Rect16 A, B;
        bool Overlap;
        Rect16 Expected;
    };
    // Edges that only touch still count as overlapping and give an empty result: (0,0,10,10) and
    // (10,0,20,10) meet in (10,0,10,10). A gap of one, with left at 11, reports no overlap and a
    // result of all zeros.
    const Case cases[] = {
        {"overlapping", SetRect16(0, 0, 10, 10), SetRect16(5, 2, 20, 8), true, SetRect16(5, 2, 10, 8)},
        {"touching along an edge", SetRect16(0, 0, 10, 10), SetRect16(10, 0, 20, 10), true, SetRect16(10, 0, 10, 10)},
        {"touching at a corner", SetRect16(0, 0, 10, 10), SetRect16(10, 10, 20, 20), true, SetRect16(10, 10, 10, 10)},
        {"disjoint", SetRect16(0, 0, 10, 10), SetRect16(11, 0, 20, 10), false, SetRect16(0, 0, 0, 0)},
        {"inside", SetRect16(-5, -5, 50, 50), SetRect16(1, 2, 3, 4), true, SetRect16(1, 2, 3, 4)},
    };
    for (const Case& c : cases) {
        // r starts at all sevens, so the disjoint case shows that the call writes zeros into it
        // rather than leaving it as it was.
        Rect16 r = SetRect16(7, 7, 7, 7);
        EXPECT_EQ(IntersectRect16(r, c.A, c.B), c.Overlap) << c.What;
        EXPECT_EQ(Rect16ToRect(r), Rect16ToRect(c.Expected)) << c.What;
    }

    const Rect16 r = SetRect16(1, 2, 3, 4);  // left, top, right, bottom
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.bottom, 4);
    EXPECT_EQ(r.right, 3);
    // MakePoint16 takes the horizontal value first: 640 goes to h and 480 to v.
    const Point16 p = MakePoint16(640, 480);
    EXPECT_EQ(p.v, 480);
    EXPECT_EQ(p.h, 640);

    // A rectangle is empty when it has no width or no height. (0,0,0,5) has width 0, and (0,5,5,4)
    // has its bottom above its top.
    EXPECT_TRUE(IsEmptyRect16(SetRect16(0, 0, 0, 5)));
    EXPECT_TRUE(IsEmptyRect16(SetRect16(0, 5, 5, 4)));
    EXPECT_FALSE(IsEmptyRect16(SetRect16(0, 0, 1, 1)));
    // Containment includes equal edges; one more column on the right, at 11, falls outside.
    EXPECT_TRUE(Rect16InRect16(SetRect16(0, 0, 10, 10), SetRect16(0, 0, 10, 10)));
    EXPECT_FALSE(Rect16InRect16(SetRect16(0, 0, 11, 10), SetRect16(0, 0, 10, 10)));

    // Sign-extended on the way out, truncated to 16 bits on the way in.
    EXPECT_EQ(Rect16ToRect(SetRect16(-1, -2, 3, 4)), (TRect{-1, -2, 3, 4}));
    // 70000 keeps its low 16 bits, 4464. -70000 becomes 61072 in 16 bits and so reads as -4464.
    // 32768 wraps to -32768.
    const Rect16 cut = RectToRect16(TRect{70000, -70000, 32768, 5});
    EXPECT_EQ(cut.left, static_cast<int16_t>(70000 & 0xFFFF));
    EXPECT_EQ(cut.top, static_cast<int16_t>(-70000 & 0xFFFF));
    EXPECT_EQ(cut.right, -32768);
    EXPECT_EQ(cut.bottom, 5);
}

TEST(PSGlobalProcs, BlockTable)
{
    TPSBlockTable table;
    // The marked value shows that a failing Allocate leaves its output alone.
    BufferID untouched = reinterpret_cast<BufferID>(0x1234);
    // Allocate refuses size 0 with -109, a negative size with -108 and a null output with -50.
    // NewHandle refuses only a negative size, as the empty handle below shows.
    EXPECT_EQ(table.Allocate(0, &untouched), -109);
    EXPECT_EQ(untouched, reinterpret_cast<BufferID>(0x1234));
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.Allocate(-1, &untouched), -108);
    EXPECT_EQ(table.Allocate(16, nullptr), -50);
    EXPECT_EQ(table.NewHandle(-5), nullptr);
    EXPECT_EQ(table.Count(), 0u);

    BufferID buffer = nullptr;
    ASSERT_EQ(table.Allocate(100, &buffer), 0);
    Ptr p = table.Lock(buffer);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(p[i], 0) << "zero-filled";
    EXPECT_EQ(table.GetSize(buffer), 100);

    // A handle of size 0 is still a block of its own.
    Handle empty = table.NewHandle(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(table.GetSize(empty), 0);

    Handle h = table.NewHandle(8);
    // Locks nest: two Lock calls give a count of 2, and a third Unlock leaves the count at 0
    // instead of going below it.
    table.Lock(h);
    table.Lock(h);
    EXPECT_EQ(table.LockCount(h), 2);
    table.Unlock(h);
    table.Unlock(h);
    table.Unlock(h);
    EXPECT_EQ(table.LockCount(h), 0);
    table.Lock(h);
    table.Lock(h);
    // Dispose frees a block even while it is locked twice.
    table.Dispose(h);
    EXPECT_FALSE(table.Contains(h));

    // A buffer from one suite may be freed through the other.
    table.Dispose(buffer);
    EXPECT_FALSE(table.Contains(buffer));
    EXPECT_EQ(table.Count(), 1u);

    // Names the table does not hold, freed ones included, are ignored.
    int local = 0;
    // The freed buffer's name is among these, so a stale name behaves like one never issued: Lock
    // gives nullptr, GetSize gives 0, and the other calls do nothing.
    for (void* foreign : {static_cast<void*>(nullptr), static_cast<void*>(&local), static_cast<void*>(buffer)}) {
        EXPECT_EQ(table.Lock(foreign), nullptr);
        EXPECT_EQ(table.GetSize(foreign), 0);
        table.Unlock(foreign);
        table.Free(foreign);
        table.Dispose(foreign);
    }
    EXPECT_EQ(table.Count(), 1u);
}

TEST(PSGlobalProcs, SuitesActOnTheActiveTable)
{
    BufferProcs buffers;
    HandleProcs handles;
    // The suites are tables of function pointers, and they act on whichever table is active when
    // they are called.
    FillBufferProcs(buffers);
    FillHandleProcs(handles);
    EXPECT_EQ(buffers.bufferProcsVersion, 2);
    EXPECT_EQ(buffers.numBufferProcs, 5);
    EXPECT_EQ(handles.handleProcsVersion, 2);
    EXPECT_EQ(handles.numHandleProcs, 7);
    // There are five buffer routines and seven handle routines, and setSizeProc is left null.
    EXPECT_EQ(handles.setSizeProc, nullptr);
    const int32_t space = buffers.spaceProc();
    EXPECT_GT(space, 0);
    EXPECT_LE(space, INT32_MAX);

    // Outside a run there is no memory to hand out.
    BufferID id = nullptr;
    // With no active table the allocators fail, giving -108 for a buffer and a null handle for
    // newProc.
    EXPECT_EQ(buffers.allocateProc(10, &id), -108);
    EXPECT_EQ(handles.newProc(10), nullptr);

    TPSBlockTable outer, inner;
    {
        // TActivation makes a table active for its own scope. b replaces outer with inner, and
        // outer is active again once b ends.
        const TPSBlockTable::TActivation a(outer);
        ASSERT_EQ(buffers.allocateProc(10, &id), 0);
        {
            const TPSBlockTable::TActivation b(inner);
            // The id came from outer, so inner does not know it and lockProc gives nullptr.
            EXPECT_EQ(buffers.lockProc(id, 0), nullptr) << "another host's block";
            Handle h = handles.newProc(4);
            EXPECT_TRUE(inner.Contains(h));
            EXPECT_EQ(handles.getSizeProc(h), 4);
            EXPECT_NE(handles.lockProc(h, 0), nullptr);
            handles.disposeProc(h);
            EXPECT_EQ(inner.Count(), 0u);
        }
        EXPECT_NE(buffers.lockProc(id, 1), nullptr);
        buffers.unlockProc(id);
        handles.recoverSpaceProc(1000);
        buffers.freeProc(id);
        EXPECT_EQ(outer.Count(), 0u);
    }
    // Both activations have ended, so no table is active any more.
    EXPECT_EQ(TPSBlockTable::Active(), nullptr);
}
