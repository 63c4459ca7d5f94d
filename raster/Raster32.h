// The 32-bit bitmap and the update-counted objects it is built on: the one working image of the program.
#pragma once

#include <QImage>
#include <atomic>
#include <functional>
#include <memory>

#include "Classes.h"
#include "Graphics.h"
#include "Raster32DrawingEx.h"
#include "Raster32LowLevel.h"
#include "Raster32Types.h"
#include "SyncObjs.h"

class QPainter;

using TAreaChangedEvent = std::function<void(TObject* Sender, const TRect& Area)>;
// F is the source pixel, B the destination pixel (updated in place), M the master alpha.
using TPixelCombineEvent = std::function<void(TColor32 F, TColor32& B, TColor32 M)>;

enum TDrawMode { dmOpaque, dmBlend, dmCustom };
enum TStretchFilter { sfNearest, sfLinear, sfCosine, sfSpline, sfLanczos, sfMitchell };

// The raster engine's start-up: the process-wide lock section and the gamma table.
void InitRaster32();

// An object with a lock of its own, a lock counter, and an update counter that holds back OnChange.
class TThreadPersistent : public TPersistent {
public:
    TThreadPersistent();
    ~TThreadPersistent() override;
    std::string ClassName() const override { return "TThreadPersistent"; }

    void BeginUpdate() { ++FUpdateCount; }
    // Raises EAssertionFailed "Unpaired TThreadPersistent.EndUpdate" (unit Raster32) when no update
    // is open.
    void EndUpdate();
    virtual void Changed();
    // Runs Work inside an update bracket and then reports one change, also when Work raises.
    template <class TWork> void ChangeInUpdate(TWork&& Work)
    {
        BeginUpdate();
        try {
            Work();
        } catch (...) {
            EndUpdate();
            Changed();
            throw;
        }
        EndUpdate();
        Changed();
    }
    void Lock();
    void Unlock();

    int LockCount() const { return FLockCount; }
    int UpdateCount() const { return FUpdateCount; }
    TCriticalSection& LockSection() { return FLock; }
    TNotifyEvent OnChange;

protected:
    int32_t FUpdateCount = 0;

private:
    TCriticalSection FLock;
    int32_t FLockCount = 0;
};

// Holds an object's lock for one change; released on every way out.
class TLockHold {
public:
    explicit TLockHold(TThreadPersistent& Object) : FObject(Object) { FObject.Lock(); }
    ~TLockHold() { FObject.Unlock(); }
    TLockHold(const TLockHold&) = delete;
    TLockHold& operator=(const TLockHold&) = delete;

private:
    TThreadPersistent& FObject;
};

// Width, height, one resizing protocol, and the resize and area-changed notifications.
class TCustomMap : public TThreadPersistent {
public:
    std::string ClassName() const override { return "TCustomMap"; }

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    TRect BoundsRect() const { return TRect{0, 0, FWidth, FHeight}; }

    void AreaChanged(const TRect& Area);
    void Changed() override;
    virtual void Delete();
    virtual bool Empty() const;
    virtual void Resized();
    // Negative sizes become 0; answers False when the size did not change.
    virtual bool SetSize(int NewWidth, int NewHeight);
    void SetWidth(int NewWidth) { SetSize(NewWidth, FHeight); }
    void SetHeight(int NewHeight) { SetSize(FWidth, NewHeight); }

    TNotifyEvent OnResize;
    TAreaChangedEvent OnAreaChanged;

protected:
    // Stores the new size; descendants reallocate their storage here. Called by SetSize only.
    virtual void ChangeSize(int& Width, int& Height, int NewWidth, int NewHeight);
    int32_t FHeight = 0;
    int32_t FWidth = 0;
};

// A bitmap of more pixels than this cannot be had: its storage fails like any refused allocation.
constexpr int64_t MaxBitmapPixels = MaxPlatformBitmapPixels;

class TBitmap32 : public TCustomMap {
public:
    TBitmap32();
    ~TBitmap32() override;
    TBitmap32(const TBitmap32&) = delete;
    TBitmap32& operator=(const TBitmap32&) = delete;
    std::string ClassName() const override { return "TBitmap32"; }

    // Storage.
    // SetSize for a caller that writes every pixel of the bitmap before it is shown or read (a
    // decoded picture, a copy, a turn, a contact sheet): large new storage is then backed by huge
    // pages, which such a write fills several times faster. Storage that is written in part (marks,
    // masks, layers drawn where they are) comes from SetSize, in small pages: a page costs memory
    // only once written, and a huge page would become resident whole, 2 MB, at its first write.
    bool SetSizeFilledWhole(int NewWidth, int NewHeight);
    bool Empty() const override;
    void Delete() override;
    void Clear() { Clear(0xFF000000u); }
    void Clear(TColor32 FillColor);
    TColor32* Bits() const { return FBits; }
    // Whether pixel storage exists (the platform's bitmap handle).
    bool HandleAllocated() const { return FBits != nullptr; }

    // Pixel access: no bounds checks, no notifications, except PixelS.
    TColor32 Pixel(int X, int Y) const { return FBits[static_cast<ptrdiff_t>(Y) * FWidth + X]; }
    void SetPixel(int X, int Y, TColor32 Value) { FBits[static_cast<ptrdiff_t>(Y) * FWidth + X] = Value; }
    TColor32 PixelS(int X, int Y) const
    {
        return (X >= 0 && X < FWidth && Y >= 0 && Y < FHeight) ? Pixel(X, Y) : OuterColor;
    }
    TColor32* PixelPtr(int X, int Y) const { return FBits + static_cast<ptrdiff_t>(Y) * FWidth + X; }
    TColor32* ScanLine(int Y) const { return FBits + static_cast<ptrdiff_t>(Y) * FWidth; }
    void ResetAlpha();

    // Exchange with the platform's pictures.
    void Assign(TPersistent* Source) override;
    void LoadFromFile(const std::string& FileName);
    // A 32-bit bitmap file, alpha included, written through the atomic writer.
    void SaveToFile(const std::string& FileName);

    // Draws the whole bitmap one to one at (DstX, DstY) of a painter's device, alpha ignored.
    void DrawTo(QPainter& Dst, int DstX, int DstY);

    // The canvas draws with the platform on the bitmap's own pixels; every call reports a change.
    TCanvas& Canvas();
    void DeleteCanvas();
    bool CanvasAllocated() const { return FCanvas != nullptr; }
    TFont& Font() { return *FFont; }
    // The pixels as an image without copying ($AARRGGBB); null while empty. Valid until the next
    // storage change (OnHandleChanged).
    QImage& ImageView() { return FImageView; }
    // The same pixels as an opaque image, which is what the platform shows on screen.
    QImage& OpaqueView() { return FOpaqueView; }

    // Drawing properties.
    TDrawMode DrawMode() const { return FDrawMode; }
    void SetDrawMode(TDrawMode Value);
    uint32_t MasterAlpha() const { return FMasterAlpha; }
    void SetMasterAlpha(uint32_t Value);
    TStretchFilter StretchFilter() const { return FStretchFilter; }
    void SetStretchFilter(TStretchFilter Value);
    TColor32 OuterColor = 0;
    TColor32 PenColor = 0xFFFFFFFFu;
    float StippleCounter = 0;
    TArrayOfColor32 StipplePattern;
    float StippleStep = 1.0f;

    // Persistence: the "Data" property.
    void DefineProperties(TFiler& Filer) override;
    virtual void ReadData(TStream& Stream);
    virtual void WriteData(TStream& Stream);

    TNotifyEvent OnHandleChanged;
    TPixelCombineEvent OnPixelCombine;

    // ---- Drawing primitives ----
    // Suffixes: S clipped against the bitmap, T blended over the destination, P colours from the
    // stipple pattern, X 16.16 fixed-point coordinates, F single-precision coordinates. Forms without
    // S expect coordinates inside the bitmap; outside it they still never touch memory beyond the
    // pixels, and a bitmap without storage draws nothing (the announced areas stay as documented).

    // Pixels. The XT forms take 24.8 fixed-point positions and plot with gamma-corrected coverage.
    void SetPixelT(int X, int Y, TColor32 Value);
    void SetPixelXT(int32_t X, int32_t Y, TColor32 Value);
    void SetPixelXTS(int32_t X, int32_t Y, TColor32 Value);

    // Runs with inclusive end points; they announce nothing (their callers do).
    void HorzLine(int X1, int Y, int X2, TColor32 Value);
    void HorzLineS(int X1, int Y, int X2, TColor32 Value);
    void HorzLineT(int X1, int Y, int X2, TColor32 Value);
    void HorzLineTS(int X1, int Y, int X2, TColor32 Value);
    void HorzLineTSP(int X1, int Y, int X2);
    void VertLine(int X, int Y1, int Y2, TColor32 Value);
    void VertLineS(int X, int Y1, int Y2, TColor32 Value);
    void VertLineT(int X, int Y1, int Y2, TColor32 Value);
    void VertLineTS(int X, int Y1, int Y2, TColor32 Value);
    void VertLineTSP(int X, int Y1, int Y2);

    // The stipple: a colour pattern sampled along lines, StippleStep entries per pixel.
    void SetStipple(const TArrayOfColor32& NewStipple);
    void AdvanceStippleCounter(float LengthPixels);
    TColor32 GetStippleColor();

    // Lines. L says whether the end point is drawn too.
    void Line(int X1, int Y1, int X2, int Y2, TColor32 Value, bool L = false);
    void LineS(int X1, int Y1, int X2, int Y2, TColor32 Value, bool L = false);
    void MoveTo(int X, int Y);
    void LineToS(int X, int Y);
    TPoint PenPos() const { return TPoint{FPenPosX, FPenPosY}; }
    void LineXP(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, bool L = false);
    void LineXSP(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, bool L = false);
    void LineFSP(float X1, float Y1, float X2, float Y2, bool L = false);

    // Rectangles, X2 and Y2 exclusive.
    void FillRect(int X1, int Y1, int X2, int Y2, TColor32 Value);
    void FillRectS(int X1, int Y1, int X2, int Y2, TColor32 Value);
    void FrameRectS(int X1, int Y1, int X2, int Y2, TColor32 Value);
    void FrameRectTSP(int X1, int Y1, int X2, int Y2);
    // A blended bevel: light top and left edges, dark bottom and right ones (the reverse below 0).
    void RaiseRectTS(int X1, int Y1, int X2, int Y2, int Contrast);

    // Text in the bitmap's Font, placed by the top-left corner of its cell, on a transparent
    // background. The size of a text is answered as (X = width, Y = height).
    TPoint TextExtent(const std::string& Text);
    void Textout(int X, int Y, const std::string& Text);
    void Textout(int X, int Y, const TRect& ClipRect, const std::string& Text);

    // ---- Flips and right-angle rotations ----
    // Dst nil or this bitmap itself: the bitmap is changed in place (one area and change
    // notification; OnResize too when a quarter turn changes the shape). Otherwise Dst receives the
    // result and this bitmap stays as it is.
    void FlipHorz(TBitmap32* Dst = nullptr);
    void FlipVert(TBitmap32* Dst = nullptr);
    void Rotate90(TBitmap32* Dst = nullptr);   // clockwise
    void Rotate180(TBitmap32* Dst = nullptr);
    void Rotate270(TBitmap32* Dst = nullptr);  // counter-clockwise

private:
    void QuarterTurn(TBitmap32* Dst, bool Clockwise);
    void QuarterTurnInPlace(bool Clockwise);

public:
    // ---- Drawing the whole bitmap onto another, and transfers ----

    // Draws the whole bitmap stretched into DstRect of Dst (clipped to Dst) with this bitmap's filter,
    // drawing mode, combiner and master alpha, then announces DstRect as changed on Dst. Nothing
    // happens when either bitmap is empty.
    void DrawTo(TBitmap32* Dst, const TRect& DstRect);

    // Fills a platform bitmap (or a picture's bitmap) with the pixels, alpha included.
    void AssignTo(TPersistent* Dest) override;

protected:
    void ChangeSize(int& Width, int& Height, int NewWidth, int NewHeight) override;
    virtual void HandleChanged();
    // Releases the font from the drawing surface; text operations bind it again.
    void FontChanged();
    void UpdateFont();

    int32_t FPenPosX = 0;
    int32_t FPenPosY = 0;

private:
    void AssignFromPlatformBitmap(TBitmap& Source);
    void AssignFromGraphic(TGraphic& Source, int W, int H);
    void FreeStorage();

    TColor32* FBits = nullptr;
    size_t FMappedBytes = 0;  // FBits holds this many bytes mapped from the kernel, guard page behind (0: from the heap)
    bool FFilledWhole = false;  // the size being set is for SetSizeFilledWhole
    QImage FImageView;
    QImage FOpaqueView;
    std::unique_ptr<TCanvas> FCanvas;
    std::unique_ptr<TFont> FFont;
    TDrawMode FDrawMode = dmOpaque;
    uint32_t FMasterAlpha = 255;
    TStretchFilter FStretchFilter = sfNearest;
    bool FFontSelected = false;
};

// True when both are empty, or both have the same class, size and pixel bytes.
bool EqualBitmaps(TBitmap32* A, TBitmap32* B);
