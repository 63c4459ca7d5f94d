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

// The four commands that need a frame; ToggleFrameMode enables or disables all of them together,
// so they are usable only while crop or zoom mode is on.
const TMenuId FrameCommands[] = {mi::LAYER_CropImageByLayer, mi::LAYER_ZoomImagebyLayer1, mi::LAYER_MaximizeLayer1,
                                     mi::LAYER_ResetLayerSize1};

// Crop mode and zoom mode share one frame: switching one on while the other is on only hands the
// frame over.
void ToggleFrameMode(TForm1& F, TCropFrameFeature& Frame, TMenuId Own, TMenuId Other)
{
    TMenuItem& own = F.Item(Own);
    own.SetChecked(!own.Checked());
    TMenuItem& other = F.Item(Other);
    // Three outcomes: the other mode was on, so the frame already exists and only its mode
    // changes; this mode came on alone, so a frame is made; this mode went off alone, so the frame
    // is taken down.
    if (other.Checked())
        other.SetChecked(false);
    else if (own.Checked())
        Frame.CreateSelectionLayer();
    else
        Frame.DestroySelectionLayer();
    // Colours are chosen again on every path because they follow whichever mode is marked now;
    // with no frame this does nothing.
    Frame.ApplyLayerColors();
    // Read after the toggle, e.g. turning crop off while zoom is off leaves both unmarked and
    // disables all four commands.
    const bool on = F.Marked(mi::LAYER_Toggle_CropLayer) || F.Marked(mi::LAYER_Toggle_ZoomLayer1);
    for (TMenuId name : FrameCommands)
        F.Item(name).SetEnabled(on);
}

// The ratio is worked out again from the radio marks, so the item is checked before
// ApplyLayerFormat reads them.
void MarkFormat(TForm1& F, TCropFrameFeature& Frame, TMenuId Name)
{
    F.Item(Name).SetChecked(true);
    Frame.ApplyLayerFormat();
}

}  // namespace

// ---- Modes and formats ----

void TCropFrameFeature::LAYER_Toggle_CropLayerClick(TObject*) { ToggleFrameMode(F, *this, mi::LAYER_Toggle_CropLayer, mi::LAYER_Toggle_ZoomLayer1); }

void TCropFrameFeature::LAYER_Toggle_ZoomLayer1Click(TObject*) { ToggleFrameMode(F, *this, mi::LAYER_Toggle_ZoomLayer1, mi::LAYER_Toggle_CropLayer); }

void TCropFrameFeature::LAYER_Toggle_DragLayer1Click(TObject*)
{
    F.FlipMark(mi::LAYER_Toggle_DragLayer1);
}

void TCropFrameFeature::LAYER_RADIO_FreeSize1Click(TObject*) { MarkFormat(F, *this, mi::LAYER_RADIO_FreeSize1); }
void TCropFrameFeature::LAYER_RADIO_Layer11ModeClick(TObject*) { MarkFormat(F, *this, mi::LAYER_RADIO_Layer11Mode); }
void TCropFrameFeature::LAYER_RADIO_Layer23ModeClick(TObject*) { MarkFormat(F, *this, mi::LAYER_RADIO_Layer23Mode); }
void TCropFrameFeature::LAYER_RADIO_Layer32ModeClick(TObject*) { MarkFormat(F, *this, mi::LAYER_RADIO_Layer32Mode); }
void TCropFrameFeature::LAYER_RADIO_Layer1144Mode1Click(TObject*) { MarkFormat(F, *this, mi::LAYER_RADIO_Layer1144Mode1); }
void TCropFrameFeature::LAYER_RADIO_Layer1441Mode1Click(TObject*) { MarkFormat(F, *this, mi::LAYER_RADIO_Layer1441Mode1); }

// The ratio is stored even without a frame; with one, the handles are swapped for the new ratio
// and ApplyLayerChange holds the present frame to it at once.
void TCropFrameFeature::ApplyLayerFormat()
{
    TCropFormatMarks marks;
    marks.Layer11 = F.Marked(mi::LAYER_RADIO_Layer11Mode);
    marks.Layer23 = F.Marked(mi::LAYER_RADIO_Layer23Mode);
    marks.Layer32 = F.Marked(mi::LAYER_RADIO_Layer32Mode);
    marks.Layer1144 = F.Marked(mi::LAYER_RADIO_Layer1144Mode1);
    marks.Layer1441 = F.Marked(mi::LAYER_RADIO_Layer1441Mode1);
    FFrameRatio = FrameRatioOf(marks);
    if (FSelectionLayer) {
        FSelectionLayer->SetHandles(FrameHandlesFor(FFrameRatio));
        ApplyLayerChange();
    }
}

// The rest colours apply when neither mode is marked; crop is tested before zoom, so crop's
// colours win if both are marked.
void TCropFrameFeature::ApplyLayerColors()
{
    if (!FSelectionLayer)
        return;
    int32_t fill = F.Settings.myFill_Color_LayerRest, frame = F.Settings.myFrameColor_LayerRest;
    if (F.Marked(mi::LAYER_Toggle_CropLayer)) {
        fill = F.Settings.myFill_Color_LayerCrop;
        frame = F.Settings.myFrameColor_LayerCrop;
    } else if (F.Marked(mi::LAYER_Toggle_ZoomLayer1)) {
        fill = F.Settings.myFill_Color_LayerZoom;
        frame = F.Settings.myFrameColor_LayerZoom;
    }
    FSelectionLayer->SetHandleFill(static_cast<TColor32>(fill));
    FSelectionLayer->SetHandleFrame(static_cast<TColor32>(frame));
    ApplyLayerChange();
}

// ---- The frame's life ----

void TCropFrameFeature::CreateSelectionLayer()
{
    F.View.EndDragSelecting();
    TBitmap32* b = F.Image321 ? F.Image321->Bitmap() : nullptr;
    // A frame is made only while one of the modes is marked and a non-empty image is shown.
    if (!(F.Marked(mi::LAYER_Toggle_CropLayer) || F.Marked(mi::LAYER_Toggle_ZoomLayer1)) || !b || b->Empty())
        return;
    // An existing frame is left where it is and only held to the image again below.
    if (!FSelectionLayer) {
        auto* layer = F.Image321->Layers()->Add<TRubberbandLayer>();
        FSelectionLayer = layer;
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
        layer->BringToFront();
        // Colours and format come before the reset so the first placement is already held to the
        // chosen ratio by the ApplyLayerChange inside ResetLayerSize.
        ApplyLayerColors();
        ApplyLayerFormat();
        ResetLayerSize();
    }
    ApplyLayerChange();
    F.UpdateLayerStatus();
}

void TCropFrameFeature::DestroySelectionLayer()
{
    F.View.EndDragSelecting();
    if (!FSelectionLayer)
        return;
    TRubberbandLayer* layer = FSelectionLayer;
    // Cleared first, so every method here that checks FSelectionLayer treats the frame as gone
    // while it is being taken apart.
    FSelectionLayer = nullptr;
    layer->SetVisible(false);
    layer->SetMouseEvents(false);
    layer->SetChildLayer(nullptr);
    // The handlers capture this feature; they are dropped before the layer is deleted.
    layer->OnUserChange = nullptr;
    layer->OnResizing = nullptr;
    layer->OnPaint = nullptr;
    layer->Tag = -1;
    layer->SetLayerOptions(LOB_NO_UPDATE);
    delete layer;
    // Repainted so the view no longer shows the removed frame.
    if (F.Image321)
        F.Image321->Invalidate();
    F.UpdateLayerStatus();
}

// ---- Keeping the frame in the image ----

void TCropFrameFeature::ResetLayerSize()
{
    TBitmap32* b = F.Image321 ? F.Image321->Bitmap() : nullptr;
    if (!FSelectionLayer || !b || b->Empty())
        return;
    // MiddleFifthFrame's rectangle for the image size, then constrained through ApplyLayerChange.
    FSelectionLayer->SetLocation(MiddleFifthFrame(b->Width(), b->Height()));
    ApplyLayerChange();
}

// The shared last step after any change to the frame: keep it in the image, refresh the status
// line, repaint. Without a frame or image nothing happens.
void TCropFrameFeature::ApplyLayerChange()
{
    TBitmap32* b = F.Image321 ? F.Image321->Bitmap() : nullptr;
    if (!FSelectionLayer || !b || b->Empty())
        return;
    ConstrainLayerRect();
    F.UpdateLayerStatus();
    F.Image321->Invalidate();
}

void TCropFrameFeature::ConstrainLayerRect()
{
    TBitmap32* b = F.Image321 ? F.Image321->Bitmap() : nullptr;
    if (!FSelectionLayer || !b || b->Empty())
        return;
    // The bounds are the image size in bitmap pixels, as floats, together with the current format
    // ratio.
    FSelectionLayer->SetLocation(ConstrainFrameRect(FSelectionLayer->Location(), static_cast<float>(b->Width()),
                                                   static_cast<float>(b->Height()), FFrameRatio));
}

void TCropFrameFeature::LayerUserChange(TObject*) { ApplyLayerChange(); }

// Changes NewLocation in place while a handle is dragged, with Ctrl passed as a flag; without an
// image the proposed place is left untouched.
void TCropFrameFeature::LayerResizing(TObject*, const TFloatRect& OldLocation, TFloatRect& NewLocation, TRBDragState DragState,
                           TShiftState Shift)
{
    TBitmap32* b = F.Image321 ? F.Image321->Bitmap() : nullptr;
    if (!b || b->Empty())
        return;
    AdjustFrameResizing(OldLocation, NewLocation, DragState, (Shift & ssCtrl) != 0, static_cast<float>(b->Width()),
                        static_cast<float>(b->Height()), FFrameRatio);
}

void TCropFrameFeature::LayerPaintHighlight(TObject*, TBitmap32* Buffer)
{
    // A closed image leaves the frame in place; it then frames nothing and highlights nothing.
    TBitmap32* image = F.Image321 ? F.Image321->Bitmap() : nullptr;
    if (!FSelectionLayer || !image || image->Empty() || !Buffer || Buffer->Empty() ||
        !F.Marked(mi::OPTIONS_TOGGLE_HighlightCuttingAreainCropMode1))
        return;
    // Only the part of the frame on the buffer is kept: at a high zoom the frame is many times the
    // buffer's size.
    TRect f;
    // The frame on screen, rounded to whole pixels and cut to the buffer, so f is in buffer
    // coordinates.
    IntersectRect(f, MakeRect(FSelectionLayer->GetAdjustedLocation(), rrClosest), Buffer->BoundsRect());
    auto inside = std::make_unique<TBitmap32>();
    inside->SetSizeFilledWhole(f.Width(), f.Height());
    // When the frame lies wholly off the buffer the copy is empty and the whole visible buffer
    // ends up inverted.
    if (!inside->Empty())
        BlockTransfer(inside.get(), 0, 0, inside->BoundsRect(), Buffer, f, dmOpaque);
    // Everything is inverted and the saved inside pasted back: e.g. an 800×600 buffer with the
    // frame at (100,50)–(300,250) keeps a 200×200 block as it was and shows the rest inverted.
    InvertRGB(Buffer, Buffer);
    if (!inside->Empty())
        BlockTransfer(Buffer, f.Left, f.Top, Buffer->BoundsRect(), inside.get(), inside->BoundsRect(), dmOpaque);
}

// ---- Drawing a new frame with the pointer ----

void TCropFrameFeature::StartDragSelection(int X, int Y)
{
    TBitmap32* b = F.Image321 ? F.Image321->Bitmap() : nullptr;
    if (!FSelectionLayer || !b || b->Empty())
        return;
    // The pointer position in the control is mapped to bitmap pixels through the rectangle the
    // bitmap covers on screen.
    const TFloatPoint p = ControlToBitmapFloat(X, Y, F.Image321->GetBitmapRect(), b->Width(), b->Height());
    FDragStartPoint = p;
    FDragEndPoint = p;
    // A zero-size rectangle at the start point, which the first move is compared against.
    FDragSelectionRect = TFloatRect{p.X, p.Y, p.X, p.Y};
}

void TCropFrameFeature::UpdateDragSelection(int X, int Y)
{
    TBitmap32* b = F.Image321 ? F.Image321->Bitmap() : nullptr;
    if (!FSelectionLayer || !b || b->Empty())
        return;
    FDragEndPoint = ControlToBitmapFloat(X, Y, F.Image321->GetBitmapRect(), b->Width(), b->Height());
    const TFloatRect r =
        DragFrameRect(FDragStartPoint, FDragEndPoint, static_cast<float>(b->Width()), static_cast<float>(b->Height()));
    // Moves that leave the rectangle the same cause no repaint.
    if (r == FDragSelectionRect)
        return;
    FDragSelectionRect = r;
    // Set first, then held to the image and ratio, so the frame shown may differ from the
    // rectangle drawn.
    FSelectionLayer->SetLocation(r);
    ConstrainLayerRect();
    F.UpdateLayerStatus();
    F.Image321->Invalidate();
}

// ---- Commands on the frame ----

void TCropFrameFeature::LAYER_CropImageByLayerClick(TObject*)
{
    TBitmap32* view = F.Image321 ? F.Image321->Bitmap() : nullptr;
    if (!FSelectionLayer || !view || view->Empty())
        return;
    SetHourglassCursor(true);
    std::unique_ptr<TBitmap32> cropped;
    // Run on the normal and on the failing path; ApplyLayerChange then holds the frame to the
    // image as it now stands.
    auto finish = [&] {
        cropped.reset();
        SetHourglassCursor(false);
        F.FlushKeyboardMessages();
        ApplyLayerChange();
    };
    try {
        // The undo step is taken before anything is cut.
        F.Click(mi::EDIT_AddToUNDO1);
        // The frame is kept inside the image; a place set from elsewhere is held to it as well.
        TRect s = CropSourceRect(FSelectionLayer->Location());
        // E.g. a source of (-3,5)–(1205,805) on a 1200×800 image becomes (0,5)–(1200,800).
        s.Left = std::max(s.Left, 0);
        s.Top = std::max(s.Top, 0);
        s.Right = std::min(s.Right, view->Width());
        s.Bottom = std::min(s.Bottom, view->Height());
        cropped = std::make_unique<TBitmap32>();
        cropped->SetSizeFilledWhole(s.Width(), s.Height());
        // A result narrower or lower than MinCropSide cuts nothing; the image is left as it was.
        if (cropped->Width() >= MinCropSide && cropped->Height() >= MinCropSide) {
            BlockTransfer(cropped.get(), 0, 0, cropped->BoundsRect(), view, s, dmOpaque);
            view->Assign(cropped.get());
            F.MainImage.Modified = true;
            F.UpdateDisplay(true);
            // Tested again because UpdateDisplay runs in between; the frame then covers the whole
            // cropped image.
            if (FSelectionLayer)
                FSelectionLayer->SetLocation(TFloatRect{0, 0, static_cast<float>(view->Width()), static_cast<float>(view->Height())});
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TCropFrameFeature::LAYER_ZoomImagebyLayer1Click(TObject*)
{
    TBitmap32* b = F.Image321 ? F.Image321->Bitmap() : nullptr;
    if (!FSelectionLayer || !b || b->Empty())
        return;
    const TFloatRect f = FSelectionLayer->Location();
    const std::optional<float> scale = ZoomToFrameScale(f, F.Image321->width(), F.Image321->height());
    // With no scale from ZoomToFrameScale the view is left unchanged.
    if (!scale)
        return;
    const float w = f.Right - f.Left;
    const float h = f.Bottom - f.Top;
    F.Image321->SetScaleMode(smScale);
    F.Image321->SetScale(*scale);
    // The frame centre, truncated: e.g. frame (100,40)–(301,141) gives w=201, h=101 and centre
    // (200,90).
    F.Image321->ScrollToCenter(static_cast<int>(std::trunc(f.Left + w / 2)), static_cast<int>(std::trunc(f.Top + h / 2)));
}

void TCropFrameFeature::LAYER_MaximizeLayer1Click(TObject*)
{
    TBitmap32* b = F.Image321 ? F.Image321->Bitmap() : nullptr;
    if (!FSelectionLayer || !b || b->Empty())
        return;
    // The whole image, which ApplyLayerChange then passes through ConstrainLayerRect with the
    // format ratio.
    FSelectionLayer->SetLocation(TFloatRect{0, 0, static_cast<float>(b->Width()), static_cast<float>(b->Height())});
    ApplyLayerChange();
}

// The same placement a new frame gets when it is created.
void TCropFrameFeature::LAYER_ResetLayerSize1Click(TObject*) { ResetLayerSize(); }
