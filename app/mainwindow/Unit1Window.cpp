// The window and layout commands of the main window (TWindowFeature): window state, maximise mode,
// full-screen mode, and the view and auto-hide marks of the tool areas.
#include <QLabel>

#include "MenuItems.h"
#include "Unit1.h"
#include "WindowControls.h"
#include "WindowFeature.h"

// Clears the maximised, full-screen and minimised bits together, so the window returns to normal
// from any of them. Other state bits, such as active, are kept.
void TWindowFeature::Window_radio_Normal1Click(TObject*)
{
    F.Item(mi::Window_radio_Normal1).SetChecked(true);
    F.setWindowState(F.windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
}

void TWindowFeature::WINDOW_Radio_Maximize1Click(TObject*)
{
    F.Item(mi::window_radio_Maximize1).SetChecked(true);
    // Frameless maximise is used only when WithoutFrames is marked and NormalMaximize is not. In
    // every other case the window gets a plain maximise.
    const bool withoutFrames =
        !F.Marked(mi::WINDOW_MAXMODE_RADIO_NormalMaximize1) && F.Marked(mi::WINDOW_MAXMODE_RADIO_WithoutFrames1);
    if (withoutFrames) {
        // The bars are hidden and the auto-hide marks are set before the state changes, so the
        // window enters full screen already arranged.
        FullScreenArrangement();
        F.setWindowState((F.windowState() & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
    } else {
        // Full screen is cleared here as well, so that going from frameless to normal maximise
        // really leaves full screen.
        F.setWindowState((F.windowState() & ~(Qt::WindowMinimized | Qt::WindowFullScreen)) | Qt::WindowMaximized);
    }
}

void TWindowFeature::WINDOW_MAXMODE_RADIO_NormalMaximize1Click(TObject*)
{
    // This only records the choice. It takes effect the next time Maximize is clicked.
    F.Item(mi::WINDOW_MAXMODE_RADIO_NormalMaximize1).SetChecked(true);
}

void TWindowFeature::WINDOW_MAXMODE_RADIO_WithoutFrames1Click(TObject*)
{
    F.Item(mi::WINDOW_MAXMODE_RADIO_WithoutFrames1).SetChecked(true);
}

void TWindowFeature::FullScreenArrangement()
{
    // Goes through F.Click so each item's own handler runs and its widget follows the mark. Only
    // items that are marked are clicked, so each click turns that bar off. For example, a shown
    // title bar flips to unmarked and the window becomes frameless.
    for (const TMenuId name : {mi::window_toggle_ViewTitleBar1, mi::window_toggle_ViewToolBar1,
                               mi::window_Toggle_ViewMemoField1, mi::window_toggle_ViewStatusBar3})
        if (F.Marked(name))
            F.Click(name);
    // The opposite case: only unmarked auto-hide items are clicked, which turns them on. Items
    // already on are left alone, because a second click would flip them back off.
    for (const TMenuId name : {mi::OPTIONS_Toggle_AutohideThumbnails1, mi::OPTIONS_Toggle_AutohideToolbar1,
                               mi::OPTIONS_Toggle_AutohideMemoField1, mi::OPTIONS_Toggle_AutohideMainimageInfo})
        if (!F.Marked(name))
            F.Click(name);
}

void TWindowFeature::WINDOW_Toggle_ScreenMode1Click(TObject*)
{
    // FlipMark's result is the mark after flipping, so true means screen mode has just been
    // entered.
    if (F.FlipMark(mi::WINDOW_Toggle_ScreenMode1)) {
        FullScreenArrangement();
    } else {
        // Leaving screen mode restores the frame and the normal state. The bars and auto-hide
        // marks set on entry stay as they are.
        SetFrameless(false);
        F.setWindowState(F.windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    }
}

void TWindowFeature::SetFrameless(bool Frameless)
{
    // Returns when the flag already matches, so the native window is not recreated for nothing.
    if (F.windowFlags().testFlag(Qt::FramelessWindowHint) == Frameless)
        return;
    // Visibility is read before the flag changes, because the change hides the window.
    const bool wasVisible = F.isVisible();
    // Changing the frame recreates the native window, which hides it.
    F.setWindowFlag(Qt::FramelessWindowHint, Frameless);
    if (wasVisible)
        F.show();
}

void TWindowFeature::window_toggle_ViewTitleBar1Click(TObject*)
{
    // A shown title bar means a framed window, so the window is frameless exactly when the new
    // mark is off.
    SetFrameless(!F.FlipMark(mi::window_toggle_ViewTitleBar1));
}

void TWindowFeature::window_toggle_ViewStatusBar3Click(TObject*)
{
    F.Panel1->setVisible(F.FlipMark(mi::window_toggle_ViewStatusBar3));
}

void TWindowFeature::window_Toggle_ViewMemoField1Click(TObject*)
{
    F.ShowMemoPanel(F.FlipMark(mi::window_Toggle_ViewMemoField1));
}

void TWindowFeature::window_toggle_ViewThumbnailsBar1Click(TObject*)
{
    F.ShowFileListPanel(F.FlipMark(mi::window_toggle_ViewThumbnailsBar1));
}

void TWindowFeature::window_toggle_ViewToolBar1Click(TObject*)
{
    F.Panel3->setVisible(F.FlipMark(mi::window_toggle_ViewToolBar1));
}

void TWindowFeature::window_toggle_ViewInfoField2Click(TObject*)
{
    F.Label1->setVisible(F.FlipMark(mi::window_toggle_ViewInfoField2));
}

void TWindowFeature::OPTIONS_Toggle_AutohideMainimageInfoClick(TObject*)
{
    F.FlipMark(mi::OPTIONS_Toggle_AutohideMainimageInfo);
    // After the auto-hide mark flips, the view mark is applied again so the label's visibility
    // matches it.
    F.Label1->setVisible(F.Marked(mi::window_toggle_ViewInfoField2));
}

void TWindowFeature::OPTIONS_Toggle_AutohideToolbar1Click(TObject*)
{
    F.FlipMark(mi::OPTIONS_Toggle_AutohideToolbar1);
    F.Panel3->setVisible(F.Marked(mi::window_toggle_ViewToolBar1));
}

void TWindowFeature::OPTIONS_Toggle_AutohideMemoField1Click(TObject*)
{
    F.FlipMark(mi::OPTIONS_Toggle_AutohideMemoField1);
    F.ShowMemoPanel(F.Marked(mi::window_Toggle_ViewMemoField1));
}

void TWindowFeature::OPTIONS_Toggle_AutohideThumbnails1Click(TObject*)
{
    F.FlipMark(mi::OPTIONS_Toggle_AutohideThumbnails1);
    F.ShowFileListPanel(F.Marked(mi::window_toggle_ViewThumbnailsBar1));
}
