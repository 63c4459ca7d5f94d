// The IPTC field dialog.
#include "Unit8_IptcFields.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>

// Builds a fixed 420 x 300 dialog placed by absolute geometry: the memo fills the top, and the two
// buttons sit bottom right, 8 pixels apart.
TForm8::TForm8(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("Form8");
    setWindowTitle(QStringLiteral("View/Edit IPTC Segment Fields"));
    setFixedSize(420, 300);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(8, 8, 404, 244);
    BitBtn1 = new QPushButton(QStringLiteral("&OK"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(236, 262, 84, 28);
    BitBtn2 = new QPushButton(QStringLiteral("&Cancel"), this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setGeometry(328, 262, 84, 28);
    // The handlers never read their Sender, so the clicks pass nullptr.
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(nullptr); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(nullptr); });
}

void TForm8::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous shows come from the window system, such as restoring a minimised dialog, so only
    // a show the program asks for empties the memo.
    if (!e->spontaneous())
        FormShow(nullptr);
}

void TForm8::FormShow(TObject*) { Memo1->clear(); }

// OK and Cancel both just hide the dialog, and neither acts on the memo's text.
void TForm8::BitBtn1Click(TObject*) { hide(); }

void TForm8::BitBtn2Click(TObject*) { hide(); }
