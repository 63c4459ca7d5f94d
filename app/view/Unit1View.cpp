// The main window's side of the image view: wheel, pointer, click and double-click handlers, and
// the zoom, fit, actual-size and centre commands of the VIEW menu (TViewFeature).
#include <QWidget>

#include "Graphics.h"
#include "MenuItems.h"
#include "Unit1.h"
#include "ViewFeature.h"
#include "ViewInteraction.h"

namespace {

// The pointer rules' view of the main window.
class TViewHost : public TViewPointerHost {
public:
    // A host is made for each pointer event and carries that event's modifiers into FormMouseMove.
    TViewHost(TForm1& Form, TViewFeature& View, Qt::KeyboardModifiers Modifiers)
        : F(Form), FView(View), FModifiers(Modifiers)
    {
    }
    bool CropMode() const override { return F.Marked(mi::LAYER_Toggle_CropLayer); }
    bool ZoomMode() const override { return F.Marked(mi::LAYER_Toggle_ZoomLayer1); }
    bool DragLayerMode() const override { return F.Marked(mi::LAYER_Toggle_DragLayer1); }
    bool MagnifierShown() const override { return F.Marked(mi::LAYER_Toggle_MagnifyLayer1); }
    // BitmapEmpty reads through Image321->Bitmap() without a null check.
    bool BitmapEmpty() const override { return F.Image321->Bitmap()->Empty(); }
    void ToggleMagnifier(int X, int Y) override { F.ToggleMagnifier(X, Y); }
    void CropToFrame() override { F.Click(mi::LAYER_CropImageByLayer); }
    void ZoomToFrame() override { F.Click(mi::LAYER_ZoomImagebyLayer1); }
    void StartDragSelection(int X, int Y) override { F.StartDragSelection(X, Y); }
    void UpdateDragSelection(int X, int Y) override { F.UpdateDragSelection(X, Y); }
    // Centring and zooming go to this view feature; the other calls go to the form.
    void CenterOnControlPoint(int X, int Y) override { FView.CenterOnControlPoint(X, Y); }
    void ZoomIn() override { FView.VIEW_ZoomIn1Click(&F); }
    void PointerMoved(int X, int Y) override { F.FormMouseMove(F.Image321, FModifiers, X, Y); }
    void MoveMagnifier(int X, int Y) override { F.MoveMagnifier(X, Y); }
    void ScrollBy(int Dx, int Dy) override { F.Image321->Scroll(Dx, Dy); }
    void InvalidateView() override { F.Image321->Invalidate(); }

private:
    TForm1& F;
    TViewFeature& FView;
    Qt::KeyboardModifiers FModifiers;
};

// Any button other than right or middle counts as left.
TPointerButton PointerButton(TMouseButton B)
{
    switch (B) {
    case mbRight:
        return pbRight;
    case mbMiddle:
        return pbMiddle;
    default:
        return pbLeft;
    }
}

// Only Shift, Ctrl and Alt are carried over; other TShiftState flags are dropped.
Qt::KeyboardModifiers Modifiers(TShiftState Shift)
{
    Qt::KeyboardModifiers m;
    if (Shift & ssShift)
        m |= Qt::ShiftModifier;
    if (Shift & ssCtrl)
        m |= Qt::ControlModifier;
    if (Shift & ssAlt)
        m |= Qt::AltModifier;
    return m;
}

}  // namespace

void TViewFeature::InitView()
{
    TImgView32* v = F.Image321;
    // The pointer and click handlers run as commands through RunCommand. The change handler, which
    // only refreshes the scale bar, runs through Guarded.
    v->OnMouseWheel = [this](TObject* S, TShiftState Shift, int Delta, TPoint Pos, bool& Handled) {
        F.RunCommand([&] { Image321MouseWheel(S, Shift, Delta, Pos, Handled); });
    };
    v->OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Shift, int X, int Y, TCustomLayer* L) {
        F.RunCommand([&] { Image321MouseDown(S, B, Shift, X, Y, L); });
    };
    v->OnMouseMove = [this](TObject* S, TShiftState Shift, int X, int Y, TCustomLayer* L) {
        F.RunCommand([&] { Image321MouseMove(S, Shift, X, Y, L); });
    };
    v->OnMouseUp = [this](TObject* S, TMouseButton B, TShiftState Shift, int X, int Y, TCustomLayer* L) {
        F.RunCommand([&] { Image321MouseUp(S, B, Shift, X, Y, L); });
    };
    v->OnDblClick = [this](TObject* S) { F.RunCommand([&] { Image321DblClick(S); }); };
    v->OnClick = [this](TObject* S) { F.RunCommand([&] { Image321Click(S); }); };
    v->OnChange = [this](TObject* S) { F.Guarded([&] { Image321Change(S); }); };
    // The teardown step clears all seven handlers, so no lambda can call this feature after the
    // bindings are torn down.
    F.FBindingsTeardown.Steps.push_back([v] {
        v->OnMouseWheel = nullptr;
        v->OnMouseDown = nullptr;
        v->OnMouseMove = nullptr;
        v->OnMouseUp = nullptr;
        v->OnDblClick = nullptr;
        v->OnClick = nullptr;
        v->OnChange = nullptr;
    });
}

// ---- Pointer ----

void TViewFeature::Image321MouseWheel(TObject*, TShiftState, int WheelDelta, TPoint, bool&)
{
    // A touchpad sends a notch in small steps: they are gathered into whole notches of 120. The
    // wheel stays unhandled, as the view's own scrolling is not wanted.
    int notches = FWheel.Add(WheelDelta);
    // Each positive notch zooms out one step and each negative notch zooms in one. If Add returns
    // 2, the view zooms out twice; if it returns 0, nothing happens.
    for (; notches > 0; --notches)
        VIEW_ZoomOut1Click(&F);
    for (; notches < 0; ++notches)
        VIEW_ZoomIn1Click(&F);
}

void TViewFeature::Image321MouseDown(TObject*, TMouseButton Button, TShiftState Shift, int X, int Y,
                                     TCustomLayer* Layer)
{
    TViewHost host(F, *this, Modifiers(Shift));
    // A layer counts as pressed only when its own hit test accepts the point.
    const bool onLayer = Layer && Layer->HitTest(X, Y);
    ViewPointerPress(FPointer, host, PointerButton(Button), (Shift & ssCtrl) != 0, X, Y, onLayer);
}

void TViewFeature::Image321MouseMove(TObject*, TShiftState Shift, int X, int Y, TCustomLayer*)
{
    TViewHost host(F, *this, Modifiers(Shift));
    ViewPointerMove(FPointer, host, (Shift & ssCtrl) != 0, X, Y);
}

void TViewFeature::Image321MouseUp(TObject*, TMouseButton, TShiftState Shift, int X, int Y, TCustomLayer*)
{
    TViewHost host(F, *this, Modifiers(Shift));
    ViewPointerRelease(FPointer, host, X, Y);
}

// A double click only updates the pointer state; ViewDoubleClick gets no host.
void TViewFeature::Image321DblClick(TObject*) { ViewDoubleClick(FPointer); }

// A click gives the view keyboard focus.
void TViewFeature::Image321Click(TObject*) { F.Image321->setFocus(); }

// Any change of the view refreshes the scale status bar, so zoom commands need no call of their
// own.
void TViewFeature::Image321Change(TObject*) { F.UpdateScaleStatus(); }

// Clears the press state and last position so the next move does not act on an old press.
void TViewFeature::ResetPointer()
{
    FPointer.MouseIsDown = false;
    FPointer.LastMousePos = {0, 0};
}

// ---- Zoom, fit, actual size, centre ----

namespace {

void ZoomBy(TImgView32* View, bool In)
{
    TBitmap32* b = View->Bitmap();
    if (!b || b->Empty())
        return;
    // ZoomStep is told whether the view is in fit mode, so the step can start from the fitted
    // size. A missing result leaves the view unchanged.
    const std::optional<float> scale = ZoomStep(View->ScaleMode() == smResize, View->Scale(), b->Width(), b->Height(),
                                                View->width(), View->height(), In);
    if (!scale)
        return;
    // The mode is set before the scale, so the new scale applies in free-scale mode.
    View->SetScaleMode(smScale);
    View->SetScale(*scale);
}

}  // namespace

void TViewFeature::VIEW_ZoomIn1Click(TObject*) { ZoomBy(F.Image321, true); }

void TViewFeature::VIEW_ZoomOut1Click(TObject*) { ZoomBy(F.Image321, false); }

void TViewFeature::VIEW_OriginalSize1Click(TObject*)
{
    if (F.Image321->Bitmap()->Empty())
        return;
    // Actual size is the normal mode at scale 1.
    F.Image321->SetScaleMode(smNormal);
    F.Image321->SetScale(1.0f);
}

void TViewFeature::VIEW_FitonScreen1Click(TObject*)
{
    if (F.Image321->Bitmap()->Empty())
        return;
    // In fit mode the scale is reset to 1.
    F.Image321->SetScaleMode(smResize);
    F.Image321->SetScale(1.0f);
}

void TViewFeature::VIEW_CenteronScreen1Click(TObject*)
{
    TBitmap32* b = F.Image321->Bitmap();
    if (b->Empty())
        return;
    // Integer halves are used; a 101-pixel-wide bitmap centres on column 50.
    F.Image321->ScrollToCenter(b->Width() / 2, b->Height() / 2);
}

// X and Y go in as control coordinates and come back as the helper leaves them. The result is
// false for an empty bitmap or when the helper returns false.
bool TViewFeature::ControlToBitmapPos(int& X, int& Y)
{
    TBitmap32* b = F.Image321->Bitmap();
    if (b->Empty())
        return false;
    return ::ControlToBitmapPos(F.Image321->GetBitmapRect(), F.Image321->GetViewportRect(), b->Width(), b->Height(),
                                X, Y);
}

void TViewFeature::CenterOnControlPoint(int X, int Y)
{
    if (F.Image321->Bitmap()->Empty())
        return;
    // Working copies keep the caller's values unchanged, and the view scrolls only when the
    // conversion succeeds.
    int x = X, y = Y;
    if (ControlToBitmapPos(x, y))
        F.Image321->ScrollToCenter(x, y);
}
