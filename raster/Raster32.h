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
    // Raises EAssertionFailed "Unpaired TThreadPersistent.EndUpdate" when no update is open.
    void EndUpdate();
    virtual void Changed();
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
constexpr int64_t MaxBitmapPixels = INT64_C(1) << 28;

class TBitmap32 : public TCustomMap {
public:
    TBitmap32();
    ~TBitmap32() override;
    TBitmap32(const TBitmap32&) = delete;
    TBitmap32& operator=(const TBitmap32&) = delete;
    std::string ClassName() const override { return "TBitmap32"; }

    // Storage.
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

    // ---- Flips and right-angle rotations ----

    // ---- Drawing the whole bitmap onto another, and transfers ----

    // Draws the whole bitmap stretched into DstRect of Dst (clipped to Dst) with this bitmap's filter,
    // drawing mode, combiner and master alpha, then announces DstRect as changed on Dst. Nothing
    // happens when either bitmap is empty.
    void DrawTo(TBitmap32* Dst, const TRect& DstRect);

protected:
    void AssignTo(TPersistent* Dest) override;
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
