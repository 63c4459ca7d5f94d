// Update-counted objects, maps and the 32-bit bitmap: notifications, storage, exchange with pictures,
// files and the "Data" property.
#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <unistd.h>
#include <utility>

#include "Files.h"
#include "Jpeg.h"
#include "MemoryStats.h"
#include "Raster32.h"
#include "TestUtil.h"

namespace {

// Records the bitmap's notifications in the order they arrive.
struct TEventLog {
    std::vector<std::string> Events;
    TBitmap32* Attached = nullptr;
    // The bitmap may outlive the log (its destructor still fires OnResize).
    ~TEventLog()
    {
        if (Attached) {
            Attached->OnChange = nullptr;
            Attached->OnResize = nullptr;
            Attached->OnAreaChanged = nullptr;
        }
    }
    void Attach(TBitmap32& B)
    {
        Attached = &B;
        B.OnChange = [this](TObject*) { Events.push_back("Change"); };
        B.OnResize = [this, &B](TObject*) {
            Events.push_back("Resize " + std::to_string(B.Width()) + "x" + std::to_string(B.Height()));
        };
        B.OnAreaChanged = [this](TObject*, const TRect& R) {
            Events.push_back(Format("Area %d,%d,%d,%d", R.Left, R.Top, R.Right, R.Bottom));
        };
    }
};

using Events = std::vector<std::string>;

}  // namespace

TEST(Maps, SetSizeNotifiesInOrder)
{
    TBitmap32 b;
    TEventLog log;
    log.Attach(b);
    EXPECT_TRUE(b.SetSize(-3, 10));
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 10);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(log.Events, (Events{"Area 0,0,0,10", "Change", "Resize 0x10"}));

    log.Events.clear();
    EXPECT_FALSE(b.SetSize(0, 10));
    EXPECT_TRUE(log.Events.empty());

    b.BeginUpdate();
    EXPECT_TRUE(b.SetSize(4, 4));
    b.EndUpdate();
    EXPECT_EQ(log.Events, (Events{"Resize 4x4"}));
}

TEST(Maps, UnpairedEndUpdateRaises)
{
    TBitmap32 b;
    try {
        b.EndUpdate();
        FAIL() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Text(), "Unpaired TThreadPersistent.EndUpdate");
    }
    EXPECT_EQ(b.UpdateCount(), 0);
}

TEST(Maps, LockIsReentrantAndExcludesOtherThreads)
{
    TBitmap32 b;
    b.Lock();
    b.Lock();
    EXPECT_EQ(b.LockCount(), 2);
    // Another thread cannot take the lock while this one holds it...
    std::thread tryer([&] {
        if (b.LockSection().TryEnter()) {
            ADD_FAILURE() << "another thread took the lock";
            b.LockSection().Leave();
        }
    });
    tryer.join();
    // ...and one that asks for it waits until it is given back.
    std::atomic<bool> entered{false};
    std::thread other([&] {
        b.Lock();
        entered = true;
        b.Unlock();
    });
    EXPECT_TRUE(WaitUntil([&] { return b.LockCount() == 3; })) << "the other thread asked for the lock";
    EXPECT_FALSE(entered);
    b.Unlock();
    b.Unlock();
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(b.LockCount(), 0);
}

TEST(Bitmap32, StorageIsZeroFilledAndSized)
{
    TBitmap32 b;
    b.SetSize(3, 2);
    ASSERT_FALSE(b.Empty());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(b.Pixel(x, y), 0u);
    EXPECT_EQ(b.PixelPtr(1, 1) - b.Bits(), 4);
    b.OuterColor = 0x12345678u;
    EXPECT_EQ(b.PixelS(-1, 0), 0x12345678u);
    EXPECT_EQ(b.PixelS(3, 0), 0x12345678u);
    b.Delete();
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Bits(), nullptr);

    // Storage given back and taken again (the allocator hands out the same block) is zero once more.
    // Large blocks (a contact sheet, a photo) come from the kernel rather than the heap: the same holds.
    const std::pair<int, int> sizes[] = {{3, 2}, {2, 3}, {64, 64}, {1, 4096}, {2048, 1024}, {3001, 2003}};
    for (const auto& [w, h] : sizes) {
        b.SetSize(w, h);
        b.Clear(0xDEADBEEFu);
        b.SetSize(0, 0);
        b.SetSize(w, h);
        int nonZero = 0;
        for (int i = 0; i < w * h; ++i)
            nonZero += b.Bits()[i] != 0;
        EXPECT_EQ(nonZero, 0) << w << "x" << h;
    }
}

// The caption's memory figure counts every bitmap, also the large ones that are mapped from the
// kernel rather than taken from the heap, and gives them back when they go.
TEST(Bitmap32, TheMemoryFigureHoldsSmallAndLargeBitmaps)
{
    // The sanitizer's allocator keeps no statistics of the C library's: there, only the mapped
    // blocks can be seen.
    constexpr bool HeapCounted = !AddressSanitized;
    struct Case {
        int W, H;
        bool Mapped;  // 8 MB and more
    };
    const Case cases[] = {{64, 64, false}, {1600, 1200, false}, {2048, 1024, true}, {6000, 4000, true}};
    for (const auto& [w, h, mapped] : cases) {
        if (!mapped && !HeapCounted)
            continue;
        const uint64_t bytes = uint64_t(w) * h * sizeof(TColor32);
        const uint64_t before = HeapAllocatedBytes();
        auto b = std::make_unique<TBitmap32>();
        b->SetSize(w, h);
        const uint64_t held = HeapAllocatedBytes();
        EXPECT_GE(held, before + bytes) << w << "x" << h;
        b.reset();
        EXPECT_LT(HeapAllocatedBytes(), held - bytes / 2) << w << "x" << h;
    }
}

// Only large bitmaps are mapped from the kernel, each a mapping of its own: the process has a few
// tens of thousands at most, which small bitmaps (icons, thumbnails, the view's buffers) would use up.
// Each mapping ends in a page that cannot be touched, so that a run past the last pixel's page faults
// instead of writing into the mapping behind it.
TEST(Bitmap32, SmallBitmapsStayOnTheHeapAndLargeOnesAreMappedWithAGuardPage)
{
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    struct Case {
        int W, H;
        bool Mapped;
    };
    const Case cases[] = {{1, 1, false},    {64, 64, false},    {1600, 1200, false}, {2048, 1023, false},
                          {2048, 1024, true}, {1448, 1449, true}, {4000, 3000, true},  {1024, 2048, true}};
    for (const auto& [w, h, mapped] : cases) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const size_t bytes = size_t(w) * h * sizeof(TColor32);
        const uint64_t before = MappedBytesNoted();
        TBitmap32 b;
        b.SetSize(w, h);
        EXPECT_EQ(MappedBytesNoted() - before, mapped ? bytes : 0);
        if (!mapped)
            continue;
        const auto* last = reinterpret_cast<const uint8_t*>(b.Bits()) + bytes - 1;
        const auto* guard = reinterpret_cast<const uint8_t*>((reinterpret_cast<uintptr_t>(last) / page + 1) * page);
        EXPECT_EQ(MappingAccess(last).substr(0, 2), "rw");
        EXPECT_EQ(MappingAccess(guard), "---p");
        b.SetSize(0, 0);
        EXPECT_EQ(MappedBytesNoted(), before);
    }
}

namespace {

// The pixel behind a bitmap's last one, touched: a sanitizer's report must name these.
[[gnu::noinline]] void WriteOnePixelPastTheEnd(TBitmap32& B)
{
    B.Bits()[size_t(B.Width()) * B.Height()] = 0xFFFFFFFFu;
}

volatile TColor32 PixelSink;

[[gnu::noinline]] void ReadOnePixelPastTheEnd(TBitmap32& B) { PixelSink = B.Bits()[size_t(B.Width()) * B.Height()]; }

}  // namespace

// In the sanitizer builds every bitmap's bounds are watched, the large ones' from the kernel too:
// a camera photo (whose end lies inside its last page) and a page-aligned size (whose end is the
// guard page), each touched one pixel past its end, are reported with the stack of the access.
TEST(Bitmap32, ATouchPastTheEndIsReportedInTheSanitizerBuilds)
{
    if (!AddressSanitized)
        GTEST_SKIP() << "only the address sanitizer reports a touch that lands in a page of the bitmap";
    struct Case {
        int W, H;
        void (*Touch)(TBitmap32&);
        const char* Report;  // what the sanitizer's report must say, with the stack of the access
    };
    const Case cases[] = {
        {1000, 1000, WriteOnePixelPastTheEnd, "heap-buffer-overflow.*WRITE of size 4.*WriteOnePixelPastTheEnd"},
        {4000, 3000, WriteOnePixelPastTheEnd, "use-after-poison.*WRITE of size 4.*WriteOnePixelPastTheEnd"},
        {4000, 3000, ReadOnePixelPastTheEnd, "use-after-poison.*READ of size 4.*ReadOnePixelPastTheEnd"},
        {1024, 2048, WriteOnePixelPastTheEnd, "use-after-poison.*WRITE of size 4.*WriteOnePixelPastTheEnd"},
        {1024, 2048, ReadOnePixelPastTheEnd, "use-after-poison.*READ of size 4.*ReadOnePixelPastTheEnd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
        EXPECT_DEATH(
            {
                TBitmap32 b;
                b.SetSize(c.W, c.H);
                c.Touch(b);
            },
            c.Report);
    }
}

TEST(Bitmap32, SizeThatCannotBeHadLeavesAnEmptyBitmap)
{
    TBitmap32 b;
    b.SetSize(10, 10);
    TEventLog log;
    log.Attach(b);
    try {
        b.SetSize(1 << 20, 1 << 20);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Can't allocate the DIB handle");
    }
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 0);
    EXPECT_TRUE(b.Empty());
    EXPECT_TRUE(log.Events.empty());  // neither Change nor Resize follows a failed storage change

    // Assigning a picture of that size fails the same way, and the assignment's own closing report
    // still tells the listeners of the emptied bitmap.
    struct THugeGraphic : TGraphic {
        int Width() const override { return 1 << 20; }
        int Height() const override { return 1 << 20; }
        void Draw(TCanvas&, const TRect&) override { ADD_FAILURE() << "drawn"; }
        void LoadFromStream(TStream&) override {}
        void SaveToStream(TStream&) override {}
    } huge;
    b.SetSize(10, 10);
    log.Events.clear();
    EXPECT_THROW(b.Assign(&huge), Exception);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.UpdateCount(), 0);
    EXPECT_EQ(log.Events, (Events{"Area 0,0,0,0", "Change"}));
}

TEST(Bitmap32, ClearAndPropertySetters)
{
    TBitmap32 b;
    TEventLog log;
    log.Attach(b);
    b.Clear();
    EXPECT_TRUE(log.Events.empty());
    b.SetSize(2, 2);
    log.Events.clear();
    b.Clear(0xFF00FF00u);
    EXPECT_EQ(log.Events, (Events{"Area 0,0,2,2", "Change"}));
    EXPECT_EQ(b.Pixel(1, 1), 0xFF00FF00u);

    log.Events.clear();
    b.SetMasterAlpha(255);
    b.SetDrawMode(dmOpaque);
    b.SetStretchFilter(sfNearest);
    EXPECT_TRUE(log.Events.empty());
    b.SetMasterAlpha(128);
    EXPECT_EQ(log.Events, (Events{"Area 0,0,2,2", "Change"}));
    b.SetPixel(0, 0, 0x00123456u);
    b.ResetAlpha();
    EXPECT_EQ(b.Pixel(0, 0), 0xFF123456u);
}

TEST(Bitmap32, AssignNilAndBitmaps)
{
    TBitmap32 b;
    b.SetSize(10, 10);
    TEventLog log;
    log.Attach(b);
    b.Assign(nullptr);
    EXPECT_EQ(log.Events, (Events{"Resize 0x0", "Area 0,0,0,0", "Change"}));

    // An empty source leaves the drawing properties as they were.
    TBitmap32 empty;
    empty.SetDrawMode(dmBlend);
    b.Assign(&empty);
    EXPECT_EQ(b.DrawMode(), dmOpaque);

    TBitmap32 src;
    src.SetSize(2, 1);
    src.SetPixel(0, 0, 0x11223344u);
    src.SetPixel(1, 0, 0x55667788u);
    src.SetDrawMode(dmBlend);
    src.SetMasterAlpha(7);
    src.OuterColor = 9;
    src.SetStretchFilter(sfLanczos);
    src.PenColor = 0xFF0000FFu;
    src.OnPixelCombine = [](TColor32, TColor32&, TColor32) {};
    b.Assign(&src);
    EXPECT_EQ(b.Pixel(0, 0), 0x11223344u);
    EXPECT_EQ(b.Pixel(1, 0), 0x55667788u);
    EXPECT_EQ(b.DrawMode(), dmBlend);
    EXPECT_EQ(b.MasterAlpha(), 7u);
    EXPECT_EQ(b.OuterColor, 9u);
    EXPECT_EQ(b.StretchFilter(), sfLanczos);
    EXPECT_EQ(b.PenColor, 0xFFFFFFFFu);
    EXPECT_FALSE(b.OnPixelCombine);
}

TEST(Bitmap32, AssignPlatformBitmapsByDepth)
{
    struct Case { TPixelFormat format; TColor32 expected; };
    const Case cases[] = {{pf24bit, 0xFF112233u}, {pf32bit, 0x40112233u}, {pfDevice, 0xFF112233u}};
    for (const Case& c : cases) {
        TBitmap bmp;
        bmp.SetPixelFormat(c.format);
        bmp.SetSize(3, 2);
        QImage img(3, 2, QImage::Format_ARGB32);
        img.fill(QColor(0x11, 0x22, 0x33, 0x40).rgba());
        bmp.SetImage(img.convertToFormat(c.format == pf24bit ? QImage::Format_BGR888
                                          : c.format == pf32bit ? QImage::Format_ARGB32
                                                                : QImage::Format_RGB32));
        TBitmap32 b;
        b.Assign(&bmp);
        ASSERT_EQ(b.Width(), 3);
        EXPECT_EQ(b.Pixel(2, 1), c.expected) << c.format;
    }
}

TEST(Bitmap32, AssignToPlatformBitmap)
{
    TBitmap32 b;
    TBitmap bmp;
    b.AssignTo(&bmp);
    EXPECT_EQ(bmp.Width(), 0);
    EXPECT_EQ(bmp.PixelFormat(), pf32bit);
    b.SetSize(2, 2);
    b.Clear(0x80FF0000u);
    b.AssignTo(&bmp);
    EXPECT_EQ(bmp.PixelFormat(), pf32bit);
    EXPECT_EQ(bmp.Image().pixel(1, 1), 0x80FF0000u);

    TCanvas notAPicture;
    try {
        b.AssignTo(&notAPicture);
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a TBitmap32 to a TCanvas");
    }
}

// A graphic that draws only its own opaque pixels, leaving the rest of the rectangle alone, through a
// canvas or (Direct) straight into the pixels, as a transparent PNG does.
class THalfGraphic : public TGraphic {
public:
    int Width() const override { return 4; }
    int Height() const override { return 2; }
    void Draw(TCanvas& C, const TRect& R) override
    {
        QPainter p(C.Target());
        p.fillRect(QRect(R.Left, R.Top, 2, R.Height()), QColor(0, 0, 255));
    }
    bool DrawToPixels(uint32_t* Bits, int W, int H) override
    {
        if (!Direct)
            return false;
        for (int y = 0; y < H; ++y)
            Bits[y * W] = Bits[y * W + 1] = 0xFF0000FFu;
        return true;
    }
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}
    bool Direct = false;
};

TEST(Bitmap32, AssignedPictureShowsAloneOverAnOldImageOfTheSameSize)
{
    for (bool direct : {false, true}) {
        TBitmap32 b;
        b.SetSize(4, 2);
        b.Clear(0xFFFF0000u);
        THalfGraphic g;
        g.Direct = direct;
        TEventLog log;
        log.Attach(b);
        b.Assign(&g);
        EXPECT_EQ(b.Pixel(0, 0), 0xFF0000FFu) << direct;
        EXPECT_EQ(b.Pixel(3, 1), 0xFF000000u) << direct;  // not the old red
        EXPECT_EQ(log.Events, (Events{"Area 0,0,4,2", "Change"})) << direct;
    }
}

// A decoder-like graphic: it may fail while it starts, and it fills every pixel opaque.
class TOpaqueGraphic : public TGraphic {
public:
    int Width() const override { return W; }
    int Height() const override { return H; }
    void Draw(TCanvas&, const TRect&) override {}
    void PrepareToDraw() override
    {
        if (FailToStart)
            throw EInvalidGraphic("cannot start");
    }
    bool DrawToPixels(uint32_t* Bits, int W, int H) override
    {
        std::fill_n(Bits, static_cast<size_t>(W) * H, 0xFF00FF00u);
        return true;
    }
    bool FillsOpaque() const override { return true; }
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}
    bool FailToStart = false;
    int W = 3, H = 2;
};

TEST(Bitmap32, AGraphicThatCannotStartLeavesTheOldPicture)
{
    TBitmap32 b;
    b.SetSize(5, 4);
    b.Clear(0xFFFF0000u);
    TOpaqueGraphic g;
    g.FailToStart = true;
    TEventLog log;
    log.Attach(b);
    EXPECT_THROW(b.Assign(&g), EInvalidGraphic);
    EXPECT_EQ(b.Width(), 5);
    EXPECT_EQ(b.Pixel(4, 3), 0xFFFF0000u);
    // One that starts replaces it with the usual notifications: resize before the pixels.
    g.FailToStart = false;
    log.Events.clear();
    b.Assign(&g);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Pixel(2, 1), 0xFF00FF00u);
    EXPECT_EQ(log.Events, (Events{"Resize 3x2", "Area 0,0,3,2", "Change"}));

    // New storage of a large picture has its pages taken ahead by a helper while the graphic
    // fills it: every pixel is the graphic's all the same.
    g.W = 2500;
    g.H = 2000;
    b.Assign(&g);
    ASSERT_EQ(b.Width(), 2500);
    const size_t n = size_t{2500} * 2000;
    EXPECT_EQ(std::count(b.Bits(), b.Bits() + n, 0xFF00FF00u), static_cast<std::ptrdiff_t>(n));
}

TEST(Bitmap32, BmpFileRoundTripKeepsAlpha)
{
    TTempDir dir;
    TBitmap32 b;
    b.SetSize(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            b.SetPixel(x, y, Color32(x * 40, y * 80, 7, x * 50 + y));
    const std::string name = dir.File("round.bmp");
    b.SaveToFile(name);
    TBitmap32 back;
    back.LoadFromFile(name);
    ASSERT_EQ(back.Width(), 5);
    ASSERT_EQ(back.Height(), 3);
    EXPECT_TRUE(EqualBitmaps(&b, &back));

    // A 24-bit file comes in opaque.
    QImage img(2, 2, QImage::Format_RGB888);
    img.fill(QColor(1, 2, 3));
    ASSERT_TRUE(img.save(QString::fromStdString(dir.File("rgb.bmp")), "BMP"));
    back.LoadFromFile(dir.File("rgb.bmp"));
    EXPECT_EQ(back.Pixel(1, 1), 0xFF010203u);
}

TEST(Bitmap32, LoadFromFileErrors)
{
    TTempDir dir;
    TBitmap32 b;
    WriteFileAtomically(dir.File("x.xyz"), std::vector<uint8_t>{1, 2, 3});
    try {
        b.LoadFromFile(dir.File("x.xyz"));
        FAIL();
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Unknown picture file extension (.xyz)");
    }
    EXPECT_THROW(b.LoadFromFile(dir.File("missing.bmp")), EFOpenError);
    WriteFileAtomically(dir.File("bad.bmp"), std::vector<uint8_t>(60, 0x42));
    EXPECT_THROW(b.LoadFromFile(dir.File("bad.bmp")), EInvalidGraphic);
}

TEST(Bitmap32, DataPropertyRoundTrip)
{
    TBitmap32 b;
    b.SetSize(3, 2);
    for (int i = 0; i < 6; ++i)
        b.Bits()[i] = 0x01020304u * static_cast<uint32_t>(i + 1);
    TPropertyRecorder rec;
    b.DefineProperties(rec);
    ASSERT_EQ(rec.Entries.size(), 1u);
    EXPECT_EQ(rec.Entries[0].Name, "Data");
    EXPECT_TRUE(rec.Entries[0].HasData);
    TMemoryStream s;
    rec.Entries[0].Write(s);
    EXPECT_EQ(s.Size(), 8 + 24);
    EXPECT_EQ(s.Bytes()[0], 3);
    EXPECT_EQ(s.Bytes()[4], 2);
    EXPECT_EQ(s.Bytes()[8], 0x04);  // blue first

    TBitmap32 back;
    s.SetPosition(0);
    back.ReadData(s);
    EXPECT_TRUE(EqualBitmaps(&b, &back));

    // An equal ancestor means nothing to write; an empty bitmap without ancestor neither.
    TPropertyRecorder rec2;
    rec2.Ancestor = &back;
    b.DefineProperties(rec2);
    EXPECT_FALSE(rec2.Entries[0].HasData);
    TBitmap32 empty;
    TPropertyRecorder rec3;
    empty.DefineProperties(rec3);
    EXPECT_FALSE(rec3.Entries[0].HasData);
}

TEST(Bitmap32, DataFromShortOrHostileStreamsFails)
{
    struct Case { int32_t w, h; int extra; };
    const Case cases[] = {{3, 2, 23}, {100000, 100000, 0}, {0x7FFFFFFF, 0x7FFFFFFF, 4}};
    for (const Case& c : cases) {
        TMemoryStream s;
        s.WriteBuffer(&c.w, 4);
        s.WriteBuffer(&c.h, 4);
        std::vector<uint8_t> pad(static_cast<size_t>(c.extra), 0);
        s.WriteBuffer(pad.data(), c.extra);
        s.SetPosition(0);
        TBitmap32 b;
        EXPECT_THROW(b.ReadData(s), EReadError) << c.w << "x" << c.h;
    }
    TMemoryStream s;
    s.WriteBuffer("\1\0", 2);
    s.SetPosition(0);
    TBitmap32 b;
    EXPECT_THROW(b.ReadData(s), EReadError);
}

TEST(Bitmap32, CanvasDrawsOnTheBitmapsOwnPixels)
{
    TBitmap32 b;
    b.SetSize(20, 10);
    b.Clear(0xFF000000u);
    TEventLog log;
    log.Attach(b);
    b.Canvas().Brush().Color = clRed;
    b.Canvas().FillRect({2, 2, 5, 5});
    EXPECT_EQ(b.Pixel(3, 3) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(b.Pixel(5, 5) & 0xFFFFFFu, 0u);
    EXPECT_EQ(log.Events, (Events{"Area 0,0,20,10", "Change"}));

    b.Canvas().Font().SetColor(clWhite);
    b.Canvas().Brush().Style = bsClear;
    b.Canvas().TextOut(0, 0, "Wg");
    int lit = 0;
    for (int i = 0; i < 200; ++i)
        lit += (b.Bits()[i] & 0xFFFFFFu) == 0xFFFFFFu;
    EXPECT_GT(lit, 0);
    EXPECT_GT(b.Canvas().TextWidth("Wg"), 0);

    // The canvas follows a storage change, and an empty bitmap draws nothing.
    b.SetSize(0, 0);
    b.Canvas().Brush().Style = bsSolid;
    b.Canvas().FillRect({0, 0, 5, 5});
    b.SetSize(4, 4);
    b.Canvas().FillRect({0, 0, 1, 1});
    EXPECT_EQ(b.Pixel(0, 0) & 0xFFFFFFu, 0xFF0000u);
}

TEST(Bitmap32, DrawToPainterIgnoresAlpha)
{
    TBitmap32 b;
    b.SetSize(2, 1);
    b.SetPixel(0, 0, 0x00FFFFFFu);
    b.SetPixel(1, 0, 0x80102030u);
    QImage target(3, 1, QImage::Format_RGB32);
    target.fill(0xFF0000FFu);
    QPainter p(&target);
    b.DrawTo(p, 1, 0);
    p.end();
    EXPECT_EQ(target.pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(target.pixel(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(target.pixel(2, 0), 0xFF102030u);
}

TEST(Bitmap32, DestructionFiresOnlyResize)
{
    std::vector<std::string> events;
    {
        auto* b = new TBitmap32;
        b->SetSize(2, 2);
        b->OnResize = [&](TObject*) { events.push_back("Resize"); };
        b->OnChange = [&](TObject*) { events.push_back("Change"); };
        delete b;
    }
    EXPECT_EQ(events, (Events{"Resize"}));
}

TEST(Bitmap32, AssignJpegGraphicDecodesIntoThePixels)
{
    // A 640 x 480 picture, encoded by the graphic itself.
    std::vector<uint32_t> src(640 * 480);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = 0xFF000000u | static_cast<uint32_t>((i % 640) * 0x010101 / 3);
    TJPEGImage jpeg;
    jpeg.SetData(TJPEGImage::EncodePixels(src.data(), 640, 480, 90));
    TBitmap32 b;
    std::vector<std::string> events;
    b.OnResize = [&](TObject*) {
        // The new size is in place, the picture not yet.
        events.push_back(Format("Resize %dx%d first=%08x", b.Width(), b.Height(), b.Pixel(639, 0)));
    };
    b.OnAreaChanged = [&](TObject*, const TRect& R) { events.push_back(Format("Area %d,%d", R.Right, R.Bottom)); };
    b.OnChange = [&](TObject*) { events.push_back("Change"); };
    b.Assign(&jpeg);
    EXPECT_EQ(events, (Events{"Resize 640x480 first=00000000", "Area 640,480", "Change"}));
    bool opaque = true;
    for (int i = 0; i < 640 * 480; ++i)
        opaque &= (b.Bits()[i] >> 24) == 0xFF;
    EXPECT_TRUE(opaque);
    EXPECT_GT(b.Pixel(639, 0) & 0xFF, 150u);
    b.OnResize = nullptr;
    b.OnAreaChanged = nullptr;
    b.OnChange = nullptr;

    // A scaled graphic gives its scaled size.
    jpeg.SetScale(jsQuarter);
    b.Assign(&jpeg);
    EXPECT_EQ(b.Width(), 160);
    EXPECT_EQ(b.Height(), 120);
}

TEST(Bitmap32, FailedDecodeRaisesAndIsNeverALoadedImage)
{
    TJPEGImage jpeg;
    TBitmap32 b;
    std::vector<uint8_t> garbage = {0xFF, 0xD8, 0xFF, 0xC0, 0, 3, 1};
    EXPECT_THROW(jpeg.SetData(garbage), EJpegError);
    b.Assign(&jpeg);
    EXPECT_TRUE(b.Empty());
}
