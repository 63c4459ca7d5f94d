// The main window's commands that open the secondary dialogs (JPEG quality, resize, projective
// transformation, free rotation).
#include <QPointer>

#include "ImageDialogsFeature.h"
#include "MenuItems.h"
#include "MenuTable.h"
#include "Raster32Image.h"
#include "ResizeDialogValues.h"
#include "Unit1.h"
#include "Unit3_JpegQuality.h"
#include "Unit5_ResizeDialog.h"
#include "Unit7_ProjectiveDialog.h"
#include "Unit9_FreeRotation.h"

TBitmap32* TForm1::ViewBitmap() const
{
    if (auto* view = dynamic_cast<TCustomImage32*>(Image321))
        return view->Bitmap();
    return nullptr;
}

void TImageDialogsFeature::ImageChangedByDialog(bool ReapplyViewMode)
{
    F.MainImage.Modified = true;
    if (ReapplyViewMode)
        F.Click(F.Marked(mi::OPTIONS_SUB_RADIO_OriginalSize1) ? mi::VIEW_OriginalSize1 : mi::VIEW_FitonScreen1);
    F.UpdateDisplay(true);
    F.FlushKeyboardMessages();
}

void TImageDialogsFeature::FILE_SetJPEGQuality1Click(TObject*)
{
    auto* dialog = new TForm3(&F, F.Settings.saveJpegQuality);
    // An Esc typed before or into the dialog aborts nothing that runs after it.
    F.AbortRequested = false;
    const bool accepted = F.ShowPseudoModal(dialog) == TPseudoModalDialog::TagAccepted;
    F.AbortRequested = false;
    if (accepted)
        F.Settings.saveJpegQuality = dialog->ChosenQuality();
}

void TImageDialogsFeature::OPTIONS_SET_SetJPEGSavingQuality1Click(TObject*) { F.Click(mi::FILE_SetJPEGQuality1); }

void TImageDialogsFeature::IMAGE_projectivetransform1Click(TObject*) { F.ShowPseudoModal(new TForm7(&F)); }

void TImageDialogsFeature::IMAGE_FreeRotate1Click(TObject*) { F.ShowPseudoModal(new TForm9(&F)); }

void TImageDialogsFeature::IMAGE_Resize1Click(TObject*)
{
    if (!F.ViewBitmap() || F.ViewBitmap()->Empty())
        return;
    QPointer<TForm5> dialog = new TForm5(&F);
    if (F.ShowPseudoModal(dialog) != TPseudoModalDialog::TagAccepted || !dialog)
        return;
    // The dialog is released once control returns to the event loop: take its answers now.
    const TResizeValues values = dialog->Values();
    const TStretchFilter filter = ResizeFilterOf(dialog->FilterIndex());
    TBitmap32* image = F.ViewBitmap();
    // A size below one pixel would leave no image at all.
    if (!image || image->Empty() || values.NewWidth < 1 || values.NewHeight < 1)
        return;
    TLongOperation busy(F);
    F.FlushKeyboardMessages();
    // Resampled first: a size the bitmap cannot hold fails here and changes nothing.
    std::unique_ptr<TBitmap32> resized = ResampleImage(*image, values.NewWidth, values.NewHeight, filter);
    F.Click(mi::EDIT_AddToUNDO1);
    {
        const TLockHold lock(*image);
        image->Assign(resized.get());
    }
    ImageChangedByDialog(false);
}
