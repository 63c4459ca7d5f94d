// The about box: product name, version, feature list, and buttons that open the product's web page.
#pragma once

#include "PseudoModal.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TPanel;

// The product's web page and its donation anchor.
extern const char* const ProductHomepage;
extern const char* const ProductDonatePage;

class TForm2 : public TPseudoModalDialog {
public:
    explicit TForm2(TForm1* Owner);
    ~TForm2() override;

    TPanel* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label3 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QPushButton* BitBtn4 = nullptr;

    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
};

// The about box while it is shown.
extern TForm2* Form2;
