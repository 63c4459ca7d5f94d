// The magnifier: a square over the image view whose top-left corner follows the pointer and which
// shows the image there enlarged, with the position and the pixel's values. A frame layer carries
// the place; its child, a positioned layer, draws the content.
#include <memory>

#include "Magnifier.h"
#include "MenuItems.h"
#include "Raster32Transforms.h"
#include "Unit1.h"

// The menu has no pointer position, so -1, -1 stands for none.
void TMagnifierFeature::LAYER_Toggle_MagnifyLayer1Click(TObject*) { ToggleMagnifier(-1, -1); }

void TMagnifierFeature::ToggleMagnifier(int X, int Y)
{
    // The mark is flipped first: CreateMagnifier rebuilds only when it is now set and otherwise
    // just destroys.
    F.FlipMark(mi::LAYER_Toggle_MagnifyLayer1);
    CreateMagnifier();
    MoveMagnifier(X, Y);
    F.UpdateLayerStatus();
}

void TMagnifierFeature::CreateMagnifier()
{
    // Any existing layers are destroyed first, so each call builds the magnifier anew.
    DestroyMagnifier();
    TBitmap32* b = F.Image321 ? F.Image321->Bitmap() : nullptr;
    if (!b || b->Empty() || !F.Marked(mi::LAYER_Toggle_MagnifyLayer1))
        return;
    if (!FPaintLayer) {
        // The paint layer is added before the frame and then attached to it as its child. The
        // frame is brought to the front so it sits above other layers.
        auto* paint = F.Image321->Layers()->Add<TPositionedLayer>();
        FPaintLayer = paint;
        paint->SetScaled(true);
        paint->OnPaint = [this](TObject* S, TBitmap32* Buffer) { MagnifierPaint(S, Buffer); };
    }
    if (!FFrame) {
        auto* frame = F.Image321->Layers()->Add<TRubberbandLayer>();
        FFrame = frame;
        frame->Tag = 2;
        frame->SetCursor(crHandPoint);
        frame->SetScaled(true);
        frame->MinWidth = 10.0f;
        frame->MinHeight = 10.0f;
        // No mouse events and no handles mean the user cannot drag or size the frame; it moves
        // only through MoveMagnifier.
        frame->SetMouseEvents(false);
        frame->SetVisible(true);
        frame->SetChildLayer(FPaintLayer);
        frame->SetHandles(0);
        frame->BringToFront();
    }
    MoveMagnifier(-1, -1);
}

void TMagnifierFeature::DestroyMagnifier()
{
    // Each member is cleared before its layer is deleted, and the callbacks are removed so no
    // paint or mouse call reaches the feature through the dying layer.
    if (TPositionedLayer* paint = FPaintLayer) {
        FPaintLayer = nullptr;
        paint->SetVisible(false);
        paint->SetMouseEvents(false);
        paint->OnMouseDown = nullptr;
        paint->OnPaint = nullptr;
        paint->Tag = -1;
        delete paint;
    }
    if (TRubberbandLayer* frame = FFrame) {
        FFrame = nullptr;
        frame->SetVisible(false);
        frame->SetMouseEvents(false);
        frame->SetChildLayer(nullptr);
        frame->OnUserChange = nullptr;
        frame->OnResizing = nullptr;
        frame->OnPaint = nullptr;
        frame->Tag = -1;
        delete frame;
        // The view, layer status and info text are refreshed only when a frame existed.
        F.Image321->Invalidate();
        F.UpdateLayerStatus();
        F.UpdateDisplay(false);
    }
}

void TMagnifierFeature::MoveMagnifier(int X, int Y)
{
    TBitmap32* b = F.Image321 ? F.Image321->Bitmap() : nullptr;
    if (!b || b->Empty() || !FFrame || !FPaintLayer)
        return;
    // The pointer is turned into bitmap coordinates. The half side comes from the size setting and
    // the image's dimensions.
    const TPoint p = F.Image321->ControlToBitmap(TPoint{X, Y});
    const int s = MagnifierHalfSide(F.Settings.magnifier_size, b->Width(), b->Height());
    FFrame->SetLocation(MagnifierLocation(p, FFrame->Location(), s));
}

void TMagnifierFeature::MagnifierPaint(TObject* Sender, TBitmap32* Buffer)
{
    auto* layer = dynamic_cast<TPositionedLayer*>(Sender);
    TBitmap32* image = F.Image321 ? F.Image321->Bitmap() : nullptr;
    if (!layer || !F.Marked(mi::LAYER_Toggle_MagnifyLayer1) || !FFrame || !FPaintLayer || !image ||
        image->Empty() || !Buffer || Buffer->Empty())
        return;
    // a is the layer's place in bitmap coordinates and gives the source corner. c is its place on
    // screen, where the enlargement and text are drawn.
    const TRect a = MakeRect(FPaintLayer->Location(), rrClosest);
    TRect c = MakeRect(FPaintLayer->GetAdjustedLocation(), rrClosest);
    const int m = F.Settings.magnifier_magnification;
    const TSize source = MagnifierSourceSize(c, m);
    if (!MagnifierDrawable(source))
        return;
    // At a high zoom the square is far larger than the buffer: only what the buffer shows is copied.
    const TMagnifierPart shown = MagnifierVisiblePart(c, source, Buffer->BoundsRect());
    auto part = std::make_unique<TBitmap32>();
    part->SetSizeFilledWhole(shown.Source.Width(), shown.Source.Height());
    part->SetMasterAlpha(255);
    if (!part->Empty()) {
        TRect from = shown.Source;
        OffsetRect(from, a.Left, a.Top);
        BlockTransfer(part.get(), 0, 0, part->BoundsRect(), image, from, dmOpaque);
        StretchTransfer(Buffer, shown.Screen, Buffer->BoundsRect(), part.get(), part->BoundsRect(),
                        F.Settings.magnifier_interpolate ? sfLinear : sfNearest, dmOpaque);
    }

    TFont& font = Buffer->Font();
    font.SetHeight(14);
    font.SetColor(clLime);
    // The height is taken as absolute because a font height may be negative. The position is drawn
    // on the bottom line of c, and the value of the pixel at a's corner on the line above.
    const int fh = font.Height() < 0 ? -font.Height() : font.Height();
    Buffer->Textout(c.Left + 2, c.Bottom - fh, c, MagnifierPositionText(m, a.Top, a.Left));
    Buffer->Textout(c.Left + 2, c.Bottom - 2 * fh, c, MagnifierPixelText(image->PixelS(a.Left, a.Top)));
    // Five nested outlines, each 1 px further in, with strengths 35, 27, 19, 11 and 3, draw the
    // raised edge.
    for (int k = 0; k < 5; ++k) {
        Buffer->RaiseRectTS(c.Left, c.Top, c.Right, c.Bottom, 35 - 8 * k);
        c = TRect{c.Left + 1, c.Top + 1, c.Right - 1, c.Bottom - 1};
    }
}
