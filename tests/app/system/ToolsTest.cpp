// Shell utilities and the window-description controls: padding, paths, the checkerboard, the
// alignment layout and splitters.
#include <gtest/gtest.h>
#include <QMouseEvent>
#include <QTest>
#include <cstdint>
#include <new>

#include "AppTestUtil.h"
#include "Raster32.h"
#include "WindowControls.h"
#include "pixtaTools.h"

namespace {

// PadLeftZero and PadLeft fill on the left up to the given width and leave a longer input
// unchanged, so "1234" at width 3 stays "1234". AddTrailingSeparator adds a separator only when
// one is missing, and it leaves an empty path empty.
TEST(pixtaTools, PaddingAndTrailingSeparator)
{
    EXPECT_EQ(PadLeftZero("7", 3), "007");
    EXPECT_EQ(PadLeftZero("1234", 3), "1234");
    EXPECT_EQ(PadLeft("5", 4), "   5");
    EXPECT_EQ(PadLeft("", 0), "");
    EXPECT_EQ(AddTrailingSeparator("/a"), "/a/");
    EXPECT_EQ(AddTrailingSeparator("/a/"), "/a/");
    EXPECT_EQ(AddTrailingSeparator(""), "");
}

// A missing file reads as size 0 with an empty date string, and a directory also reads as size 0.
// A five-byte file written here reports 5 and some non-empty date.
TEST(pixtaTools, FileSizeAndDateOfMissingFiles)
{
    TTempDir dir;
    EXPECT_EQ(GetFileSizeBytes(dir.File("none")), 0);
    EXPECT_EQ(GetFileDateString(dir.File("none")), "");
    WriteFileAtomically(dir.File("five"), std::vector<uint8_t>(5, 'x'));
    EXPECT_EQ(GetFileSizeBytes(dir.File("five")), 5);
    EXPECT_FALSE(GetFileDateString(dir.File("five")).empty());
    // A folder is not a file.
    EXPECT_EQ(GetFileSizeBytes(dir.Path()), 0);
}

// The caption's block count follows every form of new and delete, each pair as the code or the C++
// library makes it (its sort buffers come from the nothrow new and go back through the plain delete).
// The count is the whole program's: the bounds leave room for what another thread may do meanwhile.
TEST(pixtaTools, EveryFormOfNewCountsItsBlockUntilItsDelete)
{
    // Every form asks for the same 40 bytes. Wide asks for 64-byte alignment, which the aligned
    // cases check with the modulo test after allocating.
    constexpr size_t Size = 40;
    constexpr std::align_val_t Wide{64};
    const struct {
        const char* Form;
        void* (*New)();
        void (*Delete)(void*);
        size_t Alignment;
    } cases[] = {
        {"plain", [] { return ::operator new(Size); }, [](void* p) { ::operator delete(p); }, 1},
        {"array", [] { return ::operator new[](Size); }, [](void* p) { ::operator delete[](p); }, 1},
        {"sized", [] { return ::operator new(Size); }, [](void* p) { ::operator delete(p, Size); }, 1},
        {"sized array", [] { return ::operator new[](Size); }, [](void* p) { ::operator delete[](p, Size); }, 1},
        {"nothrow", [] { return ::operator new(Size, std::nothrow); }, [](void* p) { ::operator delete(p, std::nothrow); }, 1},
        {"nothrow array", [] { return ::operator new[](Size, std::nothrow); },
         [](void* p) { ::operator delete[](p, std::nothrow); }, 1},
        {"nothrow new, plain delete", [] { return ::operator new(Size, std::nothrow); }, [](void* p) { ::operator delete(p); }, 1},
        {"aligned", [] { return ::operator new(Size, Wide); }, [](void* p) { ::operator delete(p, Wide); }, 64},
        {"aligned array", [] { return ::operator new[](Size, Wide); }, [](void* p) { ::operator delete[](p, Wide); }, 64},
        {"sized aligned", [] { return ::operator new(Size, Wide); }, [](void* p) { ::operator delete(p, Size, Wide); }, 64},
        {"sized aligned array", [] { return ::operator new[](Size, Wide); },
         [](void* p) { ::operator delete[](p, Size, Wide); }, 64},
        {"aligned nothrow", [] { return ::operator new(Size, Wide, std::nothrow); },
         [](void* p) { ::operator delete(p, Wide, std::nothrow); }, 64},
        {"aligned nothrow array", [] { return ::operator new[](Size, Wide, std::nothrow); },
         [](void* p) { ::operator delete[](p, Wide, std::nothrow); }, 64},
    };
    // N blocks per form make the count's change large against what other threads allocate
    // meanwhile. The accepted range is above N/2 and below 3N/2, which is 1000 to 3000 exclusive
    // for N = 2000.
    constexpr int64_t N = 2000;
    std::vector<void*> blocks;
    // The vector reserves before the first reading of the count, so its own growth never adds a
    // block between before and held.
    blocks.reserve(N);
    for (const auto& c : cases) {
        // held - before is what the N news added, and held - after is what the N deletes took away
        // again.
        const int64_t before = GetAllocationCount();
        for (int64_t i = 0; i < N; ++i)
            blocks.push_back(c.New());
        const int64_t held = GetAllocationCount();
        for (void* p : blocks) {
            ASSERT_NE(p, nullptr) << c.Form;
            // With an alignment of 1 the modulo is always 0, so for the unaligned forms only the
            // null check matters.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.Alignment, 0u) << c.Form;
        }
        for (void* p : blocks)
            c.Delete(p);
        // clear keeps the reserved capacity, so the next form's pushes allocate nothing through
        // the vector.
        blocks.clear();
        const int64_t after = GetAllocationCount();
        EXPECT_GT(held - before, N / 2) << c.Form;
        EXPECT_LT(held - before, N * 3 / 2) << c.Form;
        EXPECT_GT(held - after, N / 2) << c.Form;
        EXPECT_LT(held - after, N * 3 / 2) << c.Form;
    }
}

TEST(FillCheckerboard, SixteenPixelSquaresGreyAtTheCorner)
{
    TFormFixture F;
    TTestForm& f = F.Create();
    TBitmap32 bmp;
    bmp.SetSize(40, 40);
    f.FillCheckerboard(bmp);
    // Squares alternate with the parity of X/16 + Y/16. For example, (31,16) is square column 1,
    // row 1, a sum of 2, so it has the corner colour. (32,16) is column 2, row 1, a sum of 3, so
    // it has the other colour. (39,39) lies in the partial third square, column 2, row 2, and has
    // the corner colour again.
    const struct {
        int X, Y;
        uint32_t Color;
    } cases[] = {{0, 0, 0xFF7F7F7Fu}, {15, 15, 0xFF7F7F7Fu}, {16, 0, 0xFFFFFFFFu}, {0, 16, 0xFFFFFFFFu},
                 {16, 16, 0xFF7F7F7Fu}, {31, 16, 0xFF7F7F7Fu}, {32, 16, 0xFFFFFFFFu}, {39, 39, 0xFF7F7F7Fu}};
    for (const auto& c : cases)
        EXPECT_EQ(bmp.Pixel(c.X, c.Y), c.Color) << c.X << "," << c.Y;
}

TEST(TAlignLayout, EdgesInThePlatformsOrderAndTheClientGetsTheRest)
{
    TPanel parent;
    parent.resize(300, 200);
    auto* left = new QWidget;
    auto* bottom = new QWidget;
    auto* top = new QWidget;
    auto* client = new QWidget;
    auto* hidden = new QWidget;
    // The widgets are added as left, bottom, client, top, yet top spans the full width and left
    // fits between top and bottom. Edges are placed by their alignment, not by the order they were
    // added. The client gets the rest: 300 - 50 wide and 200 - 10 - 20 tall.
    parent.AddAligned(left, alLeft, 50);
    parent.AddAligned(hidden, alLeft, 40);
    parent.AddAligned(bottom, alBottom, 20);
    parent.AddAligned(client, alClient);
    parent.AddAligned(top, alTop, 10);
    // A hidden widget takes no space, so only left's 50 pushes the client to x 50.
    hidden->hide();
    parent.show();
    parent.AlignLayout()->activate();
    EXPECT_EQ(top->geometry(), QRect(0, 0, 300, 10));
    EXPECT_EQ(bottom->geometry(), QRect(0, 180, 300, 20));
    EXPECT_EQ(left->geometry(), QRect(0, 10, 50, 170));
    EXPECT_EQ(client->geometry(), QRect(50, 10, 250, 170));
    // Here the geometry is checked without another activate call: the client moves to 80 and
    // narrows to 300 - 80 = 220.
    SetAlignSize(left, 80);
    EXPECT_EQ(client->geometry(), QRect(80, 10, 220, 170));
}

TEST(TSplitter, DraggingResizesTheNeighbourOnRelease)
{
    TPanel parent;
    parent.resize(400, 300);
    auto* panel = new QWidget;
    auto* splitter = new TSplitter;
    auto* client = new QWidget;
    parent.AddAligned(panel, alLeft, 100);
    // The 3-pixel splitter sits right of the panel, so the client begins at the panel's width + 3.
    parent.AddAligned(splitter, alLeft, 3);
    parent.AddAligned(client, alClient);
    int moved = 0;
    splitter->OnMoved = [&moved](TObject*) { ++moved; };
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent, TestPatienceMs));
    QTest::mousePress(splitter, Qt::LeftButton, Qt::NoModifier, QPoint(1, 50));
    // The move is sent straight to the splitter, so no real cursor is involved.
    QMouseEvent move(QEvent::MouseMove, QPointF(41, 50), splitter->mapToGlobal(QPointF(41, 50)), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(splitter, &move);
    EXPECT_EQ(AlignSize(panel), 100);  // only a line moves meanwhile
    QTest::mouseRelease(splitter, Qt::LeftButton, Qt::NoModifier, QPoint(41, 50));
    // The press at x 1 and the release at x 41 move the splitter by 40, so the panel grows from
    // 100 to 140 and the client starts at 143.
    EXPECT_EQ(AlignSize(panel), 140);
    EXPECT_EQ(client->x(), 143);
    // OnMoved fires once, on the release, and not on the move.
    EXPECT_EQ(moved, 1);
    // Never below the minimum size.
    QTest::mousePress(splitter, Qt::LeftButton, Qt::NoModifier, QPoint(1, 50));
    // A release at x -300 would make the width negative, so it is held at MinSize.
    QTest::mouseRelease(splitter, Qt::LeftButton, Qt::NoModifier, QPoint(-300, 50));
    EXPECT_EQ(AlignSize(panel), splitter->MinSize);
}

}  // namespace
