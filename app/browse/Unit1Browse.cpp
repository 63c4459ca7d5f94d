// Folders and the file list of the main window (TBrowseFeature): making a folder current, listing
// and sorting it, drawing the entries as text or framed thumbnails, opening and selecting entries,
// drops between the list, the folder choosers and the view, and the thumbnail loader's start, stop
// and hand-over.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>
#include <cstring>
#include <functional>

#include "ContactSheet.h"
#include "Dialogs.h"
#include "FileListing.h"
#include "Files.h"
#include "Graphics.h"
#include "MenuItems.h"
#include "ThumbPreparer.h"
#include "ThumbThread.h"
#include "Unit1.h"
#include "WindowControls.h"
#include "pixtaTools.h"

Q_DECLARE_METATYPE(TListedFile)

namespace {

// Where an entry keeps its file name as raw bytes.
constexpr int FileNameRole = Qt::UserRole + 1;
// The listed file's TListedFile; absent when the entry was no file when it was read.
constexpr int ListedFileRole = Qt::UserRole + 2;

// Text rows are the list font's height plus 3; the font is 11 pixels high.
constexpr int TextItemHeight = 11 + 3;

// Draws every entry through the main window and gives every row the same height.
class TFileListDelegate : public QStyledItemDelegate {
public:
    TFileListDelegate(TForm1& Form, QObject* Parent) : QStyledItemDelegate(Parent), FForm(Form) {}
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        Painter->save();
        FForm.Guarded([&] {
            FForm.ListBox1DrawItem(*Painter, Index.row(), Option.rect, Option.state & QStyle::State_Selected,
                                   FForm.ListItemIndex() == Index.row());
        });
        Painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(FForm.ListBox1->viewport()->width(), ItemHeight);
    }
    int ItemHeight = 80;

private:
    TForm1& FForm;
};

// The file list's, the view's and the folder tree's events that the main window handles itself.
class TBrowseEvents : public QObject {
public:
    explicit TBrowseEvents(TForm1& Form) : FForm(Form) {}

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        QListWidget* list = FForm.ListBox1;
        const bool onList = Watched == list;
        const bool onListViewport = Watched == list->viewport();
        const bool onView = Watched == FForm.Image321;
        switch (Event->type()) {
        case QEvent::KeyPress:
            if (onList) {
                auto* k = static_cast<QKeyEvent*>(Event);
                if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                    FForm.RunCommand([&] { FForm.ListBox1KeyDown(&FForm, 13); });
                    return true;
                }
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            if (onListViewport) {
                auto* m = static_cast<QMouseEvent*>(Event);
                if (m->button() == Qt::RightButton) {
                    // The right button picks an entry for the commands but keeps a selection it
                    // lands in; its release does nothing.
                    if (Event->type() == QEvent::MouseButtonPress) {
                        const QPoint p = m->position().toPoint();
                        FForm.RunCommand([&] { FForm.ListBox1MouseDown(&FForm, Qt::RightButton, p.x(), p.y()); });
                    }
                    return true;
                }
            }
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* d = static_cast<QDropEvent*>(Event);
            if ((onView && d->source() == list) ||
                (onListViewport && (d->source() == FForm.ShellTreeView1 || d->source() == FForm.DirectoryListBox1))) {
                d->setDropAction(Qt::CopyAction);
                d->accept();
                return true;
            }
            if (onListViewport && d->source() == list) {
                d->ignore();  // entries are never moved inside the list
                return true;
            }
            break;
        }
        case QEvent::Drop: {
            auto* d = static_cast<QDropEvent*>(Event);
            QObject* source = d->source();
            if (onView && source == list) {
                d->accept();
                FForm.RunCommand([&] { FForm.Image321DragDrop(source); });
                return true;
            }
            if (onListViewport && (source == FForm.ShellTreeView1 || source == FForm.DirectoryListBox1)) {
                d->accept();
                FForm.RunCommand([&] { FForm.ListBox1DragDrop(source); });
                return true;
            }
            if (onListViewport && source == list)
                return true;
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    TForm1& FForm;
};

TFileListDelegate* DelegateOf(QListWidget* List) { return dynamic_cast<TFileListDelegate*>(List->itemDelegate()); }

QColor WindowColor(TColor C)
{
    const int32_t v = ColorValue(C);
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

// Text with its background filled by the brush colour, its top-left corner at (X, Y), as the
// list's canvas writes it.
void WriteText(QPainter& Canvas, int X, int Y, const QString& Text, const QColor& Font, const QColor& Brush)
{
    const QFontMetrics m(Canvas.font());
    const QRect r(X, Y, m.horizontalAdvance(Text), m.height());
    Canvas.fillRect(r, Brush);
    Canvas.setPen(Font);
    Canvas.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Text);
}

}  // namespace

// ---- The form's roads and services ----

std::string TForm1::CurrentFolder() const { return Browse.CurrentFolder(); }

void TForm1::ChangeDirectory(const std::string& Dir, bool Force, bool LoadFirst)
{
    Browse.ChangeDirectory(Dir, Force, LoadFirst);
}

void TForm1::RefreshFileList(bool Reload) { Browse.RefreshFileList(Reload); }

void TForm1::ProcessDirectory() { Browse.ProcessDirectory(); }

// ---- The listed folder and its entries ----

std::string TBrowseFeature::CurrentFolder() const
{
    return F.FileListBox1 ? F.FileListBox1->Directory() : std::string();
}

std::string TBrowseFeature::ListedFolder() const
{
    // Held as the folder's own bytes, which need not be valid text.
    const QVariant v = F.ListBox1->property("ListedFolderBytes");
    return v.isValid() ? v.toByteArray().toStdString() : std::string();
}

std::string TBrowseFeature::ListEntryName(int Index) const
{
    QListWidget* list = F.ListBox1;
    if (Index < 0 || Index >= list->count())
        return std::string();
    // The file's own bytes; the shown text is only a rendering of them.
    const QVariant raw = list->item(Index)->data(FileNameRole);
    if (raw.isValid())
        return raw.toByteArray().toStdString();
    return FromQString(list->item(Index)->text());
}

std::optional<TListedFile> TBrowseFeature::ListEntryFile(int Index) const
{
    QListWidget* list = F.ListBox1;
    if (Index < 0 || Index >= list->count())
        return std::nullopt;
    const QVariant listed = list->item(Index)->data(ListedFileRole);
    if (!listed.canConvert<TListedFile>())
        return std::nullopt;
    return listed.value<TListedFile>();
}

void TBrowseFeature::SetListedFolder(const std::string& Folder)
{
    F.ListBox1->setProperty("HelpKeyword", ToQString(Folder));
    F.ListBox1->setProperty("ListedFolderBytes", QByteArray(Folder.data(), static_cast<qsizetype>(Folder.size())));
}

int TBrowseFeature::ListItemIndex() const { return F.ListBox1->currentRow(); }

int TBrowseFeature::ListItemHeight() const
{
    if (F.Marked(mi::OPTIONS_Toggle_ShowThumbnailsImages1))
        return std::max(1, F.ListBox1->viewport()->width());
    return TextItemHeight;
}

void TBrowseFeature::InitBrowse()
{
    QListWidget* list = F.ListBox1;
    auto* delegate = new TFileListDelegate(F, list);
    list->setItemDelegate(delegate);
    list->setUniformItemSizes(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    {
        QFont f(QStringLiteral("Courier"));
        f.setStyleHint(QFont::TypeWriter);
        f.setPixelSize(11);
        list->setFont(f);
        QPalette p = list->palette();
        p.setColor(QPalette::Base, Qt::black);
        p.setColor(QPalette::Text, Qt::white);
        list->setPalette(p);
    }
    list->setDragDropMode(QAbstractItemView::DragOnly);
    list->viewport()->setAcceptDrops(true);
    F.DirectoryListBox1->setDragEnabled(true);
    F.ShellTreeView1->setDragEnabled(true);
    F.Image321->setAcceptDrops(true);

    auto* events = new TBrowseEvents(F);
    list->installEventFilter(events);
    list->viewport()->installEventFilter(events);
    F.Image321->installEventFilter(events);
    F.FBindingsTeardown.Steps.push_back([this, events] {
        delete events;  // a deleted filter is dropped from the lists it was in
        F.AbortRequested.OnRaised = nullptr;
    });
    const QMetaObject::Connection listDblClick = QObject::connect(
        list, &QListWidget::doubleClicked, &F, [this](const QModelIndex&) { F.RunCommand([this] { F.ListBox1DblClick(&F); }); });
    const QMetaObject::Connection treeDblClick =
        QObject::connect(F.ShellTreeView1, &QTreeView::doubleClicked, &F,
                         [this](const QModelIndex&) { F.RunCommand([this] { F.ShellTreeView1DblClick(&F); }); });
    F.FBindingsTeardown.Steps.push_back([listDblClick, treeDblClick] {
        QObject::disconnect(listDblClick);
        QObject::disconnect(treeDblClick);
    });

    if (F.Image1)
        F.Image1->setPixmap(QPixmap::fromImage(ThumbPlaceholderImage()));
    for (QAction* a : F.PopupMenu1->actions())
        if (a->text() == QLatin1String("Delete"))
            QObject::connect(a, &QAction::triggered, &F, [this] { F.RunCommand([this] { F.Delete1Click(&F); }); });

    FThumbPreparer = std::make_shared<TFileThumbPreparer>();
    FThumbLoader = std::make_unique<TThumbThread>();
    FThumbLoader->OnPicture = [this](uint64_t Generation, int Index, std::unique_ptr<TThumbPicture> Picture) {
        // A picture of an earlier listing, or for a list that changed since, is dropped.
        QListWidget* list = F.ListBox1;
        if (Generation != FThumbGeneration || Index < 0 ||
            static_cast<size_t>(Index) >= mythumbnails.Thumbs.size() ||
            static_cast<size_t>(list->count()) != mythumbnails.Thumbs.size())
            return;
        mythumbnails.Thumbs[static_cast<size_t>(Index)] = std::move(Picture);
        FThumbsAsked.erase(Index);
        KeepThumbnailsWithinBudget();
        list->viewport()->update(list->visualItemRect(list->item(Index)));
    };
    FThumbLoader->OnTerminate = [this](uint64_t Generation, int, bool) {
        F.Guarded([this, Generation] { ThumbThreadTerminate(Generation); });
    };
    // Whatever raises the abort flag stops the loader too; the loader never clears the flag.
    F.AbortRequested.OnRaised = [this] {
        if (FThumbLoader && mythumbnails.LoaderCount > 0)
            FThumbLoader->Terminate();
    };
    F.InitView();
    F.InitInfo();
    F.InitLayers();
}

// ---- Making a folder current and listing it ----

void TBrowseFeature::ChangeDirectory(const std::string& Dir, bool Force, bool LoadFirst)
{
    if (!F.Activated)
        return;
    if (Dir == FPreviousDirectory && !Force)
        return;
    FPreviousDirectory = AddTrailingSeparator(F.FileListBox1->Directory());
    const std::string programFolder = F.FInfo.DefaultFolder.empty() ? DefaultStartFolder() : F.FInfo.DefaultFolder;
    const std::string dir = ResolveListingFolder(Dir, programFolder, FPreviousDirectory,
                                                 [](const std::string& Folder) { return DirectoryExists(Folder); });
    if (dir.empty())
        return;
    // A list of another folder's names must never stand under this folder: a different folder is
    // always read, Force or not.
    const bool otherFolder = dir != ListedFolder();
    F.FileListBox1->SetDirectory(dir);
    F.DirectoryListBox1->SetDirectory(dir);
    SetListedFolder(dir);
    F.RefreshFileList(Force || otherFolder);
    QListWidget* list = F.ListBox1;
    switch (AfterListingAction(LoadFirst, list->count(), F.Marked(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1),
                               F.MainImage.FileName, Force, list->isEnabledTo(&F))) {
    case alContactSheet: {
        // The first look at a folder too large for one sheet (a year's photos) shows its first
        // photo instead, as without the sheet; the sheet command itself says why it cannot.
        const int selected = static_cast<int>(list->selectedItems().size());
        const TContactSheetLayout layout =
            ContactSheetLayout(selected >= 2 ? selected : list->count(), ContactSheetSmallCell, ContactSheetGap);
        if (ContactSheetWithinPixelCap(layout)) {
            F.Click(mi::EXTRAS_CreateContactsheet1);
            break;
        }
        F.AddLogLine("Contactsheet: " + std::to_string(list->count()) + " Files need a Contactsheet of " +
                     std::to_string(layout.Width) + "x" + std::to_string(layout.Height) +
                     " Pixels, more than one Image may hold; the first File is opened instead.");
        if (!list->isEnabledTo(&F))
            break;
        [[fallthrough]];
    }
    case alOpenFirst:
        list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
        list->viewport()->update();
        F.LoadImage(ListedFolder(), ListEntryName(0), 0);
        break;
    case alNothing:
        break;
    }
}

void TBrowseFeature::RefreshFileList(bool Reload)
{
    if (!F.Activated)
        return;
    if (Reload) {
        try {
            F.ProcessDirectory();
        } catch (const std::exception&) {
            // The list shows what was put into it before the failure.
        }
    }
    F.ListBox1->viewport()->update();
    F.FlushKeyboardMessages();
}

void TBrowseFeature::ProcessDirectory()
{
    QListWidget* list = F.ListBox1;
    const std::string folder = AddTrailingSeparator(F.FileListBox1->Directory());
    if (!list->isEnabledTo(&F) || !DirectoryExists(folder))
        return;
    F.AddLogSeparator();
    F.AddLogLine("Thumbnails: Start Processing Directory ...");
    StopThumbLoader();
    {
        TLongOperation op(F);
        struct TListDisabled {
            QListWidget* List;
            ~TListDisabled() { List->setEnabled(true); }
        } listDisabled{list};
        list->setEnabled(false);

        if (auto* d = DelegateOf(list))
            d->ItemHeight = ListItemHeight();

        F.FileListBox1->Update();
        std::vector<TFileListEntry> entries = ReadFileListEntries(folder, F.FileListBox1->Items());
        TFileSortKey key = fkNone;
        if (F.Marked(mi::OPTIONS_SUB_RADIO_byName1))
            key = fkByName;
        else if (F.Marked(mi::OPTIONS_SUB_RADIO_bySize1))
            key = fkBySize;
        else if (F.Marked(mi::OPTIONS_SUB_RADIO_byDate1))
            key = fkByDate;
        SortFileEntries(entries, key, F.Marked(mi::OPTIONS_SUB_RADIO_Descending1) ? foDescending : foAscending);

        const bool hints = F.Marked(mi::OPTIONS_Toggle_ShowHelpInfoinThumbview1);
        list->clear();
        FFirstEntryTried = false;
        mythumbnails.Thumbs.clear();
        for (const TFileListEntry& e : entries) {
            auto* item = new QListWidgetItem(ToQString(e.Name));
            item->setData(FileNameRole, QByteArray(e.Name.data(), static_cast<qsizetype>(e.Name.size())));
            if (e.Listed)
                item->setData(ListedFileRole, QVariant::fromValue(*e.Listed));
            if (hints) {
                // A tooltip that looks like markup would be rendered as such: the name is escaped
                // inside explicit rich text, so it always shows as it is.
                item->setToolTip(QStringLiteral("<qt>") + ToQString(e.Name).toHtmlEscaped() + QStringLiteral("</qt>"));
            }
            list->addItem(item);
        }
        mythumbnails.Thumbs.resize(entries.size());
        if (list->count() > 0) {
            list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
            list->scrollToTop();
        }
        SetListedFolder(folder);
        list->setProperty("ShowHint", hints);
    }
    if (mythumbnails.LoaderIdle && F.Marked(mi::OPTIONS_Toggle_ShowThumbnailsImages1))
        StartThumbLoader();
    list->viewport()->update();
    F.FlushKeyboardMessages();
}

void TBrowseFeature::VIEW_Aktualisieren1SenderClick(TObject*) { Aktualisieren1Click(true); }

void TBrowseFeature::Aktualisieren1Click(bool Reload)
{
    if (!F.ListBox1->isEnabledTo(&F))
        return;
    if (Reload)
        F.RefreshFileList(true);
    F.UpdateDisplay(true);
}

// ---- Opening entries ----

void TBrowseFeature::ListBox1DblClick(TObject*)
{
    QListWidget* list = F.ListBox1;
    const int i = ListItemIndex();
    if (list->isEnabledTo(&F) && list->count() > 0 && i >= 0 && i < list->count())
        F.LoadImage(ListedFolder(), ListEntryName(i), i);
    list->viewport()->update();
}

void TBrowseFeature::ListBox1KeyDown(TObject* Sender, int Key)
{
    if (Key == 13)
        ListBox1DblClick(Sender);
}

void TBrowseFeature::VIEW_NextImage1Click(TObject*)
{
    QListWidget* list = F.ListBox1;
    if (!list->isEnabledTo(&F) || list->count() == 0)
        return;
    const int current = ListItemIndex();
    const int next = NextImageIndex(current, list->count(), F.MainImage.FileName, FFirstEntryTried);
    if (next < 0)
        return;
    const bool kept = !OpenStepEntry(next);
    // A first entry that did not open (unreadable) is not tried again by the next press, which
    // would otherwise never get past it.
    FFirstEntryTried = !kept && next == current && F.MainImage.ListIndex != next;
    list->setFocus();
    list->viewport()->update();
}

bool TBrowseFeature::OpenStepEntry(int Index)
{
    QListWidget* list = F.ListBox1;
    const int refusals = F.File.ReplacingRefusals();
    F.LoadImage(ListedFolder(), ListEntryName(Index), Index);
    // The user kept the edited picture ("Save Changes ?" cancelled, or its save not done): the list
    // stays at the picture shown, so the next press goes on from there. An entry that failed to
    // open is passed, so a press never sticks at an unreadable file.
    if (F.File.ReplacingRefusals() != refusals)
        return false;
    if (Index < list->count())
        list->setCurrentRow(Index, QItemSelectionModel::NoUpdate);
    return true;
}

void TBrowseFeature::FollowShownImage()
{
    QListWidget* list = F.ListBox1;
    if (F.MainImage.FileName.empty() || F.MainImage.Directory != ListedFolder())
        return;
    for (int i = 0; i < list->count(); ++i)
        if (ListEntryName(i) == F.MainImage.FileName) {
            list->setCurrentRow(i, QItemSelectionModel::NoUpdate);
            list->scrollToItem(list->item(i));
            list->viewport()->update();
            return;
        }
}

void TBrowseFeature::VIEW_PreviousImage1Click(TObject*)
{
    QListWidget* list = F.ListBox1;
    if (!list->isEnabledTo(&F) || list->count() == 0)
        return;
    const int previous = PreviousImageIndex(ListItemIndex(), list->count());
    if (previous < 0)
        return;
    FFirstEntryTried = false;
    OpenStepEntry(previous);
    list->setFocus();
    list->viewport()->update();
}

void TBrowseFeature::ListBox1MouseDown(TObject*, Qt::MouseButton Button, int X, int Y)
{
    if (Button != Qt::RightButton)
        return;
    QListWidget* list = F.ListBox1;
    QListWidgetItem* item = list->itemAt(X, Y);
    if (!item)
        return;
    if (!item->isSelected()) {
        list->clearSelection();
        item->setSelected(true);
    }
    list->setFocus();
    list->setCurrentItem(item, QItemSelectionModel::NoUpdate);
    list->viewport()->update();
}

void TBrowseFeature::Delete1Click(TObject*)
{
    QListWidget* list = F.ListBox1;
    if (!list->isEnabledTo(&F))
        return;
    // The loader's snapshot no longer matches the list: its run ends here.
    StopThumbLoader();
    for (int i = list->count() - 1; i >= 0; --i) {
        if (!list->item(i)->isSelected())
            continue;
        delete list->takeItem(i);
        if (static_cast<size_t>(i) < mythumbnails.Thumbs.size())
            mythumbnails.Thumbs.erase(mythumbnails.Thumbs.begin() + i);
    }
    list->viewport()->update();
}

// ---- Selecting entries ----

void TBrowseFeature::EDIT_SelectAll1Click(TObject*)
{
    QListWidget* list = F.ListBox1;
    if (list->isEnabledTo(&F) && list->count() > 0)
        list->selectAll();
}

void TBrowseFeature::EDIT_DeselectAll1Click(TObject*)
{
    QListWidget* list = F.ListBox1;
    if (list->isEnabledTo(&F) && list->count() > 0)
        list->clearSelection();
}

void TBrowseFeature::EDIT_SelectOne1Click(TObject*)
{
    QListWidget* list = F.ListBox1;
    const int i = list->currentRow();
    if (list->isEnabledTo(&F) && i >= 0 && i < list->count())
        list->item(i)->setSelected(true);
}

void TBrowseFeature::EDIT_DeselectOne1Click(TObject*)
{
    QListWidget* list = F.ListBox1;
    const int i = list->currentRow();
    if (list->isEnabledTo(&F) && i >= 0 && i < list->count())
        list->item(i)->setSelected(false);
}

// ---- Folder choosers and drops ----

void TBrowseFeature::ShellTreeView1DblClick(TObject*)
{
    const QModelIndex i = F.ShellTreeView1->currentIndex();
    if (!i.isValid())
        return;
    const std::string path = FromQString(i.data(QFileSystemModel::FilePathRole).toString());
    if (!path.empty() && DirectoryExists(path))
        F.ChangeDirectory(path, true, true);
}

void TBrowseFeature::DirectoryListBox1DblClick(TObject*)
{
    TDirectoryListBox* dirs = F.DirectoryListBox1;
    const int row = dirs->currentRow();
    if (row < 0)
        return;
    const std::string Folder = dirs->EntryFolder(row);
    if (Folder.empty())
        return;
    if (!DirectoryExists(Folder)) {
        // Falling back to another folder would list (and build a contact sheet of) a folder the
        // user never chose.
        Prompter().MessageDlg(Folder + "\n\r" + "This Folder does not exist any more.", mtWarning, mbOK);
        dirs->SetDirectory(dirs->Directory());
        return;
    }
    F.ChangeDirectory(Folder, true, true);
}

void TBrowseFeature::Splitter1Moved(TObject*) { F.RefreshFileList(true); }

void TBrowseFeature::Image321DragDrop(QObject* Source)
{
    QListWidget* list = F.ListBox1;
    if (Source != list)
        return;
    const int i = ListItemIndex();
    if (list->isEnabledTo(&F) && list->count() > 0 && !list->selectedItems().isEmpty() && i >= 0 && i < list->count())
        ListBox1DblClick(&F);
}

void TBrowseFeature::ListBox1DragDrop(QObject* Source)
{
    std::string path;
    if (Source == F.ShellTreeView1) {
        const QModelIndex i = F.ShellTreeView1->currentIndex();
        if (i.isValid())
            path = FromQString(i.data(QFileSystemModel::FilePathRole).toString());
    } else if (Source == F.DirectoryListBox1) {
        TDirectoryListBox* dirs = F.DirectoryListBox1;
        path = dirs->Directory();
        if (dirs->currentRow() >= 0)
            path = dirs->EntryFolder(dirs->currentRow());
    }
    if (!path.empty() && DirectoryExists(path))
        F.ChangeDirectory(path, true, true);
}

// ---- Drawing the entries ----

void TBrowseFeature::ListBox1DrawItem(QPainter& Canvas, int Index, const QRect& Rect, bool Selected, bool Focused)
{
    QListWidget* list = F.ListBox1;
    if (Index < 0 || Index >= list->count())
        return;
    const QColor back = list->palette().color(QPalette::Base);
    const QColor brush = Selected ? list->palette().color(QPalette::Highlight) : back;
    const QColor font = Focused ? WindowColor(clYellow) : WindowColor(clWhite);
    const QString name = list->item(Index)->text();
    Canvas.setFont(list->font());
    Canvas.fillRect(Rect, back);

    if (!F.Marked(mi::OPTIONS_Toggle_ShowThumbnailsImages1)) {
        WriteText(Canvas, Rect.left(), Rect.top(), name, font, brush);
        return;
    }
    if (F.Marked(mi::OPTIONS_Toggle_ThumbSheetView1))
        return;

    // The entry's picture: the loader's, or the placeholder until it has one or when it failed.
    TThumbPicture* picture = static_cast<size_t>(Index) < mythumbnails.Thumbs.size()
                                 ? mythumbnails.Thumbs[static_cast<size_t>(Index)].get()
                                 : nullptr;
    const TRect item{Rect.left(), Rect.top(), Rect.right() + 1, Rect.bottom() + 1};
    const TRect frame = ThumbnailFrameRect(item);
    Canvas.setPen(Qt::white);
    Canvas.setBrush(brush);
    Canvas.drawRect(QRect(frame.Left, frame.Top, frame.Width() - 1, frame.Height() - 1));

    const QImage* pixels = nullptr;
    int w = 0, h = 0;
    const TRect inner = ThumbnailInnerRect(item);
    if (picture && !picture->Empty()) {
        pixels = picture->Pixels();
        w = picture->Width();
        h = picture->Height();
    }
    // An entry in sight without pixels is asked for: one whose pixels were given back while it was
    // out of sight is made again; one the running loader has not reached yet is taken next.
    if (!pixels && (picture ? !picture->Empty() : mythumbnails.LoaderCount > 0) && FThumbsAsked.insert(Index).second) {
        (picture ? FThumbsWanted : FThumbsAhead).push_back(Index);
        if (!FThumbRequestQueued) {
            FThumbRequestQueued = true;
            QMetaObject::invokeMethod(&F, [this] { F.Guarded([this] { AskForWantedThumbnails(); }); },
                                      Qt::QueuedConnection);
        }
    }
    if (!pixels) {
        pixels = &ThumbPlaceholderImage();
        w = pixels->width();
        h = pixels->height();
    }
    const TRect d = FitThumbnailRect(inner, w, h);
    if (d.Width() > 0 && d.Height() > 0) {
        Canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
        Canvas.drawImage(QRect(d.Left, d.Top, d.Width(), d.Height()), *pixels);
    }

    if (F.Marked(mi::OPTIONS_TOGGLE_ShowThumbnailsFilenames1))
        WriteText(Canvas, item.Left + 5, item.Top + 5, name, font, brush);
    const std::string marks = ThumbnailMarkText(Selected, Focused);
    if (!marks.empty()) {
        const QFontMetrics m(Canvas.font());
        WriteText(Canvas, item.Left + 5, item.Bottom - 5 - m.height(), ToQString(marks), font, brush);
    }
}

// ---- The thumbnail loader ----

void TBrowseFeature::VIEW_AbortLoadingThumbnailsClick(TObject*) { F.AbortRequested = true; }

void TBrowseFeature::StartThumbLoader(std::vector<int> Only)
{
    if (!FThumbLoader)
        return;
    QListWidget* list = F.ListBox1;
    if (Only.empty()) {
        mythumbnails.Thumbs.clear();
        mythumbnails.Thumbs.resize(static_cast<size_t>(list->count()));
        FThumbsAsked.clear();
    }
    TThumbJob job;
    job.Generation = ++FThumbGeneration;
    job.Folder = ListedFolder();
    job.ListWidth = list->viewport()->width();
    for (int i = 0; i < list->count(); ++i)
        job.Names.push_back(ListEntryName(i));
    FThumbRefill = !Only.empty();
    job.Only = std::move(Only);
    ++mythumbnails.LoaderCount;
    mythumbnails.LoaderIdle = false;
    FThumbLoader->Start(std::move(job), FThumbPreparer);
}

void TBrowseFeature::StopThumbLoader()
{
    if (!FThumbLoader)
        return;
    if (mythumbnails.LoaderCount > 0 || FThumbLoader->Running()) {
        FThumbLoader->Terminate();
        // The worker never waits for this thread, so waiting for it here cannot deadlock; what it
        // handed over (its end included) is taken at once.
        FThumbLoader->WaitFor();
        FStoppingLoader = true;
        FThumbLoader->Deliver();
        FStoppingLoader = false;
    }
    if (mythumbnails.LoaderCount > 0) {
        mythumbnails.LoaderCount = 0;
        mythumbnails.LoaderIdle = true;
    }
    // Anything still queued for the run just ended is dropped.
    ++FThumbGeneration;
    FThumbsWanted.clear();
    FThumbsAhead.clear();
    FThumbsAsked.clear();
}

void TBrowseFeature::ThumbThreadTerminate(uint64_t Generation)
{
    if (Generation != FThumbGeneration || mythumbnails.LoaderCount <= 0)
        return;
    --mythumbnails.LoaderCount;
    mythumbnails.LoaderIdle = true;
    F.ListBox1->viewport()->update();
    // Keys typed while the pictures came in are dropped; the stop protocol flushes on its own. A
    // run that only made pictures in sight again (while the user scrolls) drops nothing.
    if (!FStoppingLoader) {
        if (!FThumbRefill)
            F.FlushKeyboardMessages();
        if (!FThumbsWanted.empty() && !FThumbRequestQueued)
            AskForWantedThumbnails();
    }
}

void TBrowseFeature::MarkLoaderIdle()
{
    mythumbnails.LoaderIdle = true;
    mythumbnails.LoaderCount = 0;
}

void TBrowseFeature::FreeThumbnails()
{
    if (!mythumbnails.LoaderIdle)
        return;
    while (!mythumbnails.Thumbs.empty()) {
        try {
            mythumbnails.Thumbs.back().reset();
        } catch (...) {
        }
        mythumbnails.Thumbs.pop_back();
    }
}

size_t TBrowseFeature::ThumbPixelBytes() const
{
    size_t bytes = 0;
    for (const auto& t : mythumbnails.Thumbs)
        if (t)
            bytes += t->PixelBytes();
    return bytes;
}

void TBrowseFeature::KeepThumbnailsWithinBudget()
{
    size_t held = ThumbPixelBytes();
    if (held <= mythumbnails.PixelBudget)
        return;
    // The rows in sight keep their pixels; the others give theirs back, farthest first, down to
    // seven eighths of the budget so that this does not run again for every picture that arrives.
    QListWidget* list = F.ListBox1;
    const int count = static_cast<int>(mythumbnails.Thumbs.size());
    const QModelIndex top = list->indexAt(QPoint(0, 0));
    const QModelIndex bottom = list->indexAt(QPoint(0, list->viewport()->height() - 1));
    const int first = top.isValid() ? top.row() : 0;
    const int last = bottom.isValid() ? bottom.row() : std::min(count - 1, first + 8);
    std::vector<std::pair<int, int>> far;  // distance from sight, index
    for (int i = 0; i < count; ++i) {
        if (i >= first && i <= last)
            continue;
        const auto& t = mythumbnails.Thumbs[static_cast<size_t>(i)];
        if (t && t->PixelBytes() > 0)
            far.emplace_back(i < first ? first - i : i - last, i);
    }
    std::sort(far.begin(), far.end(), std::greater<>());
    const size_t goal = mythumbnails.PixelBudget / 8 * 7;
    for (const auto& [distance, i] : far) {
        if (held <= goal)
            break;
        TThumbPicture& t = *mythumbnails.Thumbs[static_cast<size_t>(i)];
        held -= t.PixelBytes();
        t.ReleasePixels();
        FThumbsAsked.erase(i);
    }
}

void TBrowseFeature::AskForWantedThumbnails()
{
    FThumbRequestQueued = false;
    std::vector<int> wanted, ahead;
    wanted.swap(FThumbsWanted);
    ahead.swap(FThumbsAhead);
    if ((wanted.empty() && ahead.empty()) || !FThumbLoader || !F.Marked(mi::OPTIONS_Toggle_ShowThumbnailsImages1))
        return;
    if (mythumbnails.LoaderCount > 0) {
        // A run that is ending takes no more: its end asks again for the pictures given back. The
        // entries it did not reach stay as they are (it was stopped, or they failed).
        if (!FThumbLoader->Prioritise(ahead, false) || !FThumbLoader->Prioritise(wanted, true)) {
            FThumbsWanted.insert(FThumbsWanted.end(), wanted.begin(), wanted.end());
            for (int i : ahead)
                FThumbsAsked.erase(i);
        }
        return;
    }
    for (int i : ahead)
        FThumbsAsked.erase(i);
    if (!wanted.empty() && mythumbnails.LoaderIdle)
        StartThumbLoader(std::move(wanted));
}
