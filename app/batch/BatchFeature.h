// The batch commands as one feature of the main window: the five file commands over the selected
// files of the list, and the openers of the batch rotate, filter and resize dialogs, which stay
// dialogs of their own. The form holds one and forwards the menu handlers to it.
#pragma once

#include <functional>

#include "FormFeature.h"

class TBitmap32;
class TForm1;
class TObject;
struct TPSPluginInfo;

class TBatchFeature : public TFormFeature {
public:
    // Runs one plug-in of the user catalogue over Picture for the batch filter: true when it ran to
    // the end, false when it was cancelled or could not be loaded; plug-in errors leave as
    // exceptions.
    using TFilterRunner = std::function<bool(const TPSPluginInfo& Info, TBitmap32& Picture)>;

    using TFormFeature::TFormFeature;

    void BATCH_RenameallSelectedFiles1Click(TObject* Sender);
    void Batch_DeleteallSelectedFiles1Click(TObject* Sender);
    void Batch_CopytoFolder1Click(TObject* Sender);
    void BATCH_QuickCopytoSubfolder1Click(TObject* Sender);
    void BATCH_MoveallSelectedtonewFolder1Click(TObject* Sender);
    void Batch_AutorotatebyEXIF1Click(TObject* Sender);
    void BATCH_ResizeSelected1Click(TObject* Sender);
    // A click on an entry of the batch filter's plug-in submenu.
    void BatchFilterPluginClick(TObject* Sender);

    // Empty: the filter host runs the plug-in; tests put a fake in its place.
    const TFilterRunner& BatchFilterRunner() const { return FFilterRunner; }
    void SetBatchFilterRunner(TFilterRunner Runner) { FFilterRunner = std::move(Runner); }

private:
    TFilterRunner FFilterRunner;
};
