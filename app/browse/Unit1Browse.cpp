// Folders and the file list of the main window: making a folder current, listing and sorting it,
// drawing the entries as text or framed thumbnails, opening entries, drops between the list, the
// folder choosers and the view, and the thumbnail loader's start, stop and hand-over.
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
#include <functional>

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

namespace {

// Where an entry keeps its file name as raw bytes.
constexpr int FileNameRole = Qt::UserRole + 1;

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

// ---- The listed folder and its entries ----

std::string TForm1::CurrentFolder() const { return FileListBox1 ? FileListBox1->Directory() : std::string(); }

std::string TForm1::ListedFolder() const
{
    // Held as the folder's own bytes, which need not be valid text.
    const QVariant v = ListBox1->property("ListedFolderBytes");
    return v.isValid() ? v.toByteArray().toStdString() : std::string();
}

std::string TForm1::ListEntryName(int Index) const
{
    if (Index < 0 || Index >= ListBox1->count())
        return std::string();
    // The file's own bytes; the shown text is only a rendering of them.
    const QVariant raw = ListBox1->item(Index)->data(FileNameRole);
    if (raw.isValid())
        return raw.toByteArray().toStdString();
    return FromQString(ListBox1->item(Index)->text());
}

void TForm1::SetListedFolder(const std::string& Folder)
{
    ListBox1->setProperty("HelpKeyword", ToQString(Folder));
    ListBox1->setProperty("ListedFolderBytes", QByteArray(Folder.data(), static_cast<qsizetype>(Folder.size())));
}

int TForm1::ListItemIndex() const { return ListBox1->currentRow(); }

int TForm1::ListItemHeight() const
{
    if (Marked(mi::OPTIONS_Toggle_ShowThumbnailsImages1))
        return std::max(1, ListBox1->viewport()->width());
    return TextItemHeight;
}

void TForm1::InitBrowse()
{
    auto* delegate = new TFileListDelegate(*this, ListBox1);
    ListBox1->setItemDelegate(delegate);
    ListBox1->setUniformItemSizes(true);
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBox1->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    {
        QFont f(QStringLiteral("Courier"));
        f.setStyleHint(QFont::TypeWriter);
        f.setPixelSize(11);
        ListBox1->setFont(f);
        QPalette p = ListBox1->palette();
        p.setColor(QPalette::Base, Qt::black);
        p.setColor(QPalette::Text, Qt::white);
        ListBox1->setPalette(p);
    }
    ListBox1->setDragDropMode(QAbstractItemView::DragOnly);
    ListBox1->viewport()->setAcceptDrops(true);
    DirectoryListBox1->setDragEnabled(true);
    ShellTreeView1->setDragEnabled(true);
    Image321->setAcceptDrops(true);

    auto* events = new TBrowseEvents(*this);
    ListBox1->installEventFilter(events);
    ListBox1->viewport()->installEventFilter(events);
    Image321->installEventFilter(events);
    FBindingsTeardown.Steps.push_back([this, events] {
        delete events;  // a deleted filter is dropped from the lists it was in
        AbortRequested.OnRaised = nullptr;
    });
    const QMetaObject::Connection listDblClick = QObject::connect(
        ListBox1, &QListWidget::doubleClicked, this, [this](const QModelIndex&) { RunCommand([this] { ListBox1DblClick(this); }); });
    const QMetaObject::Connection treeDblClick =
        QObject::connect(ShellTreeView1, &QTreeView::doubleClicked, this,
                         [this](const QModelIndex&) { RunCommand([this] { ShellTreeView1DblClick(this); }); });
    FBindingsTeardown.Steps.push_back([listDblClick, treeDblClick] {
        QObject::disconnect(listDblClick);
        QObject::disconnect(treeDblClick);
    });

    if (Image1)
        Image1->setPixmap(QPixmap::fromImage(ThumbPlaceholderImage()));
    for (QAction* a : PopupMenu1->actions())
        if (a->text() == QLatin1String("Delete"))
            QObject::connect(a, &QAction::triggered, this, [this] { RunCommand([this] { Delete1Click(this); }); });

    ThumbPreparer = std::make_shared<TFileThumbPreparer>();
    FThumbLoader = std::make_unique<TThumbThread>();
    LastThumbThread = FThumbLoader.get();
    FThumbLoader->OnPicture = [this](uint64_t Generation, int Index, std::unique_ptr<TThumbPicture> Picture) {
        // A picture of an earlier listing, or for a list that changed since, is dropped.
        if (Generation != FThumbGeneration || Index < 0 ||
            static_cast<size_t>(Index) >= mythumbnails.Thumbs.size() ||
            static_cast<size_t>(ListBox1->count()) != mythumbnails.Thumbs.size())
            return;
        mythumbnails.Thumbs[static_cast<size_t>(Index)] = std::move(Picture);
        FThumbsAsked.erase(Index);
        KeepThumbnailsWithinBudget();
        ListBox1->viewport()->update(ListBox1->visualItemRect(ListBox1->item(Index)));
    };
    FThumbLoader->OnTerminate = [this](uint64_t Generation, int, bool) {
        Guarded([this, Generation] { ThumbThreadTerminate(Generation); });
    };
    // Whatever raises the abort flag stops the loader too; the loader never clears the flag.
    AbortRequested.OnRaised = [this] {
        if (FThumbLoader && mythumbnails.LoaderCount > 0)
            FThumbLoader->Terminate();
    };
    InitView();
    InitInfo();
    InitLayers();
}

// ---- Making a folder current and listing it ----

void TForm1::ChangeDirectory(const std::string& Dir, bool Force, bool LoadFirst)
{
    if (!Activated)
        return;
    if (Dir == PreviousDirectory && !Force)
        return;
    PreviousDirectory = AddTrailingSeparator(FileListBox1->Directory());
    const std::string programFolder = FInfo.DefaultFolder.empty() ? DefaultStartFolder() : FInfo.DefaultFolder;
    const std::string dir =
        ResolveListingFolder(Dir, programFolder, PreviousDirectory, [](const std::string& F) { return DirectoryExists(F); });
    if (dir.empty())
        return;
    // A list of another folder's names must never stand under this folder: a different folder is
    // always read, Force or not.
    const bool otherFolder = dir != ListedFolder();
    FileListBox1->SetDirectory(dir);
    DirectoryListBox1->SetDirectory(dir);
    SetListedFolder(dir);
    RefreshFileList(Force || otherFolder);
    switch (AfterListingAction(LoadFirst, ListBox1->count(), Marked(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1),
                               MainImage.FileName, Force, ListBox1->isEnabledTo(this))) {
    case alContactSheet:
        Click(mi::EXTRAS_CreateContactsheet1);
        break;
    case alOpenFirst:
        ListBox1->setCurrentRow(0, QItemSelectionModel::NoUpdate);
        ListBox1->viewport()->update();
        LoadImage(ListedFolder(), ListEntryName(0), 0);
        break;
    case alNothing:
        break;
    }
}

void TForm1::RefreshFileList(bool Reload)
{
    if (!Activated)
        return;
    if (Reload) {
        try {
            ProcessDirectory();
        } catch (const std::exception&) {
            // The list shows what was put into it before the failure.
        }
    }
    ListBox1->viewport()->update();
    FlushKeyboardMessages();
}

void TForm1::ProcessDirectory()
{
    const std::string folder = AddTrailingSeparator(FileListBox1->Directory());
    if (!ListBox1->isEnabledTo(this) || !DirectoryExists(folder))
        return;
    AddLogSeparator();
    AddLogLine("Thumbnails: Start Processing Directory ...");
    StopThumbLoader();
    {
        TLongOperation op(*this);
        struct TListDisabled {
            QListWidget* List;
            ~TListDisabled() { List->setEnabled(true); }
        } listDisabled{ListBox1};
        ListBox1->setEnabled(false);

        if (auto* d = DelegateOf(ListBox1))
            d->ItemHeight = ListItemHeight();

        FileListBox1->Update();
        std::vector<TFileListEntry> entries = ReadFileListEntries(folder, FileListBox1->Items());
        TFileSortKey key = fkNone;
        if (Marked(mi::OPTIONS_SUB_RADIO_byName1))
            key = fkByName;
        else if (Marked(mi::OPTIONS_SUB_RADIO_bySize1))
            key = fkBySize;
        else if (Marked(mi::OPTIONS_SUB_RADIO_byDate1))
            key = fkByDate;
        SortFileEntries(entries, key, Marked(mi::OPTIONS_SUB_RADIO_Descending1) ? foDescending : foAscending);

        const bool hints = Marked(mi::OPTIONS_Toggle_ShowHelpInfoinThumbview1);
        ListBox1->clear();
        FFirstEntryTried = false;
        mythumbnails.Thumbs.clear();
        for (const TFileListEntry& e : entries) {
            auto* item = new QListWidgetItem(ToQString(e.Name));
            item->setData(FileNameRole, QByteArray(e.Name.data(), static_cast<qsizetype>(e.Name.size())));
            if (hints) {
                // A tooltip that looks like markup would be rendered as such: the name is escaped
                // inside explicit rich text, so it always shows as it is.
                item->setToolTip(QStringLiteral("<qt>") + ToQString(e.Name).toHtmlEscaped() + QStringLiteral("</qt>"));
            }
            ListBox1->addItem(item);
        }
        mythumbnails.Thumbs.resize(entries.size());
        if (ListBox1->count() > 0) {
            ListBox1->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
            ListBox1->scrollToTop();
        }
        SetListedFolder(folder);
        ListBox1->setProperty("ShowHint", hints);
    }
    if (mythumbnails.LoaderIdle && Marked(mi::OPTIONS_Toggle_ShowThumbnailsImages1))
        StartThumbLoader();
    ListBox1->viewport()->update();
    FlushKeyboardMessages();
}

void TForm1::VIEW_Aktualisieren1SenderClick(TObject*) { Aktualisieren1Click(true); }

void TForm1::Aktualisieren1Click(bool Reload)
{
    if (!ListBox1->isEnabledTo(this))
        return;
    if (Reload)
        RefreshFileList(true);
    UpdateDisplay(true);
}

// ---- Opening entries ----

void TForm1::ListBox1DblClick(TObject*)
{
    const int i = ListItemIndex();
    if (ListBox1->isEnabledTo(this) && ListBox1->count() > 0 && i >= 0 && i < ListBox1->count())
        LoadImage(ListedFolder(), ListEntryName(i), i);
    ListBox1->viewport()->update();
}

void TForm1::ListBox1KeyDown(TObject* Sender, int Key)
{
    if (Key == 13)
        ListBox1DblClick(Sender);
}

void TForm1::VIEW_NextImage1Click(TObject*)
{
    if (!ListBox1->isEnabledTo(this) || ListBox1->count() == 0)
        return;
    const int current = ListItemIndex();
    const int next = NextImageIndex(current, ListBox1->count(), MainImage.FileName, FFirstEntryTried);
    if (next < 0)
        return;
    ListBox1->setCurrentRow(next, QItemSelectionModel::NoUpdate);
    LoadImage(ListedFolder(), ListEntryName(next), next);
    // A first entry that did not open (unreadable, or the load was cancelled) is not tried again
    // by the next press, which would otherwise never get past it.
    FFirstEntryTried = next == current && MainImage.ListIndex != next;
    ListBox1->setFocus();
    ListBox1->viewport()->update();
}

void TForm1::VIEW_PreviousImage1Click(TObject*)
{
    if (!ListBox1->isEnabledTo(this) || ListBox1->count() == 0)
        return;
    const int previous = PreviousImageIndex(ListItemIndex(), ListBox1->count());
    if (previous < 0)
        return;
    FFirstEntryTried = false;
    ListBox1->setCurrentRow(previous, QItemSelectionModel::NoUpdate);
    LoadImage(ListedFolder(), ListEntryName(previous), previous);
    ListBox1->setFocus();
    ListBox1->viewport()->update();
}

void TForm1::ListBox1MouseDown(TObject*, Qt::MouseButton Button, int X, int Y)
{
    if (Button != Qt::RightButton)
        return;
    QListWidgetItem* item = ListBox1->itemAt(X, Y);
    if (!item)
        return;
    if (!item->isSelected()) {
        ListBox1->clearSelection();
        item->setSelected(true);
    }
    ListBox1->setFocus();
    ListBox1->setCurrentItem(item, QItemSelectionModel::NoUpdate);
    ListBox1->viewport()->update();
}

void TForm1::Delete1Click(TObject*)
{
    if (!ListBox1->isEnabledTo(this))
        return;
    // The loader's snapshot no longer matches the list: its run ends here.
    StopThumbLoader();
    for (int i = ListBox1->count() - 1; i >= 0; --i) {
        if (!ListBox1->item(i)->isSelected())
            continue;
        delete ListBox1->takeItem(i);
        if (static_cast<size_t>(i) < mythumbnails.Thumbs.size())
            mythumbnails.Thumbs.erase(mythumbnails.Thumbs.begin() + i);
    }
    ListBox1->viewport()->update();
}

// ---- Folder choosers and drops ----

void TForm1::ShellTreeView1DblClick(TObject*)
{
    const QModelIndex i = ShellTreeView1->currentIndex();
    if (!i.isValid())
        return;
    const std::string path = FromQString(i.data(QFileSystemModel::FilePathRole).toString());
    if (!path.empty() && DirectoryExists(path))
        ChangeDirectory(path, true, true);
}

void TForm1::DirectoryListBox1DblClick(TObject*)
{
    const int row = DirectoryListBox1->currentRow();
    if (row < 0)
        return;
    const std::string Folder = DirectoryListBox1->EntryFolder(row);
    if (Folder.empty())
        return;
    if (!DirectoryExists(Folder)) {
        // Falling back to another folder would list (and build a contact sheet of) a folder the
        // user never chose.
        Prompter().MessageDlg(Folder + "\n\r" + "This Folder does not exist any more.", mtWarning, mbOK);
        DirectoryListBox1->SetDirectory(DirectoryListBox1->Directory());
        return;
    }
    ChangeDirectory(Folder, true, true);
}

void TForm1::Splitter1Moved(TObject*) { RefreshFileList(true); }

void TForm1::Image321DragDrop(QObject* Source)
{
    if (Source != ListBox1)
        return;
    const int i = ListItemIndex();
    if (ListBox1->isEnabledTo(this) && ListBox1->count() > 0 && !ListBox1->selectedItems().isEmpty() && i >= 0 &&
        i < ListBox1->count())
        ListBox1DblClick(this);
}

void TForm1::ListBox1DragDrop(QObject* Source)
{
    std::string path;
    if (Source == ShellTreeView1) {
        const QModelIndex i = ShellTreeView1->currentIndex();
        if (i.isValid())
            path = FromQString(i.data(QFileSystemModel::FilePathRole).toString());
    } else if (Source == DirectoryListBox1) {
        path = DirectoryListBox1->Directory();
        if (DirectoryListBox1->currentRow() >= 0)
            path = DirectoryListBox1->EntryFolder(DirectoryListBox1->currentRow());
    }
    if (!path.empty() && DirectoryExists(path))
        ChangeDirectory(path, true, true);
}

// ---- Drawing the entries ----

void TForm1::ListBox1DrawItem(QPainter& Canvas, int Index, const QRect& Rect, bool Selected, bool Focused)
{
    if (Index < 0 || Index >= ListBox1->count())
        return;
    const QColor back = ListBox1->palette().color(QPalette::Base);
    const QColor brush = Selected ? ListBox1->palette().color(QPalette::Highlight) : back;
    const QColor font = Focused ? WindowColor(clYellow) : WindowColor(clWhite);
    const QString name = ListBox1->item(Index)->text();
    Canvas.setFont(ListBox1->font());
    Canvas.fillRect(Rect, back);

    if (!Marked(mi::OPTIONS_Toggle_ShowThumbnailsImages1)) {
        WriteText(Canvas, Rect.left(), Rect.top(), name, font, brush);
        return;
    }
    if (Marked(mi::OPTIONS_Toggle_ThumbSheetView1))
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
            QMetaObject::invokeMethod(this, [this] { Guarded([this] { AskForWantedThumbnails(); }); },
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

    if (Marked(mi::OPTIONS_TOGGLE_ShowThumbnailsFilenames1))
        WriteText(Canvas, item.Left + 5, item.Top + 5, name, font, brush);
    const std::string marks = ThumbnailMarkText(Selected, Focused);
    if (!marks.empty()) {
        const QFontMetrics m(Canvas.font());
        WriteText(Canvas, item.Left + 5, item.Bottom - 5 - m.height(), ToQString(marks), font, brush);
    }
}

// ---- The thumbnail loader ----

void TForm1::StartThumbLoader(std::vector<int> Only)
{
    if (!FThumbLoader)
        return;
    if (Only.empty()) {
        mythumbnails.Thumbs.clear();
        mythumbnails.Thumbs.resize(static_cast<size_t>(ListBox1->count()));
        FThumbsAsked.clear();
    }
    TThumbJob job;
    job.Generation = ++FThumbGeneration;
    job.Folder = ListedFolder();
    job.ListWidth = ListBox1->viewport()->width();
    for (int i = 0; i < ListBox1->count(); ++i)
        job.Names.push_back(ListEntryName(i));
    FThumbRefill = !Only.empty();
    job.Only = std::move(Only);
    ++mythumbnails.LoaderCount;
    mythumbnails.LoaderIdle = false;
    FThumbLoader->Start(std::move(job), ThumbPreparer);
}

void TForm1::StopThumbLoader()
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

void TForm1::ThumbThreadTerminate(uint64_t Generation)
{
    if (Generation != FThumbGeneration || mythumbnails.LoaderCount <= 0)
        return;
    --mythumbnails.LoaderCount;
    mythumbnails.LoaderIdle = true;
    ListBox1->viewport()->update();
    // Keys typed while the pictures came in are dropped; the stop protocol flushes on its own. A
    // run that only made pictures in sight again (while the user scrolls) drops nothing.
    if (!FStoppingLoader) {
        if (!FThumbRefill)
            FlushKeyboardMessages();
        if (!FThumbsWanted.empty() && !FThumbRequestQueued)
            AskForWantedThumbnails();
    }
}

size_t TForm1::ThumbPixelBytes() const
{
    size_t bytes = 0;
    for (const auto& t : mythumbnails.Thumbs)
        if (t)
            bytes += t->PixelBytes();
    return bytes;
}

void TForm1::KeepThumbnailsWithinBudget()
{
    size_t held = ThumbPixelBytes();
    if (held <= mythumbnails.PixelBudget)
        return;
    // The rows in sight keep their pixels; the others give theirs back, farthest first, down to
    // seven eighths of the budget so that this does not run again for every picture that arrives.
    const int count = static_cast<int>(mythumbnails.Thumbs.size());
    const QModelIndex top = ListBox1->indexAt(QPoint(0, 0));
    const QModelIndex bottom = ListBox1->indexAt(QPoint(0, ListBox1->viewport()->height() - 1));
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

void TForm1::AskForWantedThumbnails()
{
    FThumbRequestQueued = false;
    std::vector<int> wanted, ahead;
    wanted.swap(FThumbsWanted);
    ahead.swap(FThumbsAhead);
    if ((wanted.empty() && ahead.empty()) || !FThumbLoader || !Marked(mi::OPTIONS_Toggle_ShowThumbnailsImages1))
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
