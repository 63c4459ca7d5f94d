// Layers over an image control: the ordered collection with hit testing and mouse routing, the layer
// base, and the positioned, bitmap and rubber-band layers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Controls.h"
#include "Raster32.h"

class QPainter;
class TLayerCollection;
class TCustomLayer;

// Layer option bits.
constexpr uint32_t LOB_VISIBLE = 0x80000000u;
constexpr uint32_t LOB_GDI_OVERLAY = 0x40000000u;
constexpr uint32_t LOB_MOUSE_EVENTS = 0x20000000u;
constexpr uint32_t LOB_NO_UPDATE = 0x10000000u;
constexpr uint32_t LOB_NO_CAPTURE = 0x08000000u;

// The buttons held on a layer.
using TLayerState = uint8_t;
constexpr TLayerState lsMouseLeft = 1;
constexpr TLayerState lsMouseRight = 2;
constexpr TLayerState lsMouseMiddle = 4;

// The image control's cached mapping: ScaleX, ScaleY 16.16 control pixels per bitmap pixel, ShiftX,
// ShiftY whole control pixels, RevScaleX, RevScaleY 16.16 bitmap pixels per control pixel.
struct TCoordXForm {
    int32_t ScaleX = 0x10000;
    int32_t ScaleY = 0x10000;
    int32_t ShiftX = 0;
    int32_t ShiftY = 0;
    int32_t RevScaleX = 0x10000;
    int32_t RevScaleY = 0x10000;
};

using THitTestEvent = std::function<void(TObject* Sender, int X, int Y, bool& Passed)>;
using TPaintLayerEvent = std::function<void(TObject* Sender, TBitmap32* Buffer)>;
using TLayerClass = std::function<TCustomLayer*(TLayerCollection*)>;

// What a layer collection needs from the image control that owns it.
class TLayerCollectionOwner {
public:
    virtual ~TLayerCollectionOwner() = default;
    // Brings the mapping that CoordXForm points at up to date.
    virtual void UpdateLayerXForm() = 0;
    // Where the bitmap is displayed, in control coordinates.
    virtual TRect LayerBitmapRect() = 0;
    // The control's own cursor, for the screen cursor when no layer is under the pointer.
    virtual TCursor LayerControlCursor() = 0;
};

// A reference to a layer that knows whether the layer still exists: handlers may free layers while the
// collection routes the mouse to them.
class TLayerHandle {
public:
    TLayerHandle() = default;
    explicit TLayerHandle(TCustomLayer* Layer);
    TCustomLayer* Get() const { return FAlive.expired() ? nullptr : FLayer; }

private:
    TCustomLayer* FLayer = nullptr;
    std::weak_ptr<int> FAlive;
};

class TLayerCollection : public TPersistent {
public:
    explicit TLayerCollection(TPersistent* AOwner = nullptr);
    ~TLayerCollection() override;
    TLayerCollection(const TLayerCollection&) = delete;
    TLayerCollection& operator=(const TLayerCollection&) = delete;
    std::string ClassName() const override { return "TLayerCollection"; }

    // Constructs a layer with this collection; the collection owns it.
    TCustomLayer* Add(const TLayerClass& LayerClass);
    template <class T>
    T* Add()
    {
        return new T(this);
    }
    void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }
    // Raises ERangeError for an index outside the list.
    TCustomLayer* Items(int Index) const;

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }
    void Changing();
    void Changed();
    void AreaChanged(const TRect& Area);
    // An area already in control coordinates (layers that map themselves through the owner's mapping).
    void ControlAreaChanged(const TRect& Area);
    void GDIUpdate();

    // The topmost layer whose options share a bit with OptionMask and whose hit test passes.
    TCustomLayer* FindLayerAtPos(int X, int Y, uint32_t OptionMask);
    // Mouse routing in control coordinates; each answers the layer found (or the listener), or nil.
    TCustomLayer* MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    TCustomLayer* MouseMove(TShiftState Shift, int X, int Y);
    TCustomLayer* MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    TCustomLayer* MouseListener() const { return FMouseListener; }

    void Assign(TPersistent* Source) override;

    TPersistent* Owner() const { return FOwner; }
    TLayerCollectionOwner* OwnerIntf() const { return FOwnerIntf; }
    // The owner's cached mapping, brought up to date first; nil when the owner sets none.
    const TCoordXForm* GetCoordXForm();
    const TCoordXForm* CoordXForm = nullptr;
    bool MouseEvents = true;

    TNotifyEvent OnChanging;
    TNotifyEvent OnChange;
    TNotifyEvent OnGDIUpdate;
    TAreaChangedEvent OnAreaChanged;
    // Raised by ControlAreaChanged.
    TAreaChangedEvent OnControlAreaChanged;

private:
    friend class TCustomLayer;
    void InsertItem(TCustomLayer* Item);
    void RemoveItem(TCustomLayer* Item);
    void SetMouseListener(TCustomLayer* Value);
    TCustomLayer* MouseCandidate(int X, int Y);

    std::vector<TCustomLayer*> FItems;
    TCustomLayer* FMouseListener = nullptr;
    int FUpdateCount = 0;
    TPersistent* FOwner = nullptr;
    TLayerCollectionOwner* FOwnerIntf = nullptr;
};

class TCustomLayer : public TPersistent {
public:
    explicit TCustomLayer(TLayerCollection* ALayerCollection);
    ~TCustomLayer() override;
    TCustomLayer(const TCustomLayer&) = delete;
    TCustomLayer& operator=(const TCustomLayer&) = delete;
    std::string ClassName() const override { return "TCustomLayer"; }
    // A new layer of this layer's class in ALayerCollection.
    virtual TCustomLayer* NewInstance(TLayerCollection* ALayerCollection) const;

    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor Value);
    TLayerCollection* LayerCollection() const { return FLayerCollection; }
    void SetLayerCollection(TLayerCollection* Value);
    TLayerState LayerStates() const { return FLayerStates; }
    uint32_t LayerOptions() const { return FLayerOptions; }
    void SetLayerOptions(uint32_t Value);
    bool Visible() const { return (FLayerOptions & LOB_VISIBLE) != 0; }
    void SetVisible(bool Value);
    bool MouseEvents() const { return (FLayerOptions & LOB_MOUSE_EVENTS) != 0; }
    void SetMouseEvents(bool Value);
    int Index() const;
    virtual void SetIndex(int Value);
    void BringToFront();
    void SendToBack();

    bool HitTest(int X, int Y);
    void DoPaint(TBitmap32* Buffer);
    void AddNotification(TCustomLayer* ALayer);
    void RemoveNotification(TCustomLayer* ALayer);
    TLayerHandle Handle() { return TLayerHandle(this); }

    void Changing();
    void Changed();
    // Area in bitmap coordinates (the image control maps it).
    void Changed(const TRect& Rect);

    // Virtual operations; X, Y are control coordinates.
    virtual bool DoHitTest(int X, int Y) { return true; }
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void Notification(TCustomLayer* ALayer) {}
    virtual void Paint(TBitmap32* Buffer) {}
    virtual void PaintGDI(QPainter& Canvas) {}

    intptr_t Tag = 0;
    THitTestEvent OnHitTest;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TPaintLayerEvent OnPaint;
    TNotifyEvent OnDestroy;

protected:
    // Every destructor of the family calls this first, so OnDestroy runs while the whole layer exists.
    void BeginDestroy();
    // An area already in control coordinates, with the same reporting rules as Changed.
    void ChangedControlArea(const TRect& Rect);

private:
    friend class TLayerCollection;
    friend class TLayerHandle;
    // Layer is no longer on Holder's notification list.
    static void Unreference(TCustomLayer* Layer, TCustomLayer* Holder);
    TCursor FCursor = crDefault;
    std::vector<TCustomLayer*> FFreeNotifies;
    // The layers whose notification lists hold this one; they forget it when it is freed.
    std::vector<TCustomLayer*> FReferencedBy;
    TLayerCollection* FLayerCollection = nullptr;
    TLayerState FLayerStates = 0;
    uint32_t FLayerOptions = 0;
    std::shared_ptr<int> FLife = std::make_shared<int>(0);
    bool FDestroying = false;
};

class TPositionedLayer : public TCustomLayer {
public:
    explicit TPositionedLayer(TLayerCollection* ALayerCollection);
    ~TPositionedLayer() override;
    std::string ClassName() const override { return "TPositionedLayer"; }
    TCustomLayer* NewInstance(TLayerCollection* ALayerCollection) const override;

    const TFloatRect& Location() const { return FLocation; }
    // Always reports the union of the old and the new place, also for an unchanged value.
    void SetLocation(const TFloatRect& Value);
    bool Scaled() const { return FScaled; }
    void SetScaled(bool Value);
    // Control pixels added round the reported area.
    int RepaintMargin = 0;

    // The location in control coordinates.
    TFloatRect GetAdjustedLocation();
    bool DoHitTest(int X, int Y) override;

protected:
    virtual void DoSetLocation(const TFloatRect& NewLocation);
    // Reports an area given in the layer's location coordinates.
    void LocationAreaChanged(const TFloatRect& Area, int Margin);
    // Whether the owner maps areas (then areas go to it in control coordinates).
    bool OwnerMaps() const;

    TFloatRect FLocation{0, 0, 64, 64};
    bool FScaled = false;
};

class TBitmapLayer : public TPositionedLayer {
public:
    explicit TBitmapLayer(TLayerCollection* ALayerCollection);
    ~TBitmapLayer() override;
    std::string ClassName() const override { return "TBitmapLayer"; }
    TCustomLayer* NewInstance(TLayerCollection* ALayerCollection) const override;

    TBitmap32* Bitmap() const { return FBitmap.get(); }
    void SetBitmap(TBitmap32* Value) { FBitmap->Assign(Value); }
    bool AlphaHit = false;
    bool Cropped() const { return FCropped; }
    void SetCropped(bool Value);

    bool DoHitTest(int X, int Y) override;
    void Paint(TBitmap32* Buffer) override;

private:
    void BitmapAreaChanged(const TRect& Area);
    std::unique_ptr<TBitmap32> FBitmap;
    bool FCropped = false;
};

// The parts of a rubber band that are drawn and active.
using TRBHandles = uint8_t;
constexpr TRBHandles rhCenter = 1;
constexpr TRBHandles rhSides = 2;
constexpr TRBHandles rhCorners = 4;
constexpr TRBHandles rhFrame = 8;

enum TRBDragState { dsNone, dsMove, dsSizeL, dsSizeT, dsSizeR, dsSizeB, dsSizeTL, dsSizeTR, dsSizeBL, dsSizeBR };

using TRectResizingEvent = std::function<void(TObject* Sender, const TFloatRect& OldLocation,
                                              TFloatRect& NewLocation, TRBDragState DragState, TShiftState Shift)>;

class TRubberbandLayer : public TPositionedLayer {
public:
    explicit TRubberbandLayer(TLayerCollection* ALayerCollection);
    ~TRubberbandLayer() override;
    std::string ClassName() const override { return "TRubberbandLayer"; }
    TCustomLayer* NewInstance(TLayerCollection* ALayerCollection) const override;

    TPositionedLayer* ChildLayer() const { return FChildLayer; }
    void SetChildLayer(TPositionedLayer* Value);
    TColor32 HandleFrame() const { return FHandleFrame; }
    void SetHandleFrame(TColor32 Value);
    TColor32 HandleFill() const { return FHandleFill; }
    void SetHandleFill(TColor32 Value);
    TRBHandles Handles() const { return FHandles; }
    void SetHandles(TRBHandles Value);
    int HandleSize = 3;
    float MinWidth = 10;
    float MaxHeight = 0;
    float MinHeight = 10;
    float MaxWidth = 0;
    TNotifyEvent OnUserChange;
    TRectResizingEvent OnResizing;

    bool Dragging() const { return FDragging; }
    TRBDragState DragState() const { return FDragState; }

    bool DoHitTest(int X, int Y) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void Notification(TCustomLayer* ALayer) override;
    void Paint(TBitmap32* Buffer) override;
    virtual TRBDragState GetDragState(int X, int Y);

protected:
    void DoSetLocation(const TFloatRect& NewLocation) override;
    virtual void DoResizing(const TFloatRect& OldLocation, TFloatRect& NewLocation, TRBDragState DragState,
                            TShiftState Shift);

private:
    void HandleChanged();
    TPositionedLayer* FChildLayer = nullptr;
    TColor32 FHandleFrame = 0x00000000u;
    TColor32 FHandleFill = 0x00FFFFFFu;
    TRBHandles FHandles = rhCenter | rhSides | rhCorners | rhFrame;
    bool FDragging = false;
    TRBDragState FDragState = dsNone;
    TFloatRect FOldLocation;
    TFloatPoint FMouseShift;
    TShiftState FShift = 0;
};
