// The image controls: the double-buffered paint box, the image control that shows a bitmap with layers
// at a scale and alignment through ordered paint stages, and the scrollable view with its two range bars.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Controls.h"
#include "Raster32.h"
#include "Raster32Layers.h"
#include "Raster32RangeBars.h"

// ---- Paint stages ----

struct TPaintStage {
    bool DesignTime = false;
    bool RunTime = true;
    uint32_t Stage = 0;
    uint32_t Parameter = 0;
};

class TPaintStages {
public:
    // Appends a run-time stage 0 and answers it for the caller to fill in.
    TPaintStage& Add();
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    TPaintStage& Items(int Index) { return FItems[static_cast<size_t>(Index)]; }

private:
    std::vector<TPaintStage> FItems;
};

constexpr uint32_t PST_CUSTOM = 1;
constexpr uint32_t PST_CLEAR_BUFFER = 2;
constexpr uint32_t PST_CLEAR_BACKGND = 3;
constexpr uint32_t PST_DRAW_BITMAP = 4;
constexpr uint32_t PST_DRAW_LAYERS = 5;
constexpr uint32_t PST_CONTROL_FRAME = 6;
constexpr uint32_t PST_BITMAP_FRAME = 7;

// ---- Paint box ----

using TPaintBoxOptions = uint8_t;
constexpr TPaintBoxOptions pboArrowKeys = 1;
constexpr TPaintBoxOptions pboAutoFocus = 2;

// A control that shows a back buffer, rendered by a derived class only when it is invalid.
class TCustomPaintBox32 : public TCustomControl {
public:
    explicit TCustomPaintBox32(QWidget* Parent = nullptr);
    ~TCustomPaintBox32() override;
    std::string ClassName() const override { return "TCustomPaintBox32"; }

    TBitmap32* Buffer() const { return FBuffer.get(); }
    int BufferOversize = 40;
    bool BufferValid() const { return FBufferValid; }
    TPaintBoxOptions Options = 0;
    TNotifyEvent OnGDIOverlay;

    // The part of the client area that shows the buffer.
    virtual TRect GetViewportRect();
    // Renders the buffer; the base only marks it valid.
    virtual void DoPaintBuffer();
    virtual void DoPaintGDIOverlay();
    // Fits the buffer to the viewport with the oversize margin; answers whether it was reallocated.
    bool ResizeBuffer();
    // The paint of the window: render when invalid, then copy R of the buffer to the window.
    virtual void Paint(QPainter& Canvas, const TRect& R);
    // The painter of the paint under way (GDI overlays draw with it), or nil.
    QPainter* Canvas() const { return FCanvas; }
    // With pboArrowKeys in Options the arrow keys reach the control's key handlers; without it
    // they move the focus.
    bool WantsArrowKeys() const override { return (Options & pboArrowKeys) != 0; }

    void Invalidate() override;
    // Finishing the set-up (the window description has been applied).
    virtual void Loaded();
    void Resize() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;

protected:
    // A paint reaches an invalid buffer: R (window coordinates) must be rendered.
    virtual void EraseBackground(const TRect& R) {}
    void PaintWindow(QPainter& Painter, const TRect& ClipRect) override;
    void showEvent(QShowEvent* Event) override;

    bool FBufferValid = false;
    // The next rendering covers the whole buffer.
    bool FRenderAll = true;

private:
    std::unique_ptr<TBitmap32> FBuffer;
    QPainter* FCanvas = nullptr;
};

// ---- Image control ----

enum TScaleMode { smNormal, smStretch, smScale, smResize };
enum TBitmapAlign { baTopLeft, baCenter, baTile, baCustom };

using TImgMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y, TCustomLayer* Layer)>;
using TImgMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y, TCustomLayer* Layer)>;
using TPaintStageEvent = std::function<void(TObject* Sender, TBitmap32* Buffer, const TRect& ClipRect, uint32_t StageNum)>;

class TCustomImage32 : public TCustomPaintBox32, public TLayerCollectionOwner {
public:
    explicit TCustomImage32(QWidget* Parent = nullptr);
    ~TCustomImage32() override;
    std::string ClassName() const override { return "TCustomImage32"; }

    TBitmap32* Bitmap() const { return FBitmap.get(); }
    // Assigns Value into the control's own bitmap.
    void SetBitmap(TBitmap32* Value) { FBitmap->Assign(Value); }
    TBitmapAlign BitmapAlign() const { return FBitmapAlign; }
    void SetBitmapAlign(TBitmapAlign Value);
    // The control area to render at the next rendering of the buffer.
    const TRect& InvalidRect() const { return FInvalidRect; }
    TLayerCollection* Layers() const { return FLayers.get(); }
    float OffsetHorz() const { return FOffsetHorz; }
    void SetOffsetHorz(float Value);
    float OffsetVert() const { return FOffsetVert; }
    void SetOffsetVert(float Value);
    TPaintStages* PaintStages() const { return FPaintStages.get(); }
    float Scale() const { return FScale; }
    void SetScale(float Value);
    TScaleMode ScaleMode() const { return FScaleMode; }
    void SetScaleMode(TScaleMode Value);
    int UpdateCount() const { return FUpdateCount; }
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);

    TNotifyEvent OnBitmapResize;
    TNotifyEvent OnChange;
    TNotifyEvent OnInitStages;
    TImgMouseEvent OnMouseDown;
    TImgMouseEvent OnMouseUp;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TImgMouseMoveEvent OnMouseMove;
    TPaintStageEvent OnPaintStage;

    // The cache of the displayed rectangle and the 16.16 mapping.
    const TRect& CachedBitmapRect() const { return FCachedBitmapRect; }
    const TCoordXForm& CachedXForm() const { return FCachedXForm; }
    bool CacheValid() const { return FCacheValid; }
    void InvalidateCache() { FCacheValid = false; }

    TPoint BitmapToControl(const TPoint& P);
    TPoint ControlToBitmap(const TPoint& P);
    virtual TSize GetBitmapSize();
    virtual TRect GetBitmapRect();
    // Sizes the bitmap to the viewport, optionally filled with ClearColor.
    void SetupBitmap(bool DoClear = false, TColor32 ClearColor = 0xFF000000u);

    virtual void BeginUpdate();
    virtual void EndUpdate();
    virtual void Changed();
    // R in control coordinates.
    virtual void InvalidateArea(const TRect& R);
    // A region given as rectangles: their bounding box is taken, each is invalidated on the window.
    virtual void InvalidateRegion(const std::vector<TRect>& Region);
    void Invalidate() override;

    void Loaded() override;
    void Resize() override;
    void DoPaintBuffer() override;
    void DoPaintGDIOverlay() override;
    // The size the control takes with AutoSize; always True.
    bool CanAutoSize(int& NewWidth, int& NewHeight);

    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseEnter() override;
    void MouseLeave() override;

    // The layer collection's view of this control.
    void UpdateLayerXForm() override;
    TRect LayerBitmapRect() override { return GetBitmapRect(); }
    TCursor LayerControlCursor() override { return Cursor(); }

    virtual void BitmapResized();
    virtual void DoInitStages();
    virtual void DoScaleChange() {}
    virtual void InitDefaultStages();
    virtual void ExecBitmapFrame(TBitmap32* Dest, int StageNum);
    virtual void ExecClearBuffer(TBitmap32* Dest, int StageNum);
    virtual void ExecClearBackground(TBitmap32* Dest, int StageNum);
    virtual void ExecControlFrame(TBitmap32* Dest, int StageNum);
    virtual void ExecCustom(TBitmap32* Dest, int StageNum);
    virtual void ExecDrawBitmap(TBitmap32* Dest, int StageNum);
    virtual void ExecDrawLayers(TBitmap32* Dest, int StageNum);

protected:
    void EraseBackground(const TRect& R) override;
    void wheelEvent(QWheelEvent* Event) override;
    void UpdateCache();
    // A change reported in bitmap coordinates by a layer: its corners mapped.
    void BitmapAreaChanged(const TRect& Area);
    // A change of the bitmap's own pixels: every control pixel whose rendering reads them.
    void BitmapPixelsChanged(const TRect& Area);
    // What a render may draw: the invalid area within the buffer.
    TRect RenderClip(TBitmap32* Dest) const;

    TRect FInvalidRect;

private:
    std::unique_ptr<TBitmap32> FBitmap;
    TBitmapAlign FBitmapAlign = baTopLeft;
    std::unique_ptr<TLayerCollection> FLayers;
    float FOffsetHorz = 0;
    float FOffsetVert = 0;
    std::unique_ptr<TPaintStages> FPaintStages;
    float FScale = 1.0f;
    TScaleMode FScaleMode = smNormal;
    int FUpdateCount = 0;
    bool FAutoSize = false;
    TRect FCachedBitmapRect;
    TCoordXForm FCachedXForm;
    bool FCacheValid = false;
    // Layers paint here when only part of the buffer is rendered, so nothing outside that part changes.
    TBitmap32 FLayerScratch;
};

class TImage32 : public TCustomImage32 {
public:
    using TCustomImage32::TCustomImage32;
    std::string ClassName() const override { return "TImage32"; }
};

// ---- Scrollable view ----

class TCustomImgView32;

enum TSizeGripStyle { sgAuto, sgNone, sgAlways };

// The two bars' shared appearance, with the view's increment and bar size.
class TIVScrollProperties : public TArrowBarAccess {
public:
    std::string ClassName() const override { return "TIVScrollProperties"; }
    TCustomImgView32* ImgView = nullptr;
    int Increment() const;
    void SetIncrement(int Value);
    int Size() const;
    void SetSize(int Value);
};

class TCustomImgView32 : public TCustomImage32 {
public:
    explicit TCustomImgView32(QWidget* Parent = nullptr);
    ~TCustomImgView32() override;
    std::string ClassName() const override { return "TCustomImgView32"; }

    bool Centered() const { return FCentered; }
    void SetCentered(bool Value);
    // Thickness of both bars; 0 means the platform's scroll-bar size.
    int ScrollBarSize = 0;
    TIVScrollProperties* ScrollBars() const { return FScrollBars.get(); }
    TSizeGripStyle SizeGrip() const { return FSizeGrip; }
    void SetSizeGrip(TSizeGripStyle Value);
    TNotifyEvent OnScroll;
    bool ScrollLock() const { return FScrollLock; }
    TCustomRangeBar* HScroll() const { return FHScroll; }
    TCustomRangeBar* VScroll() const { return FVScroll; }

    int GetScrollBarSize();
    TRect GetViewportRect() override;
    void AlignAll();
    // The bars were placed anew (a resize, a new bar size): the image follows the new viewport.
    void ViewportChanged();
    void UpdateScrollBars();
    void UpdateImage();
    void Scroll(int Dx, int Dy);
    void ScrollToCenter(int X, int Y);
    bool IsSizeGripVisible();
    TRect GetSizeGripRect();

    void BitmapResized() override;
    void DoScaleChange() override;
    void Resize() override;
    void Loaded() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void Paint(QPainter& Canvas, const TRect& R) override;

    virtual void DoScroll();
    virtual void ScrollHandler(TObject* Sender);

private:
    void PaintCorner(QPainter& Canvas);

    bool FCentered = true;
    std::unique_ptr<TIVScrollProperties> FScrollBars;
    TSizeGripStyle FSizeGrip = sgAuto;
    bool FScrollLock = false;
    TCustomRangeBar* FHScroll = nullptr;
    TCustomRangeBar* FVScroll = nullptr;
    // Resizing the window by the grip where the window manager cannot do it.
    bool FGripDragging = false;
    QPoint FGripStart;
    QSize FGripStartSize;
};

class TImgView32 : public TCustomImgView32 {
public:
    using TCustomImgView32::TCustomImgView32;
    std::string ClassName() const override { return "TImgView32"; }
};
