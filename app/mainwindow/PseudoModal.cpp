// The secondary dialogs' base.
#include "PseudoModal.h"

#include <cstdint>

#include "Dialogs.h"
#include "Raster32.h"
#include "Unit1.h"
#include "pixtaTools.h"

TPseudoModalDialog::TPseudoModalDialog(TForm1* Owner) : QDialog(Owner, Qt::Dialog | Qt::WindowStaysOnTopHint), FOwner(Owner)
{
    setModal(false);
}

TPseudoModalDialog::~TPseudoModalDialog()
{
    // The controls of DialogControls.h keep their events silent with their signals.
    blockSignals(true);
    for (QObject* o : findChildren<QObject*>())
        o->blockSignals(true);
}

void TPseudoModalDialog::Guard(const std::function<void()>& Handler)
{
    if (FOwner)
        FOwner->Guarded(Handler);
    else
        Handler();
}

void TPseudoModalDialog::ReplaceImageAndHide(const std::function<std::unique_ptr<TBitmap32>(TBitmap32& Image)>& Make,
                                             int MinSide)
{
    SetHourglassCursor(true);
    try {
        TBitmap32* image = FOwner ? FOwner->ViewBitmap() : nullptr;
        if (image && !image->Empty()) {
            std::unique_ptr<TBitmap32> result = Make(*image);
            // An outline pulled together collapses the picture into a sliver: refused, so the
            // picture stays as it is and the corners can still be put right.
            const auto collapsed = [MinSide](int New, int Old) {
                return New < MinReplacedSide || (New < MinSide && int64_t{New} * 2 < Old);
            };
            if (!result || collapsed(result->Width(), image->Width()) || collapsed(result->Height(), image->Height())) {
                SetHourglassCursor(false);
                Prompter().MessageDlg(CollapsedResultText, mtWarning, mbOK);
                return;
            }
            // The snapshot sees the image as it was.
            FOwner->Click(mi::EDIT_AddToUNDO1);
            image->Assign(result.get());
            FOwner->ImageDialogs.ImageChangedByDialog(true);
        }
    } catch (...) {
        SetHourglassCursor(false);
        throw;
    }
    SetHourglassCursor(false);
    AcceptAndHide();
}

void TPseudoModalDialog::AcceptAndHide()
{
    Tag = TagAccepted;
    hide();
}

void TPseudoModalDialog::showEvent(QShowEvent* e)
{
    Tag = 0;
    if (FOwner)
        FOwner->DisableMainWindow();
    QDialog::showEvent(e);
    FormShow();
}
