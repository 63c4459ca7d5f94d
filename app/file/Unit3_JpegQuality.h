// The JPEG saving-quality dialog TForm3: a quality track bar beside a 1:1 crop of the image and the
// same crop as a save at that quality would give it. The quality comes in with the dialog and goes
// out through ChosenQuality; the window applies it.
#pragma once

#include "Classes.h"
#include "PseudoModal.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TDialogEdit;
class TImage32;
class TTrackBar;
class TUpDown;

class TForm3 : public TPseudoModalDialog {
public:
    // Quality: the saving quality the track bar starts at.
    TForm3(TForm1* Owner, int Quality);
    // The quality of the track bar when the dialog was accepted (Tag TagAccepted); else the one it
    // started with.
    int ChosenQuality() const { return FQuality; }

    QLabel* Label1;
    TImage32* Image321;
    TImage32* Image322;
    TTrackBar* TrackBar1;
    TUpDown* UpDown1;
    TDialogEdit* Edit1;
    QCheckBox* CheckBox2;
    QGroupBox* GroupBox1;
    QPlainTextEdit* Memo1;
    QPushButton* BitBtn1;  // "&CANCEL"
    QPushButton* BitBtn2;  // "&OK"

    void TrackBar1Change(TObject* Sender);
    void UpDown1Click(TObject* Sender);
    void Edit1Click(TObject* Sender);
    void CheckBox2Click(TObject* Sender);
    void BitBtn2Click(TObject* Sender);
    void BitBtn1Click(TObject* Sender);
    void FormHide();
    void FormClose();

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // Esc is the cancel button.
    void reject() override;

private:
    int FQuality;
};
