// Main window services: the long-operation bracket, pseudo-modal dialogs, the abort flag and the
// discarding of keystrokes, the log and dump memos, panels that slide or hide, auto-hiding tool
// areas, dropped files, the hand-over from a second start, and the checkerboard fill.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "Files.h"
#include "Graphics.h"
#include "MenuItems.h"
#include "PseudoModal.h"
#include "Raster32.h"
#include "SessionChannel.h"
#include "ShellApi.h"
#include "Unit1.h"
#include "WindowControls.h"
#include "pixtaTools.h"

namespace {

// Eats the keystrokes that reach the program while it is installed. A key of the window system
// passes the shortcut map before it becomes a key event, and the map sends the matching action a
// Shortcut event of its own: that one is a keystroke too.
class TKeyEater : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        return e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease || e->type() == QEvent::ShortcutOverride ||
               e->type() == QEvent::Shortcut;
    }
};

// The events by which the user starts something.
bool IsUserInput(QEvent::Type Type)
{
    switch (Type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// Clicks and wheel turns: what waits while a short command runs and reaches the window after it.
bool IsPointerInput(QEvent::Type Type)
{
    return Type == QEvent::MouseButtonPress || Type == QEvent::MouseButtonRelease || Type == QEvent::MouseButtonDblClick ||
           Type == QEvent::Wheel;
}

// Ends a local loop when the watched dialog hides.
class THideWatcher : public QObject {
public:
    explicit THideWatcher(QEventLoop& Loop) : FLoop(Loop) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Hide)
            FLoop.quit();
        return false;
    }

private:
    QEventLoop& FLoop;
};

}  // namespace

// ---- Keystrokes and the abort flag ----

void TForm1::FlushKeyboardMessages()
{
    TKeyEater eater;
    qApp->installEventFilter(&eater);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&eater);
}

void TForm1::FormKeyDown(TObject*, int Key, Qt::KeyboardModifiers)
{
    if (Key == Qt::Key_Escape)
        AbortRequested = true;
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event)
{
    // The session manager's request, read here, would run inside the command (its question, a save
    // after Yes): its channel is not read until the request may come.
    if (Event->type() == QEvent::SockAct && SessionManagerMustWait() && IsSessionManagerChannel(Watched)) {
        auto* channel = static_cast<QSocketNotifier*>(Watched);
        channel->setEnabled(false);
        FHeldSessionChannel.emplace_back(channel);
        // Looked at again as other waiting work is, also should nothing end under a question of its own.
        QTimer::singleShot(0, this, [this] { RunPendingHandOvers(); });
        return true;
    }
    // The window previews every key of its controls; this also sees Esc while the window is
    // disabled, when no control gets keys at all.
    if (Event->type() == QEvent::KeyPress) {
        auto* w = qobject_cast<QWidget*>(Watched);
        if (w && w->window() == this) {
            auto* k = static_cast<QKeyEvent*>(Event);
            FormKeyDown(this, k->key(), k->modifiers());
        }
    }
    if (IsUserInput(Event->type()) && IsInputForThisWindow(Watched)) {
        // The user works on in the window: a session end agreed to has not come.
        if (Event->type() == QEvent::KeyPress || Event->type() == QEvent::MouseButtonPress)
            FSessionEndAgreed = false;
        // While a command runs, what the user types or clicks into this window never reaches a
        // control or action inside it: it would start a command inside the running one. Keys typed
        // ahead are dropped (Esc has raised the abort flag above). A click or wheel turn during a
        // short command waits and reaches its widget once the command has ended, in order; during
        // long work, a dialog or a question the window refuses it. A press on the window's own
        // ground would drag the window long after the button is up: it is dropped. An open dialog
        // or message box is a window of its own and gets its input.
        if (CommandRunning()) {
            if (IsPointerInput(Event->type()) && Watched != this && !AbortableWorkRunning() && !DialogOpen())
                FDeferredInput.push_back({QPointer<QObject>(Watched), std::unique_ptr<QEvent>(Event->clone())});
            return true;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

bool TForm1::IsInputForThisWindow(QObject* Receiver) const
{
    for (QObject* o = Receiver; o; o = o->parent()) {
        if (o == this)
            return true;
        // The drop-down menus are windows of their own but belong to this window's menu bar.
        const auto* w = qobject_cast<QWidget*>(o);
        if (w && w->isWindow() && !qobject_cast<const QMenu*>(w))
            return false;
    }
    return false;
}

// ---- The command gate ----

bool TForm1::CommandRunning() const
{
    return FCommandDepth > 0 || Busy() || FDialogDepth > 0 || !isEnabled() || QApplication::activeModalWidget() != nullptr;
}

TForm1::TCommandScope::TCommandScope(TForm1& Form) : FForm(Form) { ++FForm.FCommandDepth; }

bool TForm1::DialogOpen() const { return FDialogDepth > 0 || QApplication::activeModalWidget() != nullptr; }

TForm1::TCommandScope::~TCommandScope()
{
    if (--FForm.FCommandDepth == 0 && (FForm.WorkWaiting() || FForm.FSessionWaitsForCommand))
        QTimer::singleShot(0, &FForm, [f = &FForm] { f->RunPendingHandOvers(); });
}

// ---- The session manager's channel ----

bool TForm1::SessionManagerMustWait() const { return WaitRunning() || (FSessionWaitsForCommand && CommandRunning()); }

bool TForm1::IsSessionManagerChannel(QObject* Receiver) const
{
    const auto* notifier = qobject_cast<QSocketNotifier*>(Receiver);
    return notifier && notifier->type() == QSocketNotifier::Read &&
           IsSessionManagerConnection(static_cast<int>(notifier->socket()), SessionManagerAddresses);
}

void TForm1::ReleaseSessionChannel()
{
    if (SessionManagerMustWait())
        return;
    if (!CommandRunning())
        FSessionWaitsForCommand = false;
    std::vector<QPointer<QSocketNotifier>> held;
    held.swap(FHeldSessionChannel);
    // What arrived meanwhile is read at the event loop's next turn, as if it came then.
    for (const QPointer<QSocketNotifier>& channel : held)
        if (channel)
            channel->setEnabled(true);
}

// ---- Long operations and dialogs ----

void TForm1::BeginLongOperation()
{
    if (FBusyDepth++ == 0) {
        FEnabledBeforeBusy = isEnabled();
        SetHourglassCursor(true);
        DisableMainWindow();
    }
}

void TForm1::EndLongOperation()
{
    if (FBusyDepth <= 0 || --FBusyDepth > 0)
        return;
    FlushKeyboardMessages();
    SetHourglassCursor(false);
    // A window that was disabled already (the first activation disables it for its whole run)
    // stays so: enabling it in between would repaint every control twice for nothing.
    if (FEnabledBeforeBusy)
        EnableMainWindow();
    QTimer::singleShot(0, this, [this] { RunPendingHandOvers(); });
}

void TForm1::DisableMainWindow()
{
    setEnabled(false);
    // The open secondary dialog is a window of its own and stays usable.
    for (QWidget* w : findChildren<TPseudoModalDialog*>())
        if (w->isVisible())
            w->setEnabled(true);
}

void TForm1::EnableMainWindow() { setEnabled(true); }

int TForm1::ShowPseudoModal(TPseudoModalDialog* Dialog)
{
    ++FDialogDepth;
    int tag = 0;
    try {
        DisableMainWindow();
        Dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        Dialog->adjustSize();
        Dialog->move(frameGeometry().center() - Dialog->rect().center());
        Dialog->show();
        Dialog->raise();
        Dialog->activateWindow();
        QEventLoop loop;
        THideWatcher watcher(loop);
        Dialog->installEventFilter(&watcher);
        if (Dialog->isVisible())
            loop.exec();
        Dialog->removeEventFilter(&watcher);
        Dialog->hide();
        tag = Dialog->Tag;
    } catch (...) {
        Dialog->hide();
        Dialog->deleteLater();
        EnableMainWindow();
        --FDialogDepth;
        throw;
    }
    EnableMainWindow();
    raise();
    activateWindow();
    Dialog->deleteLater();
    --FDialogDepth;
    QTimer::singleShot(0, this, [this] { RunPendingHandOvers(); });
    return tag;
}

// ---- Memos and panels ----

void TForm1::AddLogLine(const std::string& Text) { Memo2->appendPlainText(ToQString(Text)); }

void TForm1::AddLogSeparator() { AddLogLine(SeparatorLine); }

void TForm1::ClearLog() { Memo2->clear(); }

void TForm1::AddDumpLine(const std::string& Text) { Memo3->appendPlainText(ToQString(Text)); }

void TForm1::AddDumpLines(const std::vector<std::string>& Lines)
{
    if (Lines.empty())
        return;
    QString text;
    for (size_t i = 0; i < Lines.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        text += ToQString(Lines[i]);
    }
    Memo3->appendPlainText(text);
}

void TForm1::AddDumpSeparator() { AddDumpLine(SeparatorLine); }

void TForm1::ClearDump() { Memo3->clear(); }

void TForm1::DebugLog(const std::string& Text)
{
    if (Memo1->isEnabled())
        Memo1->appendPlainText(ToQString(Text));
}

void TForm1::SlideDumpPanel(bool Show, bool Slide)
{
    if (!Panel12)
        return;
    if (!Slide) {
        Panel12->setVisible(Show);
        return;
    }
    int steps = 0;
    if (!Show) {
        while (AlignSize(Panel12) >= 2 && steps < 400) {
            SetAlignSize(Panel12, AlignSize(Panel12) - 3);
            ++steps;
        }
        Panel12->hide();
    } else {
        SetAlignSize(Panel12, 1);
        Panel12->show();
        while (AlignSize(Panel12) < Image321->height() / 2 && steps < 400) {
            SetAlignSize(Panel12, AlignSize(Panel12) + 3);
            ++steps;
        }
    }
}

void TForm1::ShowMemoPanel(bool Show)
{
    Panel5->setVisible(Show);
    Splitter3->setVisible(Show);
}

void TForm1::ShowFileListPanel(bool Show)
{
    Panel6->setVisible(Show);
    Splitter1->setVisible(Show);
}

void TForm1::BitBtn1Click(TObject*) { SlideDumpPanel(false, true); }

void TForm1::FormMouseMove(QObject* Sender, Qt::KeyboardModifiers, int X, int Y)
{
    if (Sender != Image321)
        return;
    const int viewWidth = Image321->width();
    const int viewHeight = Image321->height();
    if (Marked(mi::OPTIONS_Toggle_AutohideMainimageInfo) && Marked(mi::window_toggle_ViewInfoField2)) {
        struct TDocked {
            QWidget* Inset;
            TMenuId DockItem;
            TMenuId ShowItem;
        };
        const TDocked docked[] = {
            {Panel8, mi::OPTIONS_TOGGLE_DockHistogramtoExifInfoField1, mi::OPTIONS_Toggle_ShowHistogram1},
            {Panel9, mi::OPTIONS_TOGGLE_DockMiniaturImagetoExifInfoField1, mi::OPTIONS_Toggle_ShowMiniaturImage1},
            {Panel11, mi::OPTIONS_TOGGLE_DockThumbnailImagetoExifInfoFIeld1, mi::VIEW_TOGGLE_ShowEmbeddedThumbnail1},
        };
        const bool show = X >= viewWidth - 10;
        Label1->setVisible(show);
        for (const TDocked& d : docked)
            if (Marked(d.DockItem))
                d.Inset->setVisible(show && Marked(d.ShowItem));
    }
    if (Marked(mi::window_toggle_ViewToolBar1) && Marked(mi::OPTIONS_Toggle_AutohideToolbar1))
        Panel3->setVisible(Y <= Panel3->y());
    if (Marked(mi::window_Toggle_ViewMemoField1) && Marked(mi::OPTIONS_Toggle_AutohideMemoField1))
        ShowMemoPanel(Y >= viewHeight - 1);
    if (Marked(mi::window_toggle_ViewThumbnailsBar1) && Marked(mi::OPTIONS_Toggle_AutohideThumbnails1))
        ShowFileListPanel(X <= Panel2->x());
}

void TForm1::mousePressEvent(QMouseEvent* e)
{
    // A press on the window's own client area drags the window, so it can move without a title bar.
    const QWidget* under = childAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && windowHandle() && (!under || under == centralWidget()))
        windowHandle()->startSystemMove();
    QMainWindow::mousePressEvent(e);
}

// ---- Shell services ----

bool TForm1::DeleteToRecycleBin(const std::string& Path, std::string* Error, const TListedFile* Listed,
                                bool* ListOutOfDate)
{
    return MoveToTrash(Path, Error, Listed, ListOutOfDate);
}

void TForm1::EnableDropFiles(bool Enable)
{
    FDropsEnabled = Enable;
    setAcceptDrops(Enable);
}

void TForm1::dragEnterEvent(QDragEnterEvent* e)
{
    if (FDropsEnabled && e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* e)
{
    if (!FDropsEnabled)
        return;
    std::vector<std::string> paths;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile())
            paths.push_back(FromQString(u.toLocalFile()));
    e->acceptProposedAction();
    QApplication::beep();
    RunCommand([this, &paths] { HandleDroppedFiles(paths); });
}

void TForm1::HandleDroppedFiles(const std::vector<std::string>& Paths)
{
    if (Paths.empty())
        return;
    std::string path = Paths.front();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::string folder = ExtractFilePath(path);
    const std::string name = ExtractFileName(path);
    if (folder.empty() || name.empty())
        return;
    if (!ExtractFileExt(name).empty()) {
        if (FileExists(folder + name)) {
            LoadImage(folder, name, -1);
            Browse.FollowShownImage();
        }
    } else if (!FileExists(folder + name) && DirectoryExists(folder + name)) {
        ChangeDirectory(folder + name, true, true);
    }
}

// ---- Hand-over from a second start ----

void TForm1::HandOverReceived(const std::vector<std::string>& Lines)
{
    std::string text;
    for (const std::string& l : Lines)
        text += l + "\r\n";
    FPendingHandOvers.push_back(text);
    RunPendingHandOvers();
}

void TForm1::RunPendingHandOvers()
{
    ReleaseSessionChannel();
    // One close request stops the running command and then closes the window.
    if (FClosePending && !CommandRunning()) {
        FClosePending = false;
        // What the user clicked before deciding to close is not done after all.
        FDeferredInput.clear();
        close();
    }
    // A hand-over waits for the first activation and for the running command, prompt or dialog to
    // end: run inside a question, it would change the image the question is about.
    while (!FPendingHandOvers.empty() && Activated && !CommandRunning()) {
        const std::string text = FPendingHandOvers.front();
        FPendingHandOvers.pop_front();
        RunCommand([this, &text] { HandleRemoteCommandLine(text); });
    }
    if (!CommandRunning())
        ReplayDeferredInput();
    if (!WorkWaiting())
        return;
    // The window's close stops whatever runs, as Esc does. A photo handed over stops only a contact
    // sheet, which merely shows the folder; work that writes files, a question and a dialog are
    // waited for. Held clicks never stop anything: they wait for the sheet's end like any command's
    // (the last release of the double click that changed the folder comes while the change runs).
    const bool handOverWaits = Activated && !FPendingHandOvers.empty();
    if (CommandRunning() && (FClosePending || (handOverWaits && ContactSheet.Building() && !DialogOpen())))
        AbortRequested = true;
    // The end of this window's own commands and dialogs looks again by itself; a message box or
    // dialog opened outside them (an error box) does not tell this window when it closes.
    if (!FHandOverRetry) {
        FHandOverRetry = new QTimer(this);
        FHandOverRetry->setObjectName("HandOverRetry");
        FHandOverRetry->setSingleShot(true);
        FHandOverRetry->setInterval(100);
        QObject::connect(FHandOverRetry, &QTimer::timeout, this, [this] { RunPendingHandOvers(); });
    }
    FHandOverRetry->start();
}

void TForm1::ReplayDeferredInput()
{
    // Posted, not sent: each reaches its widget from the event loop, where a command it starts runs
    // as one started by the user then; the clicks that follow it wait again until that one ends.
    std::deque<TDeferredInput> input;
    input.swap(FDeferredInput);
    for (TDeferredInput& d : input)
        if (d.Receiver)
            QCoreApplication::postEvent(d.Receiver, d.Event.release());
}

void TForm1::CancelOpenDialogs()
{
    for (TPseudoModalDialog* d : findChildren<TPseudoModalDialog*>())
        if (d->isVisible())
            d->hide();
    // A question or file dialog answers as its Cancel does; one that opened from this answer
    // (a save dialog after Yes) is cancelled in turn.
    for (int i = 0; i < 8; ++i) {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible())
            break;
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box && box->escapeButton())
            box->escapeButton()->click();
        else
            modal->reject();
    }
}

void TForm1::HandleRemoteCommandLine(const std::string& Text)
{
    std::string rest = Text;
    std::string file, folder;
    for (int i = 0; i < 251; ++i) {
        const size_t eol = rest.find("\r\n");
        const std::string line = eol == std::string::npos ? rest : rest.substr(0, eol);
        rest = eol == std::string::npos ? std::string() : rest.substr(eol + 2);
        // The sender makes every path absolute; a relative one has nothing to resolve against here.
        if (!line.empty() && line[0] == '/') {
            if (FileExists(line)) {
                file = line;
                break;
            }
            if (DirectoryExists(line)) {
                folder = line;
                break;
            }
        }
        if (rest.size() <= 2)
            break;
    }
    if (!file.empty()) {
        ChangeDirectory(ExtractFilePath(file), true, false);
        LoadImage(ExtractFilePath(file), ExtractFileName(file), -1);
        Browse.FollowShownImage();
    } else if (!folder.empty()) {
        ChangeDirectory(folder, true, true);
    }
}

// ---- Checkerboard ----

void TForm1::FillCheckerboard(TBitmap32& Bitmap)
{
    for (int y = 0; y < Bitmap.Height(); ++y)
        for (int x = 0; x < Bitmap.Width(); ++x)
            Bitmap.SetPixel(x, y, ((x >> 4) & 1) == ((y >> 4) & 1) ? 0xFF7F7F7Fu : 0xFFFFFFFFu);
    Bitmap.Changed();
}
