// The about box.
#include "Unit2_About.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextBlockFormat>
#include <QTextCursor>

#include "ShellUrl.h"
#include "Unit1.h"
#include "WindowControls.h"

// Set only by the about command; cleared by the destructor of the box it points to.
TForm2* Form2 = nullptr;
const char* const ProductHomepage = "https://www.pixtalume.example/";
const char* const ProductDonatePage = "https://www.pixtalume.example/#donate";

namespace {

const QColor SkyBlue(166, 202, 240);
const QColor Grey(128, 128, 128);
const QColor MediumGrey(160, 160, 164);
const QColor Green(0, 128, 0);
const QColor Maroon(128, 0, 0);

// Joined into Memo2 in this order, each entry followed by a newline.
const char* const Features[] = {
    "- JPEG Image File Processing with EXIF support",
    "- Photoshop Filter Plugins (*.8BF) Support",
    "- Batch Processing (Filter, Rotate, ...)",
    "- EXIF and IPTC Information Support",
    "- Color Histogram and Over-Exposure Warning",
    "- Easy Image Crop and Zoom Function",
    "- Paperformat Cutting  10x15cm, 9x13cm ",
    "- Quick Thumbnail Image Preview Feature",
    "- Magnifing Glasses",
    "- Projective Image Transformation",
    "- Rotate, Automatic Rotate by EXIF Info., Free Rotate",
    "- Flip, Invert, Greyscale Operations",
    "- Easy Rename, Delete, Copy Functions",
    "- Easy Mousewheel Zooming",
    "- Fast Image Preview Mode (Low, Med, High Quality)",
    "- Screenshot Feature",
    "- ContactSheet Feature",
    "- Undo Support for the last Image Processing Operartions",
    "- External Application Execution Feature",
    "- PNG (Portable Network Graphics Format) support",
    "- BMP (Windows Bitmap Graphics Format) support",
    "- TIFF (Tagged Image Format Files) support",
    "- THM Canon RAW Image Thumbnail File Support",
};

// Changes one role on a copy of W's palette and sets the copy back, so only W and the children
// that inherit its palette see the change.
void Colour(QWidget* W, QPalette::ColorRole Role, const QColor& C)
{
    QPalette p = W->palette();
    p.setColor(Role, C);
    W->setPalette(p);
}

// Every button is 92 by 25 pixels at X,Y with an icon from the parent's style; autoDefault is off
// so that focus never makes one of them the default button that Enter would press.
QPushButton* Button(QWidget* Parent, const char* Name, const char* Caption, int X, int Y, QStyle::StandardPixmap Glyph,
                    const QColor& CaptionColour)
{
    auto* b = new QPushButton(QString::fromLatin1(Caption), Parent);
    b->setObjectName(Name);
    b->setGeometry(X, Y, 92, 25);
    b->setIcon(Parent->style()->standardIcon(Glyph));
    b->setAutoDefault(false);
    Colour(b, QPalette::ButtonText, CaptionColour);
    return b;
}

}  // namespace

TForm2::TForm2(TForm1* Owner) : TPseudoModalDialog(Owner)
{
    setObjectName("Form2");
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setWindowTitle(" About - PIXTALUME 2oo5");
    setFixedSize(548, 424);
    // 220 of 255 gives an opacity of about 0.86.
    setWindowOpacity(220.0 / 255.0);
    setAutoFillBackground(true);
    Colour(this, QPalette::Window, SkyBlue);
    // The 11-pixel font set here is the base that the version label, the memos and the group box
    // copy and modify.
    QFont font = this->font();
    font.setPixelSize(11);
    setFont(font);
    Colour(this, QPalette::WindowText, Qt::white);

    Panel1 = new TPanel(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(16, 16, 209, 235);
    Panel1->setFrameStyle(QFrame::NoFrame);
    Panel1->setAutoFillBackground(true);
    Colour(Panel1, QPalette::Window, Grey);

    Label1 = new QLabel("PIXTALUME 2oo5", Panel1);
    Label1->setObjectName("Label1");
    Label1->setTextFormat(Qt::PlainText);
    QFont title = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    title.setPixelSize(24);
    title.setBold(true);
    title.setUnderline(true);
    Label1->setFont(title);
    Colour(Label1, QPalette::WindowText, SkyBlue);
    Label1->setGeometry(8, 8, 200, 32);

    // Placeholder version text; ABOUT1Click replaces it before the box is shown.
    Label3 = new QLabel("v.1.00", Panel1);
    Label3->setObjectName("Label3");
    Label3->setTextFormat(Qt::PlainText);
    QFont version = font;
    version.setBold(true);
    version.setItalic(true);
    Label3->setFont(version);
    Colour(Label3, QPalette::WindowText, Qt::yellow);
    Label3->setGeometry(8, 44, 200, 16);

    Memo1 = new QPlainTextEdit(Panel1);
    Memo1->setObjectName("Memo1");
    Panel1->AddAligned(Memo1, alBottom, 150);
    Memo1->setReadOnly(true);
    Memo1->setFrameStyle(QFrame::NoFrame);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont memo = font;
    memo.setPixelSize(13);
    memo.setBold(true);
    Memo1->setFont(memo);
    Colour(Memo1, QPalette::Base, MediumGrey);
    Colour(Memo1, QPalette::Text, Qt::black);
    Memo1->setPlainText("\nJPEG Image Processing Tool\n\nPhoto viewer with EXIF,\nbatch processing\nand filter plug-ins");
    {
        // Selecting the whole document merges centred alignment into every block the text created;
        // done before setPlainText, it would be lost when the text replaces the document.
        QTextCursor c(Memo1->document());
        c.select(QTextCursor::Document);
        QTextBlockFormat centred;
        centred.setAlignment(Qt::AlignHCenter);
        c.mergeBlockFormat(centred);
    }

    GroupBox1 = new QGroupBox("Features ", this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(248, 16, 283, 330);
    QFont caption = font;
    caption.setBold(true);
    caption.setUnderline(true);
    GroupBox1->setFont(caption);
    Colour(GroupBox1, QPalette::WindowText, Qt::black);
    Memo2 = new QPlainTextEdit(GroupBox1);
    Memo2->setObjectName("Memo2");
    Memo2->setGeometry(8, 20, 267, 302);
    Memo2->setReadOnly(true);
    Memo2->setFrameStyle(QFrame::NoFrame);
    // Set every attribute, or the group box's bold underlined caption font would carry over.
    QFont plain = font;
    plain.setBold(false);
    plain.setUnderline(false);
    plain.setItalic(false);
    Memo2->setFont(plain);
    // No wrapping: a feature line wider than the memo stays on one line and scrolls sideways.
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The cursor is set on the viewport, the part of the memo that covers the text.
    Memo2->viewport()->setCursor(Qt::CrossCursor);
    Colour(Memo2, QPalette::Base, SkyBlue);
    Colour(Memo2, QPalette::Text, Qt::white);
    QString features;
    for (const char* f : Features)
        features += QString::fromLatin1(f) + "\n";
    Memo2->setPlainText(features);

    // The four buttons sit on a two-column grid: x 16 and 130, y 265 and 317.
    BitBtn4 = Button(this, "BitBtn4", "&Homepage", 16, 265, QStyle::SP_BrowserReload, Green);
    BitBtn2 = Button(this, "BitBtn2", "&Update", 130, 265, QStyle::SP_BrowserReload, Green);
    BitBtn3 = Button(this, "BitBtn3", "&DONATE", 16, 317, QStyle::SP_DialogOkButton, Green);
    BitBtn1 = Button(this, "BitBtn1", "&Close", 130, 317, QStyle::SP_DialogCloseButton, Maroon);
    // The Homepage and Update buttons both run BitBtn2Click.
    connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

TForm2::~TForm2()
{
    // A newer about box may have replaced Form2 since this one opened; clearing only a pointer to
    // itself keeps the newer one reachable.
    if (Form2 == this)
        Form2 = nullptr;
}

// The shell's answer is not examined: a page that does not open leaves the box closed.
void TForm2::BitBtn2Click()
{
    ShellOpenURL(ProductHomepage);
    close();
}

void TForm2::BitBtn3Click()
{
    // Opens the donation page and closes the box, without checking the shell's answer.
    ShellOpenURL(ProductDonatePage);
    close();
}

void TForm2::BitBtn1Click() { close(); }
