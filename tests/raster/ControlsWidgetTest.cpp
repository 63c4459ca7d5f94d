// The controls on the offscreen platform with real pointer events: pixels of the view, click and
// double-click order, capture, the wheel passing from a bar to the view, focus, bar clicks scrolling the
// image, and no stale pixels after rubber-band moves at any zoom.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "ClassicDraw.h"
#include "Raster32Filters.h"
#include "Raster32Image.h"
#include "Raster32Transforms.h"
#include "TestUtil.h"

namespace {

QPoint InWindow(QWidget* W, QPoint P) { return W->mapTo(W->window(), P); }

void Press(QWidget* W, Qt::MouseButton B, QPoint P) { QTest::mousePress(W->window()->windowHandle(), B, {}, InWindow(W, P)); }
void Release(QWidget* W, Qt::MouseButton B, QPoint P)
{
    QTest::mouseRelease(W->window()->windowHandle(), B, {}, InWindow(W, P));
}
void Move(QWidget* W, QPoint P) { QTest::mouseMove(W->window()->windowHandle(), InWindow(W, P)); }

// Lets every pending paint happen, as the event loop would between user actions.
void FlushPaints()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
}

void ShowAndWait(QWidget& W)
{
    W.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&W, TestPatienceMs));
}

// A picture with a different colour in every pixel of a 64-pixel period, so misplaced pixels show.
void FillPattern(TBitmap32* B)
{
    for (int y = 0; y < B->Height(); ++y)
        for (int x = 0; x < B->Width(); ++x)
            B->SetPixel(x, y, Color32((x * 4) & 0xFF, (y * 4) & 0xFF, ((x + y) * 8) & 0xFF));
}

std::string Describe(const std::vector<std::string>& Log)
{
    std::string s;
    for (const auto& l : Log)
        s += l + "; ";
    return s;
}

}  // namespace

TEST(ControlsOnScreen, ViewShowsImageBackgroundBarsAndCorner)
{
    TImgView32 view;
    view.ScrollBars()->SetSize(10);
    view.SetSizeGrip(sgNone);
    view.SetColor(clBlack);
    view.resize(310, 210);
    view.Bitmap()->SetSize(100, 80);
    view.Bitmap()->Clear(0xFF00C000u);
    ShowAndWait(view);
    FlushPaints();
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(150, 100), 0xFF00C000u);  // the image, centred at (100, 60)
    EXPECT_EQ(shot.pixel(100, 60), 0xFF00C000u);
    EXPECT_EQ(shot.pixel(99, 60), 0xFF000000u);    // the control colour around it
    EXPECT_EQ(shot.pixel(200, 140), 0xFF000000u);
    EXPECT_EQ(shot.pixel(305, 205), ColorToPixel(clBtnFace));  // the corner
    // The horizontal bar: a left button with its raised edge, then the track pattern (no handle).
    EXPECT_EQ(shot.pixel(0, 200), ColorToPixel(cl3DLight));
    EXPECT_EQ(shot.pixel(9, 209), ColorToPixel(cl3DDkShadow));
    const QRgb track = shot.pixel(150, 205);
    EXPECT_TRUE(track == ColorToPixel(clBtnHighlight) || track == ColorToPixel(clScrollBar));
}

TEST(ControlsOnScreen, ClickAndDoubleClickOrder)
{
    TImage32 img;
    img.resize(100, 100);
    img.Bitmap()->SetSize(100, 100);
    std::vector<std::string> log;
    img.OnMouseDown = [&](TObject*, TMouseButton B, TShiftState S, int X, int Y, TCustomLayer*) {
        log.push_back(std::string("down") + ((S & ssDouble) ? " double" : "") + " " + std::to_string(X) + "," +
                      std::to_string(Y));
    };
    img.OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int, TCustomLayer*) { log.push_back("up"); };
    img.OnClick = [&](TObject*) { log.push_back("click"); };
    img.OnDblClick = [&](TObject*) { log.push_back("dblclick"); };
    ShowAndWait(img);
    QTest::mouseDClick(img.window()->windowHandle(), Qt::LeftButton, {}, InWindow(&img, QPoint(30, 40)));
    QTest::mouseRelease(img.window()->windowHandle(), Qt::LeftButton, {}, InWindow(&img, QPoint(30, 40)));
    EXPECT_EQ(log, (std::vector<std::string>{"down 30,40", "click", "up", "dblclick", "down double 30,40", "up"}))
        << Describe(log);
}

TEST(ControlsOnScreen, CaptureFollowsTheLeftButton)
{
    QWidget window;
    window.resize(300, 300);
    TImage32 img(&window);
    img.setGeometry(50, 50, 100, 100);
    img.Bitmap()->SetSize(100, 100);
    std::vector<std::string> log;
    img.OnMouseMove = [&](TObject*, TShiftState, int X, int Y, TCustomLayer*) {
        log.push_back("move " + std::to_string(X) + "," + std::to_string(Y));
    };
    img.OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int X, int Y, TCustomLayer*) {
        log.push_back("up " + std::to_string(X) + "," + std::to_string(Y));
    };
    ShowAndWait(window);
    Move(&img, QPoint(10, 10));
    log.clear();

    // A left press captures: moves and the release outside still arrive.
    Press(&img, Qt::LeftButton, QPoint(10, 10));
    EXPECT_TRUE(img.MouseCapture());
    Move(&img, QPoint(150, 20));
    Release(&img, Qt::LeftButton, QPoint(150, 20));
    EXPECT_EQ(log, (std::vector<std::string>{"move 150,20", "up 150,20"})) << Describe(log);
    EXPECT_FALSE(img.MouseCapture());

    // A right press over no layer does not: outside the control nothing arrives.
    Move(&img, QPoint(10, 10));
    log.clear();
    Press(&img, Qt::RightButton, QPoint(10, 10));
    EXPECT_FALSE(img.MouseCapture());
    Move(&img, QPoint(150, 20));
    Release(&img, Qt::RightButton, QPoint(150, 20));
    EXPECT_TRUE(log.empty()) << Describe(log);
}

TEST(ControlsOnScreen, WheelOverABarReachesTheView)
{
    TImgView32 view;
    view.ScrollBars()->SetSize(10);
    view.resize(210, 210);
    view.Bitmap()->SetSize(1000, 1000);
    std::vector<int> deltas;
    view.OnMouseWheel = [&](TObject*, TShiftState, int Delta, TPoint, bool&) { deltas.push_back(Delta); };
    ShowAndWait(view);
    const float before = view.VScroll()->Position();
    // The bar leaves the wheel unaccepted, so the platform passes it on to the view behind it...
    const QPointF onBar(5, 100);
    QWheelEvent atBar(onBar, view.VScroll()->mapToGlobal(onBar), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.VScroll(), &atBar);
    EXPECT_FALSE(atBar.isAccepted());
    EXPECT_FLOAT_EQ(view.VScroll()->Position(), before);
    EXPECT_TRUE(deltas.empty());
    // ...where the view's wheel event gets it and takes it, whether or not its handler marks it handled.
    const QPointF onView = view.VScroll()->mapTo(&view, onBar);
    QWheelEvent atView(onView, view.mapToGlobal(onView), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &atView);
    EXPECT_EQ(deltas, (std::vector<int>{-120}));
    EXPECT_TRUE(atView.isAccepted());
    EXPECT_FLOAT_EQ(view.VScroll()->Position(), before);
}

TEST(ControlsOnScreen, FocusOnlyWithAutoFocus)
{
    QWidget window;
    window.resize(200, 100);
    TCustomPaintBox32 box(&window);
    box.setGeometry(10, 10, 80, 80);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, TestPatienceMs));
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, InWindow(&box, QPoint(20, 20)));
    EXPECT_FALSE(box.hasFocus());
    box.Options = pboAutoFocus;
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, InWindow(&box, QPoint(20, 20)));
    EXPECT_TRUE(box.hasFocus());
}

TEST(ControlsOnScreen, ArrowKeysAreTheBoxsOwnOnlyWithTheOption)
{
    // Two edits round the box, in focus order: before, box, after.
    QWidget window;
    window.resize(300, 100);
    QLineEdit before(&window);
    before.setGeometry(0, 0, 60, 20);
    TCustomPaintBox32 box(&window);
    box.setGeometry(70, 0, 80, 80);
    QLineEdit after(&window);
    after.setGeometry(160, 0, 60, 20);
    std::vector<int> downs, ups;
    std::string typed;
    box.OnKeyDown = [&](TObject*, int& Key, TShiftState) { downs.push_back(Key); };
    box.OnKeyUp = [&](TObject*, int& Key, TShiftState) { ups.push_back(Key); };
    box.OnKeyPress = [&](TObject*, char& Key) { typed += Key; };
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, TestPatienceMs));

    struct Case {
        TPaintBoxOptions Options;
        Qt::Key Key;
        QWidget* Focus;  // where the focus is after the key
    } cases[] = {
        {0, Qt::Key_Right, &after},          {0, Qt::Key_Down, &after},
        {0, Qt::Key_Left, &before},          {0, Qt::Key_Up, &before},
        {pboAutoFocus, Qt::Key_Right, &after},  // the other option leaves the arrows to the focus
        {pboArrowKeys, Qt::Key_Right, &box}, {pboArrowKeys, Qt::Key_Down, &box},
        {pboArrowKeys, Qt::Key_Left, &box},  {pboArrowKeys, Qt::Key_Up, &box},
    };
    for (const Case& c : cases) {
        box.Options = c.Options;
        box.SetFocus();
        ASSERT_TRUE(box.hasFocus());
        downs.clear();
        ups.clear();
        QTest::keyClick(window.windowHandle(), c.Key);
        const bool own = c.Focus == &box;
        EXPECT_EQ(QApplication::focusWidget(), c.Focus) << int(c.Options) << " key " << c.Key;
        EXPECT_EQ(downs, own ? std::vector<int>{c.Key} : std::vector<int>{}) << int(c.Options) << " key " << c.Key;
        EXPECT_EQ(ups, own ? std::vector<int>{c.Key} : std::vector<int>{}) << int(c.Options) << " key " << c.Key;
    }
    // Other keys reach the box with or without the option, a typed one also as a character.
    for (TPaintBoxOptions options : {TPaintBoxOptions(0), pboArrowKeys}) {
        box.Options = options;
        box.SetFocus();
        downs.clear();
        typed.clear();
        QTest::keyClick(window.windowHandle(), Qt::Key_A);
        QTest::keyClick(window.windowHandle(), Qt::Key_Home);
        EXPECT_EQ(downs, (std::vector<int>{Qt::Key_A, Qt::Key_Home})) << int(options);
        EXPECT_EQ(typed, "a") << int(options);
        EXPECT_TRUE(box.hasFocus()) << int(options);
    }
}

TEST(ControlsOnScreen, BarButtonScrollsTheImage)
{
    TImgView32 view;
    view.ScrollBars()->SetSize(16);
    view.resize(216, 216);
    view.Bitmap()->SetSize(1000, 1000);
    FillPattern(view.Bitmap());
    int scrolls = 0;
    view.OnScroll = [&](TObject*) { ++scrolls; };
    ShowAndWait(view);
    FlushPaints();
    const float before = view.HScroll()->Position();
    const QImage first = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    Press(view.HScroll(), Qt::LeftButton, QPoint(195, 8));  // the right arrow button
    Release(view.HScroll(), Qt::LeftButton, QPoint(195, 8));
    EXPECT_EQ(scrolls, 1);
    EXPECT_FLOAT_EQ(view.HScroll()->Position(), before + 8);
    FlushPaints();
    const QImage second = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(second.pixel(50, 50), first.pixel(58, 50));  // the image moved 8 pixels left
}

TEST(ControlsOnScreen, SizeGripResizesTheWindow)
{
    QWidget window;
    window.resize(300, 200);
    TImgView32 view(&window);
    view.ScrollBars()->SetSize(10);
    view.SetSizeGrip(sgAlways);
    view.setGeometry(0, 0, 200, 150);
    int presses = 0;
    view.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int, TCustomLayer*) { ++presses; };
    ShowAndWait(window);
    Move(&view, QPoint(195, 145));
    Press(&view, Qt::LeftButton, QPoint(195, 145));
    Move(&view, QPoint(215, 155));
    Release(&view, Qt::LeftButton, QPoint(215, 155));
    // Without a window manager to ask, the view resizes the window itself; the press goes no further.
    EXPECT_EQ(window.size(), QSize(320, 210));
    EXPECT_EQ(presses, 0);
    Press(&view, Qt::LeftButton, QPoint(100, 100));
    Release(&view, Qt::LeftButton, QPoint(100, 100));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(window.size(), QSize(320, 210));
}

// Moves a rubber band (with a highlight that inverts everything outside it) at several zooms and
// compares what the window shows with a fresh full rendering.
TEST(ControlsOnScreen, RubberBandMovesLeaveNoStalePixels)
{
    for (float scale : {0.5f, 1.0f, 1.5f, 5.0f, 12.0f}) {
        SCOPED_TRACE(scale);
        TImgView32 view;
        view.ScrollBars()->SetSize(10);
        view.resize(330, 250);
        view.Bitmap()->SetSize(300, 200);
        FillPattern(view.Bitmap());
        view.SetScale(scale);
        ShowAndWait(view);
        view.ScrollToCenter(40, 40);
        auto* band = view.Layers()->Add<TRubberbandLayer>();
        band->SetScaled(true);
        band->SetHandleFill(0xFFFFFF00u);
        band->SetHandleFrame(0xFF0000FFu);
        band->OnPaint = [](TObject* Sender, TBitmap32* Buffer) {
            const TRect f = MakeRect(static_cast<TRubberbandLayer*>(Sender)->GetAdjustedLocation(), rrClosest);
            TBitmap32 keep;
            keep.SetSize(f.Width(), f.Height());
            if (keep.Empty())
                return;
            BlockTransfer(&keep, 0, 0, keep.BoundsRect(), Buffer, f, dmOpaque);
            InvertRGB(Buffer, Buffer);
            BlockTransfer(Buffer, f.Left, f.Top, Buffer->BoundsRect(), &keep, keep.BoundsRect(), dmOpaque);
        };
        band->SetLocation(TFloatRect{30.3f, 30.6f, 45.2f, 41.5f});
        view.Invalidate();
        FlushPaints();
        for (int step = 0; step < 6; ++step) {
            const TFloatRect l = band->Location();
            band->SetLocation(TFloatRect{l.Left + 0.7f, l.Top + 0.4f, l.Right + 1.1f, l.Bottom + 0.3f});
            FlushPaints();
        }
        // And one drag by the pointer, a few control pixels at a time.
        const TRect a = MakeRect(band->GetAdjustedLocation(), rrClosest);
        const QPoint grip((a.Left + a.Right) / 2, (a.Top + a.Bottom) / 2);
        Press(&view, Qt::LeftButton, grip);
        for (int d = 3; d <= 12; d += 3) {
            QTest::mouseMove(view.windowHandle(), InWindow(&view, grip + QPoint(d, d / 2)));
            FlushPaints();
        }
        Release(&view, Qt::LeftButton, grip + QPoint(12, 6));
        FlushPaints();
        const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        view.Invalidate();
        const QImage fresh = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(shown == fresh);
        if (!(shown == fresh) && std::getenv("PIXTA_SCREENSHOT_DIR")) {
            const std::string dir = std::getenv("PIXTA_SCREENSHOT_DIR");
            shown.save(QString::fromStdString(dir + "/stale-shown.png"));
            fresh.save(QString::fromStdString(dir + "/stale-fresh.png"));
        }
    }
}

namespace {

// A picture like a photograph: a sky gradient, a sun, textured hills and a house with hard edges.
void FillPhoto(TBitmap32* B)
{
    const int w = B->Width(), h = B->Height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double fx = double(x) / w, fy = double(y) / h;
            const double hill = 0.6 + 0.08 * std::sin(fx * 9) + 0.05 * std::sin(fx * 23 + 1);
            double r, g, b;
            if (fy < hill) {
                r = 90 + 120 * fy, g = 140 + 90 * fy, b = 230 - 40 * fy;
                if (std::hypot(x - w * 0.7, y - h * 0.25) < h * 0.08)
                    r = 255, g = 240, b = 160;
            } else {
                const double t = std::sin(x * 0.9) * std::sin(y * 1.3);
                r = 40 + 30 * fy + 20 * t, g = 110 + 40 * (1 - fy) + 25 * t, b = 40 + 10 * t;
            }
            if (fx > 0.2 && fx < 0.32 && fy > 0.5 && fy < 0.7)
                r = 200, g = 60, b = 50;
            B->SetPixel(x, y, Color32(int(r), int(g), int(b)));
        }
}

QImage Shot(QWidget& W) { return W.grab().toImage().convertToFormat(QImage::Format_RGB32); }

void SaveForInspection(const QImage& Image, const char* Name)
{
    if (const char* dir = std::getenv("PIXTA_SCREENSHOT_DIR"))
        Image.save(QString(dir) + "/" + Name);
}

}  // namespace

// A photograph as a user sees it: fitted with interpolation it is exactly the resampled picture,
// centred on the control colour; at 1:1 scrolled every pixel is the bitmap's; zoomed with a rubber
// band dragged by the pointer the window shows what a fresh rendering shows.
TEST(ControlsOnScreen, PhotoFittedAtOneToOneAndZoomedWithABand)
{
    TImgView32 view;
    view.ScrollBars()->SetSize(10);
    view.SetSizeGrip(sgNone);
    view.SetColor(clBlack);
    view.resize(640, 480);
    view.Bitmap()->SetSize(1600, 1000);
    FillPhoto(view.Bitmap());
    view.Bitmap()->SetStretchFilter(sfLinear);
    ShowAndWait(view);
    const TRect v = view.GetViewportRect();

    view.SetScale(std::min(float(v.Width()) / 1600, float(v.Height()) / 1000));
    FlushPaints();
    const QImage fitted = Shot(view);
    SaveForInspection(fitted, "photo-fit.png");
    const TRect placed = view.GetBitmapRect();
    EXPECT_EQ(placed, (TRect{0, 38, 630, 432}));
    TBitmap32 expected;
    expected.SetSize(v.Width(), v.Height());
    expected.Clear(0xFF000000u);
    StretchTransfer(&expected, placed, expected.BoundsRect(), view.Bitmap(), view.Bitmap()->BoundsRect(), sfLinear,
                    dmOpaque);
    int wrong = 0;
    for (int y = 0; y < v.Height(); ++y)
        for (int x = 0; x < v.Width(); ++x)
            wrong += fitted.pixel(x, y) != (expected.Pixel(x, y) | 0xFF000000u);
    EXPECT_EQ(wrong, 0) << "fitted";

    view.SetScale(1);
    view.ScrollToCenter(400, 700);
    FlushPaints();
    view.Scroll(37, -21);
    FlushPaints();
    const QImage actual = Shot(view);
    SaveForInspection(actual, "photo-1to1.png");
    const int left = static_cast<int>(view.HScroll()->Position()), top = static_cast<int>(view.VScroll()->Position());
    EXPECT_EQ(left, 400 - 315 + 37);
    EXPECT_EQ(top, 700 - 235 - 21);
    wrong = 0;
    for (int y = 0; y < v.Height(); ++y)
        for (int x = 0; x < v.Width(); ++x)
            wrong += actual.pixel(x, y) != (view.Bitmap()->Pixel(x + left, y + top) | 0xFF000000u);
    EXPECT_EQ(wrong, 0) << "1:1";

    auto* band = view.Layers()->Add<TRubberbandLayer>();
    band->SetScaled(true);
    band->SetLocation(TFloatRect{340, 510, 520, 680});
    view.SetScale(3.3f);
    view.ScrollToCenter(430, 600);
    FlushPaints();
    SaveForInspection(Shot(view), "photo-zoom-band.png");
    const TRect a = MakeRect(band->GetAdjustedLocation(), rrClosest);
    const QPoint grip(a.Left + 40, 200);
    Press(&view, Qt::LeftButton, grip);
    for (int d = 5; d <= 35; d += 5) {
        Move(&view, grip + QPoint(d, d / 3));
        FlushPaints();
    }
    Release(&view, Qt::LeftButton, grip + QPoint(35, 11));
    FlushPaints();
    EXPECT_NE(band->Location().Left, 340.0f);
    const QImage shown = Shot(view);
    SaveForInspection(shown, "photo-zoom-band-dragged.png");
    view.Invalidate();
    EXPECT_TRUE(shown == Shot(view)) << "zoomed with a band";
}

// Not a check: with PIXTA_SCREENSHOT_DIR set, writes a picture of the view for a person to look at.
TEST(ControlsOnScreen, ScreenshotForInspection)
{
    const char* dir = std::getenv("PIXTA_SCREENSHOT_DIR");
    if (!dir)
        GTEST_SKIP() << "PIXTA_SCREENSHOT_DIR not set";
    TImgView32 view;
    view.ScrollBars()->SetSize(16);
    view.SetSizeGrip(sgAlways);
    view.resize(420, 320);
    view.Bitmap()->SetSize(600, 400);
    FillPattern(view.Bitmap());
    view.SetScale(1.2f);
    auto* band = view.Layers()->Add<TRubberbandLayer>();
    band->SetScaled(true);
    band->SetHandleFill(0xFFFFFF00u);
    band->SetLocation(TFloatRect{250, 150, 350, 230});
    ShowAndWait(view);
    view.ScrollToCenter(300, 190);
    FlushPaints();
    view.grab().save(QString(dir) + "/view.png");

    TCustomRangeBar mac;
    mac.SetStyle(rbsMac);
    mac.SetBorderStyle(bsNone);
    mac.resize(300, 16);
    mac.SetParams(1000, 0);
    mac.SetPosition(300);
    TBitmap32 out;
    mac.PaintTo(out);
    out.OpaqueView().save(QString(dir) + "/bar-flat.png");
}
