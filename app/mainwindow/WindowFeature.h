// The window and its layout as one feature of the main window: the window-state and maximise-mode
// radio items, full-screen mode, and the marks that show, hide and auto-hide the title bar, tool
// bar, status bar, log, file list and information field. The marks are the state; the form holds
// one of these and forwards the handler names of the menu table.
#pragma once

#include "FormFeature.h"

class TForm1;
class TObject;

class TWindowFeature : public TFormFeature {
public:
    using TFormFeature::TFormFeature;

    void Window_radio_Normal1Click(TObject* Sender);
    void WINDOW_Radio_Maximize1Click(TObject* Sender);
    void WINDOW_MAXMODE_RADIO_NormalMaximize1Click(TObject* Sender);
    void WINDOW_MAXMODE_RADIO_WithoutFrames1Click(TObject* Sender);
    void WINDOW_Toggle_ScreenMode1Click(TObject* Sender);
    void window_toggle_ViewTitleBar1Click(TObject* Sender);
    void window_toggle_ViewStatusBar3Click(TObject* Sender);
    void window_Toggle_ViewMemoField1Click(TObject* Sender);
    void window_toggle_ViewThumbnailsBar1Click(TObject* Sender);
    void window_toggle_ViewToolBar1Click(TObject* Sender);
    void window_toggle_ViewInfoField2Click(TObject* Sender);
    void OPTIONS_Toggle_AutohideMainimageInfoClick(TObject* Sender);
    void OPTIONS_Toggle_AutohideToolbar1Click(TObject* Sender);
    void OPTIONS_Toggle_AutohideMemoField1Click(TObject* Sender);
    void OPTIONS_Toggle_AutohideThumbnails1Click(TObject* Sender);
    // Title bar, tool bar, log and status bar off, and every tool area hidden until the pointer asks.
    void FullScreenArrangement();
    // Title bar and frame on or off; the native window is recreated and shown again.
    void SetFrameless(bool Frameless);
};
