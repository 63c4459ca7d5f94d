// The crop and zoom frame over the image view: its creation and colours, the format ratio, keeping it
// inside the image, drawing a new one with the pointer, the highlight of the cutting area, and the
// crop, zoom, maximize and reset commands. The arithmetic lives in CropFrame.
#include <algorithm>
#include <cmath>
#include <memory>

#include "CropFrame.h"
#include "MenuItems.h"
#include "Raster32Filters.h"
#include "Raster32Transforms.h"
#include "Unit1.h"
#include "pixtaTools.h"

namespace {

// These commands are enabled only while crop or zoom mode is marked.
const TMenuId FrameCommands[] = {mi::LAYER_CropImageByLayer, mi::LAYER_ZoomImagebyLayer1, mi::LAYER_MaximizeLayer1,
                                     mi::LAYER_ResetLayerSize1};

// Crop mode and zoom mode share one frame: switching one on while the other is on only hands the
// frame over.
void ToggleFrameMode(TForm1& F, TMenuId Own, TMenuId Other)
{
    // Suppose crop is turned on while zoom is on: zoom is unmarked and the frame stays. Turning it
    // on while zoom is off creates the frame, and turning it off then destroys it.
    TMenuItem& own = F.Item(Own);
    own.SetChecked(!own.Checked());
    TMenuItem& other = F.Item(Other);
    if (other.Checked())
        other.SetChecked(false);
    else if (own.Checked())
        F.CreateSelectionLayer();
    else
        F.DestroySelectionLayer();
    // The colours follow whichever mode is now marked.
    F.ApplyLayerColors();
    const bool on = F.Marked(mi::LAYER_Toggle_CropLayer) || F.Marked(mi::LAYER_Toggle_ZoomLayer1);
    // All four commands take the same enabled state.
    for (TMenuId name : FrameCommands)
        F.Item(name).SetEnabled(on);
}

void MarkFormat(TForm1& F, TMenuId Name)
{
    F.Item(Name).SetChecked(true);
    // ApplyLayerFormat reads every ratio mark again, so it does not depend on which item was
    // clicked.
    F.ApplyLayerFormat();
}

}  // namespace

// ---- Modes and formats ----

void TForm1::LAYER_Toggle_CropLayerClick(TObject*) { ToggleFrameMode(*this, mi::LAYER_Toggle_CropLayer, mi::LAYER_Toggle_ZoomLayer1); }

void TForm1::LAYER_Toggle_ZoomLayer1Click(TObject*) { ToggleFrameMode(*this, mi::LAYER_Toggle_ZoomLayer1, mi::LAYER_Toggle_CropLayer); }

void TForm1::LAYER_Toggle_DragLayer1Click(TObject*)
{
    FlipMark(mi::LAYER_Toggle_DragLayer1);
}

void TForm1::LAYER_RADIO_FreeSize1Click(TObject*) { MarkFormat(*this, mi::LAYER_RADIO_FreeSize1); }
void TForm1::LAYER_RADIO_Layer11ModeClick(TObject*) { MarkFormat(*this, mi::LAYER_RADIO_Layer11Mode); }
void TForm1::LAYER_RADIO_Layer23ModeClick(TObject*) { MarkFormat(*this, mi::LAYER_RADIO_Layer23Mode); }
void TForm1::LAYER_RADIO_Layer32ModeClick(TObject*) { MarkFormat(*this, mi::LAYER_RADIO_Layer32Mode); }
void TForm1::LAYER_RADIO_Layer1144Mode1Click(TObject*) { MarkFormat(*this, mi::LAYER_RADIO_Layer1144Mode1); }
void TForm1::LAYER_RADIO_Layer1441Mode1Click(TObject*) { MarkFormat(*this, mi::LAYER_RADIO_Layer1441Mode1); }

void TForm1::ApplyLayerFormat()
{
    TCropFormatMarks marks;
    marks.Layer11 = Marked(mi::LAYER_RADIO_Layer11Mode);
    marks.Layer23 = Marked(mi::LAYER_RADIO_Layer23Mode);
    marks.Layer32 = Marked(mi::LAYER_RADIO_Layer32Mode);
    marks.Layer1144 = Marked(mi::LAYER_RADIO_Layer1144Mode1);
    marks.Layer1441 = Marked(mi::LAYER_RADIO_Layer1441Mode1);
    // FrameRatio is also read by the constraint, resizing and drag code below.
    FrameRatio = FrameRatioOf(marks);
    if (SelectionLayer) {
        SelectionLayer->SetHandles(FrameHandlesFor(FrameRatio));
        // Re-constraining applies the new ratio to the frame already shown.
        ApplyLayerChange();
    }
}

void TForm1::ApplyLayerColors()
{
    if (!SelectionLayer)
        return;
    // The rest colours are used when neither mode is marked.
    int32_t fill = myFill_Color_LayerRest, frame = myFrameColor_LayerRest;
    if (Marked(mi::LAYER_Toggle_CropLayer)) {
        fill = myFill_Color_LayerCrop;
        frame = myFrameColor_LayerCrop;
    } else if (Marked(mi::LAYER_Toggle_ZoomLayer1)) {
        fill = myFill_Color_LayerZoom;
        frame = myFrameColor_LayerZoom;
    }
    SelectionLayer->SetHandleFill(static_cast<TColor32>(fill));
    SelectionLayer->SetHandleFrame(static_cast<TColor32>(frame));
    ApplyLayerChange();
}

// ---- The frame's life ----

void TForm1::CreateSelectionLayer()
{
    // Drag selection is cancelled whenever the frame is created or destroyed.
    DragSelecting = false;
    TBitmap32* b = Image321 ? Image321->Bitmap() : nullptr;
    // A frame exists only while a mode is marked and an image is shown.
    if (!(Marked(mi::LAYER_Toggle_CropLayer) || Marked(mi::LAYER_Toggle_ZoomLayer1)) || !b || b->Empty())
        return;
    if (!SelectionLayer) {
        auto* layer = Image321->Layers()->Add<TRubberbandLayer>();
        // SelectionLayer is assigned before the calls below, because ApplyLayerChange does nothing
        // without it.
        SelectionLayer = layer;
        layer->Tag = 1;
        layer->SetCursor(crHandPoint);
        layer->SetScaled(true);
        layer->MinWidth = 10.0f;
        layer->MinHeight = 10.0f;
        layer->SetMouseEvents(true);
        layer->SetVisible(true);
        layer->OnUserChange = [this](TObject* S) { LayerUserChange(S); };
        layer->OnResizing = [this](TObject* S, const TFloatRect& Old, TFloatRect& New, TRBDragState D, TShiftState Sh) {
            LayerResizing(S, Old, New, D, Sh);
        };
        layer->OnPaint = [this](TObject* S, TBitmap32* Buffer) { LayerPaintHighlight(S, Buffer); };
        // Brought to the front, above the exposure overlays, which are sent to the back.
        layer->BringToFront();
        // The order matters: colours, then the ratio and handles, then the starting place, which
        // the ratio then constrains.
        ApplyLayerColors();
        ApplyLayerFormat();
        ResetLayerSize();
    }
    ApplyLayerChange();
    UpdateLayerStatus();
}

void TForm1::DestroySelectionLayer()
{
    DragSelecting = false;
    if (!SelectionLayer)
        return;
    TRubberbandLayer* layer = SelectionLayer;
    // The field is cleared and the callbacks detached before deletion, so nothing can reach the
    // form through a freed layer.
    SelectionLayer = nullptr;
    layer->SetVisible(false);
    layer->SetMouseEvents(false);
    layer->SetChildLayer(nullptr);
    layer->OnUserChange = nullptr;
    layer->OnResizing = nullptr;
    layer->OnPaint = nullptr;
    layer->Tag = -1;
    layer->SetLayerOptions(LOB_NO_UPDATE);
    delete layer;
    if (Image321)
        Image321->Invalidate();
    UpdateLayerStatus();
}

// ---- Keeping the frame in the image ----

void TForm1::ResetLayerSize()
{
    TBitmap32* b = Image321 ? Image321->Bitmap() : nullptr;
    if (!SelectionLayer || !b || b->Empty())
        return;
    // The starting place depends only on the image's width and height.
    SelectionLayer->SetLocation(MiddleFifthFrame(b->Width(), b->Height()));
    ApplyLayerChange();
}

void TForm1::ApplyLayerChange()
{
    TBitmap32* b = Image321 ? Image321->Bitmap() : nullptr;
    if (!SelectionLayer || !b || b->Empty())
        return;
    // Constraining comes first, so the status shows the rectangle that is kept.
    ConstrainLayerRect();
    UpdateLayerStatus();
    Image321->Invalidate();
}

void TForm1::ConstrainLayerRect()
{
    TBitmap32* b = Image321 ? Image321->Bitmap() : nullptr;
    if (!SelectionLayer || !b || b->Empty())
        return;
    // The location is held to the image's size and to FrameRatio.
    SelectionLayer->SetLocation(ConstrainFrameRect(SelectionLayer->Location(), static_cast<float>(b->Width()),
                                                   static_cast<float>(b->Height()), FrameRatio));
}

// Each change the user makes ends in the same constraint, status and repaint.
void TForm1::LayerUserChange(TObject*) { ApplyLayerChange(); }

void TForm1::LayerResizing(TObject*, const TFloatRect& OldLocation, TFloatRect& NewLocation, TRBDragState DragState,
                           TShiftState Shift)
{
    TBitmap32* b = Image321 ? Image321->Bitmap() : nullptr;
    if (!b || b->Empty())
        return;
    // NewLocation is adjusted in place before the layer takes it; Ctrl is passed as a flag.
    AdjustFrameResizing(OldLocation, NewLocation, DragState, (Shift & ssCtrl) != 0, static_cast<float>(b->Width()),
                        static_cast<float>(b->Height()), FrameRatio);
}

void TForm1::LayerPaintHighlight(TObject*, TBitmap32* Buffer)
{
    // A closed image leaves the frame in place; it then frames nothing and highlights nothing.
    TBitmap32* image = Image321 ? Image321->Bitmap() : nullptr;
    if (!SelectionLayer || !image || image->Empty() || !Buffer || Buffer->Empty() ||
        !Marked(mi::OPTIONS_TOGGLE_HighlightCuttingAreainCropMode1))
        return;
    // Only the part of the frame on the buffer is kept: at a high zoom the frame is many times the
    // buffer's size.
    TRect f;
    // The frame is rounded to whole pixels and clipped to the buffer; an empty intersection means
    // the frame is off the buffer.
    IntersectRect(f, MakeRect(SelectionLayer->GetAdjustedLocation(), rrClosest), Buffer->BoundsRect());
    // The part inside the frame is saved before the whole buffer is inverted and copied back
    // afterwards, so only the area outside the frame shows inverted. With an empty intersection
    // the whole buffer is inverted.
    auto inside = std::make_unique<TBitmap32>();
    inside->SetSize(f.Width(), f.Height());
    if (!inside->Empty())
        BlockTransfer(inside.get(), 0, 0, inside->BoundsRect(), Buffer, f, dmOpaque);
    InvertRGB(Buffer, Buffer);
    if (!inside->Empty())
        BlockTransfer(Buffer, f.Left, f.Top, Buffer->BoundsRect(), inside.get(), inside->BoundsRect(), dmOpaque);
}

// ---- Drawing a new frame with the pointer ----

void TForm1::StartDragSelection(int X, int Y)
{
    TBitmap32* b = Image321 ? Image321->Bitmap() : nullptr;
    if (!SelectionLayer || !b || b->Empty())
        return;
    // Pointer positions are converted to bitmap coordinates, so the frame follows the image at any
    // zoom.
    const TFloatPoint p = ControlToBitmapFloat(X, Y, Image321->GetBitmapRect(), b->Width(), b->Height());
    DragStartPoint = p;
    DragEndPoint = p;
    // A drag starts as a zero-size rectangle at the pressed point.
    DragSelectionRect = TFloatRect{p.X, p.Y, p.X, p.Y};
}

void TForm1::UpdateDragSelection(int X, int Y)
{
    TBitmap32* b = Image321 ? Image321->Bitmap() : nullptr;
    if (!SelectionLayer || !b || b->Empty())
        return;
    DragEndPoint = ControlToBitmapFloat(X, Y, Image321->GetBitmapRect(), b->Width(), b->Height());
    const TFloatRect r =
        DragFrameRect(DragStartPoint, DragEndPoint, static_cast<float>(b->Width()), static_cast<float>(b->Height()));
    // A move that gives the same rectangle costs no repaint.
    if (r == DragSelectionRect)
        return;
    DragSelectionRect = r;
    SelectionLayer->SetLocation(r);
    // The drawn rectangle is constrained to the image and the ratio like any other change.
    ConstrainLayerRect();
    UpdateLayerStatus();
    Image321->Invalidate();
}

// ---- Commands on the frame ----

void TForm1::LAYER_CropImageByLayerClick(TObject*)
{
    TBitmap32* view = Image321 ? Image321->Bitmap() : nullptr;
    if (!SelectionLayer || !view || view->Empty())
        return;
    SetHourglassCursor(true);
    std::unique_ptr<TBitmap32> cropped;
    // finish runs on both the normal and the exception path: it frees the crop bitmap, restores
    // the cursor, drops typed keys and refreshes the frame.
    auto finish = [&] {
        cropped.reset();
        SetHourglassCursor(false);
        FlushKeyboardMessages();
        ApplyLayerChange();
    };
    try {
        // The undo entry is added before any pixel changes.
        Click(mi::EDIT_AddToUNDO1);
        // The frame is kept inside the image; a place set from elsewhere is held to it as well.
        TRect s = CropSourceRect(SelectionLayer->Location());
        // Clamping to the view keeps the copied source inside the bitmap. For example, Right 1050
        // on a 1000-wide image becomes 1000.
        s.Left = std::max(s.Left, 0);
        s.Top = std::max(s.Top, 0);
        s.Right = std::min(s.Right, view->Width());
        s.Bottom = std::min(s.Bottom, view->Height());
        cropped = std::make_unique<TBitmap32>();
        cropped->SetSize(s.Width(), s.Height());
        // If either side is below MinCropSide, the image is left as it was.
        if (cropped->Width() >= MinCropSide && cropped->Height() >= MinCropSide) {
            BlockTransfer(cropped.get(), 0, 0, cropped->BoundsRect(), view, s, dmOpaque);
            view->Assign(cropped.get());
            MainImage.Modified = true;
            UpdateDisplay(true);
            // SelectionLayer is checked again because UpdateDisplay ran in between. The frame then
            // covers the whole cropped image.
            if (SelectionLayer)
                SelectionLayer->SetLocation(TFloatRect{0, 0, static_cast<float>(view->Width()), static_cast<float>(view->Height())});
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TForm1::LAYER_ZoomImagebyLayer1Click(TObject*)
{
    TBitmap32* b = Image321 ? Image321->Bitmap() : nullptr;
    if (!SelectionLayer || !b || b->Empty())
        return;
    const TFloatRect f = SelectionLayer->Location();
    const std::optional<float> scale = ZoomToFrameScale(f, Image321->width(), Image321->height());
    // Without a scale, neither the zoom nor the scroll position changes.
    if (!scale)
        return;
    const float w = f.Right - f.Left;
    const float h = f.Bottom - f.Top;
    Image321->SetScaleMode(smScale);
    Image321->SetScale(*scale);
    // The view centres on the frame's middle: Left 100 with width 50 centres at 125.
    Image321->ScrollToCenter(static_cast<int>(std::trunc(f.Left + w / 2)), static_cast<int>(std::trunc(f.Top + h / 2)));
}

void TForm1::LAYER_MaximizeLayer1Click(TObject*)
{
    TBitmap32* b = Image321 ? Image321->Bitmap() : nullptr;
    if (!SelectionLayer || !b || b->Empty())
        return;
    SelectionLayer->SetLocation(TFloatRect{0, 0, static_cast<float>(b->Width()), static_cast<float>(b->Height())});
    // The frame is set to the whole image and then constrained, so a fixed ratio can shrink it
    // again.
    ApplyLayerChange();
}

void TForm1::LAYER_ResetLayerSize1Click(TObject*) { ResetLayerSize(); }
