// The image commands of the main window and its one undo step: right-angle turns and flips that
// leave the EXIF orientation value at 1 (the pixels stand as shown) and turn the embedded thumbnail
// with the picture, inversion, greyscale, sepia and "Resize to Thumbnail".
#include "Files.h"
#include "ImageCommands.h"
#include "ImageCommandsFeature.h"
#include "MenuItems.h"
#include "Raster32.h"
#include "Raster32Filters.h"
#include "Unit1.h"
#include "pixtaJPegExif.h"
#include "pixtaTools.h"

// ---- The undo step ----

void TUndoFeature::EDIT_AddToUNDO1Click(TObject*)
{
    if (!F.Image321 || !F.Image321->Bitmap())
        return;
    F.Click(mi::EDIT_ClearUndo1);
    if (!FStep.UndoBitmap)
        FStep.UndoBitmap = std::make_unique<TBitmap32>();
    FStep.UndoBitmap->Assign(F.Image321->Bitmap());
    FStep.UndoImage = F.MainImage;
    FStep.UndoAvailable = true;
    // Every command that changes the picture comes here first; Undo brings the flag back with the
    // record it belongs to.
    F.MainImage.PixelsEdited = true;
    F.Item(mi::EDIT_Undo1).SetEnabled(true);
    F.Item(mi::EDIT_Undo1).SetCaption("Undo");
    F.Item(mi::EDIT_Redo1).SetEnabled(false);
}

void TUndoFeature::EDIT_ClearUndo1Click(TObject*)
{
    FStep.UndoImage = tMainImage{};
    FStep.UndoAvailable = false;
    if (FStep.UndoBitmap) {
        FStep.UndoBitmap->Delete();
        FStep.UndoBitmap->SetSize(0, 0);
    }
    F.Item(mi::EDIT_Undo1).SetEnabled(false);
    F.Item(mi::EDIT_Redo1).SetEnabled(false);
    F.Item(mi::EDIT_Undo1).SetCaption("Undo");
}

void TUndoFeature::EDIT_Undo1Click(TObject*)
{
    if (!F.Image321 || !F.Image321->Bitmap() || !FStep.UndoBitmap || !FStep.UndoAvailable)
        return;
    TLongOperation op(F);
    try {
        {
            TBitmap32& view = *F.Image321->Bitmap();
            TLockHold lock(view);
            view.Assign(FStep.UndoBitmap.get());
        }
        F.MainImage = FStep.UndoImage;
        F.UpdateDisplay(true);
    } catch (...) {
        F.Click(mi::EDIT_ClearUndo1);
        throw;
    }
    F.Click(mi::EDIT_ClearUndo1);
}

void TUndoFeature::EDIT_Redo1Click(TObject*) {}

void TUndoFeature::CreateBitmap() { FStep.UndoBitmap = std::make_unique<TBitmap32>(); }

void TUndoFeature::FreeBitmap() { FStep.UndoBitmap.reset(); }

void TUndoFeature::FileRewritten(const std::string& Path, const std::string& FolderOfUnnamed)
{
    const tMainImage& shot = FStep.UndoImage;
    if (FStep.UndoAvailable && !shot.FileName.empty() &&
        JoinPath(shot.Directory.empty() ? FolderOfUnnamed : shot.Directory, shot.FileName) == Path)
        FStep.UndoImage.Modified = true;
}

// ---- Pixel commands ----

void TImageCommandsFeature::RunPixelCommand(const std::function<void(TBitmap32&)>& Change,
                                            const std::function<void(TBitmap32&)>& Reorient)
{
    TBitmap32* bitmap = F.Image321 ? F.Image321->Bitmap() : nullptr;
    if (!bitmap || bitmap->Empty())
        return;
    // Hourglass and a disabled window; at the end pending keystrokes are discarded, the cursor
    // restored and the window enabled, also when the change raises.
    TLongOperation op(F);
    // A copy of a picture that is only being loaded would be thrown away unseen.
    if (!F.ImageLoad.LoadTurning())
        F.Click(mi::EDIT_AddToUNDO1);
    {
        TLockHold lock(*bitmap);
        Change(*bitmap);
    }
    F.MainImage.PixelsEdited = true;
    if (Reorient) {
        TurnEmbeddedThumbnail(Reorient);
        MarkPixelsUpright();
    }
    F.MainImage.Modified = true;
    if (!F.ImageLoad.LoadTurning())
        F.UpdateDisplay(true);
}

void TImageCommandsFeature::TurnEmbeddedThumbnail(const std::function<void(TBitmap32&)>& Turn)
{
    // The thumbnail has stood as the stored pixels did, under the same orientation value: once the
    // pixels are turned and the value says upright, file managers and cameras would show it turned
    // wrong unless it is turned the same way.
    tJPegStructure& jpeg = F.MainImage.JPegStructure;
    if (!jpeg.Valid || !jpeg.HasAPP1)
        return;
    // Each EXIF segment on its own: a file with more than one has a thumbnail in each, and readers
    // differ in which one they show.
    for (tmarker& m : jpeg.Markers) {
        if (!m.Valid || m.Kind != mkAPP1)
            continue;
        // The thumbnail loader reads the first EXIF segment of a structure: this one, alone.
        tJPegStructure one;
        one.Valid = true;
        one.Markers.push_back(m);
        bool replaced = false;
        TBitmap32 thumbnail;
        tJPegStructure scratch;
        if (LoadExifThumbnail(one, &thumbnail, scratch) && !thumbnail.Empty()) {
            Turn(thumbnail);
            replaced = ReplaceExifThumbnail(m, TJPEGImage::EncodePixels(thumbnail.Bits(), thumbnail.Width(),
                                                                        thumbnail.Height(), ExifThumbnailQuality));
        }
        // One that does not decode, or whose turned form does not fit in the segment, would be kept
        // the wrong way round: none is better. (IFD1 only describes the thumbnail, so one that
        // points at no picture loses nothing when it goes too.)
        if (!replaced)
            RemoveExifThumbnail(m);
    }
}

void TImageCommandsFeature::MarkPixelsUpright()
{
    // The pixels now stand as the view shows them: any other value would make every reader that
    // honours it (this program with auto-rotate on among them) turn the saved picture once more.
    // Every EXIF segment that holds the value gets it: the record is read from all of them, and
    // readers differ in which one they take.
    tJPegStructure& jpeg = F.MainImage.JPegStructure;
    if (!jpeg.Valid || !jpeg.HasAPP1)
        return;
    if (!SetIfd0Value(oriNormal, tagOrientation, jpeg))
        return;
    tExifTags tags;
    try {
        if (ReadExifTags(jpeg, tags)) {
            tExifResultData fresh;
            FillExifResult(tags, fresh);
            F.MainImage.ExifResult = std::move(fresh);
        }
    } catch (const EConvertError&) {
        // A value the record cannot take was there before the turn as well: the record keeps its
        // values and only follows the orientation that was written.
        F.MainImage.ExifResult.Orientation = oriNormal;
    }
    ClearExifTags(tags);
}

std::function<void(TBitmap32&)> TImageCommandsFeature::TurnUnlessDone(int QuarterTurns,
                                                                      std::function<void(TBitmap32&)> Turn)
{
    return [this, QuarterTurns, Turn = std::move(Turn)](TBitmap32& b) {
        if (F.ImageLoad.LoadTurning() && F.ImageLoad.LoadPreTurned() == QuarterTurns) {
            F.ImageLoad.SetLoadPreTurned(0);  // the decoder turned it already
            return;
        }
        Turn(b);
    };
}

void TImageCommandsFeature::IMAGE_RotateCCW1Click(TObject*)
{
    const auto turn = [](TBitmap32& b) { b.Rotate270(); };
    RunPixelCommand(TurnUnlessDone(3, turn), turn);
}

void TImageCommandsFeature::IMAGE_RotateCW1Click(TObject*)
{
    const auto turn = [](TBitmap32& b) { b.Rotate90(); };
    RunPixelCommand(TurnUnlessDone(1, turn), turn);
}

void TImageCommandsFeature::IMAGE_Rotate1801Click(TObject*)
{
    const auto turn = [](TBitmap32& b) { b.Rotate180(); };
    RunPixelCommand(TurnUnlessDone(2, turn), turn);
}

void TImageCommandsFeature::IMAGE_Autorotate1Click(TObject*)
{
    const tJPegStructure& jpeg = F.MainImage.JPegStructure;
    TBitmap32* bitmap = F.Image321 ? F.Image321->Bitmap() : nullptr;
    if (!jpeg.Valid || !bitmap || bitmap->Empty() || !jpeg.HasAPP1 || !F.MainImage.ExifResult.ExifValid)
        return;
    switch (F.MainImage.ExifResult.Orientation) {
    case oriRotate180: F.Click(mi::IMAGE_Rotate1801); break;
    case oriRotate90: F.Click(mi::IMAGE_RotateCW1); break;
    case oriRotate270: F.Click(mi::IMAGE_RotateCCW1); break;
    default: break;
    }
}

void TImageCommandsFeature::IMAGE_FlipHorizontal1Click(TObject*)
{
    const auto flip = [](TBitmap32& b) { b.FlipHorz(); };
    RunPixelCommand(flip, flip);
}

void TImageCommandsFeature::IMAGE_FlipVertikal1Click(TObject*)
{
    const auto flip = [](TBitmap32& b) { b.FlipVert(); };
    RunPixelCommand(flip, flip);
}

void TImageCommandsFeature::IMAGE_Invert1Click(TObject*)
{
    RunPixelCommand([](TBitmap32& b) { Invert(&b, &b); });
}

void TImageCommandsFeature::IMAGE_Greyscale1Click(TObject*)
{
    RunPixelCommand([](TBitmap32& b) { ColorToGrayscale(&b, &b); });
}

void TImageCommandsFeature::IMAGE_Sepia1Click(TObject*)
{
    const uint16_t depth = F.Settings.effect_sepia_depth;
    RunPixelCommand(
        [depth](TBitmap32& b) {
            ColorToGrayscale(&b, &b);
            ApplySepiaTone(b, depth);
        });
}

void TImageCommandsFeature::IMAGE_SUBMENU_ResizetoThumbnail1Click(TObject*)
{
    TBitmap32* bitmap = F.Image321 ? F.Image321->Bitmap() : nullptr;
    if (!bitmap)
        return;
    // The window stays enabled: this command only shows the hourglass.
    SetHourglassCursor(true);
    try {
        F.Click(mi::EDIT_AddToUNDO1);
        {
            TLockHold lock(*bitmap);
            // The contact sheet's letter-boxing rule with the thumbnail settings.
            F.ResizeIntoFrame(F.Settings.thumbnail_padded, F.Settings.thumbnail_width, F.Settings.thumbnail_height,
                              Color32(static_cast<TColor>(F.Settings.thumbnail_padcolor)), sfNearest, *bitmap, *bitmap);
        }
        F.MainImage.Modified = true;
        if (F.Marked(mi::OPTIONS_SUB_RADIO_OriginalSize1))
            F.Click(mi::VIEW_OriginalSize1);
        else
            F.Click(mi::VIEW_FitonScreen1);
        F.UpdateDisplay(true);
    } catch (...) {
        F.FlushKeyboardMessages();
        SetHourglassCursor(F.Busy());
        throw;
    }
    F.FlushKeyboardMessages();
    SetHourglassCursor(F.Busy());
}

// A hidden item without a dialog: no colour-channel editor exists.
void TImageCommandsFeature::IMAGE_ColorChannel1Click(TObject*) {}
