// The batch resize dialog TForm9_batch_resize: a new size in pixels or percent, with or without the
// kept ratio, and a resampling filter applied to every selected JPEG file of the file list.
#pragma once

#include <cstdint>
#include <string>

#include "BatchDialog.h"

class QCheckBox;
class QComboBox;
class QRadioButton;
class TDialogEdit;

class TForm9_batch_resize : public TBatchDialog {
public:
    TForm9_batch_resize(TForm1* Owner, TAbortFlag& Abort);

    QRadioButton* RadioButton1;  // "New Size"
    QRadioButton* RadioButton2;  // "in Percent"
    TDialogEdit* Edit4;          // width in pixels
    TDialogEdit* Edit5;          // height in pixels
    TDialogEdit* Edit6;          // width in percent
    TDialogEdit* Edit7;          // height in percent
    QCheckBox* CheckBox1;        // "Keep Aspect Ratio"
    QComboBox* ComboBox1;        // the resampling filter

    int32_t NewWidth = 0, NewHeight = 0, WidthPercent = 0, HeightPercent = 0;

    void RadioButton1Click(TObject* Sender);
    void RadioButton2Click(TObject* Sender);
    void CheckBox1Click(TObject* Sender);
    // Field 0..3 stands for Edit4..Edit7.
    void EditExit(int Field);
    void EditChange(int Field);
    void EditKeyPress(int Field, char& Key);
    TBatchResizeRequest Request() const;

protected:
    void ShowSelected() override;
    void Start() override;

private:
    TDialogEdit* EditOf(int Field) const;
    int32_t& ValueOf(int Field);
    void WriteEdits();
};
