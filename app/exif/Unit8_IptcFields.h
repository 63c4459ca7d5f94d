// The IPTC field dialog TForm8: a memo for the fields of the image's IPTC segment and two buttons
// that close it. No command opens it yet.
#pragma once

#include <QDialog>

#include "Classes.h"

class QPlainTextEdit;
class QPushButton;

class TForm8 : public QDialog {
public:
    explicit TForm8(QWidget* Parent = nullptr);

    QPlainTextEdit* Memo1;
    QPushButton* BitBtn1;  // "&OK"
    QPushButton* BitBtn2;  // "&Cancel"

    // Showing the dialog starts from an empty memo.
    void FormShow(TObject* Sender);
    void BitBtn1Click(TObject* Sender);
    void BitBtn2Click(TObject* Sender);

protected:
    void showEvent(QShowEvent* e) override;
};
