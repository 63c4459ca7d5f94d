// The Options dialog: its six pages, how their controls react, and the copying of its values into
// the pages when it shows and back out of them when it hides.
#include "Unit4_Options.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Dialogs.h"
#include "Files.h"
#include "MenuItems.h"
#include "SettingsKeys.h"
#include "SysUtils.h"
#include "Unit1.h"

// Global pointer to the Options dialog; the destructor sets it back to null when it points at the
// dialog being destroyed, so it does not keep pointing at a deleted dialog.
TForm4* Form4 = nullptr;

namespace {

// Navy fills the window and buttons; FieldBack, which is darker, fills the edit and memo
// backgrounds. The constructor's palette uses both.
const QColor Navy(0x00, 0x00, 0x80);
const QColor FieldBack(0x00, 0x00, 0x50);

// ColorToRGB yields red in the lowest byte, green in the next and blue in the third. For example,
// 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF.
QColor ToQColor(TColor C)
{
    const uint32_t rgb = ColorToRGB(C);
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// Every caption and help text in this file is a UTF-8 literal that passes through here.
QString Q(const char* Text) { return QString::fromUtf8(Text); }

QLabel* Title(const char* Text, QWidget* Parent)
{
    auto* l = new QLabel(Q(Text), Parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// A track bar over the range the settings table gives the value.
QSlider* TrackBar(const TSettingRow& Setting, QWidget* Parent)
{
    auto* t = new QSlider(Qt::Horizontal, Parent);
    // The slider clamps any value it is given to this range. Minimum and Maximum come from the
    // same settings row whose Default the reset buttons use.
    t->setRange(Setting.Minimum, Setting.Maximum);
    t->setSingleStep(1);
    t->setPageStep(10);
    return t;
}

// A width of 0 leaves the edit's width to its layout. The track-bar read-outs pass 40, and the
// plugin and file edits pass nothing.
QLineEdit* ReadOnlyEdit(QWidget* Parent, int Width = 0)
{
    auto* e = new QLineEdit(Parent);
    e->setReadOnly(true);
    if (Width > 0)
        e->setFixedWidth(Width);
    return e;
}

QPlainTextEdit* NewHelpMemo(const char* Text, QWidget* Parent)
{
    auto* m = new QPlainTextEdit(Parent);
    m->setReadOnly(true);
    m->setPlainText(Q(Text));
    m->setFrameShape(QFrame::Box);
    return m;
}

// Text put in by the program shows from its start (a long path or name would show only its end).
void SetEditText(QLineEdit* Edit, const std::string& Text)
{
    Edit->setText(QString::fromStdString(Text));
    Edit->setCursorPosition(0);
}

// The ampersand makes Alt+R press the reset button of the page that is showing.
QPushButton* ResetButton(QWidget* Parent) { return new QPushButton(Q("&Reset"), Parent); }

// A row of a caption, a track bar, its read-out and a unit.
void AddTrackRow(QGridLayout* G, int Row, const char* Caption, QSlider* Bar, QLineEdit* ReadOut, const char* Unit)
{
    // The labels take the grid's widget as their parent. Every grid passed here is built on its
    // own QWidget before the call.
    auto* parent = G->parentWidget();
    G->addWidget(new QLabel(Q(Caption), parent), Row, 0);
    G->addWidget(Bar, Row, 1);
    G->addWidget(ReadOut, Row, 2);
    G->addWidget(new QLabel(Q(Unit), parent), Row, 3);
}

// Each page shows its help text in a read-only memo. HelpMemo[0] to HelpMemo[5] follow the page
// order.
const char* const ThumbnailsHelp =
    "Used by \"Resize to Thumbnail\" in the IMAGE menu. Padded: the result has exactly this size, the "
    "image keeps its proportions, centred on the padding colour, and the height follows the width. "
    "Not padded: the image is stretched to the new size.";
const char* const PluginsHelp =
    "Photoshop compatible filter plug-ins (*.8bf) are searched in two folders: the folder chosen with "
    "\"Change Plugin Directory\" (first line; with \"Browse Recursive\" its sub-folders too) and the PLUGINS "
    "folder beside the program (second line). Load them with \"Load/Refresh Plugin List\" in the "
    "IMAGE / Photoshop Filter menu, then run one from \"Execute Plugin\".";
const char* const MagnifierHelp =
    "A right click into the image (or \"Show Magnifier\" in the VIEW menu) switches the magnifier on. "
    "Size is the side of the magnified area in screen pixels; 100% shows the image's pixels at their "
    "original size, whatever the zoom. Interpolate smooths the magnified pixels.";
const char* const SepiaHelp =
    "The strength of the brown tone that \"Sepia\" in the IMAGE menu gives an image. The image is made grey "
    "first; the depth is then added twice to red and once to green. A depth of 0 leaves a plain grey image.";
const char* const ExternalHelp =
    "Programs that open the current image from the EXTERNAL menu. Filename: the name in the menu; File: "
    "the program (choose it with Browse); Parameters: what the program is given, \"%1\" standing for the "
    "current image's full file name.";
const char* const ColorsHelp =
    "This page sets the colours of the program. Click the small field to choose the background colour of "
    "the image view; the view takes it at once. Reset makes it black again.";

}  // namespace

// ---- TColorSwatch ----

TColorSwatch::TColorSwatch(QWidget* Parent) : QLabel(Parent)
{
    // The swatch is a small sunken 13 by 13 square that acts as a button through OnClick.
    setFixedSize(13, 13);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setCursor(Qt::PointingHandCursor);
    // Without background filling, the palette's Window colour set in SetColor would not be
    // painted.
    setAutoFillBackground(true);
    SetColor(clBlack);
}

void TColorSwatch::SetColor(TColor Value)
{
    // FColor keeps the colour in TColor form. Color() returns it, and FormHide reads the padding
    // colour from it.
    FColor = Value;
    QPalette p = palette();
    p.setColor(QPalette::Window, ToQColor(Value));
    setPalette(p);
    update();
}

void TColorSwatch::mouseReleaseEvent(QMouseEvent* e)
{
    QLabel::mouseReleaseEvent(e);
    // The base handler runs first. OnClick fires only when the left button is released over the
    // swatch, so dragging off before release cancels the click. Its Sender is always null.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick)
        OnClick(nullptr);
}

// ---- TForm4 ----

TForm4::TForm4(TForm1* Owner, const TSettingsBlock& Settings, std::function<void(int32_t Color)> ImageBackColorChanged)
    : TPseudoModalDialog(Owner), FSettings(Settings), FImageBackColorChanged(std::move(ImageBackColorChanged))
{
    setObjectName("Form4");
    setWindowTitle(Q("Options"));
    // The dialog is a tool window that stays above the main window. At an opacity of 220/255,
    // about 86%, the image shows faintly through it.
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    setWindowOpacity(220.0 / 255.0);
    setFixedSize(410, 337);

    QPalette p = palette();
    // Active and Inactive get the same colours, so the dialog looks the same whether or not it has
    // the focus.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Window, Navy);
        p.setColor(g, QPalette::WindowText, Qt::white);
        p.setColor(g, QPalette::Base, FieldBack);
        p.setColor(g, QPalette::AlternateBase, FieldBack);
        p.setColor(g, QPalette::Text, Qt::white);
        p.setColor(g, QPalette::Button, Navy);
        p.setColor(g, QPalette::ButtonText, Qt::white);
        p.setColor(g, QPalette::Highlight, QColor(0x40, 0x60, 0xC0));
        p.setColor(g, QPalette::HighlightedText, Qt::white);
    }
    // Disabled text turns grey-blue on the same navy background.
    p.setColor(QPalette::Disabled, QPalette::Window, Navy);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x90, 0x90, 0xB0));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x90, 0x90, 0xB0));
    setPalette(p);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(4);
    // Six tabs do not fit in one row of the dialog's width: the page control's own tab bar gives
    // way to tabs on two rows.
    auto* tabs = new QWidget(this);
    tabs->setObjectName("PageTabs");
    auto* tabRows = new QGridLayout(tabs);
    tabRows->setContentsMargins(0, 0, 0, 0);
    tabRows->setSpacing(2);
    outer->addWidget(tabs);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    // Only the tab bar is hidden. The pages are still switched by index through setCurrentIndex.
    PageControl1->tabBar()->hide();
    outer->addWidget(PageControl1, 1);

    // The build order fixes the page indices: THUMBNAILS 0, PLUGINS 1, MAGNIFIER 2, SEPIA 3,
    // EXTERNAL 4, COLORS 5. The loop below creates its tab buttons in this same order.
    BuildThumbnailsPage();
    BuildPluginsPage();
    BuildMagnifierPage();
    BuildSepiaPage();
    BuildExternalPage();
    BuildColorsPage();

    // Because the group is exclusive, checking one tab button unchecks the checked one. Each
    // button's id is its page index.
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (int i = 0; i < PageControl1->count(); ++i) {
        auto* tab = new QToolButton(tabs);
        tab->setObjectName("Tab" + PageControl1->widget(i)->objectName());
        tab->setText(PageControl1->tabText(i));
        tab->setCheckable(true);
        tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Bold marks the page that is showing. The button being unchecked gets toggled(false) and
        // goes back to normal weight.
        connect(tab, &QToolButton::toggled, tab, [tab](bool On) {
            QFont f = tab->font();
            f.setBold(On);
            tab->setFont(f);
        });
        group->addButton(tab, i);
        // Three buttons go in each row. Page 4 (EXTERNAL), for example, goes to row 4/3 = 1,
        // column 4%3 = 1, so the rows read THUMBNAILS PLUGINS MAGNIFIER and SEPIA EXTERNAL COLORS.
        tabRows->addWidget(tab, i / 3, i % 3);
    }
    // The sync runs both ways: a click switches the page, and a page change from elsewhere, such
    // as SetActivePage, checks the matching button. setChecked does not emit idClicked, so the two
    // connections cannot call each other in a loop.
    connect(group, &QButtonGroup::idClicked, PageControl1, &QTabWidget::setCurrentIndex);
    connect(PageControl1, &QTabWidget::currentChanged, group, [group](int Index) {
        if (QAbstractButton* b = group->button(Index))
            b->setChecked(true);
    });
    // Adding the first page made it current (index 0), so THUMBNAILS starts checked and bold.
    if (QAbstractButton* b = group->button(PageControl1->currentIndex()))
        b->setChecked(true);

    BitBtn7 = new QPushButton(Q("&Close"), this);
    BitBtn7->setObjectName("BitBtn7");
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(BitBtn7);
    outer->addLayout(bottom);
    // Close only hides the dialog. The hide runs hideEvent, which copies the values out through
    // FormHide.
    connect(BitBtn7, &QPushButton::clicked, this, [this] { BitBtn7Click(nullptr); });
}

TForm4::~TForm4()
{
    // The global is cleared only when it refers to this instance, so destroying some other TForm4
    // leaves it alone.
    if (Form4 == this)
        Form4 = nullptr;
}

void TForm4::BuildThumbnailsPage()
{
    // The page is built without a parent. addTab gives it to the tab widget, which then owns and
    // deletes it.
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName("TabSheet3");
    PageControl1->addTab(TabSheet3, Q("THUMBNAILS"));
    auto* v = new QVBoxLayout(TabSheet3);
    v->addWidget(Title("Resize to Thumbnails", TabSheet3));
    auto* gw = new QWidget(TabSheet3);
    auto* g = new QGridLayout(gw);
    g->setContentsMargins(0, 0, 0, 0);
    v->addWidget(gw);
    // SettingRow looks up a setting's row by member pointer. The track bar takes its range from
    // that row, and BitBtn1Click takes the reset value from the same row.
    TrackBar4 = TrackBar(SettingRow(&TSettingsBlock::thumbnail_width), gw);
    TrackBar4->setObjectName("TrackBar4");
    Edit6 = ReadOnlyEdit(gw, 40);
    Edit6->setObjectName("Edit6");
    TrackBar5 = TrackBar(SettingRow(&TSettingsBlock::thumbnail_height), gw);
    TrackBar5->setObjectName("TrackBar5");
    Edit7 = ReadOnlyEdit(gw, 40);
    Edit7->setObjectName("Edit7");
    AddTrackRow(g, 0, "New Width", TrackBar4, Edit6, "px");
    AddTrackRow(g, 1, "New Height", TrackBar5, Edit7, "px");
    CheckBox5 = new QCheckBox(Q("Padded Thumbnail"), TabSheet3);
    CheckBox5->setObjectName("CheckBox5");
    StaticText1 = new TColorSwatch(TabSheet3);
    StaticText1->setObjectName("StaticText1");
    auto* row = new QHBoxLayout;
    row->addWidget(CheckBox5);
    row->addStretch(1);
    row->addWidget(StaticText1);
    row->addWidget(new QLabel(Q("Set Padding Color"), TabSheet3));
    v->addLayout(row);
    // This memo gets stretch 1, so it takes the page's spare height and keeps the reset button at
    // the bottom.
    HelpMemo[0] = NewHelpMemo(ThumbnailsHelp, TabSheet3);
    v->addWidget(HelpMemo[0], 1);
    BitBtn1 = ResetButton(TabSheet3);
    BitBtn1->setObjectName("BitBtn1");
    auto* r = new QHBoxLayout;
    r->addStretch(1);
    r->addWidget(BitBtn1);
    v->addLayout(r);

    // valueChanged fires both for user moves and for setValue calls made by the program. The
    // handlers keep the read-outs current, and for width and height they also apply the padding
    // link.
    connect(TrackBar4, &QSlider::valueChanged, this, [this] { TrackBar4Change(nullptr); });
    connect(TrackBar5, &QSlider::valueChanged, this, [this] { TrackBar5Change(nullptr); });
    // Turning Padded on copies the width into the height through TrackBar4Change. Turning it off
    // only refreshes the width read-out.
    connect(CheckBox5, &QCheckBox::toggled, this, [this] { CheckBox5Click(nullptr); });
    StaticText1->OnClick = [this](TObject* Sender) { StaticText1Click(Sender); };
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(nullptr); });
}

void TForm4::BuildPluginsPage()
{
    TabSheet5 = new QWidget;
    TabSheet5->setObjectName("TabSheet5");
    PageControl1->addTab(TabSheet5, Q("PLUGINS"));
    auto* v = new QVBoxLayout(TabSheet5);
    v->addWidget(Title("Photoshop Plugins", TabSheet5));
    v->addWidget(new QLabel(Q("Directories"), TabSheet5));
    // Edit1 only displays the directory: CopyValuesIn fills it and FormHide does not read it back.
    Edit1 = ReadOnlyEdit(TabSheet5);
    Edit1->setObjectName("Edit1");
    Edit2 = ReadOnlyEdit(TabSheet5);
    Edit2->setObjectName("Edit2");
    // Edit2 holds fixed text. Nothing in this file changes it or stores it.
    Edit2->setText(Q("($APPLICATION-PATH)/PLUGINS/"));
    v->addWidget(Edit1);
    v->addWidget(Edit2);
    HelpMemo[1] = NewHelpMemo(PluginsHelp, TabSheet5);
    v->addWidget(HelpMemo[1], 1);
}

void TForm4::BuildMagnifierPage()
{
    TabSheet9 = new QWidget;
    TabSheet9->setObjectName("TabSheet9");
    PageControl1->addTab(TabSheet9, Q("MAGNIFIER"));
    auto* v = new QVBoxLayout(TabSheet9);
    v->addWidget(Title("Magnification Area", TabSheet9));
    auto* gw = new QWidget(TabSheet9);
    auto* g = new QGridLayout(gw);
    g->setContentsMargins(0, 0, 0, 0);
    v->addWidget(gw);
    TrackBar1 = TrackBar(SettingRow(&TSettingsBlock::magnifier_size), gw);
    TrackBar1->setObjectName("TrackBar1");
    Edit3 = ReadOnlyEdit(gw, 40);
    Edit3->setObjectName("Edit3");
    TrackBar3 = TrackBar(SettingRow(&TSettingsBlock::magnifier_magnification), gw);
    TrackBar3->setObjectName("TrackBar3");
    Edit4 = ReadOnlyEdit(gw, 40);
    Edit4->setObjectName("Edit4");
    AddTrackRow(g, 0, "Size", TrackBar1, Edit3, "px");
    AddTrackRow(g, 1, "Magnification", TrackBar3, Edit4, "%");
    // The transparency of the magnified area is kept but not offered.
    TrackBar2 = TrackBar(SettingRow(&TSettingsBlock::magnifier_rotation), gw);
    TrackBar2->setObjectName("TrackBar2");
    Edit5 = ReadOnlyEdit(gw, 40);
    Edit5->setObjectName("Edit5");
    // The hidden bar and read-out still go through CopyValuesIn, FormHide and BitBtn3Click, so
    // their value is loaded, reset and stored like the others.
    TrackBar2->hide();
    Edit5->hide();
    // No handler is connected here. Its state matters only when FormHide stores it.
    CheckBox6 = new QCheckBox(Q("Interpolate magnification Area"), TabSheet9);
    CheckBox6->setObjectName("CheckBox6");
    v->addWidget(CheckBox6);
    HelpMemo[2] = NewHelpMemo(MagnifierHelp, TabSheet9);
    v->addWidget(HelpMemo[2], 1);
    BitBtn3 = ResetButton(TabSheet9);
    BitBtn3->setObjectName("BitBtn3");
    auto* r = new QHBoxLayout;
    r->addStretch(1);
    r->addWidget(BitBtn3);
    v->addLayout(r);

    connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(nullptr); });
    connect(TrackBar2, &QSlider::valueChanged, this, [this] { TrackBar2Change(nullptr); });
    connect(TrackBar3, &QSlider::valueChanged, this, [this] { TrackBar3Change(nullptr); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(nullptr); });
}

void TForm4::BuildSepiaPage()
{
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    PageControl1->addTab(TabSheet1, Q("SEPIA"));
    auto* v = new QVBoxLayout(TabSheet1);
    v->addWidget(Title("Sepia Effect Settings", TabSheet1));
    auto* gw = new QWidget(TabSheet1);
    auto* g = new QGridLayout(gw);
    g->setContentsMargins(0, 0, 0, 0);
    v->addWidget(gw);
    TrackBar6 = TrackBar(SettingRow(&TSettingsBlock::effect_sepia_depth), gw);
    TrackBar6->setObjectName("TrackBar6");
    Edit8 = ReadOnlyEdit(gw, 40);
    Edit8->setObjectName("Edit8");
    // The depth has no unit, so the unit label is empty and the grid's four-column shape is kept.
    AddTrackRow(g, 0, "Effect Depth", TrackBar6, Edit8, "");
    HelpMemo[3] = NewHelpMemo(SepiaHelp, TabSheet1);
    v->addWidget(HelpMemo[3], 1);
    BitBtn2 = ResetButton(TabSheet1);
    BitBtn2->setObjectName("BitBtn2");
    auto* r = new QHBoxLayout;
    r->addStretch(1);
    r->addWidget(BitBtn2);
    v->addLayout(r);

    connect(TrackBar6, &QSlider::valueChanged, this, [this] { TrackBar6Change(nullptr); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(nullptr); });
}

void TForm4::BuildExternalPage()
{
    // Object names of each row's name, file and parameter edits and its button, applications 1 to 5.
    static const char* const Names[5][4] = {
        {"Edit9", "Edit10", "Edit11", "Button1"},  {"Edit14", "Edit13", "Edit12", "Button2"},
        {"Edit16", "Edit17", "Edit15", "Button3"}, {"Edit19", "Edit20", "Edit18", "Button4"},
        {"Edit23", "Edit22", "Edit21", "Button5"},
    };
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName("TabSheet2");
    PageControl1->addTab(TabSheet2, Q("EXTERNAL"));
    auto* v = new QVBoxLayout(TabSheet2);
    v->addWidget(Title("External Applications", TabSheet2));
    auto* gw = new QWidget(TabSheet2);
    auto* g = new QGridLayout(gw);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(3);
    g->setVerticalSpacing(2);
    v->addWidget(gw);
    g->addWidget(new QLabel(Q("Filename"), gw), 0, 0);
    g->addWidget(new QLabel(Q("File"), gw), 0, 1);
    g->addWidget(new QLabel(Q("Parameters"), gw), 0, 2);
    // Row 0 holds the headers, so application i sits in grid row i + 1.
    for (int i = 0; i < 5; ++i) {
        NameEdit[i] = new QLineEdit(gw);
        // The file edit is read-only. It changes only through Browse, the Reset button or
        // CopyValuesIn.
        FileEdit[i] = ReadOnlyEdit(gw);
        ParamEdit[i] = new QLineEdit(gw);
        BrowseButton[i] = new QPushButton(Q("Browse"), gw);
        // The settings file keeps 2047 characters of a value: no more can be typed.
        for (QLineEdit* e : {NameEdit[i], FileEdit[i], ParamEdit[i]})
            e->setMaxLength(2047);
        NameEdit[i]->setObjectName(Names[i][0]);
        FileEdit[i]->setObjectName(Names[i][1]);
        ParamEdit[i]->setObjectName(Names[i][2]);
        BrowseButton[i]->setObjectName(Names[i][3]);
        g->addWidget(NameEdit[i], i + 1, 0);
        g->addWidget(FileEdit[i], i + 1, 1);
        g->addWidget(ParamEdit[i], i + 1, 2);
        g->addWidget(BrowseButton[i], i + 1, 3);
        // i is captured by value, so each Browse button passes its own row index, from 0 to 4.
        connect(BrowseButton[i], &QPushButton::clicked, this, [this, i] { BrowseClick(i); });
    }
    // The three text columns share the width equally. The Browse column is not stretched, so the
    // buttons keep their own width.
    g->setColumnStretch(0, 1);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(2, 1);
    HelpMemo[4] = NewHelpMemo(ExternalHelp, TabSheet2);
    v->addWidget(HelpMemo[4], 1);
    BitBtn4 = ResetButton(TabSheet2);
    BitBtn4->setObjectName("BitBtn4");
    auto* r = new QHBoxLayout;
    r->addStretch(1);
    r->addWidget(BitBtn4);
    v->addLayout(r);
    connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(nullptr); });
}

void TForm4::BuildColorsPage()
{
    TabSheet4 = new QWidget;
    TabSheet4->setObjectName("TabSheet4");
    PageControl1->addTab(TabSheet4, Q("COLORS"));
    auto* v = new QVBoxLayout(TabSheet4);
    StaticText2 = new TColorSwatch(TabSheet4);
    StaticText2->setObjectName("StaticText2");
    auto* row = new QHBoxLayout;
    row->addWidget(StaticText2);
    row->addWidget(new QLabel(Q("Set Image Background Color"), TabSheet4));
    row->addStretch(1);
    v->addLayout(row);
    HelpMemo[5] = NewHelpMemo(ColorsHelp, TabSheet4);
    v->addWidget(HelpMemo[5], 1);
    BitBtn5 = ResetButton(TabSheet4);
    BitBtn5->setObjectName("BitBtn5");
    auto* r = new QHBoxLayout;
    r->addStretch(1);
    r->addWidget(BitBtn5);
    v->addLayout(r);
    StaticText2->OnClick = [this](TObject* Sender) { StaticText2Click(Sender); };
    connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(nullptr); });
}

void TForm4::SetActivePage(const std::string& PageName)
{
    // Pages are matched by object name, for example "TabSheet9" for MAGNIFIER. An unknown name
    // leaves the current page. A match also checks its tab button through currentChanged.
    for (int i = 0; i < PageControl1->count(); ++i)
        if (PageControl1->widget(i)->objectName().toStdString() == PageName)
            PageControl1->setCurrentIndex(i);
}

// ---- Values in and out ----

void TForm4::FormShow() { CopyValuesIn(); }

// Runs on every show, so any earlier unsaved edits are replaced by the stored settings.
void TForm4::CopyValuesIn()
{
    SetEditText(Edit1, FSettings.PSpluginDirectory);
    CheckBox6->setChecked(FSettings.magnifier_interpolate);
    // A track bar keeps its position within its range: a stored value outside it shows, and is
    // later kept, as the nearest end.
    TrackBar1->setValue(FSettings.magnifier_size);
    // The read-out is filled directly because setValue emits nothing when the value equals the
    // slider's current position. Otherwise that read-out would keep stale or empty text.
    TrackBar1Change(nullptr);
    TrackBar2->setValue(FSettings.magnifier_rotation);
    TrackBar2Change(nullptr);
    TrackBar3->setValue(FSettings.magnifier_magnification);
    TrackBar3Change(nullptr);
    {
        // Width and height are put in as stored: the padding link acts on the user's moves only,
        // so opening and closing the dialog changes neither.
        const QSignalBlocker b1(CheckBox5), b4(TrackBar4), b5(TrackBar5);
        // Example: with Padded stored as on, width 120 and height 90, an unblocked width change
        // would set the height to 120. With the blockers in place, 120 and 90 are kept.
        CheckBox5->setChecked(FSettings.thumbnail_padded);
        TrackBar4->setValue(FSettings.thumbnail_width);
        TrackBar5->setValue(FSettings.thumbnail_height);
    }
    // The blockers also stopped the read-out updates, so both read-outs are set here from the
    // clamped slider values.
    Edit6->setText(QString::number(TrackBar4->value()));
    Edit7->setText(QString::number(TrackBar5->value()));
    // MakeColor turns the stored integers into TColor. FormHide and SetImageBackColor turn them
    // back with ColorValue.
    StaticText1->SetColor(MakeColor(FSettings.thumbnail_padcolor));
    StaticText2->SetColor(MakeColor(FSettings.myBackColor_mainimage));
    TrackBar6->setValue(FSettings.effect_sepia_depth);
    TrackBar6Change(nullptr);
    // All five application rows are filled, including empty ones, so text from an earlier session
    // does not stay behind.
    for (int i = 0; i < 5; ++i) {
        SetEditText(NameEdit[i], FSettings.externalapplication_name[i]);
        SetEditText(FileEdit[i], FSettings.externalapplication_file[i]);
        SetEditText(ParamEdit[i], FSettings.externalapplication_param[i]);
    }
}

// The base handler runs first, then the values are stored. Any hide stores them, whether from
// Close, the window's close box or a hide() called elsewhere.
void TForm4::hideEvent(QHideEvent* e)
{
    TPseudoModalDialog::hideEvent(e);
    FormHide();
}

void TForm4::FormHide()
{
    // Every shown control is written back except Edit1. The background colour is not written here
    // because SetImageBackColor stores it as soon as it is chosen.
    FSettings.magnifier_interpolate = CheckBox6->isChecked();
    FSettings.magnifier_size = TrackBar1->value();
    FSettings.magnifier_rotation = TrackBar2->value();
    FSettings.magnifier_magnification = TrackBar3->value();
    FSettings.thumbnail_padded = CheckBox5->isChecked();
    FSettings.thumbnail_width = TrackBar4->value();
    FSettings.thumbnail_height = TrackBar5->value();
    // The padding colour is read from the swatch, so a colour chosen in the dialog reaches the
    // settings only when the dialog hides.
    FSettings.thumbnail_padcolor = ColorValue(StaticText1->Color());
    // The slider's range comes from the settings row for this field, and the value is narrowed to
    // the field's 16-bit type.
    FSettings.effect_sepia_depth = static_cast<uint16_t>(TrackBar6->value());
    for (int i = 0; i < 5; ++i) {
        FSettings.externalapplication_name[i] = NameEdit[i]->text().toStdString();
        FSettings.externalapplication_file[i] = FileEdit[i]->text().toStdString();
        FSettings.externalapplication_param[i] = ParamEdit[i]->text().toStdString();
    }
}

// ---- Controls ----

void TForm4::TrackBar1Change(TObject*) { Edit3->setText(QString::number(TrackBar1->value())); }

// This updates the read-out of the hidden bar. The read-out is hidden too, but it stays in step.
void TForm4::TrackBar2Change(TObject*) { Edit5->setText(QString::number(TrackBar2->value())); }

void TForm4::TrackBar3Change(TObject*) { Edit4->setText(QString::number(TrackBar3->value())); }

void TForm4::TrackBar6Change(TObject*) { Edit8->setText(QString::number(TrackBar6->value())); }

// With Padded checked, width and height are kept equal. A width move of 150, for example, also
// sets the height to 150.
void TForm4::TrackBar4Change(TObject*)
{
    // The nested TrackBar5Change sets the width to the value it already has. setValue then emits
    // nothing, so the mutual calls stop after one round.
    if (CheckBox5->isChecked())
        TrackBar5->setValue(TrackBar4->value());
    Edit6->setText(QString::number(TrackBar4->value()));
}

void TForm4::TrackBar5Change(TObject*)
{
    if (CheckBox5->isChecked())
        TrackBar4->setValue(TrackBar5->value());
    Edit7->setText(QString::number(TrackBar5->value()));
}

// This runs on both check and uncheck. Only checking has a visible effect, because it copies the
// current width into the height.
void TForm4::CheckBox5Click(TObject*) { TrackBar4Change(nullptr); }

void TForm4::StaticText1Click(TObject*)
{
    // The main window's colour dialog is shared. It opens at the stored padding colour, which
    // changes only when this dialog hides, and not at the swatch's colour.
    TColorDialog& d = FOwner->ColorDialog1;
    d.Color = MakeColor(FSettings.thumbnail_padcolor);
    // If the colour dialog is cancelled, the swatch and the stored value stay as they were.
    if (d.Execute())
        StaticText1->SetColor(d.Color);
}

void TForm4::StaticText2Click(TObject*)
{
    // The dialog opens at the stored background colour. SetImageBackColor keeps that value current
    // after each pick.
    TColorDialog& d = FOwner->ColorDialog1;
    d.Color = MakeColor(FSettings.myBackColor_mainimage);
    if (d.Execute())
        SetImageBackColor(d.Color);
}

// The view shows the image background colour at once, not when the dialog hides.
void TForm4::SetImageBackColor(TColor Color)
{
    // The value is stored first, so the callback, when set, receives the integer form that the
    // settings now hold.
    FSettings.myBackColor_mainimage = ColorValue(Color);
    StaticText2->SetColor(Color);
    if (FImageBackColorChanged)
        FImageBackColorChanged(FSettings.myBackColor_mainimage);
}

void TForm4::BrowseClick(int Index)
{
    // Indices outside 0 to 4 are ignored. The Browse buttons pass only 0 to 4.
    if (Index < 0 || Index >= 5)
        return;
    TOpenDialog& d = FOwner->OpenDialog1;
    // The shared open dialog is used by other parts of the program. Clearing InitialDir drops any
    // starting folder left from an earlier use.
    d.InitialDir.clear();
    // A chosen name that does not exist as a file leaves the row unchanged. So does a cancelled
    // dialog.
    if (d.Execute() && FileExists(d.FileName))
        SetEditText(FileEdit[Index], d.FileName);
}

// Each setValue goes through the normal change handlers, so the read-outs follow. While Padded is
// still checked, the width-height link also acts on these values.
void TForm4::BitBtn1Click(TObject*)
{
    TrackBar4->setValue(SettingRow(&TSettingsBlock::thumbnail_width).Default);
    TrackBar5->setValue(SettingRow(&TSettingsBlock::thumbnail_height).Default);
    CheckBox5->setChecked(SettingRow(&TSettingsBlock::thumbnail_padded).Default != 0);
}

void TForm4::BitBtn3Click(TObject*)
{
    // This also resets the hidden bar. All four values come from the Default of their settings
    // rows.
    TrackBar2->setValue(SettingRow(&TSettingsBlock::magnifier_rotation).Default);
    TrackBar1->setValue(SettingRow(&TSettingsBlock::magnifier_size).Default);
    TrackBar3->setValue(SettingRow(&TSettingsBlock::magnifier_magnification).Default);
    CheckBox6->setChecked(SettingRow(&TSettingsBlock::magnifier_interpolate).Default != 0);
}

// The page's own reset value, which differs from the settings file's default.
void TForm4::BitBtn2Click(TObject*) { TrackBar6->setValue(60); }

// Defaults are looked up by key within section "Form4_Options". Row 3's file, for example, uses
// the key "externalapplication3_file".
void TForm4::BitBtn4Click(TObject*)
{
    for (int i = 0; i < 5; ++i) {
        const std::string app = "externalapplication" + std::to_string(i + 1) + "_";
        SetEditText(NameEdit[i], SettingRow("Form4_Options", app + "name").DefaultText);
        SetEditText(FileEdit[i], SettingRow("Form4_Options", app + "file").DefaultText);
        SetEditText(ParamEdit[i], SettingRow("Form4_Options", app + "param").DefaultText);
    }
}

// Black goes through SetImageBackColor like a picked colour, so the view and the stored value
// change at once.
void TForm4::BitBtn5Click(TObject*) { SetImageBackColor(clBlack); }

// The values are copied out by hideEvent, not here.
void TForm4::BitBtn7Click(TObject*) { hide(); }
