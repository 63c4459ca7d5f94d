// The batch rotate dialog TForm7_batch_rotate: every selected JPEG file of the file list turned upright
// by its EXIF orientation value.
#pragma once

#include "BatchDialog.h"

class TForm7_batch_rotate : public TBatchDialog {
public:
    TForm7_batch_rotate(TForm1* Owner, TAbortFlag& Abort);
    void FormKeyDown(int Key);

protected:
    void Start() override;
    void keyPressEvent(QKeyEvent* e) override;
};
