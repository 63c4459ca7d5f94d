// The main window's commands that open the secondary dialogs (JPEG quality, resize, projective
// transformation, free rotation), and the binding of these commands to their menu items.
#include <QPointer>
#include <cstring>

#include "MenuItems.h"
#include "MenuTable.h"
#include "Raster32Image.h"
#include "ResizeDialogValues.h"
#include "Unit1.h"
#include "Unit3_JpegQuality.h"
#include "Unit5_ResizeDialog.h"
#include "Unit7_ProjectiveDialog.h"
#include "Unit9_FreeRotation.h"

namespace {

struct TDialogCommand {
    const char* HandlerName;
    TFormHandler Handler;
};

const TDialogCommand DialogCommands[] = {
    {"FILE_SetJPEGQuality1Click", &TForm1::FILE_SetJPEGQuality1Click},
    {"OPTIONS_SET_SetJPEGSavingQuality1Click", &TForm1::OPTIONS_SET_SetJPEGSavingQuality1Click},
    {"IMAGE_Resize1Click", &TForm1::IMAGE_Resize1Click},
    {"IMAGE_projectivetransform1Click", &TForm1::IMAGE_projectivetransform1Click},
    {"IMAGE_FreeRotate1Click", &TForm1::IMAGE_FreeRotate1Click},
};

}  // namespace

void TForm1::BindDialogCommands()
{
    // A row the table already binds keeps its handler.
    for (size_t i = 0; i < MenuTableSize; ++i) {
        const TMenuRow& row = MenuTable[i];
        if (row.Handler)
            continue;
        for (const TDialogCommand& c : DialogCommands) {
            if (std::strcmp(row.HandlerName, c.HandlerName) != 0)
                continue;
            if (TMenuItem* item = FindItem(row.Name)) {
                const TFormHandler h = c.Handler;
                item->OnClick = [this, h](TObject* Sender) { (this->*h)(Sender); };
            }
        }
    }
}

TBitmap32* TForm1::ViewBitmap() const
{
    if (auto* view = dynamic_cast<TCustomImage32*>(Image321))
        return view->Bitmap();
    return nullptr;
}

void TForm1::ImageChangedByDialog(bool ReapplyViewMode)
{
    MainImage.Modified = true;
    if (ReapplyViewMode)
        Click(Marked(mi::OPTIONS_SUB_RADIO_OriginalSize1) ? mi::VIEW_OriginalSize1 : mi::VIEW_FitonScreen1);
    UpdateDisplay(true);
    FlushKeyboardMessages();
}

void TForm1::FILE_SetJPEGQuality1Click(TObject*)
{
    auto* dialog = new TForm3(this, saveJpegQuality);
    // An Esc typed before or into the dialog aborts nothing that runs after it.
    AbortRequested = false;
    const bool accepted = ShowPseudoModal(dialog) == TPseudoModalDialog::TagAccepted;
    AbortRequested = false;
    if (accepted)
        saveJpegQuality = dialog->ChosenQuality();
}

void TForm1::OPTIONS_SET_SetJPEGSavingQuality1Click(TObject*) { Click(mi::FILE_SetJPEGQuality1); }

void TForm1::IMAGE_projectivetransform1Click(TObject*) { ShowPseudoModal(new TForm7(this)); }

void TForm1::IMAGE_FreeRotate1Click(TObject*) { ShowPseudoModal(new TForm9(this)); }

void TForm1::IMAGE_Resize1Click(TObject*)
{
    if (!ViewBitmap() || ViewBitmap()->Empty())
        return;
    QPointer<TForm5> dialog = new TForm5(this);
    if (ShowPseudoModal(dialog) != TPseudoModalDialog::TagAccepted || !dialog)
        return;
    // The dialog is released once control returns to the event loop: take its answers now.
    const TResizeValues values = dialog->Values();
    const TStretchFilter filter = ResizeFilterOf(dialog->FilterIndex());
    TBitmap32* image = ViewBitmap();
    // A size below one pixel would leave no image at all.
    if (!image || image->Empty() || values.NewWidth < 1 || values.NewHeight < 1)
        return;
    TLongOperation busy(*this);
    FlushKeyboardMessages();
    // Resampled first: a size the bitmap cannot hold fails here and changes nothing.
    std::unique_ptr<TBitmap32> resized = ResampleImage(*image, values.NewWidth, values.NewHeight, filter);
    Click(mi::EDIT_AddToUNDO1);
    {
        const TLockHold lock(*image);
        image->Assign(resized.get());
    }
    ImageChangedByDialog(false);
}
