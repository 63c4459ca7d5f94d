// The main window's components: one table of the description's controls (name, kind, parent,
// alignment, size, caption), the builder that creates them with their object names, and the spot
// where the image view is created.
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include "Raster32Image.h"
#include "Unit1.h"
#include "WindowControls.h"

namespace {

// Chooses which widget class the switch in BuildComponents creates for a row.
enum TKind { ckPanel, ckSplitter, ckStatusBar, ckImageView, ckLabel, ckButton, ckImage, ckImage32, ckMemo, ckProgressBar,
             ckListBox, ckShellTree, ckDirList };

// One control of the window description. A Parent other than "Form1" must name a row listed
// earlier, since parents are looked up by name while the table is walked.
struct TComponentRow {
    const char* Name;
    TKind Kind;
    const char* Parent;  // "Form1": the window's client area
    TAlign Align;
    int Size;            // across the aligned edge; for alNone the width
    int Height;          // alNone only
    const char* Caption;
};

// In each parent, the controls of one edge are listed from that edge inwards.
const TComponentRow ComponentTable[] = {
    {"Panel3", ckPanel, "Form1", alTop, 25, 0, ""},
    {"Panel1", ckPanel, "Form1", alBottom, 17, 0, ""},
    {"StatusBar4", ckStatusBar, "Panel1", alLeft, 330, 0, ""},
    {"StatusBar2", ckStatusBar, "Panel1", alRight, 140, 0, ""},
    {"StatusBar3", ckStatusBar, "Panel1", alClient, 0, 0, ""},
    {"Panel6", ckPanel, "Form1", alLeft, 286, 0, ""},
    {"Splitter1", ckSplitter, "Form1", alLeft, 2, 0, ""},
    {"Panel4", ckPanel, "Form1", alClient, 0, 0, ""},
    {"Panel5", ckPanel, "Panel4", alBottom, 80, 0, ""},
    {"ProgressBar1", ckProgressBar, "Panel5", alBottom, 17, 0, ""},
    {"Memo2", ckMemo, "Panel5", alClient, 0, 0, ""},
    {"Splitter3", ckSplitter, "Panel4", alBottom, 3, 0, ""},
    {"Memo1", ckMemo, "Panel4", alNone, 185, 89, ""},
    {"Image321", ckImageView, "Panel4", alClient, 0, 0, ""},
    {"Panel12", ckPanel, "Image321", alTop, 160, 0, ""},
    {"Memo3", ckMemo, "Panel12", alClient, 0, 0, ""},
    {"BitBtn1", ckButton, "Panel12", alNone, 60, 22, "Hide"},
    {"Label1", ckLabel, "Image321", alRight, 190, 0, "*processing*"},
    {"Label2", ckLabel, "Image321", alNone, 120, 16, "Label2"},
    {"Button1", ckButton, "Image321", alNone, 75, 25, "Button1"},
    {"Button2", ckButton, "Image321", alNone, 75, 25, "Button2"},
    {"Button3", ckButton, "Image321", alNone, 75, 25, "Button3"},
    {"Button4", ckButton, "Image321", alNone, 75, 25, "Button4"},
    {"Button5", ckButton, "Image321", alNone, 75, 25, "Button5"},
    {"Image1", ckImage, "Image321", alNone, 31, 31, ""},
    {"Panel8", ckPanel, "Image321", alNone, 180, 90, "Histogram"},
    {"Image323", ckImage32, "Panel8", alClient, 0, 0, ""},
    {"Panel9", ckPanel, "Image321", alNone, 90, 90, ""},
    {"Image322", ckImage32, "Panel9", alNone, 85, 85, ""},
    {"Panel11", ckPanel, "Image321", alNone, 120, 90, "No Thumbnail"},
    {"Image324", ckImage32, "Panel11", alClient, 0, 0, ""},
    {"Panel7", ckPanel, "Panel6", alBottom, 73, 0, ""},
    {"ShellTreeView1", ckShellTree, "Panel7", alClient, 0, 0, ""},
    {"DirectoryListBox1", ckDirList, "Panel7", alClient, 0, 0, ""},
    {"Splitter2", ckSplitter, "Panel6", alBottom, 3, 0, ""},
    {"Panel2", ckPanel, "Panel6", alClient, 0, 0, ""},
    {"Panel10", ckPanel, "Panel2", alBottom, 20, 0, ""},
    {"ListBox1", ckListBox, "Panel2", alClient, 0, 0, ""},
};

}  // namespace

// The one place the image view is created: the raster engine's scrollable view, as the window
// description sets it up (black outside the bitmap, scale 1, thin scroll bars, no size grip).
static QWidget* CreateImageView(QWidget* Parent)
{
    // Named Image321 by its table row, and it is the parent of Panel12, Label1, the buttons and
    // the insets.
    auto* view = new TImgView32(Parent);
    view->Bitmap()->OuterColor = 0xFF000000u;
    view->SetScale(1.0f);
    view->ScrollBarSize = 10;
    view->SetSizeGrip(sgNone);
    view->SetColor(clBlack);
    view->setMouseTracking(true);
    return view;
}

// Walks the table in order, creating each control, placing it and registering it under its name,
// then fetches the typed member pointers by name. Reordering rows so that a child comes before its
// parent would make the parent lookup fail.
void TForm1::BuildComponents()
{
    auto* client = new TPanel(this);
    client->setObjectName("Form1Client");
    setCentralWidget(client);
    // Registered under "Form1" but never used as a parent: rows naming "Form1" are put in the
    // client panel instead.
    Register("Form1", this);

    for (const TComponentRow& row : ComponentTable) {
        QWidget* parent = row.Parent == std::string("Form1") ? client : Component<QWidget>(row.Parent);
        QWidget* w = nullptr;
        switch (row.Kind) {
        case ckPanel: {
            auto* p = new TPanel(parent);
            p->SetCaption(row.Caption);
            w = p;
            break;
        }
        case ckSplitter: w = new TSplitter(parent); break;
        case ckStatusBar: w = new TStatusBar(parent); break;
        case ckImageView: {
            w = CreateImageView(parent);
            // Aligned children of the image view are added through its layout, so one is attached
            // here if the view brings none.
            if (!w->layout())
                new TAlignLayout(w);
            break;
        }
        case ckLabel: {
            auto* l = new QLabel(QString::fromLatin1(row.Caption), parent);
            l->setTextFormat(Qt::PlainText);
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            w = l;
            break;
        }
        case ckButton: w = new QPushButton(QString::fromLatin1(row.Caption), parent); break;
        case ckImage32: w = new TImage32(parent); break;
        // The small image is a plain label with a filled background.
        case ckImage: {
            auto* l = new QLabel(parent);
            l->setAutoFillBackground(true);
            w = l;
            break;
        }
        case ckMemo: {
            auto* m = new QPlainTextEdit(parent);
            m->setReadOnly(true);
            m->setFrameStyle(QFrame::NoFrame);
            w = m;
            break;
        }
        case ckProgressBar: {
            auto* p = new QProgressBar(parent);
            p->setTextVisible(false);
            // Range 0..1 at 0 shows an empty bar until the range is changed.
            p->setRange(0, 1);
            p->setValue(0);
            w = p;
            break;
        }
        case ckListBox: w = new QListWidget(parent); break;
        case ckShellTree: w = new QTreeView(parent); break;
        case ckDirList: w = new TDirectoryListBox(parent); break;
        }
        w->setObjectName(row.Name);
        // Free controls take Size×Height, for example Memo1 at 185×89 in Panel4. They join the
        // parent's layout only if it has one; otherwise they are simply placed.
        if (row.Align == alNone) {
            w->resize(row.Size, row.Height);
            SetAlign(w, alNone);
            if (parent->layout())
                parent->layout()->addWidget(w);
        } else {
            // Aligned controls take Size across their edge. Panel6 is alLeft with 286, so it is
            // 286 pixels wide, and alClient rows pass 0 and fill what is left. This branch expects
            // the parent to have a layout.
            SetAlign(w, row.Align, row.Size);
            parent->layout()->addWidget(w);
        }
        // Registered right after creation so later rows can name this control as their parent.
        Register(row.Name, w);
    }

    // Each lookup name matches a table row, so every pointer below is found in the registry filled
    // above.
    Panel3 = Component<TPanel>("Panel3");
    Panel1 = Component<TPanel>("Panel1");
    StatusBar4 = Component<TStatusBar>("StatusBar4");
    StatusBar2 = Component<TStatusBar>("StatusBar2");
    StatusBar3 = Component<TStatusBar>("StatusBar3");
    Panel6 = Component<TPanel>("Panel6");
    Splitter1 = Component<TSplitter>("Splitter1");
    Panel4 = Component<TPanel>("Panel4");
    Panel5 = Component<TPanel>("Panel5");
    ProgressBar1 = Component<QProgressBar>("ProgressBar1");
    Memo2 = Component<QPlainTextEdit>("Memo2");
    // The log keeps its newest lines only: a day of browsing would otherwise grow it without end.
    Memo2->setMaximumBlockCount(LogLineLimit);
    Splitter3 = Component<TSplitter>("Splitter3");
    Memo1 = Component<QPlainTextEdit>("Memo1");
    Image321 = Component<TImgView32>("Image321");
    Panel12 = Component<TPanel>("Panel12");
    Memo3 = Component<QPlainTextEdit>("Memo3");
    BitBtn1 = Component<QPushButton>("BitBtn1");
    Label1 = Component<QLabel>("Label1");
    Label2 = Component<QLabel>("Label2");
    Button1 = Component<QPushButton>("Button1");
    Button2 = Component<QPushButton>("Button2");
    Button3 = Component<QPushButton>("Button3");
    Button4 = Component<QPushButton>("Button4");
    Button5 = Component<QPushButton>("Button5");
    Image1 = Component<QLabel>("Image1");
    Panel8 = Component<TPanel>("Panel8");
    Image323 = Component<QWidget>("Image323");
    Panel9 = Component<TPanel>("Panel9");
    Image322 = Component<TImage32>("Image322");
    Panel11 = Component<TPanel>("Panel11");
    Image324 = Component<TImage32>("Image324");
    Panel7 = Component<TPanel>("Panel7");
    ShellTreeView1 = Component<QTreeView>("ShellTreeView1");
    DirectoryListBox1 = Component<TDirectoryListBox>("DirectoryListBox1");
    Splitter2 = Component<TSplitter>("Splitter2");
    Panel2 = Component<TPanel>("Panel2");
    Panel10 = Component<TPanel>("Panel10");
    ListBox1 = Component<QListWidget>("ListBox1");

    // Properties of the description beyond place and size.
    Splitter1->MinSize = 1;
    // These controls are built and laid out but start hidden.
    Panel3->hide();
    Memo1->hide();
    // The folder tree stays behind the directory list, which is the chooser the user sees.
    ShellTreeView1->hide();
    Image1->hide();
    // Pins the Hide button 4 pixels from Panel12's top-right corner. Raising it keeps it stacked
    // above Memo3, which fills the same panel.
    SetAnchorCorner(BitBtn1, acTopRight, 4);
    BitBtn1->raise();
    // Long lines stay unwrapped, and both scroll bars show even when the text fits.
    Memo3->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo3->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    {
        // Teal background for the panel that holds Memo3.
        QPalette p = Panel12->palette();
        p.setColor(QPalette::Window, QColor(0, 128, 128));
        Panel12->setPalette(p);
    }
    // The three insets are sky blue; a caption shows where no picture covers its panel.
    for (TPanel* inset : {Panel8, Panel9, Panel11}) {
        QPalette p = inset->palette();
        p.setColor(QPalette::Window, QColor(166, 202, 240));
        p.setColor(QPalette::WindowText, Qt::black);
        inset->setPalette(p);
    }
    Label1->setWordWrap(false);
    Label1->setContentsMargins(4, 4, 4, 4);
    // Several files can be selected at once and dragged out of the list.
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBox1->setFrameStyle(QFrame::NoFrame);
    ListBox1->setDragEnabled(true);
    // Button, splitter and timer handlers run inside Guarded, while the directory double-click
    // goes through RunCommand instead.
    QObject::connect(BitBtn1, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn1Click(this); }); });
    BindDebugControls();
    DirectoryListBox1->OnDblClick = [this](TObject* Sender) {
        RunCommand([this, Sender] { DirectoryListBox1DblClick(Sender); });
    };
    Splitter1->OnMoved = [this](TObject* Sender) { Guarded([this, Sender] { Splitter1Moved(Sender); }); };

    // Made outside the table: it has the window as parent, joins no layout and is reachable only
    // by name or member.
    FileListBox1 = new TFileListBox(this);
    FileListBox1->setObjectName("FileListBox1");
    Register("FileListBox1", FileListBox1);

    // Timer1 gets a 750 ms interval but no handler here. Neither timer is started in this method.
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(750);
    Register("Timer1", Timer1);
    Timer2 = new QTimer(this);
    Timer2->setObjectName("Timer2");
    Timer2->setInterval(1000);
    // Each 1000 ms tick of Timer2 calls Timer2Timer, once the timer is started.
    QObject::connect(Timer2, &QTimer::timeout, this, [this] { Guarded([this] { Timer2Timer(this); }); });
    Register("Timer2", Timer2);
}

// A second registration under the same name replaces the first.
void TForm1::Register(const std::string& Name, QObject* Object) { FRegistry[Name] = Object; }

// Unknown names give nullptr rather than an error.
QObject* TForm1::FindComponentObject(const std::string& Name) const
{
    const auto it = FRegistry.find(Name);
    return it == FRegistry.end() ? nullptr : it->second;
}
