// The batch filter dialog TForm8_batch_filter: the plug-in of the batch submenu entry that opened
// it, run through the filter host on every selected JPEG file of the file list.
#pragma once

#include "BatchDialog.h"

class TMenuItem;

class TForm8_batch_filter : public TBatchDialog {
public:
    TForm8_batch_filter(TForm1* Owner, TAbortFlag& Abort);
    // The run-time entry that opened the dialog: its Tag indexes the user catalogue, its caption
    // names the plug-in.
    TMenuItem* PluginEntry = nullptr;

protected:
    void Start() override;

private:
    // Runs the plug-in over the preview: the window's runner when it has one, else the filter host.
    bool RunPlugin();
};
