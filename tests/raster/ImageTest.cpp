// Paint box, image control and scrollable view driven through their methods: buffer sizing and validity,
// displayed size and place, the coordinate mapping, invalidation, rendering, layer painting confined to the
// redrawn area, capture, and the view's scroll offsets, centring and zoom.
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

#include "ClassicDraw.h"
#include "Raster32Image.h"

namespace {

// Paints the control's window into an image (magenta where nothing is drawn) for the rectangle R.
QImage PaintNow(TCustomPaintBox32& Box, const TRect& R)
{
    // A magenta fill marks every pixel the box leaves alone, so a read of 0xFFFF00FF after Paint
    // means the rectangle did not reach that pixel.
    QImage target(Box.Width(), Box.Height(), QImage::Format_RGB32);
    target.fill(QColor(255, 0, 255));
    QPainter painter(&target);
    // Paint gets the window rectangle; with a valid buffer the box copies only that part into the
    // painter, as the partial check below shows.
    Box.Paint(painter, R);
    return target;
}

// Asks for the whole client area, so a paint through here renders if the buffer is invalid and
// copies all of it.
QImage PaintAll(TCustomPaintBox32& Box) { return PaintNow(Box, TRect{0, 0, Box.Width(), Box.Height()}); }

// Counts how often the box renders its buffer and fills the buffer with Fill before the base
// rendering runs. Renders is the count the tests compare: it rises only when a paint finds the
// buffer invalid.
class CountingBox : public TCustomPaintBox32 {
public:
    int Renders = 0;
    TColor32 Fill = 0xFF102030u;
    void DoPaintBuffer() override
    {
        ++Renders;
        // The fill covers the whole buffer, including any oversize beyond the control, before the
        // base class takes over.
        Buffer()->FillRectS(0, 0, Buffer()->Width(), Buffer()->Height(), Fill);
        TCustomPaintBox32::DoPaintBuffer();
    }
};

// Builds a control of W×H holding a BW×BH bitmap cleared to Fill, opaque red by default;
// alignment, scale mode and offsets are left at their defaults for the caller to set.
std::unique_ptr<TImage32> MakeImage(int W, int H, int BW, int BH, TColor32 Fill = 0xFFFF0000u)
{
    auto img = std::make_unique<TImage32>();
    img->resize(W, H);
    img->Bitmap()->SetSize(BW, BH);
    img->Bitmap()->Clear(Fill);
    return img;
}

// Pixels of R in the buffer all equal C.
bool AllPixels(TBitmap32* B, const TRect& R, TColor32 C)
{
    // Alpha is forced to 0xFF on both sides, so only the colour channels decide. An empty R has no
    // pixels and gives true.
    for (int y = R.Top; y < R.Bottom; ++y)
        for (int x = R.Left; x < R.Right; ++x)
            if ((B->Pixel(x, y) | 0xFF000000u) != (C | 0xFF000000u))
                return false;
    return true;
}

}  // namespace

// ---- Paint box ----

TEST(PaintBox, BufferFollowsTheViewportWithItsOversize)
{
    // The buffer starts equal to the viewport, so each step below is measured from 100×50.
    TCustomPaintBox32 box;
    box.resize(100, 50);
    box.Buffer()->SetSize(100, 50);
    struct Step {
        int W, H;
        int BufferW, BufferH;
        bool Reallocated;
    };
    // Traced: 101 exceeds 100, so the width becomes 101 + 40 = 141. 142 exceeds 141 and gives 182.
    // Height 89 exceeds 50 and gives 129 while the width stays 182. 90 is 39 below 129, so nothing
    // changes. At 141×88 both sides are 41 below the buffer, so it shrinks to the viewport
    // exactly. 0×0 gives 1×1.
    const Step steps[] = {
        {101, 50, 141, 50, true},   // growing by one makes room for 40 more
        {141, 50, 141, 50, false},  // growth within the margin keeps the buffer
        {142, 50, 182, 50, true},
        {142, 89, 182, 129, true},
        {142, 89, 182, 129, false},
        {142, 90, 182, 129, false},  // shrinking by up to 40 keeps it
        {141, 88, 141, 88, true},    // by 41 it follows the viewport
        {0, 0, 1, 1, true},          // never empty
    };
    for (const Step& s : steps) {
        box.resize(s.W, s.H);
        // ResizeBuffer answers whether it reallocated; the size checks below hold on both answers.
        EXPECT_EQ(box.ResizeBuffer(), s.Reallocated) << s.W << "x" << s.H;
        EXPECT_EQ(box.Buffer()->Width(), s.BufferW);
        EXPECT_EQ(box.Buffer()->Height(), s.BufferH);
        // A reallocated buffer has lost its picture, so it must report invalid and the next paint
        // renders.
        if (s.Reallocated) {
            EXPECT_FALSE(box.BufferValid());
        }
    }
}

TEST(PaintBox, RendersOnlyWhenInvalidAndCopiesOnlyTheAskedPart)
{
    CountingBox box;
    box.resize(60, 40);
    // The first paint renders once, because a new box has no valid buffer yet.
    PaintAll(box);
    EXPECT_EQ(box.Renders, 1);
    EXPECT_TRUE(box.BufferValid());

    // A valid buffer is only copied, and only the part asked for.
    box.Buffer()->FillRectS(0, 0, 60, 40, 0xFF00FF00u);
    // The green written straight into the buffer stays only if the paint copies without rendering.
    // Right and bottom are exclusive: (19,14) is copied, while (20,14) and (9,10) stay magenta.
    const QImage part = PaintNow(box, TRect{10, 10, 20, 15});
    EXPECT_EQ(box.Renders, 1);
    EXPECT_EQ(part.pixel(10, 10), 0xFF00FF00u);
    EXPECT_EQ(part.pixel(19, 14), 0xFF00FF00u);
    EXPECT_EQ(part.pixel(20, 14), 0xFFFF00FFu);
    EXPECT_EQ(part.pixel(9, 10), 0xFFFF00FFu);

    // After Invalidate exactly one rendering.
    box.Invalidate();
    // Invalidate makes the next paint render; the second paint finds the buffer valid again, so
    // Renders rises by one, not two.
    PaintAll(box);
    PaintAll(box);
    EXPECT_EQ(box.Renders, 2);
    // Painting must leave the buffer's lock count balanced at 0.
    EXPECT_EQ(box.Buffer()->LockCount(), 0);
}

TEST(PaintBox, StagesAndArrowKeys)
{
    // A new stage defaults to run time only, with stage number 0.
    TPaintStages stages;
    TPaintStage& s = stages.Add();
    EXPECT_TRUE(s.RunTime);
    EXPECT_FALSE(s.DesignTime);
    EXPECT_EQ(s.Stage, 0u);
    EXPECT_EQ(stages.Count(), 1);
    TCustomPaintBox32 box;
    // Arrow keys are wanted only once pboArrowKeys is in Options.
    EXPECT_FALSE(box.WantsArrowKeys());
    box.Options = pboArrowKeys;
    EXPECT_TRUE(box.WantsArrowKeys());
    // 192 is the width of a box that was never resized.
    EXPECT_EQ(box.Width(), 192);
}

// ---- Image control ----

TEST(ImageControl, DisplayedSizeAndPlace)
{
    struct Case {
        const char* Name;
        int W, H, BW, BH;
        TScaleMode Mode;
        float Scale;
        TBitmapAlign Align;
        float OffX, OffY;
        TRect Expect;
    };
    // Traced: 400×100 fitted into 200×200 takes factor 0.5 and gives 200×50; centred, its top is
    // (200 − 50) / 2 = 75. 301 wide centred in 100 gives (100 − 301) / 2 = −100.5, which rounds
    // half to even to −100, so the right edge is 201. 3 × 0.015 truncates to 0. 10 × 2.5 = 25. A
    // custom offset of 99.5 rounds to 100 and 10.5 to 10.
    const Case cases[] = {
        {"fit wide bitmap", 200, 200, 400, 100, smResize, 1, baTopLeft, 0, 0, {0, 0, 200, 50}},
        {"fit wide bitmap centred", 200, 200, 400, 100, smResize, 1, baCenter, 0, 0, {0, 75, 200, 125}},
        {"fit tall bitmap", 200, 200, 100, 400, smResize, 1, baTopLeft, 0, 0, {0, 0, 50, 200}},
        {"centred larger than the control", 100, 100, 301, 10, smNormal, 1, baCenter, 0, 0, {-100, 45, 201, 55}},
        {"tiny at small scale", 100, 100, 3, 3, smScale, 0.015f, baTopLeft, 0, 0, {0, 0, 0, 0}},
        {"scaled", 100, 100, 10, 20, smScale, 2.5f, baTopLeft, 0, 0, {0, 0, 25, 50}},
        {"stretched", 120, 90, 10, 20, smStretch, 1, baTopLeft, 0, 0, {0, 0, 120, 90}},
        {"custom offset rounds half to even", 300, 200, 101, 10, smNormal, 1, baCustom, 99.5f, 10.5f, {100, 10, 201, 20}},
        {"control of width 0", 0, 100, 10, 10, smNormal, 1, baTopLeft, 0, 0, {0, 0, 0, 0}},
    };
    // Each case gets a fresh control so settings from one case cannot leak into the next; the
    // trace names the failing case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto img = MakeImage(c.W, c.H, c.BW, c.BH);
        img->SetScaleMode(c.Mode);
        img->SetScale(c.Scale);
        img->SetBitmapAlign(c.Align);
        img->SetOffsetHorz(c.OffX);
        img->SetOffsetVert(c.OffY);
        EXPECT_EQ(img->GetBitmapRect(), c.Expect);
    }
    // A control with no bitmap size reports an empty rectangle and size.
    auto empty = std::make_unique<TImage32>();
    EXPECT_EQ(empty->GetBitmapRect(), TRect{});
    EXPECT_EQ(empty->GetBitmapSize(), TSize{});
}

TEST(ImageControl, MappingThroughTheCache)
{
    // At scale 300 the 1000-pixel bitmap spans 300000 control pixels. In 16.16 fixed point, whose
    // unit 0x10000 appears below, 300 is 19,660,800, and 200 times that exceeds the 32-bit range.
    auto img = MakeImage(400, 400, 1000, 1000);
    img->SetScaleMode(smScale);
    img->SetScale(300);
    img->SetBitmapAlign(baCustom);
    img->SetOffsetHorz(-5);
    img->SetOffsetVert(7);
    // No wrap-around where 32-bit products would overflow.
    EXPECT_EQ(img->BitmapToControl(TPoint{200, 200}), (TPoint{60000 - 5, 60000 + 7}));
    // Traced: 65536 / 300 truncates to 218, and 60000 × 218 / 65536 ≈ 199.6 truncates to 199, not
    // 200.
    EXPECT_EQ(img->ControlToBitmap(TPoint{60000 - 5, 60000 + 7}).X, 199);  // RevScale truncates

    // One pixel left of the bitmap: -1 at scale 1, 0 at scale 2 (truncation toward zero).
    auto one = MakeImage(100, 100, 10, 10);
    one->SetBitmapAlign(baCustom);
    one->SetOffsetHorz(20);
    EXPECT_EQ(one->ControlToBitmap(TPoint{19, 0}).X, -1);
    one->SetScaleMode(smScale);
    one->SetScale(2);
    EXPECT_EQ(one->ControlToBitmap(TPoint{19, 0}).X, 0);

    // A displayed size of nothing keeps the unit mapping.
    auto tiny = MakeImage(100, 100, 3, 3);
    tiny->SetScaleMode(smScale);
    tiny->SetScale(0.015f);
    EXPECT_EQ(tiny->BitmapToControl(TPoint{2, 2}), (TPoint{2, 2}));
    EXPECT_EQ(tiny->CachedXForm().ScaleX, 0x10000);
    EXPECT_EQ(tiny->CachedXForm().RevScaleY, 0x10000);
}

TEST(ImageControl, ScaleWriter)
{
    // SetScale clamps zero and negative values to 0.001. Writing a value equal to the current
    // scale raises no OnChange.
    auto img = MakeImage(100, 100, 10, 10);
    int changes = 0;
    img->OnChange = [&](TObject*) { ++changes; };
    img->SetScale(0);
    EXPECT_FLOAT_EQ(img->Scale(), 0.001f);
    img->SetScale(-3);
    EXPECT_FLOAT_EQ(img->Scale(), 0.001f);
    // 0 clamps to 0.001 and fires once; −3 clamps to the same 0.001, so it is no change.
    EXPECT_EQ(changes, 1);
    img->SetScale(2);
    img->SetScale(2);
    // The second write of 2 matches the scale already set and fires nothing.
    EXPECT_EQ(changes, 2);
}

TEST(ImageControl, InvalidRectCollectsAreas)
{
    // After a full paint the buffer is valid, so the first invalidation starts a fresh rectangle
    // rather than growing an old one.
    auto img = MakeImage(200, 100, 50, 50);
    PaintAll(*img);
    ASSERT_TRUE(img->BufferValid());
    img->InvalidateArea(TRect{10, 10, 20, 20});  // replaces while the buffer is valid
    EXPECT_EQ(img->InvalidRect(), (TRect{10, 10, 20, 20}));
    img->InvalidateArea(TRect{30, 5, 40, 15});  // unites while it is not
    // The union of (10,10,20,20) and (30,5,40,15) is (10,5,40,20).
    EXPECT_EQ(img->InvalidRect(), (TRect{10, 5, 40, 20}));
    img->BeginUpdate();
    img->InvalidateArea(TRect{0, 0, 200, 100});  // ignored while updating
    EXPECT_EQ(img->InvalidRect(), (TRect{10, 5, 40, 20}));
    img->EndUpdate();
    // A second EndUpdate has no BeginUpdate to match; it asserts and leaves the count at 0 rather
    // than going negative.
    EXPECT_THROW(img->EndUpdate(), EAssertionFailed);
    EXPECT_EQ(img->UpdateCount(), 0);
}

TEST(ImageControl, RendersBackgroundAroundTheBitmap)
{
    // The 100×80 bitmap placed at (100,60) covers x 100–200 and y 60–140 of the 310×210 control;
    // the four blue bands around it tile the rest.
    auto img = MakeImage(310, 210, 100, 80, 0xFF00FF00u);
    img->SetColor(clBlue);
    img->SetBitmapAlign(baCustom);
    img->SetOffsetHorz(100);
    img->SetOffsetVert(60);
    // A buffer larger than the control, cleared to a marker colour, shows that rendering covers
    // every control pixel; the checks stay inside 310×210.
    img->Buffer()->SetSize(400, 300);
    img->Buffer()->Clear(0xFF123456u);
    PaintAll(*img);
    TBitmap32* b = img->Buffer();
    const TColor32 blue = Color32(clBlue);
    EXPECT_TRUE(AllPixels(b, TRect{0, 0, 310, 60}, blue));
    EXPECT_TRUE(AllPixels(b, TRect{0, 140, 310, 210}, blue));
    EXPECT_TRUE(AllPixels(b, TRect{0, 60, 100, 140}, blue));
    EXPECT_TRUE(AllPixels(b, TRect{200, 60, 310, 140}, blue));
    EXPECT_TRUE(AllPixels(b, TRect{100, 60, 200, 140}, 0xFF00FF00u));
}

TEST(ImageControl, BitmapChangeRendersOnlyTheMappedRectangle)
{
    // At scale 2 the 50×50 bitmap shows as 100×100 from the control origin.
    auto img = MakeImage(200, 200, 50, 50, 0xFF000000u);
    img->SetScaleMode(smScale);
    img->SetScale(2);
    PaintAll(*img);
    // Mark the buffer: a rendering would overwrite the mark wherever it draws.
    img->Buffer()->FillRectS(0, 0, 100, 100, 0xFF0000FFu);
    // Bitmap pixels (10,10)–(20,15) at scale 2 map to control (20,20)–(40,30); changing the bitmap
    // invalidates that area alone.
    img->Bitmap()->FillRectS(10, 10, 20, 15, 0xFFFFFFFFu);
    EXPECT_EQ(img->InvalidRect(), (TRect{20, 20, 40, 30}));
    // The window asks for what was invalidated.
    PaintNow(*img, img->InvalidRect());
    TBitmap32* b = img->Buffer();
    EXPECT_TRUE(AllPixels(b, TRect{20, 20, 40, 30}, 0xFFFFFFFFu));
    // Left of, right of and below the mapped rectangle the mark survives, so the repaint drew
    // nothing outside it.
    EXPECT_EQ(b->Pixel(19, 25), 0xFF0000FFu);
    EXPECT_EQ(b->Pixel(40, 25), 0xFF0000FFu);
    EXPECT_EQ(b->Pixel(30, 30), 0xFF0000FFu);
}

// After a change of a few bitmap pixels the window repaints what the control invalidated; that must
// give what a full rendering gives, at fractional scales and with filters that spread each pixel.
TEST(ImageControl, ChangedBitmapPixelsRepaintLikeAFullRendering)
{
    struct Case {
        float Scale;
        TStretchFilter Filter;
        TRect Change;
    };
    // The fractional scales put the edges of the changed pixels between control pixels. Linear and
    // the wider kernels let each pixel reach its neighbours, so the invalidated area must grow to
    // cover that spread.
    const Case cases[] = {
        {2, sfNearest, {10, 10, 20, 15}},  {0.5f, sfNearest, {10, 10, 11, 11}}, {0.3f, sfNearest, {7, 3, 8, 4}},
        {0.37f, sfNearest, {20, 20, 23, 21}}, {3, sfLinear, {10, 10, 11, 11}},  {0.5f, sfLinear, {10, 10, 11, 11}},
        {2.5f, sfLanczos, {5, 5, 7, 6}},     {0.37f, sfMitchell, {20, 20, 21, 23}}, {1, sfSpline, {3, 3, 4, 4}},
        {1.7f, sfCosine, {40, 30, 41, 31}},  {4, sfSpline, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        // Each bitmap pixel gets a colour from its own coordinates, so a stale pixel differs from
        // a fresh one.
        auto img = MakeImage(240, 200, 80, 60);
        TBitmap32* bmp = img->Bitmap();
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x)
                bmp->SetPixel(x, y, Color32(x * 3, y * 4, (x * y) & 0xFF));
        bmp->SetStretchFilter(c.Filter);
        img->SetScaleMode(smScale);
        img->SetScale(c.Scale);
        img->SetBitmapAlign(baCustom);
        img->SetOffsetHorz(3);
        img->SetOffsetVert(2);
        PaintAll(*img);
        bmp->FillRectS(c.Change.Left, c.Change.Top, c.Change.Right, c.Change.Bottom, 0xFFFFFFFFu);
        // The window asks for what was invalidated.
        TRect asked;
        // The invalid area may reach past the control; it is clipped to the control as a window
        // would, and the assertion fails if the two do not meet.
        ASSERT_TRUE(IntersectRect(asked, img->InvalidRect(), TRect{0, 0, 240, 200}));
        PaintNow(*img, asked);
        // Only the control's 240×200 part is copied, because the buffer may be larger than the
        // control.
        const QImage partial = img->Buffer()->ImageView().copy(0, 0, 240, 200);
        // A forced full rendering of the same bitmap gives the reference picture.
        img->Invalidate();
        PaintAll(*img);
        const QImage full = img->Buffer()->ImageView().copy(0, 0, 240, 200);
        int stale = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 240; ++x)
                stale += partial.pixel(x, y) != full.pixel(x, y);
        EXPECT_EQ(stale, 0) << "scale " << c.Scale << " filter " << c.Filter;
    }
}

TEST(ImageControl, TiledBitmapCoversTheControlAlsoWhenPartlyRepainted)
{
    for (float scale : {1.0f, 2.0f, 0.5f}) {
        // 75×53 is not a multiple of the tile size, so the last row and column of tiles are cut
        // off.
        auto img = MakeImage(75, 53, 10, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                img->Bitmap()->SetPixel(x, y, Color32(x * 20, y * 30, 7));
        img->SetScaleMode(smScale);
        img->SetScale(scale);
        img->SetBitmapAlign(baTile);
        img->SetColor(clBlue);
        PaintAll(*img);
        // The tile size in control pixels is 10×8 at scale 1, 20×16 at 2 and 5×4 at 0.5.
        const int tw = static_cast<int>(10 * scale), th = static_cast<int>(8 * scale);
        // Traced: at scale 0.5, X = 37 gives 37 % 5 = 2 and 2 / 0.5 = bitmap column 4; at scale 2,
        // 37 % 20 = 17 and 8.5 truncates to column 8.
        auto expected = [&](int X, int Y) {
            return img->Bitmap()->Pixel(static_cast<int>((X % tw) / scale), static_cast<int>((Y % th) / scale));
        };
        int wrong = 0;
        for (int y = 0; y < 53; ++y)
            for (int x = 0; x < 75; ++x)
                wrong += img->Buffer()->Pixel(x, y) != expected(x, y);
        EXPECT_EQ(wrong, 0) << "scale " << scale;
        // A repaint of a part away from the origin draws the tiles that meet it.
        img->Buffer()->FillRectS(0, 0, 75, 53, 0xFF0000FFu);
        // The area starts away from the origin, so the repaint must find which tiles meet it
        // rather than starting at tile zero.
        img->InvalidateArea(TRect{33, 21, 61, 44});
        PaintNow(*img, TRect{33, 21, 61, 44});
        wrong = 0;
        for (int y = 21; y < 44; ++y)
            for (int x = 33; x < 61; ++x)
                wrong += img->Buffer()->Pixel(x, y) != expected(x, y);
        EXPECT_EQ(wrong, 0) << "part, scale " << scale;
        // Column 32 lies just left of the area and must keep its mark.
        EXPECT_EQ(img->Buffer()->Pixel(32, 30), 0xFF0000FFu);
        // A change of bitmap pixels shows in every tile once the window repaints what was invalidated.
        PaintAll(*img);
        // The changed pixels appear in every tile, so what the control invalidates must reach each
        // copy, and the check covers the whole control.
        img->Bitmap()->FillRectS(2, 3, 4, 5, 0xFFFFFFFFu);
        TRect asked;
        ASSERT_TRUE(IntersectRect(asked, img->InvalidRect(), TRect{0, 0, 75, 53}));
        PaintNow(*img, asked);
        wrong = 0;
        for (int y = 0; y < 53; ++y)
            for (int x = 0; x < 75; ++x)
                wrong += img->Buffer()->Pixel(x, y) != expected(x, y);
        EXPECT_EQ(wrong, 0) << "changed, scale " << scale;
    }
}

TEST(ImageControl, LayerPaintingStaysInsideTheRedrawnArea)
{
    // The 100×100 bitmap fills the 100×100 control with 0x202020.
    auto img = MakeImage(100, 100, 100, 100, 0xFF202020u);
    // A layer that inverts the whole buffer, as the crop highlight does.
    auto* inverter = img->Layers()->Add<TCustomLayer>();
    // XOR with 0x00FFFFFF flips the colour channels and keeps alpha: 0x20 ^ 0xFF = 0xDF, so grey
    // 0x202020 becomes 0xDFDFDF.
    inverter->OnPaint = [](TObject*, TBitmap32* Buffer) {
        for (int y = 0; y < Buffer->Height(); ++y)
            for (int x = 0; x < Buffer->Width(); ++x)
                Buffer->SetPixel(x, y, Buffer->Pixel(x, y) ^ 0x00FFFFFFu);
    };
    PaintAll(*img);
    EXPECT_EQ(img->Buffer()->Pixel(50, 50), 0xFFDFDFDFu);
    img->InvalidateArea(TRect{10, 10, 20, 20});
    // The handler loops over the whole buffer, yet (50,50) and (5,5) keep 0xDFDFDF; a second
    // inversion there would have turned them back to 0x202020.
    PaintNow(*img, TRect{10, 10, 20, 20});
    // Inside the area rendered again once; outside untouched (not inverted a second time).
    EXPECT_EQ(img->Buffer()->Pixel(15, 15), 0xFFDFDFDFu);
    EXPECT_EQ(img->Buffer()->Pixel(50, 50), 0xFFDFDFDFu);
    EXPECT_EQ(img->Buffer()->Pixel(5, 5), 0xFFDFDFDFu);

    // An invisible layer is not painted.
    inverter->SetVisible(false);
    img->Invalidate();
    PaintAll(*img);
    EXPECT_EQ(img->Buffer()->Pixel(50, 50), 0xFF202020u);
}

TEST(ImageControl, CroppedBitmapLayerPaintsOnlyOverTheImage)
{
    // The 40×40 bitmap sits at the top left of a white 100×100 control, so pixels past 40 show
    // background.
    auto img = MakeImage(100, 100, 40, 40, 0xFF000000u);
    img->SetColor(clWhite);
    auto* layer = img->Layers()->Add<TBitmapLayer>();
    layer->Bitmap()->SetSize(2, 2);
    layer->Bitmap()->Clear(0xFFFF0000u);
    // A 2×2 red bitmap stretched over (20,20)–(60,60); when cropped, it shows only where it
    // overlaps the image, at 20–40.
    layer->SetLocation(TFloatRect{20, 20, 60, 60});
    layer->SetCropped(true);
    PaintAll(*img);
    EXPECT_EQ(img->Buffer()->Pixel(30, 30), 0xFFFF0000u);
    EXPECT_EQ(img->Buffer()->Pixel(50, 50), 0xFFFFFFFFu);  // beyond the image: background
    layer->SetCropped(false);
    img->Invalidate();
    PaintAll(*img);
    // Uncropped, the layer also covers (50,50), outside the image.
    EXPECT_EQ(img->Buffer()->Pixel(50, 50), 0xFFFF0000u);
}

TEST(ImageControl, SetupBitmapFillsTheViewport)
{
    auto img = MakeImage(120, 80, 10, 10);
    int changes = 0;
    img->OnChange = [&](TObject*) { ++changes; };
    // The bitmap takes the control's 120×80 size, is filled with the colour and then shows from
    // the control origin.
    img->SetupBitmap(true, 0xFF7F7F7Fu);
    EXPECT_EQ(img->Bitmap()->Width(), 120);
    EXPECT_EQ(img->Bitmap()->Height(), 80);
    EXPECT_EQ(img->Bitmap()->Pixel(119, 79), 0xFF7F7F7Fu);
    EXPECT_GE(changes, 1);
    EXPECT_EQ(img->GetBitmapRect(), (TRect{0, 0, 120, 80}));
}

TEST(ImageControl, BitmapResizeEventOutsideUpdatesOnly)
{
    auto img = MakeImage(100, 100, 10, 10);
    int resizes = 0;
    // The resize event fires for a size change outside an update; a change inside
    // BeginUpdate/EndUpdate raises none, not even when EndUpdate runs.
    img->OnBitmapResize = [&](TObject*) { ++resizes; };
    img->Bitmap()->SetSize(20, 20);
    EXPECT_EQ(resizes, 1);
    img->BeginUpdate();
    img->Bitmap()->SetSize(30, 30);
    img->EndUpdate();
    EXPECT_EQ(resizes, 1);
}

TEST(ImageControl, CaptureAndLayersFreedFromTheMouseHandler)
{
    auto img = MakeImage(100, 100, 100, 100);
    // A right press does not capture the mouse; a left press captures it until the release.
    img->MouseDown(mbRight, ssRight, 50, 50);
    EXPECT_FALSE(img->MouseCapture());
    img->MouseUp(mbRight, 0, 50, 50);
    img->MouseDown(mbLeft, ssLeft, 50, 50);
    EXPECT_TRUE(img->MouseCapture());
    img->MouseUp(mbLeft, 0, 50, 50);
    EXPECT_FALSE(img->MouseCapture());

    // The viewer frees the layer under a right press from the view's press handler.
    auto* magnifier = img->Layers()->Add<TPositionedLayer>();
    magnifier->SetLocation(TFloatRect{0, 0, 60, 60});
    TCustomLayer* reported = nullptr;
    // The handler gets the layer under the press and may free it. The control must then go on
    // without it: the count drops to 0, and the move, release and paint after this must not touch
    // the freed layer.
    img->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int X, int Y, TCustomLayer* Layer) {
        reported = Layer;
        if (Layer && Layer->HitTest(X, Y))
            delete Layer;
    };
    img->MouseDown(mbRight, ssRight, 10, 10);
    EXPECT_EQ(reported, magnifier);
    EXPECT_EQ(img->Layers()->Count(), 0);
    img->MouseMove(ssRight, 12, 12);
    img->MouseUp(mbRight, 0, 12, 12);
    PaintAll(*img);
}

// ---- Scrollable view ----

namespace {
std::unique_ptr<TImgView32> MakeView(int W, int H, int BW, int BH, int BarSize = 10)
{
    // The bar size is set before the resize, and Resize lays out the bars and viewport, so the
    // bitmap set afterwards is centred in the final viewport.
    auto view = std::make_unique<TImgView32>();
    view->ScrollBars()->SetSize(BarSize);
    view->resize(W, H);
    view->Resize();
    view->Bitmap()->SetSize(BW, BH);
    view->Bitmap()->Clear(0xFF00FF00u);
    return view;
}
}  // namespace

TEST(ImgView, SmallImageIsCentredAndHasNoHandles)
{
    // Traced: 310×210 minus 10-pixel bars leaves 300×200; offsets are (300 − 100) / 2 = 100 and
    // (200 − 80) / 2 = 60. The range of 100 fits in the window of 300, so the bars are drawn
    // disabled. The bars take the bottom and right strips, and the 10×10 corner stays uncovered.
    auto view = MakeView(310, 210, 100, 80);
    EXPECT_EQ(view->GetViewportRect(), (TRect{0, 0, 300, 200}));
    EXPECT_FLOAT_EQ(view->OffsetHorz(), 100);
    EXPECT_FLOAT_EQ(view->OffsetVert(), 60);
    EXPECT_EQ(view->HScroll()->Range(), 100);
    EXPECT_EQ(view->HScroll()->EffectiveWindow(), 300);
    EXPECT_FALSE(view->HScroll()->DrawEnabled());
    EXPECT_FALSE(view->VScroll()->DrawEnabled());
    EXPECT_EQ(view->HScroll()->geometry(), QRect(0, 200, 300, 10));
    EXPECT_EQ(view->VScroll()->geometry(), QRect(300, 0, 10, 200));

    // An odd margin keeps its half pixel in the offset; the rectangle rounds it half to even.
    view->Bitmap()->SetSize(101, 80);
    EXPECT_FLOAT_EQ(view->OffsetHorz(), 99.5f);
    EXPECT_EQ(view->GetBitmapRect().Left, 100);
}

TEST(ImgView, HiddenBarsGiveTheViewportOnePixelMore)
{
    // A size of −1 hides the bars; the viewport then becomes 311×211, one pixel more each way than
    // the 310×210 control.
    auto view = MakeView(310, 210, 100, 80, -1);
    EXPECT_EQ(view->GetViewportRect(), (TRect{0, 0, 311, 211}));
    EXPECT_TRUE(view->HScroll()->isHidden());
    EXPECT_TRUE(view->VScroll()->isHidden());
    view->ScrollBars()->SetSize(10);
    EXPECT_FALSE(view->HScroll()->isHidden());
}

// Showing or hiding the bars changes the viewport: a small image stays centred in it, and a large one
// stays where its bars say.
TEST(ImgView, TogglingTheBarsKeepsTheImageInStepWithTheViewport)
{
    auto small = MakeView(310, 210, 100, 80);
    struct Step {
        int Size;
        float OffsetHorz, OffsetVert;
    };
    // Traced: with bars hidden, (311 − 100) / 2 = 105.5 and (211 − 80) / 2 = 65.5; with 10-pixel
    // bars again, 100 and 60.
    for (const Step& s : {Step{-1, 105.5f, 65.5f}, Step{10, 100, 60}}) {
        small->ScrollBars()->SetSize(s.Size);
        EXPECT_FLOAT_EQ(small->OffsetHorz(), s.OffsetHorz) << s.Size;
        EXPECT_FLOAT_EQ(small->OffsetVert(), s.OffsetVert) << s.Size;
    }

    // The 1000×800 bitmap is larger than any of these viewports, so its offset must match the
    // negative bar position whatever the bar size, and the range stays the bitmap width.
    auto large = MakeView(410, 310, 1000, 800);
    for (int size : {-1, 10, 20, -1}) {
        large->ScrollBars()->SetSize(size);
        EXPECT_FLOAT_EQ(large->OffsetHorz(), -large->HScroll()->Position()) << size;
        EXPECT_FLOAT_EQ(large->OffsetVert(), -large->VScroll()->Position()) << size;
        EXPECT_EQ(large->HScroll()->Range(), 1000);
    }
}

TEST(ImgView, ZoomKeepsTheCentreAndScrollingClamps)
{
    // The viewport is 400×400, so centring gives (1000 − 400) / 2 = 300. At scale 2 the centre
    // column 500 sits at 1000, so the position becomes 1000 − 200 = 800, and control x 200 maps
    // back to (200 + 800) / 2 = 500.
    auto view = MakeView(410, 410, 1000, 1000);
    EXPECT_FLOAT_EQ(view->HScroll()->Position(), 300);  // a new image is centred
    EXPECT_FLOAT_EQ(view->OffsetHorz(), -300);
    view->SetScale(2);
    EXPECT_FLOAT_EQ(view->HScroll()->Position(), 800);
    EXPECT_FLOAT_EQ(view->OffsetHorz(), -800);
    EXPECT_EQ(view->ControlToBitmap(TPoint{200, 200}).X, 500);  // still the middle column

    // Traced at scale 2: column 10 gives 20 − 200 = −180, clamped to 0; row 990 gives 1980 − 200 =
    // 1780, clamped to the maximum 2000 − 400 = 1600.
    view->ScrollToCenter(10, 990);
    EXPECT_FLOAT_EQ(view->HScroll()->Position(), 0);
    EXPECT_FLOAT_EQ(view->VScroll()->Position(), 1600);
    // Horizontal is already at 0 and vertical at its 1600 maximum, so both moves are clamped away.
    view->Scroll(-50, 30);
    EXPECT_FLOAT_EQ(view->HScroll()->Position(), 0);
    EXPECT_FLOAT_EQ(view->VScroll()->Position(), 1600);
    // Now 0 + 120 = 120 and 1600 − 100 = 1500, both in range, and the vertical offset follows the
    // bar.
    view->Scroll(120, -100);
    EXPECT_FLOAT_EQ(view->HScroll()->Position(), 120);
    EXPECT_FLOAT_EQ(view->VScroll()->Position(), 1500);
    EXPECT_FLOAT_EQ(view->OffsetVert(), -1500);
}

TEST(ImgView, ScrollEventsComeFromTheUserOnly)
{
    auto view = MakeView(410, 410, 1000, 1000);
    int scrolls = 0;
    view->OnScroll = [&](TObject*) { ++scrolls; };
    // Scrolls made from code, direct or by centring, raise no OnScroll.
    view->Scroll(10, 10);
    view->ScrollToCenter(100, 100);
    EXPECT_EQ(scrolls, 0);
    // A click on the bar's right button: one step, one scroll event, the image follows.
    const float before = view->HScroll()->Position();
    // Point (395,5) is in the bar's own coordinates, near its right end.
    view->HScroll()->MouseDown(mbLeft, ssLeft, 395, 5);
    view->HScroll()->MouseUp(mbLeft, 0, 395, 5);
    EXPECT_FLOAT_EQ(view->HScroll()->Position(), before + 8);
    EXPECT_FLOAT_EQ(view->OffsetHorz(), -(before + 8));
    EXPECT_EQ(scrolls, 1);
}

TEST(ImgView, ScrollLockIsReleasedWhenAScrollFails)
{
    auto view = MakeView(410, 410, 1000, 1000);
    // Every scroll through the bar now throws. Both calls must pass the exception on and still
    // clear the scroll lock, or later scrolls would stay locked.
    view->HScroll()->OnChange = [](TObject*) { throw Exception("boom"); };
    EXPECT_THROW(view->Scroll(10, 0), Exception);
    EXPECT_FALSE(view->ScrollLock());
    EXPECT_THROW(view->ScrollToCenter(0, 0), Exception);
    EXPECT_FALSE(view->ScrollLock());
}

TEST(ImgView, CornerIsButtonFaceAndPressesThereReachTheImage)
{
    // The 400×300 bitmap is larger than the 300×200 viewport, so both bars are in use. The buffer
    // is enlarged and painted red so that the corner colour must come from the view, not from the
    // buffer.
    auto view = MakeView(310, 210, 400, 300);
    view->SetSizeGrip(sgNone);
    view->Buffer()->SetSize(330, 230);  // a buffer larger than the viewport
    view->Buffer()->Clear(0xFFFF0000u);
    const QImage shot = PaintAll(*view);
    const QRgb face = ColorToPixel(clBtnFace);
    EXPECT_EQ(shot.pixel(300, 200), face);
    EXPECT_EQ(shot.pixel(309, 209), face);
    int presses = 0;
    view->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int, TCustomLayer*) { ++presses; };
    // A press on the 10×10 corner still reaches the view's press handler, once.
    view->MouseDown(mbLeft, ssLeft, 305, 205);
    view->MouseUp(mbLeft, 0, 305, 205);
    EXPECT_EQ(presses, 1);

    view->SetSizeGrip(sgAlways);
    const QImage grip = PaintAll(*view);
    // With a grip the corner is no longer plain face colour.
    EXPECT_NE(grip.pixel(308, 208), face);  // the grip's ridges
}

// ---- Assertions ----

TEST(Assertions, UnpairedEndUpdatesAndBadWeightsNameTheirTextAndUnit)
{
    TBitmap32 bitmap;
    TImage32 image;
    TLayerCollection& layers = *image.Layers();
    // Each row triggers one assertion and gives the text and unit name it must carry.
    const struct {
        const char* What;
        std::function<void()> Fail;
        std::function<int()> UpdateCount;  // unchanged by the failure: still 0
        const char* Text;
        const char* UnitName;
    } cases[] = {
        {"bitmap", [&] { bitmap.EndUpdate(); }, [&] { return bitmap.UpdateCount(); },
         "Unpaired TThreadPersistent.EndUpdate", "Raster32"},
        {"layers", [&] { layers.EndUpdate(); }, [&] { return layers.UpdateCount(); }, "Unpaired EndUpdate",
         "Raster32Layers"},
        {"image control", [&] { image.EndUpdate(); }, [&] { return image.UpdateCount(); }, "Unpaired EndUpdate call",
         "Raster32Image"},
        {"bar colours", [] { BlendColors(clWhite, clBlack, 256); }, [] { return 0; },
         "BlendColors: weight out of range", "Raster32RangeBars"},
    };
    // Each failure must throw EAssertionFailed; its message is the text followed by the unit name
    // in parentheses.
    for (const auto& c : cases) {
        try {
            c.Fail();
            // Reached only when the call did not assert.
            ADD_FAILURE() << c.What << ": no assertion";
        } catch (const EAssertionFailed& e) {
            EXPECT_EQ(e.Text(), c.Text) << c.What;
            EXPECT_EQ(e.UnitName(), c.UnitName) << c.What;
            EXPECT_EQ(e.Message(), std::string(c.Text) + " (" + c.UnitName + ")") << c.What;
        }
        // An update count that stays 0 shows that the unpaired EndUpdate did not drive the count
        // negative.
        EXPECT_EQ(c.UpdateCount(), 0) << c.What;
    }
}

