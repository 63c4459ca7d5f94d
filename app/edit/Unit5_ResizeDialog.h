// The resize dialog TForm5: the image's size, the new size in pixels or percent with or without the
// kept ratio, recomputed while typing, and the resampling filter.
#pragma once

#include "Classes.h"
#include "PseudoModal.h"
#include "ResizeDialogValues.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TDialogEdit;

class TForm5 : public TPseudoModalDialog {
public:
    explicit TForm5(TForm1* Owner);

    TDialogEdit* Edit1;  // source width
    TDialogEdit* Edit2;  // source height
    TDialogEdit* Edit3;  // source ratio
    QRadioButton* RadioButton1;
    TDialogEdit* Edit4;  // new width
    TDialogEdit* Edit5;  // new height
    QRadioButton* RadioButton2;
    TDialogEdit* Edit6;  // width percent
    TDialogEdit* Edit7;  // height percent
    TDialogEdit* Edit8;  // new ratio
    QCheckBox* CheckBox1;
    QComboBox* ComboBox1;
    QPushButton* BitBtn1;  // "DEFAULT"
    QPushButton* BitBtn2;  // OK
    QPushButton* BitBtn3;  // "CANCEL"

    // What the dialog hands back after OK.
    const TResizeValues& Values() const { return FValues; }
    int FilterIndex() const;

    void BitBtn1Click(TObject* Sender);
    void BitBtn2Click(TObject* Sender);
    void BitBtn3Click(TObject* Sender);
    void RadioButton1Click(TObject* Sender);
    void RadioButton2Click(TObject* Sender);
    void CheckBox1Click(TObject* Sender);
    // Key filters: pixels (Edit4, Edit5), percent (Edit6, Edit7), the ratio (Edit8).
    void Edit4KeyPress(TObject* Sender, char& Key);
    void Edit5KeyPress(TObject* Sender, char& Key);
    void Edit6KeyPress(TObject* Sender, char& Key);
    void Edit7KeyPress(TObject* Sender, char& Key);
    void Edit8KeyPress(TObject* Sender, char& Key);
    // A change while the field has the focus recomputes as leaving it does.
    void Edit4Change(TObject* Sender);
    void Edit5Change(TObject* Sender);
    void Edit6Change(TObject* Sender);
    void Edit7Change(TObject* Sender);
    // Leaving a field recomputes the others from it.
    void Edit4Exit(TObject* Sender);
    void Edit5Exit(TObject* Sender);
    void Edit6Exit(TObject* Sender);
    void Edit7Exit(TObject* Sender);
    void EditExit(TResizeField Field);
    void EditChange(TResizeField Field);
    void FormHide();

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* e) override;
    void reject() override;

private:
    TDialogEdit* FieldEdit(TResizeField Field) const;
    void WriteEdits();
    void WriteAllEdits();
    TResizeValues FValues;
};
