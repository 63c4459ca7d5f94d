// Tests of the crop frame and its commands, the magnifier, the exposure warnings and the histogram
// inset on the main window with a loaded photo.
#include <QTimer>

#include "EditTestUtil.h"
#include "ExposureHistogram.h"
#include "Raster32Transforms.h"
#include "WindowControls.h"

namespace {

// Fixture helpers that write a generated PNG through the edit fixture and load it as the main
// image, plus one that switches crop mode on. Later tests build every photo through them, so sizes
// and pixel values are known exactly.
class TLayerCommands : public TEditFixture {
protected:
    // W x H with every pixel different, so a crop shows where it was taken from.
    void LoadPattern(int W, int H, const std::string& Name = "p.png")
    {
        // Pixels are pushed row by row, so pixel (x, y) sits at index y * W + x, the indexing the
        // crop test uses to look up source pixels. Red is x * 7 mod 256, so for widths up to 256
        // no two columns share a red value.
        std::vector<QRgb> px;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                px.push_back(qRgb(x * 7 % 256, y * 11 % 256, (x + y) % 256));
        WritePng(Name, px, W, H);
        Load(Name);
        // An ASSERT inside a void helper only returns from the helper. The calling test carries
        // on, so a failed load shows up here as its own failure.
        ASSERT_EQ(View().Width(), W);
    }
    // W x H mid grey with the first N pixels in Mark.
    void LoadWithMarks(int W, int H, int N, QRgb Mark, const std::string& Name)
    {
        // The pixel count is multiplied as size_t. Marks fill the first N pixels in row-major
        // order, so with N below W they all lie on the top row; for example, N = 40 on a 200-wide
        // image covers x 0..39 of row 0.
        std::vector<QRgb> px(static_cast<size_t>(W) * H, qRgb(128, 128, 128));
        for (int i = 0; i < N; ++i)
            px[static_cast<size_t>(i)] = Mark;
        WritePng(Name, px, W, H);
        Load(Name);
    }
    void CropModeOn()
    {
        // The menu item toggles, so it is clicked only when not yet marked. Clicking it again
        // would switch crop mode off and drop the frame.
        if (!F->Marked(mi::LAYER_Toggle_CropLayer))
            F->Click(mi::LAYER_Toggle_CropLayer);
        ASSERT_NE(F->CropFrame.SelectionLayer(), nullptr);
    }
};

}  // namespace

// Order matters here: the crop toggle before any image marks the item without building a frame,
// and a load does not build it either. Only switching off and on with an image present does. For
// 100 x 50 the new frame is the middle fifth: 20 wide at x 40, 10 high at y 20.
TEST_F(TLayerCommands, ModesShareOneFrameCreatedOnlyWithAnImage)
{
    F->Click(mi::LAYER_Toggle_CropLayer);
    EXPECT_TRUE(F->Marked(mi::LAYER_Toggle_CropLayer));
    EXPECT_EQ(F->CropFrame.SelectionLayer(), nullptr);  // no image yet
    LoadPattern(100, 50);
    EXPECT_EQ(F->CropFrame.SelectionLayer(), nullptr);  // only a fresh switch creates it
    F->Click(mi::LAYER_Toggle_CropLayer);
    F->Click(mi::LAYER_Toggle_CropLayer);
    ASSERT_NE(F->CropFrame.SelectionLayer(), nullptr);
    EXPECT_EQ(F->CropFrame.SelectionLayer()->Location(), (TFloatRect{40, 20, 60, 30}));
    EXPECT_EQ(F->CropFrame.SelectionLayer()->HandleFill(), 0xFFFFFF00u);
    EXPECT_EQ(F->CropFrame.SelectionLayer()->Tag, 1);

    // Zoom mode takes over the same frame object, clears the crop mark and recolours the handles.
    // The pointer is kept to show the layer is reused, not rebuilt.
    TRubberbandLayer* frame = F->CropFrame.SelectionLayer();
    F->Click(mi::LAYER_Toggle_ZoomLayer1);
    EXPECT_EQ(F->CropFrame.SelectionLayer(), frame);
    EXPECT_FALSE(F->Marked(mi::LAYER_Toggle_CropLayer));
    EXPECT_EQ(F->CropFrame.SelectionLayer()->HandleFrame(), 0xFF0000FFu);
    EXPECT_TRUE(F->Item(mi::LAYER_CropImageByLayer).Enabled());

    // A second click on the zoom toggle leaves neither mode on, so the frame is freed and all four
    // frame commands are disabled.
    F->Click(mi::LAYER_Toggle_ZoomLayer1);
    EXPECT_EQ(F->CropFrame.SelectionLayer(), nullptr);
    for (const TMenuId name : {mi::LAYER_CropImageByLayer, mi::LAYER_ZoomImagebyLayer1, mi::LAYER_MaximizeLayer1, mi::LAYER_ResetLayerSize1})
        EXPECT_FALSE(F->Item(name).Enabled()) << name;
    // Disabled, the crop command does nothing even when clicked.
    const std::vector<uint32_t> before = PixelsOf(View());
    // Clicking the disabled item must leave the pixels exactly as captured before.
    F->Click(mi::LAYER_CropImageByLayer);
    EXPECT_EQ(PixelsOf(View()), before);
}

TEST_F(TLayerCommands, FormatRadiosSetTheRatioHandlesAndFrame)
{
    // For 300 x 200 the middle fifth is 60 x 40 at (120, 80). Under the 3:2 radio the ratio 1.5
    // turns the width of 60 into a height of 90, and the corner handles are dropped from the
    // handle set.
    LoadPattern(300, 200);
    CropModeOn();
    F->Click(mi::LAYER_RADIO_Layer32Mode);
    EXPECT_TRUE(F->Marked(mi::LAYER_RADIO_Layer32Mode));
    EXPECT_FALSE(F->Marked(mi::LAYER_RADIO_FreeSize1));
    EXPECT_EQ(F->CropFrame.FrameRatio(), 1.5f);
    EXPECT_EQ(F->CropFrame.SelectionLayer()->Handles(), rhCenter | rhSides | rhFrame);
    // The middle fifth (120..180 x 80..120) takes the ratio: 60 wide, 90 high.
    EXPECT_EQ(F->CropFrame.SelectionLayer()->Location(), (TFloatRect{120, 80, 180, 170}));
    // Maximize keeps the ratio against the tighter side: the full height 200 leaves a width of 200
    // / 1.5 = 133.33. The free format takes the whole 300 x 200, and reset goes back to the 60 x
    // 40 middle fifth.
    F->Click(mi::LAYER_MaximizeLayer1);
    EXPECT_EQ(F->CropFrame.SelectionLayer()->Location(), (TFloatRect{0, 0, 133.33333f, 200}));
    F->Click(mi::LAYER_RADIO_FreeSize1);
    EXPECT_EQ(F->CropFrame.FrameRatio(), 0.0f);
    EXPECT_EQ(F->CropFrame.SelectionLayer()->Handles(), rhCenter | rhSides | rhCorners | rhFrame);
    F->Click(mi::LAYER_MaximizeLayer1);
    EXPECT_EQ(F->CropFrame.SelectionLayer()->Location(), (TFloatRect{0, 0, 300, 200}));
    F->Click(mi::LAYER_ResetLayerSize1);
    EXPECT_EQ(F->CropFrame.SelectionLayer()->Location(), (TFloatRect{120, 80, 180, 120}));

    // Settings reset brings the free format back and the ratio with it.
    F->Click(mi::LAYER_RADIO_Layer11Mode);
    // 1:1 is chosen first so the ratio is non-zero before the reset; the reset must bring it back
    // to 0, the free format.
    F->ResetSettings();
    EXPECT_EQ(F->CropFrame.FrameRatio(), 0.0f);
}

TEST_F(TLayerCommands, CropTakesTheFramedPixelsWithOneUndoStep)
{
    LoadPattern(20, 10);
    CropModeOn();
    const std::vector<uint32_t> source = PixelsOf(View());
    // The expected pixels fit each edge being cut down to a whole pixel. 2.9 to 12.99 gives
    // columns 2 to 11 and 1.5 to 7.2 gives rows 1 to 6, so the result is 10 x 6 and pixel (x, y)
    // comes from source (x + 2, y + 1).
    F->CropFrame.SelectionLayer()->SetLocation(TFloatRect{2.9f, 1.5f, 12.99f, 7.2f});
    F->Click(mi::LAYER_CropImageByLayer);
    ASSERT_EQ(View().Width(), 10);
    ASSERT_EQ(View().Height(), 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(View().Pixel(x, y), source[static_cast<size_t>(y + 1) * 20 + x + 2]) << x << "," << y;
    // After the crop the image is marked modified and the frame covers the whole new image. The
    // view draws with nearest-neighbour stretching, and one undo step is on the stack.
    EXPECT_TRUE(F->MainImage.Modified);
    EXPECT_EQ(F->CropFrame.SelectionLayer()->Location(), (TFloatRect{0, 0, 10, 6}));
    EXPECT_EQ(View().StretchFilter(), sfNearest);
    EXPECT_TRUE(F->Undo.Step().UndoAvailable);

    // Undo restores the 20-wide source pixel for pixel and clears the modified flag.
    F->Click(mi::EDIT_Undo1);
    EXPECT_EQ(View().Width(), 20);
    EXPECT_EQ(PixelsOf(View()), source);
    EXPECT_FALSE(F->MainImage.Modified);
}

TEST_F(TLayerCommands, AFrameUnderThreePixelsCropsNothingButTakesTheSnapshot)
{
    LoadPattern(20, 10);
    CropModeOn();
    const std::vector<uint32_t> source = PixelsOf(View());
    // Each frame has one side under three pixels: first 6.9 - 4 = 2.9 wide, then 4.5 - 2 = 2.5
    // high. The other side is well over.
    for (const TFloatRect& r : {TFloatRect{4, 2, 6.9f, 8}, TFloatRect{4, 2, 14, 4.5f}}) {
        // The undo history is cleared before each try. UndoAvailable afterwards can then only come
        // from a snapshot this crop command took, even though nothing changed.
        F->Click(mi::EDIT_ClearUndo1);
        F->CropFrame.SelectionLayer()->SetLocation(r);
        F->Click(mi::LAYER_CropImageByLayer);
        EXPECT_EQ(PixelsOf(View()), source);
        EXPECT_FALSE(F->MainImage.Modified);
        EXPECT_TRUE(F->Undo.Step().UndoAvailable);
    }
}

TEST_F(TLayerCommands, DrawingAFrameEitherWayGivesTheSameFrame)
{
    LoadPattern(200, 100);
    F->Click(mi::VIEW_OriginalSize1);
    CropModeOn();
    // At original size the bitmap rectangle's corner plus an offset lands on that bitmap pixel, so
    // the drag coordinates below are image pixels.
    const TRect b = F->Image321->GetBitmapRect();
    auto draw = [&](int X0, int Y0, int X1, int Y1) {
        // A drag is a start, a midway update and an end update. The frame spans start and end
        // whatever their order, so dragging up-left gives the same rectangle as down-right.
        F->StartDragSelection(b.Left + X0, b.Top + Y0);
        F->UpdateDragSelection(b.Left + (X0 + X1) / 2, b.Top + (Y0 + Y1) / 2);
        F->UpdateDragSelection(b.Left + X1, b.Top + Y1);
        return F->CropFrame.SelectionLayer()->Location();
    };
    EXPECT_EQ(draw(10, 20, 90, 70), (TFloatRect{10, 20, 90, 70}));
    EXPECT_EQ(draw(90, 70, 10, 20), (TFloatRect{10, 20, 90, 70}));
    // The end point (400, 300) lies beyond the 200 x 100 image, so the frame stops at its right
    // and bottom edges.
    EXPECT_EQ(draw(150, 50, 400, 300), (TFloatRect{150, 50, 200, 100}));  // stops at the edge
    F->Click(mi::LAYER_RADIO_Layer11Mode);
    // In 1:1 the 40-wide drag sets the height to 40 as well, so the bottom is 10 + 40 = 50 rather
    // than the pointer's 30.
    EXPECT_EQ(draw(10, 10, 50, 30), (TFloatRect{10, 10, 50, 50}));  // then held to the format

    // Through the pointer: a left press off the frame in drag-layer mode draws, the release ends it.
    F->Click(mi::LAYER_RADIO_FreeSize1);
    // Free format is restored first. Drag-layer mode must be on for a left press off the frame to
    // start drawing.
    ASSERT_TRUE(F->Marked(mi::LAYER_Toggle_DragLayer1));
    F->Image321MouseDown(F, mbLeft, ssLeft, b.Left + 5, b.Top + 5, nullptr);
    EXPECT_TRUE(F->View.DragSelecting());
    F->Image321MouseMove(F, ssLeft, b.Left + 60, b.Top + 40, nullptr);
    // The frame ends at the release point (70, 45), not at the last move (60, 40).
    F->Image321MouseUp(F, mbLeft, 0, b.Left + 70, b.Top + 45, nullptr);
    EXPECT_FALSE(F->View.DragSelecting());
    EXPECT_EQ(F->CropFrame.SelectionLayer()->Location(), (TFloatRect{5, 5, 70, 45}));
}

TEST_F(TLayerCommands, ZoomToTheFrameFillsTheControlAlongItsTighterSide)
{
    LoadPattern(400, 300);
    F->Click(mi::LAYER_Toggle_ZoomLayer1);
    ASSERT_NE(F->CropFrame.SelectionLayer(), nullptr);
    F->CropFrame.SelectionLayer()->SetLocation(TFloatRect{100, 100, 200, 150});
    F->Click(mi::LAYER_ZoomImagebyLayer1);
    // The scale fits the frame's tighter side. With a control of 800 x 600, 50 / 600 is below 100
    // / 800, so the width decides and the scale is 800 / 100 = 8.
    const float expected = 1.0f / std::max(50.0f / F->Image321->height(), 100.0f / F->Image321->width());
    EXPECT_EQ(F->Image321->ScaleMode(), smScale);
    EXPECT_FLOAT_EQ(F->Image321->Scale(), expected);
}

TEST_F(TLayerCommands, HighlightInvertsOnlyOutsideTheFrame)
{
    LoadPattern(60, 40);
    F->Click(mi::VIEW_OriginalSize1);
    CropModeOn();
    ASSERT_TRUE(F->Marked(mi::OPTIONS_TOGGLE_HighlightCuttingAreainCropMode1));
    F->CropFrame.SelectionLayer()->SetLocation(TFloatRect{10, 10, 30, 20});
    // The highlight uses the frame's on-screen rectangle, rounded to the nearest pixels. The
    // buffer extends 20 pixels past it, so pixels on every side are checked.
    const TRect f = MakeRect(F->CropFrame.SelectionLayer()->GetAdjustedLocation(), rrClosest);
    TBitmap32 buffer;
    buffer.SetSize(f.Right + 20, f.Bottom + 20);
    for (int y = 0; y < buffer.Height(); ++y)
        for (int x = 0; x < buffer.Width(); ++x)
            buffer.SetPixel(x, y, Color32(x % 256, y % 256, 77));
    F->CropFrame.LayerPaintHighlight(F->CropFrame.SelectionLayer(), &buffer);
    for (int y = 0; y < buffer.Height(); ++y)
        for (int x = 0; x < buffer.Width(); ++x) {
            const bool inside = x >= f.Left && x < f.Right && y >= f.Top && y < f.Bottom;
            const TColor32 plain = Color32(x % 256, y % 256, 77);
            // Outside the frame the highlight XORs the colour bits with 0x00FFFFFF, inverting RGB
            // and keeping alpha. Inside it leaves pixels untouched.
            ASSERT_EQ(buffer.Pixel(x, y), inside ? plain : (plain ^ 0x00FFFFFFu)) << x << "," << y;
        }
    // With the highlight option unchecked, the same paint call leaves the buffer unchanged.
    F->Item(mi::OPTIONS_TOGGLE_HighlightCuttingAreainCropMode1).SetChecked(false);
    const std::vector<uint32_t> before = PixelsOf(buffer);
    F->CropFrame.LayerPaintHighlight(F->CropFrame.SelectionLayer(), &buffer);
    EXPECT_EQ(PixelsOf(buffer), before);
}

TEST_F(TLayerCommands, MagnifierFollowsThePointerAndGoesWithItsMark)
{
    // Without an image the toggle only marks the item and builds no frame or paint layer. The
    // second call switches it back off before the load.
    F->ToggleMagnifier(-1, -1);
    EXPECT_TRUE(F->Marked(mi::LAYER_Toggle_MagnifyLayer1));
    EXPECT_EQ(F->Magnifier.MagnifierFrame(), nullptr);  // no image: nothing built
    F->ToggleMagnifier(-1, -1);

    LoadPattern(600, 400);
    F->Click(mi::VIEW_OriginalSize1);
    F->Click(mi::LAYER_Toggle_MagnifyLayer1);
    ASSERT_NE(F->Magnifier.MagnifierFrame(), nullptr);
    ASSERT_NE(F->Magnifier.MagnifierPaintLayer(), nullptr);
    // The magnifier is a handle-less frame that takes no mouse events, with the paint layer as its
    // child.
    EXPECT_EQ(F->Magnifier.MagnifierFrame()->ChildLayer(), F->Magnifier.MagnifierPaintLayer());
    EXPECT_EQ(F->Magnifier.MagnifierFrame()->Handles(), 0);
    EXPECT_FALSE(F->Magnifier.MagnifierFrame()->MouseEvents());
    const TRect b = F->Image321->GetBitmapRect();
    F->Image321MouseMove(F, 0, b.Left + 120, b.Top + 45, nullptr);
    F->Image321MouseMove(F, 0, b.Left + 120, b.Top + 45, nullptr);
    // Side 2 x (400 div 4); the top-left corner on the pointer's bitmap point.
    EXPECT_EQ(F->Magnifier.MagnifierFrame()->Location(), (TFloatRect{120, 45, 320, 245}));
    // The paint layer is kept at the same location as its frame.
    EXPECT_EQ(F->Magnifier.MagnifierPaintLayer()->Location(), F->Magnifier.MagnifierFrame()->Location());

    // Switching off frees both layers rather than hiding them.
    F->Click(mi::LAYER_Toggle_MagnifyLayer1);
    EXPECT_EQ(F->Magnifier.MagnifierFrame(), nullptr);
    EXPECT_EQ(F->Magnifier.MagnifierPaintLayer(), nullptr);
    // A right press on the view switches it on again.
    F->Image321MouseDown(F, mbRight, ssRight, b.Left + 10, b.Top + 10, nullptr);
    F->Image321MouseUp(F, mbRight, 0, b.Left + 10, b.Top + 10, nullptr);
    EXPECT_NE(F->Magnifier.MagnifierFrame(), nullptr);
}

TEST_F(TLayerCommands, MagnifierPaintsEnlargedPixelsAndItsReadOut)
{
    LoadPattern(600, 400);
    F->Click(mi::VIEW_OriginalSize1);
    F->Settings.magnifier_magnification = 400;
    F->Click(mi::LAYER_Toggle_MagnifyLayer1);
    ASSERT_NE(F->Magnifier.MagnifierPaintLayer(), nullptr);
    // Magnification 400 makes each image pixel a 4 x 4 block. With the frame's corner at (8, 4),
    // block (bx, by) shows image pixel (8 + bx, 4 + by).
    F->Magnifier.MagnifierFrame()->SetLocation(TFloatRect{8, 4, 208, 204});
    const TRect c = MakeRect(F->Magnifier.MagnifierPaintLayer()->GetAdjustedLocation(), rrClosest);
    TBitmap32 buffer;
    buffer.SetSize(c.Right + 10, c.Bottom + 10);
    buffer.Clear(0xFF000000u);
    // Alpha is forced on for both sides of each comparison, so only the colour channels must
    // match.
    F->Magnifier.MagnifierPaint(F->Magnifier.MagnifierPaintLayer(), &buffer);
    // Well inside (beyond the bevels, above the text): each image pixel is a 4 x 4 block.
    for (int by = 2; by < 6; ++by)
        for (int bx = 2; bx < 6; ++bx)
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 4; ++dx)
                    ASSERT_EQ(buffer.Pixel(c.Left + bx * 4 + dx, c.Top + by * 4 + dy) | 0xFF000000u,
                              View().Pixel(8 + bx, 4 + by) | 0xFF000000u)
                        << bx << "," << by;
    // Nothing outside the square.
    EXPECT_EQ(buffer.Pixel(c.Right + 5, c.Bottom + 5), 0xFF000000u);
    // Off, nothing is painted.
    TBitmap32 other;
    other.SetSize(buffer.Width(), buffer.Height());
    other.Clear(0xFF000000u);
    // Unchecking the mark alone, with the layers still present, makes the paint a no-op.
    F->Item(mi::LAYER_Toggle_MagnifyLayer1).SetChecked(false);
    F->Magnifier.MagnifierPaint(F->Magnifier.MagnifierPaintLayer(), &other);
    EXPECT_EQ(other.Pixel(c.Left + 10, c.Top + 10), 0xFF000000u);
}

TEST_F(TLayerCommands, OverExposureOverlayBlinksOnlyWithEnoughWhitePixels)
{
    // Here over-exposure depends on the image size. 11 white pixels of 10 000 switch it on and 10
    // do not; 11 of 1 000 000 do not either.
    struct Case {
        int W, H, N;
        bool Active;
    } cases[] = {{100, 100, 10, false}, {100, 100, 11, true}, {1000, 1000, 11, false}};
    for (const Case& c : cases) {
        LoadWithMarks(c.W, c.H, c.N, qRgb(255, 255, 255), "w" + std::to_string(c.W) + "_" + std::to_string(c.N) + ".png");
        // The overlay layer exists even when inactive. It starts invisible with master alpha 0 and
        // sits at index 0, below the other layers. Pixel (0, 0), one of the white marks, is opaque
        // black in it.
        ASSERT_NE(F->Exposure.OverExposureLayer(), nullptr);
        EXPECT_EQ(F->Exposure.OverExposureActive(), c.Active) << c.N;
        // The blink timer's state must match the active flag in each case.
        EXPECT_EQ(F->Timer1->isActive(), c.Active) << c.N;
        EXPECT_EQ(F->Exposure.OverExposureLayer()->Bitmap()->MasterAlpha(), 0u);  // starts invisible
        EXPECT_EQ(F->Exposure.OverExposureLayer()->Bitmap()->Pixel(0, 0), c.N > 0 ? 0xFF000000u : 0u);
        EXPECT_EQ(F->Exposure.OverExposureLayer()->Index(), 0);  // below everything
    }
}

TEST_F(TLayerCommands, BlinkTicksAndTheTimerStopsWhenBothWarningsAreOff)
{
    // Under-exposure is switched on before the load so its layer is built too. A grey image with
    // white marks leaves it inactive.
    F->Click(mi::VIEW_TOGGLE_ShowUnderExposure1);
    LoadWithMarks(100, 100, 11, qRgb(255, 255, 255), "w.png");
    ASSERT_TRUE(F->Exposure.OverExposureActive());
    EXPECT_FALSE(F->Exposure.UnderExposureActive());
    ASSERT_NE(F->Exposure.UnderExposureLayer(), nullptr);
    TBitmap32& over = *F->Exposure.OverExposureLayer()->Bitmap();
    // Each tick flips the active overlay between master alpha 0 and 255. The test does not fix
    // which comes first, so two ticks are compared.
    F->Timer1Timer(F);
    const uint32_t first = over.MasterAlpha();
    F->Timer1Timer(F);
    EXPECT_NE(over.MasterAlpha(), first);
    EXPECT_TRUE((first == 0 && over.MasterAlpha() == 255) || (first == 255 && over.MasterAlpha() == 0));
    EXPECT_EQ(F->Exposure.UnderExposureLayer()->Bitmap()->MasterAlpha(), 0u);  // inactive: never shown

    // Turning over-exposure off frees its layer at once. While under-exposure stays on the timer
    // keeps running; once both are off, the next tick stops it.
    F->Click(mi::VIEW_TOGGLE_ShowOverExposure1);
    EXPECT_EQ(F->Exposure.OverExposureLayer(), nullptr);
    EXPECT_FALSE(F->Exposure.OverExposureActive());
    EXPECT_TRUE(F->Timer1->isActive());
    F->Click(mi::VIEW_TOGGLE_ShowUnderExposure1);
    F->Timer1Timer(F);
    EXPECT_FALSE(F->Timer1->isActive());

    // Under-exposure alone blinks for more than 10 black pixels of any image.
    F->Click(mi::VIEW_TOGGLE_ShowUnderExposure1);
    // Under-exposure counts absolutely: 11 black pixels of a million still switch it on, and its
    // layer marks them opaque white.
    LoadWithMarks(1000, 1000, 11, qRgb(0, 0, 0), "b.png");
    EXPECT_TRUE(F->Exposure.UnderExposureActive());
    EXPECT_EQ(F->Exposure.UnderExposureLayer()->Bitmap()->Pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_TRUE(F->Timer1->isActive());
}

TEST_F(TLayerCommands, HistogramGainStepsAndANewImageResetsIt)
{
    // The option is checked and the panel shown before the load, which the inset checks below rely
    // on.
    F->Item(mi::OPTIONS_Toggle_ShowHistogram1).SetChecked(true);
    F->Panel8->show();
    LoadWithMarks(64, 64, 0, 0, "g.png");
    // An all-grey 64 x 64 image puts every pixel in bin 128. That bin's value is 1, and the mean
    // over 256 bins is 1 / 256.
    EXPECT_FLOAT_EQ(F->Exposure.HistogramMean(), 1.0f / 256.0f);
    ASSERT_NE(F->Exposure.HistogramTables(), nullptr);
    EXPECT_FLOAT_EQ(F->Exposure.HistogramTables()->IntensityValue[128], 1.0f);
    TBitmap32& inset = *F->HistogramImage()->Bitmap();
    EXPECT_EQ(inset.Width(), F->Panel8->width());
    EXPECT_EQ(F->HistogramImage()->ScaleMode(), smStretch);

    // A left press raises the gain from 1 to 1.1, and a middle press leaves it alone.
    F->Image323MouseDown(F, mbLeft, ssLeft, 1, 1, nullptr);
    EXPECT_FLOAT_EQ(F->Exposure.HistogramGain(), 1.1f);
    F->Image323MouseDown(F, mbMiddle, ssMiddle, 1, 1, nullptr);
    EXPECT_FLOAT_EQ(F->Exposure.HistogramGain(), 1.1f);
    // Thirty further left presses reach the upper bound of exactly 10, and sixty right presses
    // reach the lower bound of 0.1. EXPECT_EQ checks the clamped values exactly.
    for (int i = 0; i < 30; ++i)
        F->Image323MouseDown(F, mbLeft, ssLeft, 1, 1, nullptr);
    EXPECT_EQ(F->Exposure.HistogramGain(), 10.0f);
    for (int i = 0; i < 60; ++i)
        F->Image323MouseDown(F, mbRight, ssRight, 1, 1, nullptr);
    EXPECT_EQ(F->Exposure.HistogramGain(), 0.1f);
    // Loading another image puts the gain back to 1.
    LoadWithMarks(32, 32, 0, 0, "h.png");
    EXPECT_EQ(F->Exposure.HistogramGain(), 1.0f);
}

TEST_F(TLayerCommands, ADoubleClickOnTheFrameCropsInCropMode)
{
    LoadPattern(200, 100);
    F->Click(mi::VIEW_OriginalSize1);
    CropModeOn();
    F->CropFrame.SelectionLayer()->SetLocation(TFloatRect{20, 10, 120, 60});
    // The press point is the centre of the frame on screen, and the frame layer is passed as the
    // layer hit.
    const TRect c = MakeRect(F->CropFrame.SelectionLayer()->GetAdjustedLocation(), rrClosest);
    const int x = (c.Left + c.Right) / 2, y = (c.Top + c.Bottom) / 2;
    F->Image321MouseDown(F, mbLeft, ssLeft, x, y, F->CropFrame.SelectionLayer());
    F->Image321MouseUp(F, mbLeft, 0, x, y, F->CropFrame.SelectionLayer());
    EXPECT_EQ(View().Width(), 200);  // a single click does not crop
    // A double click is the DblClick event followed by a press carrying ssDouble. Only then does
    // crop mode crop, here to the 100 x 50 frame.
    F->Image321DblClick(F);
    F->Image321MouseDown(F, mbLeft, ssLeft | ssDouble, x, y, F->CropFrame.SelectionLayer());
    F->Image321MouseUp(F, mbLeft, 0, x, y, F->CropFrame.SelectionLayer());
    EXPECT_EQ(View().Width(), 100);
    EXPECT_EQ(View().Height(), 50);
}

TEST_F(TLayerCommands, TheStoredCropFormatSetsTheRatioAtStart)
{
    // The form is destroyed first, so Start builds a new one that reads the written settings,
    // where the 3:2 radio is stored as chosen.
    Fx.Form.reset();
    Fx.WriteSettings("[Menu]\nLAYER_RADIO_FreeSize1=0\nLAYER_RADIO_Layer32Mode=1\n");
    TTestForm& f = Fx.Start();
    EXPECT_TRUE(f.Marked(mi::LAYER_RADIO_Layer32Mode));
    EXPECT_EQ(f.CropFrame.FrameRatio(), 1.5f);
}

TEST_F(TLayerCommands, PressesOnTheHistogramInsetStepTheGain)
{
    F->Item(mi::OPTIONS_Toggle_ShowHistogram1).SetChecked(true);
    F->Panel8->show();
    LoadWithMarks(64, 64, 0, 0, "g.png");
    ASSERT_NE(F->HistogramImage(), nullptr);
    // Real mouse clicks through QTest reach the same gain steps: left up to 1.1, right back to
    // 1.0.
    QTest::mouseClick(F->HistogramImage(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FLOAT_EQ(F->Exposure.HistogramGain(), 1.1f);
    QTest::mouseClick(F->HistogramImage(), Qt::RightButton, {}, QPoint(3, 3));
    EXPECT_FLOAT_EQ(F->Exposure.HistogramGain(), 1.0f);
}

TEST_F(TLayerCommands, TheViewRendersTheFrameHighlightMagnifierAndOverlays)
{
    F->resize(800, 600);
    // The 40 white marks all lie on the top row, so the pixels sampled at (60, 95) and (125, 70)
    // are mid grey. The white pixels also give the view an over-exposure layer to draw.
    LoadWithMarks(200, 100, 40, qRgb(255, 255, 255), "r.png");
    F->Click(mi::VIEW_OriginalSize1);
    CropModeOn();
    F->CropFrame.SelectionLayer()->SetLocation(TFloatRect{100, 50, 150, 90});
    F->Click(mi::LAYER_Toggle_MagnifyLayer1);
    ASSERT_NE(F->Magnifier.MagnifierFrame(), nullptr);
    ASSERT_NE(F->Exposure.OverExposureLayer(), nullptr);
    // Invalidate then grab forces a full paint into the control's buffer, which is read back in
    // control coordinates.
    F->Image321->Invalidate();
    F->Image321->grab();
    TBitmap32* buffer = F->Image321->Buffer();
    ASSERT_FALSE(buffer->Empty());
    const TPoint outside = F->Image321->BitmapToControl(TPoint{60, 95});
    const TPoint inside = F->Image321->BitmapToControl(TPoint{125, 70});
    // Mid grey 128 inverted is 127; inside the frame it stays 128.
    EXPECT_EQ(buffer->Pixel(outside.X, outside.Y) & 0x00FFFFFFu, 0x007F7F7Fu);
    EXPECT_EQ(buffer->Pixel(inside.X, inside.Y) & 0x00FFFFFFu, 0x00808080u);
}

TEST_F(TLayerCommands, HighZoomPaintsTheHighlightAndMagnifierWithoutAFrameSizedCopy)
{
    // At the largest zoom a frame or magnifier square of a few hundred image pixels is tens of
    // thousands of screen pixels wide; only the part on the buffer may be copied, or the paint
    // fails to allocate (or takes gigabytes) on every repaint.
    LoadPattern(600, 400);
    // At scale 300 the 600-wide image is over 100 000 screen pixels wide.
    F->Image321->SetScaleMode(smScale);
    F->Image321->SetScale(300.0f);
    const TRect b = F->Image321->GetBitmapRect();
    ASSERT_GT(b.Width(), 100000);

    CropModeOn();
    // The frame's top-left corner on the buffer, the rest far beyond it.
    const TPoint corner = F->Image321->ControlToBitmap(TPoint{40, 30});
    F->CropFrame.SelectionLayer()->SetLocation(TFloatRect{static_cast<float>(corner.X) + 0.5f, static_cast<float>(corner.Y) + 0.5f,
                                              static_cast<float>(corner.X) + 300, static_cast<float>(corner.Y) + 300});
    const TRect f = MakeRect(F->CropFrame.SelectionLayer()->GetAdjustedLocation(), rrClosest);
    // A copy of the whole frame would exceed MaxBitmapPixels, so the checks below pass only if the
    // paint works on the visible part.
    ASSERT_GT(int64_t{f.Width()} * f.Height(), MaxBitmapPixels);
    TBitmap32 buffer;
    buffer.SetSize(300, 200);
    for (int y = 0; y < buffer.Height(); ++y)
        for (int x = 0; x < buffer.Width(); ++x)
            buffer.SetPixel(x, y, Color32(x % 256, y % 256, 77));
    ASSERT_NO_THROW(F->CropFrame.LayerPaintHighlight(F->CropFrame.SelectionLayer(), &buffer));
    for (int y = 0; y < buffer.Height(); ++y)
        for (int x = 0; x < buffer.Width(); ++x) {
            // The frame's right and bottom edges lie far past the 300 x 200 buffer, so only its
            // left and top decide which pixels stay uncovered.
            const bool inside = x >= f.Left && y >= f.Top;
            const TColor32 plain = Color32(x % 256, y % 256, 77);
            ASSERT_EQ(buffer.Pixel(x, y), inside ? plain : (plain ^ 0x00FFFFFFu)) << x << "," << y;
        }

    // The magnifier at 300 %: each image pixel a 3 x 3 block from the square's corner on.
    F->Settings.magnifier_magnification = 300;
    F->Click(mi::LAYER_Toggle_MagnifyLayer1);
    ASSERT_NE(F->Magnifier.MagnifierPaintLayer(), nullptr);
    F->Magnifier.MagnifierFrame()->SetLocation(F->CropFrame.SelectionLayer()->Location());
    const TRect c = MakeRect(F->Magnifier.MagnifierPaintLayer()->GetAdjustedLocation(), rrClosest);
    const TRect a = MakeRect(F->Magnifier.MagnifierPaintLayer()->Location(), rrClosest);
    // Even the unmagnified area, a ninth of the square at 300 %, would exceed the limit.
    ASSERT_GT(int64_t{c.Width()} * c.Height() / 9, MaxBitmapPixels);
    buffer.Clear(0xFF000000u);
    ASSERT_NO_THROW(F->Magnifier.MagnifierPaint(F->Magnifier.MagnifierPaintLayer(), &buffer));
    // Every block centre on the buffer, wherever the square's corner lies.
    for (int y = 0; y < buffer.Height(); ++y)
        for (int x = 0; x < buffer.Width(); ++x) {
            // Only block centres are checked: the middle pixel of each 3 x 3 block, where the
            // offset mod 3 is 1. Rounding at block edges cannot affect the result.
            if ((x - c.Left) % 3 != 1 || (y - c.Top) % 3 != 1)
                continue;
            // Block (u, v) counted from the square's screen corner shows image pixel (u, v)
            // counted from its rounded bitmap corner a.
            const int u = (x - c.Left) / 3, v = (y - c.Top) / 3;
            ASSERT_EQ(buffer.Pixel(x, y) | 0xFF000000u, View().PixelS(a.Left + u, a.Top + v) | 0xFF000000u)
                << x << "," << y;
        }
}

TEST_F(TLayerCommands, ClosingTheImageLeavesNoHighlightOrMagnifierOnTheEmptyView)
{
    LoadPattern(60, 40);
    F->Click(mi::VIEW_OriginalSize1);
    CropModeOn();
    F->Click(mi::LAYER_Toggle_MagnifyLayer1);
    ASSERT_NE(F->Magnifier.MagnifierPaintLayer(), nullptr);
    // Closing the image leaves the view empty while the crop and magnifier layers stay.
    F->Click(mi::FILE_CloseImage1);
    ASSERT_TRUE(View().Empty());
    // The layers stay; with nothing shown they draw nothing, and the view's background keeps its
    // colours instead of being inverted around a frame that frames nothing.
    ASSERT_NE(F->CropFrame.SelectionLayer(), nullptr);
    TBitmap32 buffer;
    buffer.SetSize(80, 60);
    buffer.Clear(0xFF336699u);
    F->CropFrame.LayerPaintHighlight(F->CropFrame.SelectionLayer(), &buffer);
    F->Magnifier.MagnifierPaint(F->Magnifier.MagnifierPaintLayer(), &buffer);
    EXPECT_EQ(PixelsOf(buffer), std::vector<uint32_t>(80 * 60, 0xFF336699u));
    // Commands on the frame and pointer moves do nothing; a new image brings the frame back to it.
    F->Click(mi::LAYER_CropImageByLayer);
    F->Click(mi::LAYER_MaximizeLayer1);
    F->Image321MouseMove(F, 0, 10, 10, nullptr);
    // No undo step is available afterwards, so the crop click on the empty view took no snapshot.
    EXPECT_FALSE(F->Undo.Step().UndoAvailable);
    LoadPattern(100, 50, "q.png");
    // The new 100 x 50 image gets the middle-fifth frame again.
    EXPECT_EQ(F->CropFrame.SelectionLayer()->Location(), (TFloatRect{40, 20, 60, 30}));
}
