// The scrollable view: the image control with two range bars, centring of small images, scrolling, and
// the corner square (a size grip, or plain button face).
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QWindow>

#include "ClassicDraw.h"
#include "Raster32Image.h"

// ---- TIVScrollProperties ----

int TIVScrollProperties::Increment() const { return static_cast<TCustomRangeBar*>(Master)->Increment(); }

// Only the low 16 bits of Value are kept, so 70000 becomes 4464; the increment goes to the Master
// bar and, when a Slave is set, to it as well.
void TIVScrollProperties::SetIncrement(int Value)
{
    const auto v = static_cast<uint16_t>(Value & 0xFFFF);
    static_cast<TCustomRangeBar*>(Master)->SetIncrement(v);
    if (Slave)
        static_cast<TCustomRangeBar*>(Slave)->SetIncrement(v);
}

int TIVScrollProperties::Size() const { return ImgView->ScrollBarSize; }

// A new thickness moves both bars and the viewport, so ViewportChanged re-places the bars and
// recomputes the image offsets.
void TIVScrollProperties::SetSize(int Value)
{
    ImgView->ScrollBarSize = Value;
    ImgView->ViewportChanged();
}

// ---- TCustomImgView32 ----

TCustomImgView32::TCustomImgView32(QWidget* Parent) : TCustomImage32(Parent)
{
    // Both bars are children of the view, and every user change on either one goes to
    // ScrollHandler.
    FHScroll = new TCustomRangeBar(this);
    FVScroll = new TCustomRangeBar(this);
    for (TCustomRangeBar* bar : {FHScroll, FVScroll}) {
        bar->SetBorderStyle(bsNone);
        bar->SetCentered(true);
        bar->OnUserChange = [this](TObject* Sender) { ScrollHandler(Sender); };
    }
    FVScroll->SetKind(sbVertical);
    SetScaleMode(smScale);
    SetBitmapAlign(baCustom);
    FScrollBars = std::make_unique<TIVScrollProperties>();
    FScrollBars->Master = FHScroll;
    FScrollBars->Slave = FVScroll;
    FScrollBars->ImgView = this;
    AlignAll();
}

// The callbacks are cleared first, so a bar that changes during teardown no longer calls into a
// view being destroyed.
TCustomImgView32::~TCustomImgView32()
{
    FHScroll->OnUserChange = nullptr;
    FVScroll->OnUserChange = nullptr;
    FScrollBars.reset();
}

int TCustomImgView32::GetScrollBarSize()
{
    if (ScrollBarSize != 0)
        return ScrollBarSize;
    // With no explicit size, the style's scroll-bar extent is used; if there is no style or it
    // answers 0 or less, 16 is used.
    const int metric = style() ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) : 0;
    return metric > 0 ? metric : 16;
}

TRect TCustomImgView32::GetViewportRect()
{
    // The bars take a strip of s pixels on the right and bottom: for a 300x200 control with s =
    // 16, the viewport is {0,0,284,184}.
    const int s = GetScrollBarSize();
    return TRect{0, 0, Width() - s, Height() - s};
}

void TCustomImgView32::AlignAll()
{
    const TRect v = GetViewportRect();
    const bool show = GetScrollBarSize() > 0;
    // The horizontal bar spans the viewport's width below it, and the vertical bar spans its
    // height to its right, leaving the bottom-right square for the corner.
    FHScroll->SetBounds(v.Left, v.Bottom, v.Right - v.Left, Height() - v.Bottom);
    FVScroll->SetBounds(v.Right, v.Top, Width() - v.Right, v.Bottom - v.Top);
    FHScroll->setVisible(show);
    FVScroll->setVisible(show);
    FHScroll->Repaint();
    FVScroll->Repaint();
}

void TCustomImgView32::UpdateScrollBars()
{
    const TSize s = GetBitmapSize();
    FHScroll->SetRange(s.cx);
    FVScroll->SetRange(s.cy);
}

void TCustomImgView32::UpdateImage()
{
    const TSize s = GetBitmapSize();
    const TRect v = GetViewportRect();
    const int vw = v.Right - v.Left, vh = v.Bottom - v.Top;
    // Offsets are set inside an update bracket, so the two setters don't each trigger a change;
    // EndUpdate also runs on an exception to keep the count balanced.
    BeginUpdate();
    try {
        // When a small image is centred, it sits in the middle: a viewport 284 wide and an image
        // 200 wide give an offset of 42. Otherwise the offset is the negated bar position.
        if (FCentered && vw > s.cx)
            SetOffsetHorz(static_cast<float>(vw - s.cx) / 2.0f);
        else
            SetOffsetHorz(-FHScroll->Position());
        if (FCentered && vh > s.cy)
            SetOffsetVert(static_cast<float>(vh - s.cy) / 2.0f);
        else
            SetOffsetVert(-FVScroll->Position());
        InvalidateCache();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    Changed();
}

void TCustomImgView32::Scroll(int Dx, int Dy)
{
    // While the lock is set, ScrollHandler returns early, so a change reported by SetPosition does
    // not update the image twice; UpdateImage runs once at the end.
    FScrollLock = true;
    try {
        FHScroll->SetPosition(FHScroll->Position() + Dx);
        FVScroll->SetPosition(FVScroll->Position() + Dy);
    } catch (...) {
        FScrollLock = false;
        throw;
    }
    FScrollLock = false;
    UpdateImage();
}

void TCustomImgView32::ScrollToCenter(int X, int Y)
{
    FScrollLock = true;
    try {
        // The bars are placed first so that the viewport size is current; the position is the
        // scaled point minus half the viewport: X = 100, Scale 2, width 284 gives 58.
        AlignAll();
        const TRect v = GetViewportRect();
        FHScroll->SetPosition(static_cast<float>(X * static_cast<double>(Scale()) - (v.Right - v.Left) / 2.0));
        FVScroll->SetPosition(static_cast<float>(Y * static_cast<double>(Scale()) - (v.Bottom - v.Top) / 2.0));
    } catch (...) {
        FScrollLock = false;
        throw;
    }
    FScrollLock = false;
    UpdateImage();
}

void TCustomImgView32::SetCentered(bool Value)
{
    InvalidateCache();
    FCentered = Value;
    FHScroll->SetCentered(Value);
    FVScroll->SetCentered(Value);
    UpdateScrollBars();
    UpdateImage();
    // Turning centring on scrolls to the bitmap's middle; turning it off scrolls to the top-left.
    if (Value)
        ScrollToCenter(Bitmap()->Width() / 2, Bitmap()->Height() / 2);
    else
        ScrollToCenter(0, 0);
}

void TCustomImgView32::SetSizeGrip(TSizeGripStyle Value)
{
    if (Value != FSizeGrip) {
        FSizeGrip = Value;
        Invalidate();
    }
}

bool TCustomImgView32::IsSizeGripVisible()
{
    // Only a grip that is always shown: this platform has no chain of client alignments to follow.
    return FSizeGrip == sgAlways;
}

TRect TCustomImgView32::GetSizeGripRect()
{
    const int s = GetScrollBarSize();
    return TRect{Width() - s, Height() - s, Width(), Height()};
}

void TCustomImgView32::ScrollHandler(TObject* Sender)
{
    // Changes made by Scroll or ScrollToCenter are ignored here, since those methods update the
    // image themselves.
    if (FScrollLock)
        return;
    if (auto* bar = dynamic_cast<TArrowBar*>(Sender))
        bar->Repaint();
    UpdateImage();
    DoScroll();
    Repaint();
}

void TCustomImgView32::DoScroll()
{
    if (OnScroll)
        OnScroll(this);
}

void TCustomImgView32::BitmapResized()
{
    TCustomImage32::BitmapResized();
    UpdateScrollBars();
    // After a size change the view either re-centres on the new bitmap or returns both bars to 0.
    if (FCentered) {
        ScrollToCenter(Bitmap()->Width() / 2, Bitmap()->Height() / 2);
    } else {
        FHScroll->SetPosition(0);
        FVScroll->SetPosition(0);
        UpdateImage();
    }
}

void TCustomImgView32::DoScaleChange()
{
    TCustomImage32::DoScaleChange();
    InvalidateCache();
    UpdateScrollBars();
    UpdateImage();
    Invalidate();
}

void TCustomImgView32::ViewportChanged()
{
    // The order matters: bars placed, then the corner repainted, cache dropped, bar ranges set to
    // the new bitmap size, and then the offsets, which read those ranges and positions.
    AlignAll();
    const TRect corner = GetSizeGripRect();
    if (!IsRectEmpty(corner))
        update(corner.Left, corner.Top, corner.Width(), corner.Height());
    InvalidateCache();
    UpdateScrollBars();
    UpdateImage();
    Invalidate();
}

void TCustomImgView32::Resize()
{
    // The viewport is recomputed before the base resize, so the base works with the current bar
    // layout.
    ViewportChanged();
    TCustomImage32::Resize();
}

void TCustomImgView32::Loaded()
{
    AlignAll();
    Invalidate();
    UpdateScrollBars();
    if (FCentered)
        ScrollToCenter(Bitmap()->Width() / 2, Bitmap()->Height() / 2);
    TCustomImage32::Loaded();
}

void TCustomImgView32::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // The grip only acts when it is shown and the view is not itself the top-level window; the
    // platform's own resize is tried first.
    if (IsSizeGripVisible() && window() != this && PtInRect(GetSizeGripRect(), TPoint{X, Y})) {
        QApplication::processEvents();
        QWindow* handle = window()->windowHandle();
        if (Button == mbLeft && !(handle && handle->startSystemResize(Qt::RightEdge | Qt::BottomEdge))) {
            // No window manager to ask: resize the window while the button is held.
            FGripDragging = true;
            FGripStart = mapToGlobal(QPoint(X, Y));
            FGripStartSize = window()->size();
        } else {
            // A press that starts no resize releases the mouse capture.
            SetMouseCapture(false);
        }
        return;
    }
    TCustomImage32::MouseDown(Button, Shift, X, Y);
}

void TCustomImgView32::MouseMove(TShiftState Shift, int X, int Y)
{
    if (FGripDragging) {
        // The view's top-left corner stays where it is, so its own coordinates give the pointer's travel.
        const QPoint d = mapToGlobal(QPoint(X, Y)) - FGripStart;
        // Each side is kept to at least 1 pixel.
        window()->resize(std::max(1, FGripStartSize.width() + d.x()), std::max(1, FGripStartSize.height() + d.y()));
        return;
    }
    TCustomImage32::MouseMove(Shift, X, Y);
    if (IsSizeGripVisible() && PtInRect(GetSizeGripRect(), TPoint{X, Y}))
        SetScreenCursor(crSizeNWSE);
}

void TCustomImgView32::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (FGripDragging) {
        FGripDragging = false;
        return;
    }
    TCustomImage32::MouseUp(Button, Shift, X, Y);
}

void TCustomImgView32::PaintCorner(QPainter& Canvas)
{
    const TRect r = GetSizeGripRect();
    if (IsRectEmpty(r))
        return;
    // The square is drawn into its own image, then copied with Source composition, so its pixels
    // replace what lies beneath.
    QImage corner(r.Width(), r.Height(), QImage::Format_RGB32);
    const TRect local{0, 0, r.Width(), r.Height()};
    if (IsSizeGripVisible())
        DrawFrameControl(corner, local, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
    else
        FillPixels(corner, local, ColorToPixel(clBtnFace));
    Canvas.setCompositionMode(QPainter::CompositionMode_Source);
    Canvas.drawImage(r.Left, r.Top, corner);
}

void TCustomImgView32::Paint(QPainter& Canvas, const TRect& R)
{
    // The corner is drawn before the buffer copy, outside the viewport that the buffer covers.
    PaintCorner(Canvas);
    TCustomImage32::Paint(Canvas, R);
}
