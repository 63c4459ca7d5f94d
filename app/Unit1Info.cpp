// The information field, the insets and the status bars of the main window, refreshed through
// UpdateDisplay.
#include <QLabel>
#include <QListWidget>

#include "Graphics.h"
#include "ImageInfo.h"
#include "Unit1.h"
#include "WindowControls.h"

void TForm1::UpdateDisplay(bool Full)
{
    BuildImageInfoText();
    // Only a full update refreshes the miniature and the embedded thumbnail.
    if (Full) {
        ShowMiniature();
        ShowEmbeddedThumbnail();
    }
    ListBox1->viewport()->update();
    Image321->update();
    // Keys typed during the refresh are dropped.
    FlushKeyboardMessages();
}

void TForm1::BuildImageInfoText()
{
    TImageInfoFacts facts;
    // Plain text keeps characters in file names from being read as markup; CR-LF breaks become
    // single newlines.
    Label1->setTextFormat(Qt::PlainText);
    Label1->setText(ToQString(::BuildImageInfoText(facts)).replace("\r\n", "\n"));
}

void TForm1::ShowMiniature() {}

void TForm1::ShowEmbeddedThumbnail() {}

void TForm1::StatusBar2Click(TObject*) {}

// The background fill shows only while the pointer is over the label.
void TForm1::Label1MouseEnter(TObject*) { Label1->setAutoFillBackground(true); }

void TForm1::Label1MouseLeave(TObject*) { Label1->setAutoFillBackground(false); }

// A click toggles the autohide option through its menu command.
void TForm1::Label1Click(TObject*) { Click("OPTIONS_Toggle_AutohideMainimageInfo"); }
