// Tests of the view's zoom steps, point mapping, wheel notches and pointer rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ViewInteraction.h"

TEST(ViewZoom, StepsFromEachMode)
{
    struct Case {
        const char* What;
        // In fit mode Scale is ignored and the step starts from the fit scale, the smaller of
        // CW/BW and CH/BH: 1000x3000 in 400x300 fits at 300/3000 = 0.1, so in gives 0.11.
        bool Fit;
        float Scale;
        // A zero control side only fails fit mode, which then has no fit scale; outside it, 40x30
        // in 0x0 still steps from 1.0 to 1.1, while an empty bitmap fails either way.
        int BW, BH, CW, CH;
        bool In;
        // The expected values do the step in double and round to float, as EXPECT_EQ compares
        // floats exactly. The last row would fit at 100/4000000 = 0.000025 but steps from 0.001 to
        // 0.0011, below the 0.015 the other rows stop at.
        std::optional<float> Expected;
    } cases[] = {
        {"fit 4000x3000 in 400x300, in", true, 1.0f, 4000, 3000, 400, 300, true, 0.11f},
        {"fit 4000x3000 in 400x300, out", true, 1.0f, 4000, 3000, 400, 300, false, static_cast<float>(0.1f / 1.1)},
        {"fit, the higher ratio wins", true, 1.0f, 1000, 3000, 400, 300, true, static_cast<float>(0.1f * 1.1)},
        {"fit of a small image zooms above 1", true, 1.0f, 40, 30, 400, 300, true, static_cast<float>(10.0f * 1.1)},
        {"actual size, in", false, 1.0f, 4000, 3000, 400, 300, true, 1.1f},
        {"actual size, out", false, 1.0f, 4000, 3000, 400, 300, false, static_cast<float>(1.0 / 1.1)},
        {"upper limit exactly", false, 290.0f, 10, 10, 400, 300, true, 300.0f},
        {"at the upper limit", false, 300.0f, 10, 10, 400, 300, true, 300.0f},
        {"lower limit exactly", false, 0.016f, 10, 10, 400, 300, false, 0.015f},
        {"at the lower limit", false, 0.015f, 10, 10, 400, 300, false, 0.015f},
        {"fit, control without width", true, 1.0f, 4000, 3000, 0, 300, true, std::nullopt},
        {"fit, control without height", true, 1.0f, 4000, 3000, 400, 0, false, std::nullopt},
        {"empty bitmap", false, 1.0f, 0, 0, 400, 300, true, std::nullopt},
        {"not fit, control without width", false, 1.0f, 40, 30, 0, 0, true, 1.1f},
        {"fit of a huge image: the view's floor first", true, 1.0f, 4000000, 10, 100, 100, true, 0.0011f},
    };
    for (const Case& c : cases) {
        auto r = ZoomStep(c.Fit, c.Scale, c.BW, c.BH, c.CW, c.CH, c.In);
        // The ASSERT ends the test on a mismatch, so both optionals are dereferenced only when
        // both hold a value.
        ASSERT_EQ(r.has_value(), c.Expected.has_value()) << c.What;
        if (r) {
            EXPECT_EQ(*r, *c.Expected) << c.What;
        }
    }
}

TEST(ViewZoom, RepeatedStepsStopAtTheLimits)
{
    float s = 1.0f;
    int steps = 0;
    // 1.1 to the 60th, about 304, is the first power past 300, so the maximum is reached in about
    // 60 steps; the 200 cap only keeps a missed limit from looping forever.
    for (; steps < 200 && s != ZoomMaxScale; ++steps)
        s = *ZoomStep(false, s, 10, 10, 100, 100, true);
    EXPECT_EQ(s, 300.0f);
    EXPECT_LT(steps, 70);
    // Down from 300 to 0.015 is a ratio of 20000, about 104 divisions by 1.1, within the cap.
    for (steps = 0; steps < 200 && s != ZoomMinScale; ++steps)
        s = *ZoomStep(false, s, 10, 10, 100, 100, false);
    EXPECT_EQ(s, 0.015f);
    EXPECT_EQ(*ZoomStep(false, s, 10, 10, 100, 100, false), 0.015f);
}

// ControlToBitmapPos scales a control point by bitmap size over rectangle size, writes it back
// into X and Y, and returns whether it lands on the bitmap and inside the viewport.
TEST(ViewPointMapping, ControlToBitmap)
{
    // A 400x300 bitmap shown at half size at (10, 20); viewport 0..300 x 0..200.
    const TRect b{10, 20, 210, 170};
    const TRect v{0, 0, 300, 200};
    struct Case {
        int X, Y;
        bool On;
        // BX and BY are the values written back, even when On is false: (110, 95) gives ((110 -
        // 10) * 2, (95 - 20) * 2) = (200, 150), and (5, 10) gives (-10, -20).
        int BX, BY;
    } cases[] = {
        {10, 20, true, 0, 0},
        {110, 95, true, 200, 150},
        {210, 170, true, 400, 300},  // the far edge maps to the width and height and still counts
        {211, 170, false, 402, 300},
        {9, 20, false, -2, 0},
        {5, 10, false, -10, -20},
        {250, 190, false, 480, 340},
    };
    for (const Case& c : cases) {
        int x = c.X, y = c.Y;
        EXPECT_EQ(ControlToBitmapPos(b, v, 400, 300, x, y), c.On) << c.X << "," << c.Y;
        EXPECT_EQ(x, c.BX) << c.X << "," << c.Y;
        EXPECT_EQ(y, c.BY) << c.X << "," << c.Y;
    }
    // A 0x0 bitmap has no scale to map by, so the call fails and X and Y keep their values.
    int x = 50, y = 60;
    EXPECT_FALSE(ControlToBitmapPos(b, v, 0, 0, x, y));
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 60);
    // Outside the viewport but on the bitmap.
    x = 150;
    y = 160;
    // (150, 160) maps to (280, 280), which is on the 400x300 bitmap, but the point lies outside
    // the 100x100 viewport.
    EXPECT_FALSE(ControlToBitmapPos(b, TRect{0, 0, 100, 100}, 400, 300, x, y));
    // A bitmap rectangle of no size counts as one pixel.
    x = 12;
    y = 20;
    // For a 1x1 bitmap the rectangle counts as one pixel, so x 12 maps to (12 - 10) * 1 = 2, past
    // the width of 1; the call returns false yet still writes 2.
    EXPECT_TRUE(ControlToBitmapPos(TRect{10, 20, 10, 20}, v, 1, 1, x, y) == false);
    EXPECT_EQ(x, 2);
}

// TWheelAccumulator::Add returns the whole notches of 120 that the gathered deltas complete and
// keeps the rest for the next call.
TEST(ViewWheel, WholeNotchesOnly)
{
    struct Case {
        std::vector<int> Deltas;
        std::vector<int> Notches;
    } cases[] = {
        {{120}, {1}},
        {{-120}, {-1}},
        {{0}, {0}},
        {{240}, {2}},
        {{30, 30, 30, 30}, {0, 0, 0, 1}},
        {{-40, -40, -40, -40}, {0, 0, -1, 0}},
        {{100, -20}, {0, 0}},            // a change of direction drops the gathered part
        {{100, -100, -20}, {0, 0, -1}},
        {{150, 100}, {1, 1}},
        {{2147483647, 120}, {17895697, 1}},
    };
    // Traced: four -40s reach -120 at the third, leaving -40; 150 then 100 leave 30, then 10;
    // INT_MAX gives 17895697 notches with 7 left, and 7 + 120 makes one more without overflow.
    for (const Case& c : cases) {
        TWheelAccumulator acc;
        for (size_t i = 0; i < c.Deltas.size(); ++i)
            EXPECT_EQ(acc.Add(c.Deltas[i]), c.Notches[i]) << "step " << i;
    }
}

namespace {

// Answers the mode questions from its public flags, all false at first, and records each action as
// a string in call order, so a test can compare the whole sequence; PointerMoved is not recorded.
class TRecordingHost : public TViewPointerHost {
public:
    bool Crop = false, Zoom = false, DragLayer = false, Magnifier = false, Empty = false;
    std::vector<std::string> Calls;
    bool CropMode() const override { return Crop; }
    bool ZoomMode() const override { return Zoom; }
    bool DragLayerMode() const override { return DragLayer; }
    bool MagnifierShown() const override { return Magnifier; }
    bool BitmapEmpty() const override { return Empty; }
    void ToggleMagnifier(int X, int Y) override { Log("magnifier", X, Y); }
    void CropToFrame() override { Calls.push_back("crop"); }
    void ZoomToFrame() override { Calls.push_back("zoomframe"); }
    void StartDragSelection(int X, int Y) override { Log("startsel", X, Y); }
    void UpdateDragSelection(int X, int Y) override { Log("updatesel", X, Y); }
    void CenterOnControlPoint(int X, int Y) override { Log("center", X, Y); }
    void ZoomIn() override { Calls.push_back("zoomin"); }
    void PointerMoved(int, int) override {}
    void MoveMagnifier(int X, int Y) override { Log("movemag", X, Y); }
    void ScrollBy(int Dx, int Dy) override { Log("scroll", Dx, Dy); }
    void InvalidateView() override { Calls.push_back("invalidate"); }

private:
    void Log(const char* What, int A, int B) { Calls.push_back(std::string(What) + " " + std::to_string(A) + "," + std::to_string(B)); }
};

using Calls = std::vector<std::string>;

}  // namespace

TEST(ViewPointer, DoubleClickOffALayerCentresAndZoomsThreeTimes)
{
    TViewPointerState s;
    TRecordingHost h;
    // The platform's order: press, release, double click, press, release.
    ViewPointerPress(s, h, pbLeft, false, 50, 60, false);
    ViewPointerRelease(s, h, 50, 60);
    // ViewDoubleClick only marks a double click pending; the next press clears the mark, and by
    // the end of the release that follows, the host has centred on the point and zoomed in three
    // times.
    ViewDoubleClick(s);
    EXPECT_TRUE(s.DoubleClickPending);
    ViewPointerPress(s, h, pbLeft, false, 50, 60, false);
    EXPECT_FALSE(s.DoubleClickPending);
    ViewPointerRelease(s, h, 50, 60);
    EXPECT_EQ(h.Calls, (Calls{"center 50,60", "zoomin", "zoomin", "zoomin"}));
    EXPECT_FALSE(s.MouseIsDown);
    EXPECT_EQ(s.LastMousePos, (TPoint{0, 0}));
}

// A pending double click followed by a press on a layer crops first, then zooms to the frame, each
// only when its mode is on; the calls are checked right after the press.
TEST(ViewPointer, DoubleClickOnTheFrame)
{
    struct Case {
        bool Crop, Zoom;
        Calls Expected;
    } cases[] = {
        {true, false, {"crop"}},
        {false, true, {"zoomframe"}},
        {true, true, {"crop", "zoomframe"}},
        {false, false, {}},
    };
    for (const Case& c : cases) {
        TViewPointerState s;
        TRecordingHost h;
        h.Crop = c.Crop;
        h.Zoom = c.Zoom;
        ViewDoubleClick(s);
        ViewPointerPress(s, h, pbLeft, false, 5, 5, true);
        EXPECT_EQ(h.Calls, c.Expected);
    }
}

TEST(ViewPointer, RightButtonTogglesTheMagnifierEverywhere)
{
    for (bool onLayer : {false, true}) {
        TViewPointerState s;
        TRecordingHost h;
        ViewPointerPress(s, h, pbRight, false, 7, 8, onLayer);
        EXPECT_EQ(h.Calls, (Calls{"magnifier 7,8"}));
    }
}

// Only a left press without Ctrl, in drag-layer mode and off a layer, starts a selection; moves
// and the release point update it, and the release ends it and invalidates the view.
TEST(ViewPointer, DragSelectionStartsOnlyForAPlainLeftPressInDragLayerMode)
{
    struct Case {
        TPointerButton Button;
        bool Ctrl, DragLayer, OnLayer;
        bool Starts;
    } cases[] = {
        {pbLeft, false, true, false, true},
        {pbRight, false, true, false, false},
        {pbMiddle, false, true, false, false},
        {pbLeft, true, true, false, false},
        {pbLeft, false, false, false, false},
        {pbLeft, false, true, true, false},
    };
    for (const Case& c : cases) {
        TViewPointerState s;
        TRecordingHost h;
        h.DragLayer = c.DragLayer;
        // Crop mode keeps these moves without Ctrl from panning, so only selection and magnifier
        // calls are recorded.
        h.Crop = true;
        ViewPointerPress(s, h, c.Button, c.Ctrl, 1, 2, c.OnLayer);
        EXPECT_EQ(s.DragSelecting, c.Starts);
        ViewPointerMove(s, h, false, 11, 12);
        ViewPointerRelease(s, h, 21, 22);
        EXPECT_FALSE(s.DragSelecting);
        Calls expected;
        if (c.Button == pbRight)
            expected.push_back("magnifier 1,2");
        if (c.Starts)
            expected.insert(expected.end(), {"startsel 1,2", "updatesel 11,12", "updatesel 21,22", "invalidate"});
        EXPECT_EQ(h.Calls, expected) << c.Button << c.Ctrl << c.DragLayer << c.OnLayer;
    }
}

// A middle press pans on each move by the previous position minus the new one: 100,100 to 90,105
// scrolls by (10, -5), then to 80,105 by (10, 0).
TEST(ViewPointer, PanningFollowsThePointer)
{
    struct Case {
        bool Crop, Zoom, Ctrl, Empty;
        bool Pans;
    } cases[] = {
        {false, false, false, false, true},
        {true, false, false, false, false},   // crop mode without Ctrl does not pan
        {true, false, true, false, true},     // with Ctrl it does
        {false, true, false, false, false},
        {false, true, true, false, true},
        {false, false, false, true, false},   // nothing to pan
    };
    for (const Case& c : cases) {
        TViewPointerState s;
        TRecordingHost h;
        h.Crop = c.Crop;
        h.Zoom = c.Zoom;
        h.Empty = c.Empty;
        ViewPointerPress(s, h, pbMiddle, c.Ctrl, 100, 100, false);
        ViewPointerMove(s, h, c.Ctrl, 90, 105);
        ViewPointerMove(s, h, c.Ctrl, 80, 105);
        const Calls expected = c.Pans ? Calls{"scroll 10,-5", "scroll 10,0"} : Calls{};
        EXPECT_EQ(h.Calls, expected) << c.Crop << c.Zoom << c.Ctrl;
        EXPECT_EQ(s.LastMousePos, (TPoint{80, 105}));
    }
    // Without a pressed button nothing pans, but the position is followed and the magnifier moves.
    TViewPointerState s;
    TRecordingHost h;
    h.Magnifier = true;
    ViewPointerMove(s, h, false, 3, 4);
    EXPECT_EQ(h.Calls, (Calls{"movemag 3,4"}));
    EXPECT_EQ(s.LastMousePos, (TPoint{3, 4}));
}
