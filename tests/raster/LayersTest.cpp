// Layers: the collection's order, notifications, hit testing and mouse routing (also while handlers free
// layers), positioned and bitmap layer areas, and the rubber band's drag states, drags and painting.
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "Raster32Layers.h"

namespace {

// A layer that records what reaches it.
struct Recorder {
    std::vector<std::string> Calls;
    void Bind(TCustomLayer* L, const std::string& Name)
    {
        L->OnMouseDown = [this, Name](TObject*, TMouseButton B, TShiftState, int, int) {
            Calls.push_back(Name + " down " + std::to_string(B));
        };
        L->OnMouseMove = [this, Name](TObject*, TShiftState, int, int) { Calls.push_back(Name + " move"); };
        L->OnMouseUp = [this, Name](TObject*, TMouseButton B, TShiftState, int, int) {
            Calls.push_back(Name + " up " + std::to_string(B));
        };
    }
};

TPositionedLayer* AddAt(TLayerCollection& C, float L, float T, float R, float B)
{
    auto* layer = C.Add<TPositionedLayer>();
    layer->SetLocation(TFloatRect{L, T, R, B});
    return layer;
}

// An owner with a fixed mapping, standing in for the image control.
struct FakeOwner : TPersistent, TLayerCollectionOwner {
    TCoordXForm XForm;
    std::vector<TRect> ControlAreas;
    TRect BitmapRect{0, 0, 1000, 1000};
    void UpdateLayerXForm() override {}
    TRect LayerBitmapRect() override { return BitmapRect; }
    TCursor LayerControlCursor() override { return crDefault; }
    void SetScale(int Scale, int ShiftX = 0, int ShiftY = 0)
    {
        XForm = TCoordXForm{Scale * 65536, Scale * 65536, ShiftX, ShiftY, 65536 / Scale, 65536 / Scale};
    }
};

struct OwnedCollection {
    FakeOwner Owner;
    TLayerCollection Layers{&Owner};
    OwnedCollection()
    {
        Layers.CoordXForm = &Owner.XForm;
        Layers.OnControlAreaChanged = [this](TObject*, const TRect& R) { Owner.ControlAreas.push_back(R); };
    }
};

bool Contains(const TRect& Outer, const TRect& Inner)
{
    return Outer.Left <= Inner.Left && Outer.Top <= Inner.Top && Outer.Right >= Inner.Right &&
           Outer.Bottom >= Inner.Bottom;
}

}  // namespace

TEST(LayerCollection, RoutesPressMoveAndReleaseToTheListener)
{
    TLayerCollection layers;
    auto* a = AddAt(layers, 0, 0, 50, 50);
    Recorder rec;
    rec.Bind(a, "a");

    // Left press, move outside, release: all three reach the layer; it lets go afterwards.
    EXPECT_EQ(layers.MouseDown(mbLeft, ssLeft, 10, 10), a);
    EXPECT_EQ(layers.MouseListener(), a);
    EXPECT_EQ(a->LayerStates(), lsMouseLeft);
    EXPECT_EQ(layers.MouseMove(ssLeft, 200, 200), a);
    EXPECT_EQ(layers.MouseUp(mbLeft, 0, 200, 200), a);
    EXPECT_EQ(layers.MouseListener(), nullptr);
    EXPECT_EQ(rec.Calls, (std::vector<std::string>{"a down 0", "a move", "a up 0"}));

    // A right press with no listener reports the layer but gives it no press.
    rec.Calls.clear();
    EXPECT_EQ(layers.MouseDown(mbRight, ssRight, 10, 10), a);
    EXPECT_EQ(layers.MouseListener(), nullptr);
    EXPECT_TRUE(rec.Calls.empty());

    // Left and right held: releasing the left keeps the listener until the right goes too.
    layers.MouseDown(mbLeft, ssLeft, 10, 10);
    layers.MouseDown(mbRight, ssLeft | ssRight, 60, 60);
    EXPECT_EQ(a->LayerStates(), lsMouseLeft | lsMouseRight);
    layers.MouseUp(mbLeft, ssRight, 60, 60);
    EXPECT_EQ(layers.MouseListener(), a);
    layers.MouseUp(mbRight, 0, 60, 60);
    EXPECT_EQ(layers.MouseListener(), nullptr);
    EXPECT_EQ(a->LayerStates(), 0);
}

TEST(LayerCollection, NoCaptureLayerIsReportedButGetsNoPress)
{
    TLayerCollection layers;
    auto* a = AddAt(layers, 0, 0, 50, 50);
    a->SetLayerOptions(a->LayerOptions() | LOB_NO_CAPTURE);
    Recorder rec;
    rec.Bind(a, "a");
    EXPECT_EQ(layers.MouseDown(mbLeft, ssLeft, 10, 10), a);
    EXPECT_EQ(layers.MouseListener(), nullptr);
    EXPECT_TRUE(rec.Calls.empty());
}

TEST(LayerCollection, FindLayerAtPos)
{
    TLayerCollection layers;
    auto* bottom = AddAt(layers, 0, 0, 100, 100);
    auto* top = AddAt(layers, 50, 50, 150, 150);
    EXPECT_EQ(layers.FindLayerAtPos(75, 75, LOB_MOUSE_EVENTS), top);
    EXPECT_EQ(layers.FindLayerAtPos(25, 25, LOB_MOUSE_EVENTS), bottom);
    EXPECT_EQ(layers.FindLayerAtPos(100, 25, LOB_MOUSE_EVENTS), nullptr);  // right edge excluded
    // Visibility is not tested, the mask is.
    top->SetVisible(false);
    EXPECT_EQ(layers.FindLayerAtPos(75, 75, LOB_MOUSE_EVENTS), top);
    top->SetMouseEvents(false);
    EXPECT_EQ(layers.FindLayerAtPos(75, 75, LOB_MOUSE_EVENTS), bottom);
    // The hit-test event has the last word.
    bottom->OnHitTest = [](TObject*, int, int, bool& Passed) { Passed = false; };
    EXPECT_EQ(layers.FindLayerAtPos(75, 75, LOB_MOUSE_EVENTS), nullptr);
}

TEST(LayerCollection, IndexClampsToTheList)
{
    TLayerCollection layers;
    auto* a = layers.Add<TCustomLayer>();
    auto* b = layers.Add<TCustomLayer>();
    auto* c = layers.Add<TCustomLayer>();
    a->SetIndex(10);
    EXPECT_EQ(a->Index(), 2);
    EXPECT_EQ(layers.Items(0), b);
    a->SetIndex(-5);
    EXPECT_EQ(a->Index(), 0);
    c->SendToBack();
    EXPECT_EQ(layers.Items(0), c);
    c->BringToFront();
    EXPECT_EQ(layers.Items(2), c);
    EXPECT_THROW(layers.Items(3), ERangeError);
    TCustomLayer loose(nullptr);
    EXPECT_EQ(loose.Index(), -1);
}

TEST(LayerCollection, NotificationsAndDestruction)
{
    int changing = 0, change = 0, destroyed = 0;
    {
        TLayerCollection layers;
        auto* a = layers.Add<TCustomLayer>();
        layers.OnChanging = [&](TObject*) { ++changing; };
        layers.OnChange = [&](TObject*) { ++change; };
        a->SetLayerOptions(LOB_VISIBLE | LOB_MOUSE_EVENTS);
        EXPECT_EQ(changing, 1);
        EXPECT_EQ(change, 1);
        // A layer without updates changes silently.
        a->SetLayerOptions(LOB_VISIBLE | LOB_NO_UPDATE);
        a->SetLayerOptions(LOB_NO_UPDATE);
        EXPECT_EQ(changing, 2);  // the first of the two still announced its start
        EXPECT_EQ(change, 1);
        EXPECT_THROW(layers.EndUpdate(), EAssertionFailed);
        try {
            layers.EndUpdate();
        } catch (const EAssertionFailed& e) {
            EXPECT_NE(e.Message().find("Unpaired EndUpdate"), std::string::npos);
        }
        EXPECT_EQ(layers.UpdateCount(), 0);
        for (int i = 0; i < 3; ++i)
            layers.Add<TPositionedLayer>()->OnDestroy = [&](TObject*) { ++destroyed; };
        changing = change = 0;
    }
    // Freeing the collection freed every layer without a notification.
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(changing, 0);
    EXPECT_EQ(change, 0);
}

TEST(LayerCollection, LayersFreedByTheirOwnHandlersDuringRouting)
{
    TLayerCollection layers;
    auto* below = AddAt(layers, 0, 0, 100, 100);
    auto* self = AddAt(layers, 0, 0, 50, 50);
    // A press handler that frees its own layer: the routing answers nil and keeps no listener.
    self->OnMouseDown = [self](TObject*, TMouseButton, TShiftState, int, int) { delete self; };
    EXPECT_EQ(layers.MouseDown(mbLeft, ssLeft, 10, 10), nullptr);
    EXPECT_EQ(layers.MouseListener(), nullptr);
    EXPECT_EQ(layers.Count(), 1);
    layers.MouseUp(mbLeft, 0, 10, 10);

    // A hit test that frees a layer further down the list while the search walks it.
    auto* victim = AddAt(layers, 0, 0, 10, 10);
    victim->SendToBack();
    auto* top = AddAt(layers, 200, 200, 300, 300);
    top->OnHitTest = [&](TObject*, int, int, bool&) {
        delete victim;
        victim = nullptr;
    };
    EXPECT_EQ(layers.FindLayerAtPos(5, 5, LOB_MOUSE_EVENTS), below);

    // A release handler that frees the listener.
    below->OnMouseUp = [below](TObject*, TMouseButton, TShiftState, int, int) { delete below; };
    EXPECT_EQ(layers.MouseDown(mbLeft, ssLeft, 60, 60), below);
    EXPECT_EQ(layers.MouseUp(mbLeft, 0, 60, 60), nullptr);
    EXPECT_EQ(layers.MouseListener(), nullptr);
}

TEST(PositionedLayer, AreasWithoutAnOwnerAreInLocationCoordinates)
{
    TLayerCollection layers;
    std::vector<TRect> areas;
    layers.OnAreaChanged = [&](TObject*, const TRect& R) { areas.push_back(R); };
    auto* p = layers.Add<TPositionedLayer>();
    p->RepaintMargin = 2;
    p->SetLocation(TFloatRect{10.4f, 10, 20, 20});
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0], (TRect{-2, -2, 66, 66}));  // union with the first place (0, 0, 64, 64)
    p->SetLocation(p->Location());  // unchanged, still reported
    EXPECT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[1], (TRect{8, 8, 22, 22}));

    // A bitmap layer maps a change of its bitmap into its place.
    areas.clear();
    auto* b = layers.Add<TBitmapLayer>();
    b->SetLocation(TFloatRect{0, 0, 100, 100});
    b->Bitmap()->SetSize(10, 10);
    areas.clear();
    b->Bitmap()->FillRectS(1, 1, 2, 2, 0xFFFFFFFFu);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0], (TRect{10, 10, 20, 20}));
    // An emptied bitmap reports its whole place instead of dividing by its size.
    areas.clear();
    b->Bitmap()->SetSize(0, 0);
    ASSERT_FALSE(areas.empty());
    EXPECT_EQ(areas.back(), (TRect{0, 0, 100, 100}));
}

TEST(PositionedLayer, ScaledLayerFollowsTheOwnersMapping)
{
    OwnedCollection c;
    c.Owner.SetScale(2, 5, 7);
    auto* p = c.Layers.Add<TPositionedLayer>();
    p->SetScaled(true);
    p->SetLocation(TFloatRect{10, 10, 20, 30});
    EXPECT_EQ(p->GetAdjustedLocation(), (TFloatRect{25, 27, 45, 67}));
    EXPECT_TRUE(p->HitTest(25, 27));
    EXPECT_FALSE(p->HitTest(45, 40));
    // The reported area is in control pixels and covers the old and the new place.
    c.Owner.ControlAreas.clear();
    p->SetLocation(TFloatRect{12, 10, 22, 30});
    ASSERT_EQ(c.Owner.ControlAreas.size(), 1u);
    EXPECT_TRUE(Contains(c.Owner.ControlAreas[0], TRect{25, 27, 49, 67}));
}

TEST(BitmapLayer, AlphaHitAndEmptyBitmap)
{
    TLayerCollection layers;
    auto* b = layers.Add<TBitmapLayer>();
    b->SetLocation(TFloatRect{0, 0, 100, 100});
    b->Bitmap()->SetSize(10, 10);
    b->Bitmap()->Clear(0xFF000000u);
    b->Bitmap()->SetPixel(2, 2, 0x00FFFFFFu);
    EXPECT_TRUE(b->HitTest(25, 25));
    b->AlphaHit = true;
    EXPECT_FALSE(b->HitTest(20, 20));  // pixel (2, 2) has alpha 0
    EXPECT_TRUE(b->HitTest(50, 50));
    b->Bitmap()->SetSize(0, 0);
    EXPECT_FALSE(b->HitTest(50, 50));  // the outer colour has alpha 0
    TBitmap32 buffer;
    buffer.SetSize(20, 20);
    b->DoPaint(&buffer);  // nothing to paint, nothing fails
}

TEST(RubberBand, DragStatesAtScaleOne)
{
    TLayerCollection layers;
    auto* band = layers.Add<TRubberbandLayer>();
    band->SetLocation(TFloatRect{10, 10, 110, 60});
    struct Case {
        int X, Y;
        TRBDragState State;
    };
    const Case cases[] = {{113, 35, dsSizeR}, {113, 59, dsSizeBR}, {50, 30, dsMove},  {120, 35, dsNone},
                          {6, 6, dsSizeTL},   {59, 10, dsSizeT},   {59, 63, dsSizeB}, {10, 34, dsSizeL},
                          {112, 6, dsSizeTR}, {7, 62, dsSizeBL}};
    for (const Case& c : cases)
        EXPECT_EQ(band->GetDragState(c.X, c.Y), c.State) << c.X << "," << c.Y;

    // Without the centre a press inside away from the handles misses the band and finds the layer below.
    auto* below = AddAt(layers, 0, 0, 200, 200);
    below->SendToBack();
    band->SetHandles(rhSides | rhCorners | rhFrame);
    EXPECT_EQ(band->GetDragState(50, 30), dsNone);
    EXPECT_EQ(layers.FindLayerAtPos(50, 30, LOB_MOUSE_EVENTS), below);
    EXPECT_EQ(layers.FindLayerAtPos(113, 35, LOB_MOUSE_EVENTS), band);
}

TEST(RubberBand, DragsRespectSizesAndTheResizingEvent)
{
    struct Case {
        const char* Name;
        float MaxWidth;
        int PressX, PressY, MoveX, MoveY;
        TFloatRect Expect;
    };
    const Case cases[] = {
        {"right edge past the left keeps the minimum width", 0, 109, 35, 0, 35, {10, 10, 20, 60}},
        {"a maximum below the minimum is no maximum", 5, 109, 35, 300, 35, {10, 10, 300, 60}},
        {"a maximum stops the width", 200, 109, 35, 400, 35, {10, 10, 210, 60}},
        {"bottom-right corner", 0, 109, 59, 130, 80, {10, 10, 130, 80}},
        {"top-left corner", 0, 10, 10, 0, 5, {0, 5, 110, 60}},
        {"a move keeps width and height", 0, 50, 30, 75, 42, {35, 22, 135, 72}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TLayerCollection layers;
        auto* band = layers.Add<TRubberbandLayer>();
        band->SetLocation(TFloatRect{10, 10, 110, 60});
        band->MaxWidth = c.MaxWidth;
        int userChanges = 0;
        band->OnUserChange = [&](TObject*) { ++userChanges; };
        layers.MouseDown(mbLeft, ssLeft, c.PressX, c.PressY);
        EXPECT_TRUE(band->Dragging());
        layers.MouseMove(ssLeft, c.MoveX, c.MoveY);
        EXPECT_EQ(band->Location(), c.Expect);
        EXPECT_EQ(userChanges, 1);
        layers.MouseUp(mbLeft, 0, c.MoveX, c.MoveY);
        EXPECT_FALSE(band->Dragging());
    }

    // A resizing handler that puts the old place back: nothing changes, no user change.
    TLayerCollection layers;
    auto* band = layers.Add<TRubberbandLayer>();
    band->SetLocation(TFloatRect{10, 10, 110, 60});
    int userChanges = 0;
    band->OnUserChange = [&](TObject*) { ++userChanges; };
    band->OnResizing = [](TObject*, const TFloatRect& Old, TFloatRect& New, TRBDragState, TShiftState) { New = Old; };
    layers.MouseDown(mbLeft, ssLeft, 109, 35);
    layers.MouseMove(ssLeft, 150, 35);
    EXPECT_EQ(band->Location(), (TFloatRect{10, 10, 110, 60}));
    EXPECT_EQ(userChanges, 0);
    layers.MouseUp(mbLeft, 0, 150, 35);
}

TEST(RubberBand, ScaledBandMovesInBitmapPixels)
{
    OwnedCollection c;
    c.Owner.SetScale(2);
    auto* band = c.Layers.Add<TRubberbandLayer>();
    band->SetScaled(true);
    band->SetLocation(TFloatRect{10, 10, 60, 40});  // control (20, 20, 120, 80)
    c.Layers.MouseDown(mbLeft, ssLeft, 70, 50);
    EXPECT_EQ(band->DragState(), dsMove);
    c.Layers.MouseMove(ssLeft, 80, 50);
    EXPECT_EQ(band->Location(), (TFloatRect{15, 10, 65, 40}));
    c.Layers.MouseUp(mbLeft, 0, 80, 50);
}

TEST(RubberBand, RepaintAreaCoversFrameAndHandlesAtHighZoom)
{
    for (int scale : {1, 2, 3, 5, 8, 300}) {
        SCOPED_TRACE(scale);
        OwnedCollection c;
        c.Owner.SetScale(scale, 3, 4);
        auto* band = c.Layers.Add<TRubberbandLayer>();
        band->SetScaled(true);
        band->SetLocation(TFloatRect{10.4f, 10.6f, 20.5f, 20.2f});
        const TRect oldFrame = MakeRect(band->GetAdjustedLocation(), rrClosest);
        c.Owner.ControlAreas.clear();
        band->SetLocation(TFloatRect{11.4f, 9.6f, 22.5f, 21.2f});
        const TRect newFrame = MakeRect(band->GetAdjustedLocation(), rrClosest);
        ASSERT_EQ(c.Owner.ControlAreas.size(), 1u);
        const TRect area = c.Owner.ControlAreas[0];
        // Handles reach HandleSize pixels left of and above the frame and HandleSize - 1 beyond it.
        for (const TRect& f : {oldFrame, newFrame})
            EXPECT_TRUE(Contains(area, TRect{f.Left - 3, f.Top - 3, f.Right + 3, f.Bottom + 3}));
    }
}

TEST(RubberBand, ChildLayerFollowsAndNeverDangles)
{
    TLayerCollection layers;
    auto* band = layers.Add<TRubberbandLayer>();
    auto* child = layers.Add<TPositionedLayer>();
    child->SetScaled(true);
    child->SetLocation(TFloatRect{1, 2, 30, 40});
    band->SetChildLayer(child);
    EXPECT_EQ(band->Location(), (TFloatRect{1, 2, 30, 40}));
    EXPECT_TRUE(band->Scaled());
    band->SetLocation(TFloatRect{5, 5, 50, 50});
    EXPECT_EQ(child->Location(), (TFloatRect{5, 5, 50, 50}));

    // The child freed first: the band forgets it and moves alone.
    delete child;
    EXPECT_EQ(band->ChildLayer(), nullptr);
    band->SetLocation(TFloatRect{6, 6, 60, 60});

    // The band freed first: the child lives on and can be freed later.
    auto* child2 = layers.Add<TPositionedLayer>();
    band->SetChildLayer(child2);
    delete band;
    child2->SetLocation(TFloatRect{0, 0, 5, 5});
    delete child2;
    EXPECT_EQ(layers.Count(), 0);
}

TEST(RubberBand, PaintsStippledFrameAndHandles)
{
    TLayerCollection layers;
    auto* band = layers.Add<TRubberbandLayer>();
    band->SetLocation(TFloatRect{10, 10, 30, 20});
    band->SetHandles(rhFrame);
    TBitmap32 buffer;
    buffer.SetSize(40, 30);
    buffer.Clear(0xFF808080u);
    band->DoPaint(&buffer);
    // The stipple starts at the top-left corner and runs clockwise: white, white, black, black.
    const TColor32 W = 0xFFFFFFFFu, B = 0xFF000000u;
    EXPECT_EQ(buffer.Pixel(10, 10), W);
    EXPECT_EQ(buffer.Pixel(11, 10), W);
    EXPECT_EQ(buffer.Pixel(12, 10), B);
    EXPECT_EQ(buffer.Pixel(13, 10), B);
    EXPECT_EQ(buffer.Pixel(14, 10), W);
    EXPECT_TRUE(buffer.Pixel(29, 19) == W || buffer.Pixel(29, 19) == B);  // the far corner is on the frame
    EXPECT_EQ(buffer.Pixel(30, 15), 0xFF808080u);  // the frame ends at the last column
    EXPECT_EQ(buffer.Pixel(15, 15), 0xFF808080u);

    // Handles: squares centred on the corners of the rectangle, R.right included.
    band->SetHandles(rhCorners);
    band->SetHandleFill(0xFF00FF00u);
    band->SetHandleFrame(0xFFFF0000u);
    buffer.Clear(0xFF808080u);
    band->DoPaint(&buffer);
    EXPECT_EQ(buffer.Pixel(7, 7), 0xFFFF0000u);    // frame of the top-left handle (x - 3)
    EXPECT_EQ(buffer.Pixel(10, 10), 0xFF00FF00u);  // its fill
    EXPECT_EQ(buffer.Pixel(32, 12), 0xFFFF0000u);  // right edge of the top-right handle (x + 2)
    EXPECT_EQ(buffer.Pixel(33, 10), 0xFF808080u);
    EXPECT_EQ(buffer.Pixel(6, 10), 0xFF808080u);
}
