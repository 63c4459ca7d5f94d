// The double-buffered paint box and the paint-stage list.
#include <QPainter>
#include <algorithm>

#include "Raster32Image.h"

TPaintStage& TPaintStages::Add()
{
    FItems.push_back(TPaintStage{});
    return FItems.back();
}

TCustomPaintBox32::TCustomPaintBox32(QWidget* Parent) : TCustomControl(Parent), FBuffer(std::make_unique<TBitmap32>())
{
    // Drawing into the buffer announces nothing: the buffer never leaves update mode.
    FBuffer->BeginUpdate();
    // The buffer covers the whole window: nothing is erased before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    resize(192, 192);
}

TCustomPaintBox32::~TCustomPaintBox32() = default;

TRect TCustomPaintBox32::GetViewportRect() { return TRect{0, 0, Width(), Height()}; }

void TCustomPaintBox32::DoPaintBuffer() { FBufferValid = true; }

void TCustomPaintBox32::DoPaintGDIOverlay()
{
    if (OnGDIOverlay)
        OnGDIOverlay(this);
}

bool TCustomPaintBox32::ResizeBuffer()
{
    const TRect v = GetViewportRect();
    const int vw = std::max(0, v.Right - v.Left);
    const int vh = std::max(0, v.Bottom - v.Top);
    auto fit = [this](int Current, int Viewport) {
        int result = Current;
        if (Current < Viewport)
            result = Viewport + BufferOversize;
        else if (Viewport < Current - BufferOversize)
            result = Viewport;
        return std::max(result, 1);
    };
    const int w = fit(FBuffer->Width(), vw);
    const int h = fit(FBuffer->Height(), vh);
    if (w == FBuffer->Width() && h == FBuffer->Height())
        return false;
    FBuffer->Lock();
    try {
        // New storage is rendered whole at the next paint.
        FBuffer->SetSizeFilledWhole(w, h);
    } catch (...) {
        FBuffer->Unlock();
        FBufferValid = false;
        throw;
    }
    FBuffer->Unlock();
    FBufferValid = false;
    return true;
}

void TCustomPaintBox32::Paint(QPainter& Canvas, const TRect& R)
{
    const bool reallocated = ResizeBuffer();
    if (!FBufferValid) {
        // A new buffer holds nothing yet, and after Invalidate anything may have changed: all of it is
        // rendered. Otherwise the window's own invalid area joins what the control collected.
        EraseBackground((reallocated || FRenderAll) ? FBuffer->BoundsRect() : R);
        FRenderAll = false;
        DoPaintBuffer();
    }
    FBuffer->Lock();
    try {
        TRect r;
        if (IntersectRect(r, R, GetViewportRect()) && IntersectRect(r, r, FBuffer->BoundsRect()) && !IsRectEmpty(r)) {
            Canvas.setCompositionMode(QPainter::CompositionMode_Source);
            Canvas.drawImage(QPoint(r.Left, r.Top), FBuffer->OpaqueView(), QRect(r.Left, r.Top, r.Width(), r.Height()));
            Canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    } catch (...) {
        FBuffer->Unlock();
        throw;
    }
    FBuffer->Unlock();
    DoPaintGDIOverlay();
}

void TCustomPaintBox32::PaintWindow(QPainter& Painter, const TRect& ClipRect)
{
    FCanvas = &Painter;
    try {
        Paint(Painter, ClipRect);
    } catch (...) {
        FCanvas = nullptr;
        throw;
    }
    FCanvas = nullptr;
}

void TCustomPaintBox32::showEvent(QShowEvent* Event)
{
    TCustomControl::showEvent(Event);
    Invalidate();
}

void TCustomPaintBox32::Invalidate()
{
    FBufferValid = false;
    FRenderAll = true;
    TCustomControl::Invalidate();
}

void TCustomPaintBox32::Loaded()
{
    FBufferValid = false;
    FRenderAll = true;
    TCustomControl::Invalidate();
}

void TCustomPaintBox32::Resize()
{
    ResizeBuffer();
    FBufferValid = false;
    FRenderAll = true;
    TCustomControl::Resize();
}

void TCustomPaintBox32::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if ((Options & pboAutoFocus) && CanFocus())
        SetFocus();
    TCustomControl::MouseDown(Button, Shift, X, Y);
}
