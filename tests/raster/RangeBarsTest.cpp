// Range bars: geometry, clamping and centring, press-and-hold repetition through the timer tick, handle
// dragging, the wheel, and the pixels of each look with the classic colour table.
#include <QCoreApplication>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>

#include "Raster32RangeBars.h"
#include "TestUtil.h"

namespace {

std::unique_ptr<TCustomRangeBar> MakeBar(int W, int H, TBorderStyle Border, TScrollBarKind Kind = sbHorizontal)
{
    auto bar = std::make_unique<TCustomRangeBar>();
    bar->SetBorderStyle(Border);
    bar->SetKind(Kind);
    bar->resize(W, H);
    return bar;
}

TColor32 PixelOf(TColor C)
{
    const uint32_t bgr = ColorToRGB(C);
    return 0xFF000000u | ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

struct EventCounter {
    int Change = 0;
    int UserChange = 0;
    void Bind(TArrowBar& Bar)
    {
        Bar.OnChange = [this](TObject*) { ++Change; };
        Bar.OnUserChange = [this](TObject*) { ++UserChange; };
    }
};

}  // namespace

TEST(RangeBarGeometry, ButtonTrackAndHandle)
{
    struct Case {
        const char* Name;
        int W, H;
        TBorderStyle Border;
        TScrollBarKind Kind;
        TRBStyle Style;
        int ButtonSize;
        int Range, Window;
        float Position;
        int ExpectButton;
        TRect ExpectHandle;
    };
    const Case cases[] = {
        {"minimum handle at start", 200, 16, bsNone, sbHorizontal, rbsDefault, 0, 10000, 0, 0, 16, {16, 0, 33, 16}},
        {"minimum handle, half way", 200, 16, bsNone, sbHorizontal, rbsDefault, 0, 10000, 0, 4900, 16, {92, 0, 109, 16}},
        {"minimum handle at end", 200, 16, bsNone, sbHorizontal, rbsDefault, 0, 10000, 0, 9800, 16, {167, 0, 184, 16}},
        {"proportional handle", 200, 16, bsNone, sbHorizontal, rbsDefault, 0, 400, 0, 100, 16, {58, 0, 142, 16}},
        {"window covers the range", 200, 16, bsNone, sbHorizontal, rbsDefault, 0, 150, 0, 0, 16, {16, 0, 184, 16}},
        {"bordered client 198 x 14", 200, 16, bsSingle, sbHorizontal, rbsDefault, 0, 10000, 0, 0, 14, {14, 0, 31, 14}},
        {"vertical", 16, 200, bsNone, sbVertical, rbsDefault, 0, 10000, 0, 4900, 16, {0, 92, 16, 109}},
        {"short bar halves its buttons", 30, 16, bsNone, sbHorizontal, rbsDefault, 0, 10000, 0, 0, 15, {}},
        {"track of 18 has a handle", 50, 16, bsNone, sbHorizontal, rbsDefault, 0, 10000, 0, 0, 16, {16, 0, 33, 16}},
        {"track of 17 has none", 49, 16, bsNone, sbHorizontal, rbsDefault, 0, 10000, 0, 0, 16, {}},
        {"flat look is one shorter", 200, 16, bsNone, sbHorizontal, rbsMac, 0, 10000, 0, 0, 15, {15, 0, 32, 16}},
        {"explicit button size", 200, 16, bsNone, sbHorizontal, rbsDefault, 20, 10000, 0, 0, 20, {20, 0, 37, 16}},
        {"explicit window", 200, 16, bsNone, sbHorizontal, rbsDefault, 0, 1000, 500, 0, 16, {16, 0, 100, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto bar = MakeBar(c.W, c.H, c.Border, c.Kind);
        bar->SetStyle(c.Style);
        bar->SetButtonSize(c.ButtonSize);
        bar->SetParams(c.Range, c.Window);
        bar->SetPosition(c.Position);
        EXPECT_EQ(bar->GetButtonSize(), c.ExpectButton);
        EXPECT_EQ(bar->GetHandleRect(), c.ExpectHandle);
    }
}

TEST(RangeBarGeometry, BorderedClientAndTrackZones)
{
    auto bar = MakeBar(200, 16, bsSingle);
    EXPECT_EQ(bar->ClientRect(), (TRect{0, 0, 198, 14}));
    bar->SetParams(10000, 0);
    EXPECT_EQ(bar->GetZoneRect(zButtonPrev), (TRect{0, 0, 14, 14}));
    EXPECT_EQ(bar->GetZoneRect(zButtonNext), (TRect{184, 0, 198, 14}));
    EXPECT_EQ(bar->GetZoneRect(zTrackPrev).Left, 14);
    EXPECT_EQ(bar->GetZoneRect(zTrackNext).Right, 184);  // a track of 170

    auto noArrows = MakeBar(200, 16, bsNone);
    noArrows->SetShowArrows(false);
    EXPECT_EQ(noArrows->GetButtonSize(), 0);
}

TEST(RangeBarGeometry, Zones)
{
    auto bar = MakeBar(200, 16, bsNone);
    bar->SetParams(10000, 0);
    bar->SetPosition(4900);  // handle 92..109
    struct Case {
        int X, Y;
        TRBZone Zone;
    };
    const Case cases[] = {{0, 8, zButtonPrev},  {15, 8, zButtonPrev}, {16, 8, zTrackPrev}, {91, 8, zTrackPrev},
                          {92, 8, zHandle},     {108, 8, zHandle},    {109, 8, zTrackNext}, {183, 8, zTrackNext},
                          {184, 8, zButtonNext}, {199, 8, zButtonNext}, {200, 8, zNone},    {50, 16, zNone},
                          {-1, 8, zNone}};
    for (const Case& c : cases)
        EXPECT_EQ(bar->GetZone(c.X, c.Y), c.Zone) << "at " << c.X << "," << c.Y;

    // Without a handle the track splits at its middle.
    bar->SetParams(100, 0);
    EXPECT_FALSE(bar->DrawEnabled());
    EXPECT_EQ(bar->GetZoneRect(zTrackPrev), (TRect{16, 0, 100, 16}));
    EXPECT_EQ(bar->GetZoneRect(zTrackNext), (TRect{100, 0, 184, 16}));
}

TEST(RangeBarPosition, ClampingCentringAndEvents)
{
    auto bar = MakeBar(400, 16, bsNone);
    EventCounter events;
    events.Bind(*bar);
    bar->SetParams(1000, 400);
    EXPECT_EQ(events.Change, 0);  // a parameter change is not a position change
    bar->SetPosition(900);
    EXPECT_FLOAT_EQ(bar->Position(), 600);
    EXPECT_EQ(events.Change, 1);
    EXPECT_EQ(events.UserChange, 0);
    bar->SetPosition(-5);
    EXPECT_FLOAT_EQ(bar->Position(), 0);
    bar->SetPosition(-7);  // clamps to the same value: no event
    EXPECT_EQ(events.Change, 2);

    // A range not above the window pins the position at 0 and draws no handle.
    bar->SetPosition(300);
    bar->SetParams(300, 400);
    EXPECT_FLOAT_EQ(bar->Position(), 0);
    EXPECT_FALSE(bar->DrawEnabled());

    // A centred bar keeps the relative centre of its window when the range changes.
    auto centred = MakeBar(400, 16, bsNone);
    centred->SetCentered(true);
    centred->SetParams(1000, 400);
    centred->SetPosition(300);
    centred->SetRange(2000);
    EXPECT_FLOAT_EQ(centred->Position(), 800);
    // Growing from a range that fitted the window centres it.
    centred->SetParams(300, 400);
    centred->SetRange(1000);
    EXPECT_FLOAT_EQ(centred->Position(), 300);
}

TEST(RangeBarPosition, CentredBarKeepsItsCentreWhenResized)
{
    auto bar = MakeBar(400, 16, bsNone);
    bar->SetCentered(true);
    bar->SetParams(1000, 0);  // the window is the bar's own width
    bar->SetPosition(300);    // centre at 500
    bar->resize(200, 16);
    bar->Resize();
    EXPECT_EQ(bar->EffectiveWindow(), 200);
    EXPECT_FLOAT_EQ(bar->Position(), 400);
}

TEST(RangeBarRepeat, ButtonStepsAtPressThenAfter600ThenEvery100)
{
    auto bar = MakeBar(200, 16, bsNone);
    bar->SetParams(1000, 0);  // window 200: positions 0..800
    EventCounter events;
    events.Bind(*bar);

    bar->MouseDown(mbLeft, ssLeft, 190, 8);
    EXPECT_EQ(bar->DragZone(), zButtonNext);
    EXPECT_FLOAT_EQ(bar->Position(), 8);
    EXPECT_EQ(bar->TimerMode(), 1);
    EXPECT_EQ(bar->TimerInterval(), 600);
    EXPECT_TRUE(bar->TimerEnabled());
    EXPECT_EQ(events.UserChange, 1);

    bar->TimerHandler();  // after 600 ms
    EXPECT_EQ(bar->TimerMode(), 2);
    EXPECT_EQ(bar->TimerInterval(), 100);
    EXPECT_FLOAT_EQ(bar->Position(), 16);
    bar->TimerHandler();  // every 100 ms from here
    EXPECT_FLOAT_EQ(bar->Position(), 24);
    EXPECT_EQ(events.UserChange, 3);
    EXPECT_EQ(events.Change, 3);

    // At the end of the range the repetition turns into hover polling.
    bar->SetPosition(796);
    bar->TimerHandler();
    EXPECT_FLOAT_EQ(bar->Position(), 800);
    EXPECT_EQ(bar->TimerMode(), 2);
    bar->TimerHandler();
    EXPECT_FLOAT_EQ(bar->Position(), 800);
    EXPECT_EQ(bar->TimerMode(), 3);
    EXPECT_EQ(bar->TimerInterval(), 150);

    bar->MouseUp(mbLeft, 0, 190, 8);
    EXPECT_EQ(bar->DragZone(), zNone);
    EXPECT_EQ(bar->TimerMode(), 3);
}

TEST(RangeBarRepeat, TrackPagesUntilTheHandleReachesThePointer)
{
    auto bar = MakeBar(200, 16, bsNone);
    bar->SetParams(1000, 0);
    bar->CursorPosProvider = [] { return TPoint{150, 8}; };
    bar->MouseDown(mbLeft, ssLeft, 150, 8);
    EXPECT_EQ(bar->DragZone(), zTrackNext);
    EXPECT_FLOAT_EQ(bar->Position(), 200);
    bar->TimerHandler();
    EXPECT_FLOAT_EQ(bar->Position(), 400);
    bar->TimerHandler();
    EXPECT_FLOAT_EQ(bar->Position(), 600);  // handle now 117..151, under the pointer
    bar->TimerHandler();
    EXPECT_FLOAT_EQ(bar->Position(), 600);
    bar->MouseUp(mbLeft, 0, 150, 8);

    // A pointer that wandered to the other half stops the paging; outside the bar it is clamped in.
    bar->SetPosition(600);
    bar->CursorPosProvider = [] { return TPoint{20, 8}; };
    bar->MouseDown(mbLeft, ssLeft, 20, 8);
    EXPECT_EQ(bar->DragZone(), zTrackPrev);
    EXPECT_FLOAT_EQ(bar->Position(), 400);
    bar->CursorPosProvider = [] { return TPoint{500, 8}; };
    bar->TimerHandler();
    EXPECT_FLOAT_EQ(bar->Position(), 400);
    bar->MouseUp(mbLeft, 0, 20, 8);
}

TEST(RangeBarRepeat, HoverPollingStopsWhenThePointerLeaves)
{
    auto bar = MakeBar(200, 16, bsNone);
    bar->SetParams(1000, 0);
    bar->MouseMove(0, 5, 8);
    EXPECT_EQ(bar->HotZone(), zButtonPrev);
    EXPECT_EQ(bar->TimerMode(), 3);
    EXPECT_TRUE(bar->TimerEnabled());
    bar->CursorPosProvider = [] { return TPoint{5, 8}; };
    bar->TimerHandler();
    EXPECT_EQ(bar->HotZone(), zButtonPrev);
    bar->CursorPosProvider = [] { return TPoint{5, 40}; };
    bar->TimerHandler();
    EXPECT_EQ(bar->HotZone(), zNone);
    EXPECT_FALSE(bar->TimerEnabled());
}

TEST(RangeBarRepeat, NothingHappensWhenTheRangeFitsTheWindow)
{
    auto bar = MakeBar(200, 16, bsNone);
    bar->SetParams(150, 0);
    int downs = 0;
    bar->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++downs; };
    bar->MouseDown(mbLeft, ssLeft, 190, 8);
    EXPECT_EQ(bar->DragZone(), zNone);
    EXPECT_FALSE(bar->TimerEnabled());
    EXPECT_EQ(downs, 0);
}

TEST(RangeBarDrag, HandleDragAmounts)
{
    struct Case {
        const char* Name;
        int W;
        TBorderStyle Border;
        int Range;
        int PressX, MoveX;
        float Expect;
    };
    const Case cases[] = {
        // Minimum handle: Round(9800 x 10 / 151).
        {"minimum handle", 200, bsNone, 10000, 20, 30, 649},
        {"minimum handle backwards", 200, bsNone, 10000, 20, 10, 0},
        // Proportional handle: Range x D / S = 400 x 10 / 168.
        {"proportional handle", 200, bsNone, 400, 30, 40, 4000.0f / 168.0f},
        // Bordered bars with a track of 18 and 19 pixels: the handle cannot travel, nothing moves.
        {"bordered track of 18", 48, bsSingle, 10000, 20, 25, 0},
        {"bordered track of 19", 49, bsSingle, 10000, 20, 25, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto bar = MakeBar(c.W, 16, c.Border);
        bar->SetParams(c.Range, 0);
        EventCounter events;
        events.Bind(*bar);
        bar->MouseDown(mbLeft, ssLeft, c.PressX, 5);
        ASSERT_EQ(bar->DragZone(), zHandle);
        EXPECT_EQ(bar->TimerMode(), 3);  // the handle does not repeat
        bar->MouseMove(ssLeft, c.MoveX, 5);
        EXPECT_FLOAT_EQ(bar->Position(), c.Expect);
        EXPECT_EQ(events.UserChange, events.Change);
        bar->MouseUp(mbLeft, 0, c.MoveX, 5);
    }
}

TEST(RangeBarWheel, StepsByIncrementAsAProgramChange)
{
    auto bar = MakeBar(200, 16, bsNone);
    bar->SetParams(1000, 0);
    EventCounter events;
    events.Bind(*bar);
    EXPECT_TRUE(bar->DoMouseWheel(0, 120, TPoint{}));
    EXPECT_FLOAT_EQ(bar->Position(), 8);
    EXPECT_TRUE(bar->DoMouseWheel(0, 60, TPoint{}));
    EXPECT_FLOAT_EQ(bar->Position(), 12);
    EXPECT_TRUE(bar->DoMouseWheel(0, -120, TPoint{}));
    EXPECT_FLOAT_EQ(bar->Position(), 4);
    EXPECT_EQ(events.Change, 3);
    EXPECT_EQ(events.UserChange, 0);

    // A handler that takes the wheel leaves the position alone.
    bar->OnMouseWheel = [](TObject*, TShiftState, int, TPoint, bool& Handled) { Handled = true; };
    EXPECT_TRUE(bar->DoMouseWheel(0, 120, TPoint{}));
    EXPECT_FLOAT_EQ(bar->Position(), 4);
}

TEST(RangeBarWheel, WheelEventsPassToTheWindowBehind)
{
    auto bar = MakeBar(200, 16, bsNone);
    bar->SetParams(1000, 0);
    QWheelEvent wheel(QPointF(50, 8), QPointF(50, 8), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(bar.get(), &wheel);
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_FLOAT_EQ(bar->Position(), 0);
}

TEST(ArrowBarAccess, WritesBothBarsReadsTheFirst)
{
    auto a = MakeBar(100, 16, bsNone);
    auto b = MakeBar(100, 16, bsNone);
    TArrowBarAccess access;
    access.Master = a.get();
    access.Slave = b.get();
    access.SetStyle(rbsMac);
    access.SetButtonSize(12);
    access.SetColor(clRed);
    EXPECT_EQ(b->Style(), rbsMac);
    EXPECT_EQ(b->ButtonSize(), 12);
    EXPECT_EQ(b->Color(), clRed);
    a->SetShowArrows(false);
    EXPECT_FALSE(access.ShowArrows());
}

TEST(RangeBarColours, BlendAndLighten)
{
    EXPECT_EQ(ColorValue(BlendColors(clWhite, clBlack, 255)), 0xFEFEFE);
    EXPECT_EQ(ColorValue(BlendColors(clWhite, clBlack, 0)), 0);
    EXPECT_EQ(ColorValue(BlendColors(RGB(200, 100, 0), RGB(0, 100, 200), 128)), ColorValue(RGB(100, 99, 99)));
    EXPECT_THROW(BlendColors(clWhite, clBlack, 256), EAssertionFailed);
    EXPECT_EQ(ColorValue(LightenColor(RGB(250, 10, 128), 24)), ColorValue(RGB(255, 34, 152)));
    EXPECT_EQ(ColorValue(LightenColor(clBtnShadow, -200)), 0);
}

TEST(RangeBarPixels, ClassicLook)
{
    auto bar = MakeBar(200, 16, bsNone);
    bar->SetParams(10000, 0);  // handle 16..33
    TBitmap32 out;
    bar->PaintTo(out);
    ASSERT_EQ(out.Width(), 200);
    // The left button: raised edge (light / dark shadow outside, highlight / shadow inside), face.
    EXPECT_EQ(out.Pixel(0, 0), PixelOf(cl3DLight));
    EXPECT_EQ(out.Pixel(1, 1), PixelOf(clBtnHighlight));
    EXPECT_EQ(out.Pixel(15, 15), PixelOf(cl3DDkShadow));
    EXPECT_EQ(out.Pixel(14, 14), PixelOf(clBtnShadow));
    EXPECT_EQ(out.Pixel(3, 3), PixelOf(clBtnFace));
    // The arrow: a triangle of button-text colour pointing left, its apex at the left.
    EXPECT_EQ(out.Pixel(6, 7), PixelOf(clBtnText));
    EXPECT_EQ(out.Pixel(9, 4), PixelOf(clBtnText));
    EXPECT_EQ(out.Pixel(5, 4), PixelOf(clBtnFace));
    // The handle is a raised edge; the track a checkerboard of highlight and the bar colour.
    EXPECT_EQ(out.Pixel(16, 0), PixelOf(cl3DLight));
    EXPECT_EQ(out.Pixel(20, 8), PixelOf(clBtnFace));
    EXPECT_EQ(out.Pixel(40, 0), PixelOf(clBtnHighlight));
    EXPECT_EQ(out.Pixel(41, 0), PixelOf(clScrollBar));

    // A pressed track is solid window frame; a pressed button is flat with its arrow one pixel lower.
    bar->MouseDown(mbLeft, ssLeft, 150, 8);
    bar->PaintTo(out);
    EXPECT_EQ(out.Pixel(150, 8), PixelOf(clWindowFrame));
    bar->MouseUp(mbLeft, 0, 150, 8);
    bar->SetPosition(100);
    bar->MouseDown(mbLeft, ssLeft, 5, 8);
    bar->PaintTo(out);
    EXPECT_EQ(out.Pixel(0, 0), PixelOf(clBtnShadow));
    EXPECT_EQ(out.Pixel(15, 15), PixelOf(clBtnShadow));
    EXPECT_EQ(out.Pixel(7, 8), PixelOf(clBtnText));
    EXPECT_EQ(out.Pixel(6, 7), PixelOf(clBtnFace));
    bar->MouseUp(mbLeft, 0, 5, 8);

    // Not drawn enabled: embossed arrows and no handle.
    bar->SetParams(100, 0);
    bar->PaintTo(out);
    EXPECT_EQ(out.Pixel(6, 7), PixelOf(clBtnShadow));
    EXPECT_EQ(out.Pixel(10, 11), PixelOf(clBtnHighlight));
    EXPECT_EQ(out.Pixel(20, 0), PixelOf(clBtnHighlight));
    EXPECT_EQ(out.Pixel(21, 0), PixelOf(clScrollBar));
}

TEST(RangeBarPixels, BorderAndFlatLook)
{
    auto bar = MakeBar(200, 16, bsSingle);
    bar->SetParams(10000, 0);
    TBitmap32 out;
    bar->PaintTo(out);
    // The sunken outer frame round the whole window, then the client one pixel in.
    EXPECT_EQ(out.Pixel(0, 0), PixelOf(clBtnShadow));
    EXPECT_EQ(out.Pixel(199, 15), PixelOf(clBtnHighlight));
    EXPECT_EQ(out.Pixel(1, 1), PixelOf(cl3DLight));

    auto mac = MakeBar(200, 16, bsNone);
    mac->SetStyle(rbsMac);
    mac->SetParams(10000, 0);  // buttons 15, handle 15..32
    mac->PaintTo(out);
    // Buttons are framed in window frame except on the side facing the track, then highlight / shadow.
    EXPECT_EQ(out.Pixel(0, 0), PixelOf(clWindowFrame));
    EXPECT_EQ(out.Pixel(1, 1), PixelOf(clBtnHighlight));
    EXPECT_EQ(out.Pixel(14, 8), PixelOf(clBtnShadow));
    // The handle: a window-frame rectangle round a 3-D frame of the handle colour, filled with it.
    EXPECT_EQ(out.Pixel(15, 0), PixelOf(clWindowFrame));
    EXPECT_EQ(out.Pixel(16, 1), PixelOf(LightenColor(clBtnShadow, 24)));
    EXPECT_EQ(out.Pixel(20, 5), PixelOf(clBtnShadow));
    // The second track: window-frame edges, a shadow line along its top, then the pattern.
    const TColor shadow = BlendColors(clWindowFrame, BlendColors(clBtnHighlight, clScrollBar, 127), 32);
    EXPECT_EQ(out.Pixel(100, 0), PixelOf(clWindowFrame));
    EXPECT_EQ(out.Pixel(100, 1), PixelOf(shadow));
    EXPECT_EQ(out.Pixel(100, 2), PixelOf(clBtnHighlight));
    EXPECT_EQ(out.Pixel(101, 2), PixelOf(clScrollBar));
    mac->SetBackgnd(bgSolid);
    mac->PaintTo(out);
    EXPECT_EQ(out.Pixel(100, 2), PixelOf(clScrollBar));
}
