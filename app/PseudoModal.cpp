// The secondary dialogs' base.
#include "PseudoModal.h"

#include "Unit1.h"

TPseudoModalDialog::TPseudoModalDialog(TForm1* Owner) : QDialog(Owner, Qt::Dialog | Qt::WindowStaysOnTopHint), FOwner(Owner)
{
    // The dialog stays non-modal and on top; showEvent disables the main window instead.
    setModal(false);
}

void TPseudoModalDialog::Guard(const std::function<void()>& Handler)
{
    // Without an owner, the handler runs directly.
    if (FOwner)
        FOwner->Guarded(Handler);
    else
        Handler();
}

void TPseudoModalDialog::AcceptAndHide()
{
    Tag = TagAccepted;
    hide();
}

void TPseudoModalDialog::showEvent(QShowEvent* e)
{
    // Tag is cleared on each show, so only AcceptAndHide during this showing leaves TagAccepted.
    Tag = 0;
    if (FOwner)
        FOwner->DisableMainWindow();
    QDialog::showEvent(e);
    FormShow();
}
