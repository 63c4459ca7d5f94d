// The layer collection (ownership, order, notifications, hit testing, mouse routing) and the layer base.
#include "Raster32Layers.h"

#include <algorithm>

#include "SysUtils.h"

// A handle keeps a weak reference to the layer's FLife token, and BeginDestroy resets that token,
// so Get answers nil from then on. For a nil layer, or one already being destroyed, FAlive stays
// empty; an empty weak_ptr counts as expired, so Get answers nil at once.
TLayerHandle::TLayerHandle(TCustomLayer* Layer) : FLayer(Layer)
{
    if (Layer && !Layer->FDestroying)
        FAlive = Layer->FLife;
}

// ---- TLayerCollection ----

TLayerCollection::TLayerCollection(TPersistent* AOwner)
    : FOwner(AOwner), FOwnerIntf(dynamic_cast<TLayerCollectionOwner*>(AOwner))
{
}

TLayerCollection::~TLayerCollection()
{
    // Freeing the layers raises no notification.
    FUpdateCount = 1;
    // With the count held at 1, Clear's BeginUpdate skips Changing, and its EndUpdate brings the
    // count back to 1 rather than 0, so Changed is not raised either.
    Clear();
}

TCustomLayer* TLayerCollection::Add(const TLayerClass& LayerClass) { return LayerClass(this); }

void TLayerCollection::Clear()
{
    BeginUpdate();
    try {
        while (!FItems.empty())
            delete FItems.back();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

TCustomLayer* TLayerCollection::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw ERangeError(Format("List index out of bounds (%d)", Index));
    return FItems[static_cast<size_t>(Index)];
}

void TLayerCollection::BeginUpdate()
{
    // Only the outermost call raises Changing, and nested calls just count. Example: Begin, Begin,
    // End, End gives one Changing and one Changed.
    if (FUpdateCount == 0)
        Changing();
    ++FUpdateCount;
}

void TLayerCollection::EndUpdate()
{
    if (FUpdateCount <= 0)
        throw EAssertionFailed("Unpaired EndUpdate", "Raster32Layers");
    if (--FUpdateCount == 0)
        Changed();
}

void TLayerCollection::Changing()
{
    if (OnChanging)
        OnChanging(this);
}

void TLayerCollection::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TLayerCollection::AreaChanged(const TRect& Area)
{
    if (OnAreaChanged)
        OnAreaChanged(this, Area);
    // Changed is raised after the area event whatever the update count, because Changed itself
    // does not look at FUpdateCount.
    Changed();
}

void TLayerCollection::ControlAreaChanged(const TRect& Area)
{
    if (OnControlAreaChanged)
        OnControlAreaChanged(this, Area);
    Changed();
}

void TLayerCollection::GDIUpdate()
{
    // Unlike Changed, GDIUpdate is dropped entirely while any update is open.
    if (FUpdateCount == 0 && OnGDIUpdate)
        OnGDIUpdate(this);
}

const TCoordXForm* TLayerCollection::GetCoordXForm()
{
    // The owner is asked to refresh only when it implements the interface and has set a mapping;
    // the pointer is returned either way, and it is nil when none is set.
    if (FOwnerIntf && CoordXForm)
        FOwnerIntf->UpdateLayerXForm();
    return CoordXForm;
}

void TLayerCollection::InsertItem(TCustomLayer* Item)
{
    BeginUpdate();
    // The layer is appended at the end, which FindLayerAtPos treats as the top; the Begin/End pair
    // raises one Changing and one Changed.
    FItems.push_back(Item);
    Item->FLayerCollection = this;
    EndUpdate();
}

void TLayerCollection::RemoveItem(TCustomLayer* Item)
{
    BeginUpdate();
    auto it = std::find(FItems.begin(), FItems.end(), Item);
    if (it != FItems.end())
        FItems.erase(it);
    Item->FLayerCollection = nullptr;
    EndUpdate();
}

void TLayerCollection::SetMouseListener(TCustomLayer* Value)
{
    if (Value != FMouseListener) {
        // The outgoing listener loses its held-button bits, so it starts from no buttons held.
        if (FMouseListener)
            FMouseListener->FLayerStates = 0;
        FMouseListener = Value;
    }
}

TCustomLayer* TLayerCollection::FindLayerAtPos(int X, int Y, uint32_t OptionMask)
{
    // Hit-test handlers may change the list: walk it by index and re-check the bound every step.
    for (int i = Count() - 1; i >= 0; --i) {
        if (i >= Count())
            continue;
        // Walking from the last index down means the front layer, as ordered by SetIndex, is found
        // first.
        TCustomLayer* layer = FItems[static_cast<size_t>(i)];
        if ((layer->FLayerOptions & OptionMask) == 0)
            continue;
        TLayerHandle handle(layer);
        // The handle is taken before HitTest, so a layer that a hit-test handler frees is not
        // returned even if its test passed.
        if (layer->HitTest(X, Y) && handle.Get())
            return layer;
    }
    return nullptr;
}

TCustomLayer* TLayerCollection::MouseCandidate(int X, int Y)
{
    // A captured listener receives every event wherever the pointer is; otherwise the topmost
    // mouse-enabled layer under the point does.
    return FMouseListener ? FMouseListener : FindLayerAtPos(X, Y, LOB_MOUSE_EVENTS);
}

namespace {
TLayerState StateOf(TMouseButton Button)
{
    switch (Button) {
    case mbLeft: return lsMouseLeft;
    case mbRight: return lsMouseRight;
    default: return lsMouseMiddle;
    }
}
}  // namespace

TCustomLayer* TLayerCollection::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomLayer* candidate = MouseCandidate(X, Y);
    const TLayerHandle handle(candidate);
    // While a listener is held, the candidate is that listener, so capture starts only when none
    // is held, the button is left and the hit layer lacks LOB_NO_CAPTURE. A right or middle press
    // with no listener therefore reaches no layer.
    if (Button == mbLeft && candidate != FMouseListener &&
        (candidate == nullptr || (candidate->FLayerOptions & LOB_NO_CAPTURE) == 0))
        SetMouseListener(candidate);
    if (FMouseListener) {
        // The bit is set before the call so that the layer's handler already sees the button held.
        FMouseListener->FLayerStates |= StateOf(Button);
        FMouseListener->MouseDown(Button, Shift, X, Y);
    }
    // The layer's own handlers may have freed it.
    return handle.Get();
}

TCustomLayer* TLayerCollection::MouseMove(TShiftState Shift, int X, int Y)
{
    TCustomLayer* candidate = MouseCandidate(X, Y);
    const TLayerHandle handle(candidate);
    // With no layer under the pointer, the screen cursor falls back to the owner control's cursor;
    // without an owner interface it is left as it is.
    if (candidate)
        candidate->MouseMove(Shift, X, Y);
    else if (FOwnerIntf)
        SetScreenCursor(FOwnerIntf->LayerControlCursor());
    return handle.Get();
}

TCustomLayer* TLayerCollection::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomLayer* candidate = MouseCandidate(X, Y);
    const TLayerHandle handle(candidate);
    if (candidate) {
        candidate->FLayerStates &= static_cast<TLayerState>(~StateOf(Button));
        candidate->MouseUp(Button, Shift, X, Y);
    }
    // Capture ends only when no button is held: releasing right while left is still down keeps the
    // listener. A listener freed in its handler has already cleared FMouseListener through
    // SetLayerCollection, so this reads nil rather than a freed layer.
    if (FMouseListener && (FMouseListener->FLayerStates & (lsMouseLeft | lsMouseRight | lsMouseMiddle)) == 0)
        SetMouseListener(nullptr);
    return handle.Get();
}

void TLayerCollection::Assign(TPersistent* Source)
{
    auto* source = dynamic_cast<TLayerCollection*>(Source);
    if (!source) {
        TPersistent::Assign(Source);
        return;
    }
    BeginUpdate();
    try {
        while (!FItems.empty())
            delete FItems.back();
        for (int i = 0; i < source->Count(); ++i) {
            TCustomLayer* src = source->Items(i);
            // NewInstance builds a layer of the source layer's class, already appended here, so
            // the source order is kept; Assign then copies its settings. All of it falls in one
            // update, so listeners see one Changing and one Changed.
            TCustomLayer* layer = src->NewInstance(this);
            layer->Assign(src);
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// ---- TCustomLayer ----

TCustomLayer::TCustomLayer(TLayerCollection* ALayerCollection)
{
    SetLayerCollection(ALayerCollection);
    // Options are set directly, after insertion, so no change is reported for the initial
    // visibility.
    FLayerOptions = LOB_VISIBLE;
}

TCustomLayer* TCustomLayer::NewInstance(TLayerCollection* ALayerCollection) const
{
    return new TCustomLayer(ALayerCollection);
}

void TCustomLayer::BeginDestroy()
{
    // Derived destructors and this one each call BeginDestroy; the guard runs OnDestroy once, from
    // the most derived destructor.
    if (FDestroying)
        return;
    FDestroying = true;
    if (OnDestroy)
        OnDestroy(this);
    // Dropping the only owner of FLife expires every handle taken earlier.
    FLife.reset();
}

TCustomLayer::~TCustomLayer()
{
    BeginDestroy();
    // Tell the layers that asked for it, last first.
    while (!FFreeNotifies.empty()) {
        TCustomLayer* other = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        // Unreference runs before Notification, so the notified layer no longer lists this one and
        // will not reach back to it later.
        Unreference(other, this);
        other->Notification(this);
    }
    // Lists of other layers that still name this one forget it.
    while (!FReferencedBy.empty()) {
        TCustomLayer* holder = FReferencedBy.back();
        FReferencedBy.pop_back();
        auto& list = holder->FFreeNotifies;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    try {
        SetLayerCollection(nullptr);
    } catch (...) {
    }
}

void TCustomLayer::Unreference(TCustomLayer* Layer, TCustomLayer* Holder)
{
    auto& list = Layer->FReferencedBy;
    auto it = std::find(list.begin(), list.end(), Holder);
    if (it != list.end())
        list.erase(it);
}

void TCustomLayer::SetLayerCollection(TLayerCollection* Value)
{
    if (Value == FLayerCollection)
        return;
    if (FLayerCollection) {
        // Capture is dropped before removal, so the collection never keeps a listener that is no
        // longer in it.
        if (FLayerCollection->FMouseListener == this)
            FLayerCollection->SetMouseListener(nullptr);
        FLayerCollection->RemoveItem(this);
    }
    if (Value)
        Value->InsertItem(this);
}

void TCustomLayer::SetCursor(TCursor Value)
{
    if (Value == FCursor)
        return;
    FCursor = Value;
    // Only the capturing layer changes the screen cursor at once; other layers apply theirs on
    // their next MouseMove.
    if (FLayerCollection && FLayerCollection->FMouseListener == this)
        SetScreenCursor(Value);
}

void TCustomLayer::SetLayerOptions(uint32_t Value)
{
    // Changing is judged by the old options and Changed by the new ones.
    Changing();
    FLayerOptions = Value;
    Changed();
}

void TCustomLayer::SetVisible(bool Value)
{
    SetLayerOptions(Value ? FLayerOptions | LOB_VISIBLE : FLayerOptions & ~LOB_VISIBLE);
}

void TCustomLayer::SetMouseEvents(bool Value)
{
    SetLayerOptions(Value ? FLayerOptions | LOB_MOUSE_EVENTS : FLayerOptions & ~LOB_MOUSE_EVENTS);
}

int TCustomLayer::Index() const
{
    if (!FLayerCollection)
        return -1;
    const auto& items = FLayerCollection->FItems;
    auto it = std::find(items.begin(), items.end(), this);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void TCustomLayer::SetIndex(int Value)
{
    if (!FLayerCollection)
        return;
    const int current = Index();
    if (Value == current)
        return;
    // Out-of-range targets are clamped, so SetIndex(9) among 5 layers moves the layer to 4; the
    // no-op check is then repeated.
    Value = std::clamp(Value, 0, FLayerCollection->Count() - 1);
    if (Value == current)
        return;
    const bool visible = Visible();
    if (visible)
        FLayerCollection->BeginUpdate();
    auto& items = FLayerCollection->FItems;
    items.erase(items.begin() + current);
    // After the erase the list is one shorter, and Value is at most that length, so the insert
    // position is valid. Example: [A,B,C] moving A to 2 gives [B,C], then [B,C,A].
    items.insert(items.begin() + Value, this);
    if (visible)
        FLayerCollection->EndUpdate();
}

// Count is one past the last index, and SetIndex clamps it to Count - 1.
void TCustomLayer::BringToFront() { SetIndex(FLayerCollection ? FLayerCollection->Count() : 0); }

void TCustomLayer::SendToBack() { SetIndex(0); }

bool TCustomLayer::HitTest(int X, int Y)
{
    bool passed = DoHitTest(X, Y);
    // The handler can overwrite the virtual result through Passed.
    if (OnHitTest)
        OnHitTest(this, X, Y, passed);
    return passed;
}

void TCustomLayer::DoPaint(TBitmap32* Buffer)
{
    Paint(Buffer);
    if (OnPaint)
        OnPaint(this, Buffer);
}

void TCustomLayer::AddNotification(TCustomLayer* ALayer)
{
    // Nil and duplicates are ignored, and both sides are recorded: ALayer is notified when this
    // layer is freed.
    if (ALayer && std::find(FFreeNotifies.begin(), FFreeNotifies.end(), ALayer) == FFreeNotifies.end()) {
        FFreeNotifies.push_back(ALayer);
        ALayer->FReferencedBy.push_back(this);
    }
}

void TCustomLayer::RemoveNotification(TCustomLayer* ALayer)
{
    auto it = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), ALayer);
    if (it != FFreeNotifies.end()) {
        FFreeNotifies.erase(it);
        Unreference(ALayer, this);
    }
}

void TCustomLayer::Changing()
{
    if (Visible() && FLayerCollection && (FLayerOptions & LOB_NO_UPDATE) == 0)
        FLayerCollection->Changing();
}

void TCustomLayer::Changed()
{
    if (!FLayerCollection || (FLayerOptions & LOB_NO_UPDATE))
        return;
    // A hidden layer with LOB_GDI_OVERLAY still asks for a GDIUpdate, which the collection drops
    // while an update is open.
    if (Visible())
        FLayerCollection->Changed();
    else if (FLayerOptions & LOB_GDI_OVERLAY)
        FLayerCollection->GDIUpdate();
}

void TCustomLayer::Changed(const TRect& Rect)
{
    if (!FLayerCollection || (FLayerOptions & LOB_NO_UPDATE))
        return;
    if (Visible())
        FLayerCollection->AreaChanged(Rect);
    else if (FLayerOptions & LOB_GDI_OVERLAY)
        FLayerCollection->GDIUpdate();
}

void TCustomLayer::ChangedControlArea(const TRect& Rect)
{
    if (!FLayerCollection || (FLayerOptions & LOB_NO_UPDATE))
        return;
    if (Visible())
        FLayerCollection->ControlAreaChanged(Rect);
    else if (FLayerOptions & LOB_GDI_OVERLAY)
        FLayerCollection->GDIUpdate();
}

void TCustomLayer::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
}

void TCustomLayer::MouseMove(TShiftState Shift, int X, int Y)
{
    SetScreenCursor(FCursor);
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y);
}

void TCustomLayer::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    SetScreenCursor(crDefault);
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y);
}
