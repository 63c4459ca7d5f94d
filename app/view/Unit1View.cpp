// The main window's side of the image view: wheel, pointer, click and double-click handlers, and
// the zoom, fit, actual-size and centre commands of the VIEW menu.
#include <QWidget>

#include "Graphics.h"
#include "MenuItems.h"
#include "Unit1.h"
#include "ViewInteraction.h"

namespace {

// The pointer rules' view of the main window.
class TViewHost : public TViewPointerHost {
public:
    TViewHost(TForm1& Form, Qt::KeyboardModifiers Modifiers) : F(Form), FModifiers(Modifiers) {}
    bool CropMode() const override { return F.Marked(mi::LAYER_Toggle_CropLayer); }
    bool ZoomMode() const override { return F.Marked(mi::LAYER_Toggle_ZoomLayer1); }
    bool DragLayerMode() const override { return F.Marked(mi::LAYER_Toggle_DragLayer1); }
    bool MagnifierShown() const override { return F.Marked(mi::LAYER_Toggle_MagnifyLayer1); }
    bool BitmapEmpty() const override { return F.Image321->Bitmap()->Empty(); }
    void ToggleMagnifier(int X, int Y) override { F.ToggleMagnifier(X, Y); }
    void CropToFrame() override { F.Click(mi::LAYER_CropImageByLayer); }
    void ZoomToFrame() override { F.Click(mi::LAYER_ZoomImagebyLayer1); }
    void StartDragSelection(int X, int Y) override { F.StartDragSelection(X, Y); }
    void UpdateDragSelection(int X, int Y) override { F.UpdateDragSelection(X, Y); }
    void CenterOnControlPoint(int X, int Y) override { F.CenterOnControlPoint(X, Y); }
    void ZoomIn() override { F.VIEW_ZoomIn1Click(&F); }
    void PointerMoved(int X, int Y) override { F.FormMouseMove(F.Image321, FModifiers, X, Y); }
    void MoveMagnifier(int X, int Y) override { F.MoveMagnifier(X, Y); }
    void ScrollBy(int Dx, int Dy) override { F.Image321->Scroll(Dx, Dy); }
    void InvalidateView() override { F.Image321->Invalidate(); }

private:
    TForm1& F;
    Qt::KeyboardModifiers FModifiers;
};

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

void TForm1::InitView()
{
    TImgView32* v = Image321;
    v->OnMouseWheel = [this](TObject* S, TShiftState Shift, int Delta, TPoint Pos, bool& Handled) {
        RunCommand([&] { Image321MouseWheel(S, Shift, Delta, Pos, Handled); });
    };
    v->OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Shift, int X, int Y, TCustomLayer* L) {
        RunCommand([&] { Image321MouseDown(S, B, Shift, X, Y, L); });
    };
    v->OnMouseMove = [this](TObject* S, TShiftState Shift, int X, int Y, TCustomLayer* L) {
        RunCommand([&] { Image321MouseMove(S, Shift, X, Y, L); });
    };
    v->OnMouseUp = [this](TObject* S, TMouseButton B, TShiftState Shift, int X, int Y, TCustomLayer* L) {
        RunCommand([&] { Image321MouseUp(S, B, Shift, X, Y, L); });
    };
    v->OnDblClick = [this](TObject* S) { RunCommand([&] { Image321DblClick(S); }); };
    v->OnClick = [this](TObject* S) { RunCommand([&] { Image321Click(S); }); };
    v->OnChange = [this](TObject* S) { Guarded([&] { Image321Change(S); }); };
    FBindingsTeardown.Steps.push_back([v] {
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

void TForm1::Image321MouseWheel(TObject*, TShiftState, int WheelDelta, TPoint, bool&)
{
    // A touchpad sends a notch in small steps: they are gathered into whole notches of 120. The
    // wheel stays unhandled, as the view's own scrolling is not wanted.
    int notches = FWheel.Add(WheelDelta);
    for (; notches > 0; --notches)
        VIEW_ZoomOut1Click(this);
    for (; notches < 0; ++notches)
        VIEW_ZoomIn1Click(this);
}

void TForm1::Image321MouseDown(TObject*, TMouseButton Button, TShiftState Shift, int X, int Y, TCustomLayer* Layer)
{
    TViewPointerState state{MouseIsDown, LastMousePos, DoubleClickPending, DragSelecting};
    TViewHost host(*this, Modifiers(Shift));
    const bool onLayer = Layer && Layer->HitTest(X, Y);
    ViewPointerPress(state, host, PointerButton(Button), (Shift & ssCtrl) != 0, X, Y, onLayer);
    MouseIsDown = state.MouseIsDown;
    LastMousePos = state.LastMousePos;
    DoubleClickPending = state.DoubleClickPending;
    DragSelecting = state.DragSelecting;
}

void TForm1::Image321MouseMove(TObject*, TShiftState Shift, int X, int Y, TCustomLayer*)
{
    TViewPointerState state{MouseIsDown, LastMousePos, DoubleClickPending, DragSelecting};
    TViewHost host(*this, Modifiers(Shift));
    ViewPointerMove(state, host, (Shift & ssCtrl) != 0, X, Y);
    MouseIsDown = state.MouseIsDown;
    LastMousePos = state.LastMousePos;
    DoubleClickPending = state.DoubleClickPending;
    DragSelecting = state.DragSelecting;
}

void TForm1::Image321MouseUp(TObject*, TMouseButton, TShiftState Shift, int X, int Y, TCustomLayer*)
{
    TViewPointerState state{MouseIsDown, LastMousePos, DoubleClickPending, DragSelecting};
    TViewHost host(*this, Modifiers(Shift));
    ViewPointerRelease(state, host, X, Y);
    MouseIsDown = state.MouseIsDown;
    LastMousePos = state.LastMousePos;
    DoubleClickPending = state.DoubleClickPending;
    DragSelecting = state.DragSelecting;
}

void TForm1::Image321DblClick(TObject*) { DoubleClickPending = true; }

void TForm1::Image321Click(TObject*) { Image321->setFocus(); }

void TForm1::Image321Change(TObject*) { UpdateScaleStatus(); }

// ---- Zoom, fit, actual size, centre ----

namespace {

void ZoomBy(TImgView32* View, bool In)
{
    TBitmap32* b = View->Bitmap();
    if (!b || b->Empty())
        return;
    const std::optional<float> scale = ZoomStep(View->ScaleMode() == smResize, View->Scale(), b->Width(), b->Height(),
                                                View->width(), View->height(), In);
    if (!scale)
        return;
    View->SetScaleMode(smScale);
    View->SetScale(*scale);
}

}  // namespace

void TForm1::VIEW_ZoomIn1Click(TObject*) { ZoomBy(Image321, true); }

void TForm1::VIEW_ZoomOut1Click(TObject*) { ZoomBy(Image321, false); }

void TForm1::VIEW_OriginalSize1Click(TObject*)
{
    if (Image321->Bitmap()->Empty())
        return;
    Image321->SetScaleMode(smNormal);
    Image321->SetScale(1.0f);
}

void TForm1::VIEW_FitonScreen1Click(TObject*)
{
    if (Image321->Bitmap()->Empty())
        return;
    Image321->SetScaleMode(smResize);
    Image321->SetScale(1.0f);
}

void TForm1::VIEW_CenteronScreen1Click(TObject*)
{
    TBitmap32* b = Image321->Bitmap();
    if (b->Empty())
        return;
    Image321->ScrollToCenter(b->Width() / 2, b->Height() / 2);
}

bool TForm1::ControlToBitmapPos(int& X, int& Y)
{
    TBitmap32* b = Image321->Bitmap();
    if (b->Empty())
        return false;
    return ::ControlToBitmapPos(Image321->GetBitmapRect(), Image321->GetViewportRect(), b->Width(), b->Height(), X, Y);
}

void TForm1::CenterOnControlPoint(int X, int Y)
{
    if (Image321->Bitmap()->Empty())
        return;
    int x = X, y = Y;
    if (ControlToBitmapPos(x, y))
        Image321->ScrollToCenter(x, y);
}
