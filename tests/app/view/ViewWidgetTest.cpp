// The image view in the main window: zoom commands and their limits, the wheel with whole notches,
// double clicks, panning and the scale status bar.
#include <gtest/gtest.h>

#include <QWheelEvent>

#include "AppTestUtil.h"
#include "Raster32.h"
#include "WindowControls.h"

namespace {

// Every test starts the test form with the image view fixed at 400x300, so fit scales and the
// viewport's centre are known.
class ViewWidget : public ::testing::Test {
protected:
    void SetUp() override
    {
        F = &Fx.Start();
        F->Image321->setFixedSize(400, 300);
    }
    void Picture(int W, int H)
    {
        F->Image321->Bitmap()->SetSize(W, H);
        F->Image321->Bitmap()->Clear(0xFF808080u);
    }
    // Sends a vertical wheel event of Delta at the view's centre straight to the view.
    void Wheel(int Delta)
    {
        const QPointF pos(200, 150);
        QWheelEvent e(pos, F->Image321->mapToGlobal(pos), QPoint(), QPoint(0, Delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(F->Image321, &e);
    }
    TFormFixture Fx;
    TTestForm* F = nullptr;
};

}  // namespace

// With an empty bitmap no view command or wheel turn changes the mode or scale, and no control
// point maps onto the bitmap, so X keeps its value.
TEST_F(ViewWidget, WithoutAnImageNothingChanges)
{
    F->Image321->Bitmap()->SetSize(0, 0);
    F->Image321->SetScaleMode(smScale);
    F->Image321->SetScale(2.0f);
    for (const TMenuId item : {mi::VIEW_ZoomIn1, mi::VIEW_ZoomOut1, mi::VIEW_OriginalSize1, mi::VIEW_FitonScreen1, mi::VIEW_CenteronScreen1})
        F->Click(item);
    Wheel(120);
    Wheel(-120);
    EXPECT_EQ(F->Image321->ScaleMode(), smScale);
    EXPECT_EQ(F->Image321->Scale(), 2.0f);
    int x = 10, y = 20;
    EXPECT_FALSE(F->ControlToBitmapPos(x, y));
    EXPECT_EQ(x, 10);
}

// 4000x3000 fits the 400x300 view at 0.1, so a zoom in from fit switches to smScale at 0.11; from
// actual size it steps to 1.1.
TEST_F(ViewWidget, ZoomFromFitAndFromActualSize)
{
    Picture(4000, 3000);
    F->Click(mi::VIEW_FitonScreen1);
    EXPECT_EQ(F->Image321->ScaleMode(), smResize);
    EXPECT_EQ(F->StatusBar2->SimpleText(), " Fit ");
    F->Click(mi::VIEW_ZoomIn1);
    EXPECT_EQ(F->Image321->ScaleMode(), smScale);
    EXPECT_EQ(F->Image321->Scale(), 0.11f);
    EXPECT_EQ(F->StatusBar2->SimpleText(), "  11%");

    F->Click(mi::VIEW_OriginalSize1);
    EXPECT_EQ(F->Image321->ScaleMode(), smNormal);
    EXPECT_EQ(F->StatusBar2->SimpleText(), " 100%");
    F->Click(mi::VIEW_ZoomIn1);
    EXPECT_EQ(F->Image321->Scale(), 1.1f);
    EXPECT_EQ(F->StatusBar2->SimpleText(), " 110%");

    // The scale field switches between fit and actual size.
    F->StatusBar2Click(F);
    EXPECT_EQ(F->Image321->ScaleMode(), smResize);
    F->StatusBar2Click(F);
    EXPECT_EQ(F->Image321->ScaleMode(), smNormal);
}

TEST_F(ViewWidget, TheWheelZoomsByWholeNotches)
{
    Picture(800, 600);
    F->Click(mi::VIEW_OriginalSize1);
    Wheel(120);  // away from the user: out
    EXPECT_EQ(F->Image321->Scale(), static_cast<float>(1.0 / 1.1));
    // A zero delta completes no notch.
    Wheel(0);
    EXPECT_EQ(F->Image321->Scale(), static_cast<float>(1.0 / 1.1));
    F->Click(mi::VIEW_OriginalSize1);
    // Three -40s make one notch in, from 1.0 to 1.1; the following -20 stays gathered without a
    // step.
    for (int i = 0; i < 3; ++i)
        Wheel(-40);  // a touchpad's small steps: one notch in all
    EXPECT_EQ(F->Image321->Scale(), 1.1f);
    EXPECT_EQ(F->Image321->ScaleMode(), smScale);
    Wheel(-20);
    EXPECT_EQ(F->Image321->Scale(), 1.1f) << "a part of a notch does nothing yet";
}

// Follows the platform's order through the widget: the double click marks one pending, the second
// press (with ssDouble) clears it, and by the release the view is centred and three steps in.
TEST_F(ViewWidget, DoubleClickOffTheFramesCentresAndZoomsThreeSteps)
{
    Picture(2000, 2000);
    F->Click(mi::VIEW_OriginalSize1);
    // Press, release, double click, press, release.
    F->Image321MouseDown(F, mbLeft, ssLeft, 100, 100, nullptr);
    F->Image321MouseUp(F, mbLeft, 0, 100, 100, nullptr);
    F->Image321DblClick(F);
    EXPECT_TRUE(F->View.DoubleClickPending());
    F->Image321MouseDown(F, mbLeft, ssLeft | ssDouble, 100, 100, nullptr);
    F->Image321MouseUp(F, mbLeft, 0, 100, 100, nullptr);
    EXPECT_FALSE(F->View.DoubleClickPending());
    EXPECT_FALSE(F->View.MouseIsDown());
    EXPECT_EQ(F->Image321->ScaleMode(), smScale);
    // Each step rounds to float, so the expectation repeats the step three times with the same
    // rounding instead of writing 1.331.
    float expected = 1.0f;
    for (int i = 0; i < 3; ++i)
        expected = static_cast<float>(static_cast<double>(expected) * 1.1);
    EXPECT_EQ(F->Image321->Scale(), expected);
}

// After centring on (50, 60), the viewport's centre maps back to the bitmap pixel under that
// point, within one pixel for the integer halving.
TEST_F(ViewWidget, CentringOnAControlPoint)
{
    Picture(2000, 2000);
    F->Click(mi::VIEW_OriginalSize1);
    int x = 50, y = 60;
    ASSERT_TRUE(F->ControlToBitmapPos(x, y));
    F->CenterOnControlPoint(50, 60);
    const TRect v = F->Image321->GetViewportRect();
    int cx = (v.Left + v.Right) / 2, cy = (v.Top + v.Bottom) / 2;
    ASSERT_TRUE(F->ControlToBitmapPos(cx, cy));
    EXPECT_NEAR(cx, x, 1);
    EXPECT_NEAR(cy, y, 1);
}

// At 100% the 3000x3000 bitmap is larger than the view, and a left drag of (-10, -10) moves the
// bitmap rectangle by as much; with the crop layer shown, only a Ctrl drag pans.
TEST_F(ViewWidget, DraggingPansUnlessACropFrameWantsThePointer)
{
    Picture(3000, 3000);
    F->Click(mi::VIEW_OriginalSize1);
    struct Case {
        bool Crop;
        TShiftState Shift;
        bool Pans;
    } cases[] = {{false, 0, true}, {true, 0, false}, {true, ssCtrl, true}};
    for (const Case& c : cases) {
        F->Item(mi::LAYER_Toggle_CropLayer).SetChecked(c.Crop);
        // Measured per case, since earlier pans stay.
        const TRect before = F->Image321->GetBitmapRect();
        F->Image321MouseDown(F, mbLeft, ssLeft | c.Shift, 200, 150, nullptr);
        F->Image321MouseMove(F, ssLeft | c.Shift, 190, 140, nullptr);
        F->Image321MouseUp(F, mbLeft, c.Shift, 190, 140, nullptr);
        const TRect after = F->Image321->GetBitmapRect();
        EXPECT_EQ(after.Left != before.Left, c.Pans) << c.Crop << " " << c.Shift;
        if (c.Pans) {
            EXPECT_EQ(after.Left - before.Left, -10);
            EXPECT_EQ(after.Top - before.Top, -10);
        }
    }
}
