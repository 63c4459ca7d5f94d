// Start-up, main window state and shut-down: creation, the first activation with the command line,
// the caption timer, the close request, the error box and the end of the program.
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSessionManager>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <unistd.h>

#include "Files.h"
#include "Graphics.h"
#include "MenuItems.h"
#include "MenuTable.h"
#include "PixtaApplication.h"
#include "Raster32.h"
#include "Unit1.h"
#include "pixtaJPegExif.h"
#include "Unit10_Splash.h"
#include "WindowControls.h"
#include "pixtaTools.h"

TForm1* Form1 = nullptr;
const char* const VersionText = "v.1.23";

namespace {

// Debug mode is off in every build: the debug controls stay hidden and DebugLog is silent.
constexpr bool DebugMode = false;

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string FullPath(const std::string& Path, const std::string& Base)
{
    const QString p = ToQString(Path);
    const QString full = QDir::isAbsolutePath(p) ? p : QDir(ToQString(Base)).filePath(p);
    return FromQString(QDir::cleanPath(full));
}

// The command line opens JPEG, PNG and BMP files, each recognised by extension and leading bytes.
bool OpenableFromCommandLine(const std::string& Path)
{
    try {
        return CheckJpegFile(Path) >= 0 || CheckPngFile(Path) >= 0 || CheckBmpFile(Path) >= 0;
    } catch (const Exception&) {
        return false;
    }
}

}  // namespace

std::string SettingsFilePath(const std::string& ProgramFile)
{
    const std::string beside = ProgramFile + ".INI";
    const std::string dir = ExtractFilePath(ProgramFile);
    if (FileExists(beside) || (!dir.empty() && ::access(dir.c_str(), W_OK) == 0))
        return beside;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return FromQString(config) + "/" + ExtractFileName(beside);
}

std::string DefaultStartFolder()
{
    for (const QStandardPaths::StandardLocation l : {QStandardPaths::PicturesLocation, QStandardPaths::HomeLocation}) {
        const QString p = QStandardPaths::writableLocation(l);
        if (!p.isEmpty() && QFileInfo(p).isDir())
            return AddTrailingSeparator(FromQString(p));
    }
    return "/";
}

TCommandLine ParseCommandLine(const std::vector<std::string>& Params, const std::string& LaunchFolder)
{
    TCommandLine c;
    for (const std::string& p : Params) {
        if (!p.empty() && p[0] == '-') {
            const std::string word = Lower(p.substr(1));
            if (word == "low")
                c.Low = true;
            else if (word == "medium")
                c.Medium = true;
            else if (word == "high")
                c.High = true;
            else if (word == "fast")
                c.Fast = true;
            else if (word == "max")
                c.Max = true;
            else if (word == "plug")
                c.Plug = true;
            else if (word == "homepage")
                c.Homepage = true;
        } else if (!p.empty() && p[0] == '?') {
            continue;
        } else if (!p.empty()) {
            const std::string full = FullPath(p, LaunchFolder);
            if (FileExists(full))
                c.FileArg = full;
            else if (DirectoryExists(full))
                c.StartFolder = full;
        }
    }
    return c;
}

// ---- Creation ----

TForm1::TForm1(const TStartupInfo& Startup, QWidget* Parent) : QMainWindow(Parent), TComponent(nullptr), FInfo(Startup)
{
    Form1 = this;
    setObjectName("Form1");
    SetName("Form1");
    setWindowTitle("Form1");
    resize(785, 482);
    FSettingsFile = FInfo.SettingsFile.empty() ? SettingsFilePath(FInfo.ProgramFile) : FInfo.SettingsFile;
    SessionManagerAddresses = FInfo.SessionManager;
    BuildComponents();
    BuildMenu();
    BuildToolButtons();
    InitBrowse();
    qApp->installEventFilter(this);
    // The end of the desktop session is a close request of the system: without it a logout or a
    // shut-down would end the program without offering to save an edited picture.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& Manager) { CommitDataRequested(Manager); });
    SetPrompterOwner(this);
    Guarded([this] { FormCreate(this); });
    Timer2->start();
}

TForm1::~TForm1()
{
    Shutdown();
    qApp->removeEventFilter(this);
    SetPrompterOwner(nullptr);
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::SplashStep(const std::string& Text)
{
    if (Form10_splash)
        Form10_splash->SetStatus(Text);
}

void TForm1::FormCreate(TObject*)
{
    FMemoryBase = GetAllocatedBytes();
    SetHourglassCursor(true);
    if (Form10_splash) {
        Form10_splash->Label4->setText(Form10_splash->Label4->text() + VersionText);
        Form10_splash->repaint();
    }
    SplashStep("creating toolbuttons ...");
    for (size_t i = 0; i < ToolButtonTableSize; ++i)
        Component<TSpeedButton>(ToolButtonTable[i].Name)->SetGlyph(ToolButtonTable[i].ImageIndex);

    SplashStep("creating directory instance (1) ...");
    SplashStep("creating directory instance (6) ...");
    FileListBox1->Mask = "*.jpg;*.jpeg;*.jpe;*.thm;*.png;*.bmp;*.cur;*.ico;*.tif;*.tiff";
    SplashStep("creating directory instance (7) ...");
    OpenDialog1.Filter =
        "JPEG Image Files (*.jpg;*.jpeg;*.jpe;*.thm)|*.jpg;*.jpeg;*.jpe;*.thm|PNG Portable Network Graphics "
        "(*.png)|*.png|BMP Windows Bitmap Files (*.bmp;*.cur;*.ico)|*.bmp;*.cur;*.ico|TIFF Tagged Image File "
        "Format (*.tif;*.tiff)|*.tif;*.tiff|All Files (*.*)|*.*";
    SplashStep("creating directory instance (8) ...");
    SaveDialog1.Filter =
        "JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpg|PNG Portable Network Graphic (*.png)|*.png|BMP "
        "Bitmap File (*.bmp)|*.bmp|TIFF File (*.tif)|*.tif|TIFF Tagged Image File Format (*.tiff)|*.tiff|Canon JPEG "
        "RAW Thumbnail (*.thm)|*.thm";
    SplashStep("creating directory instance (9) ...");
    OpenDialog1.FilterIndex = 1;
    SplashStep("creating directory instance (10) ...");
    SaveDialog1.FilterIndex = 1;

    SplashStep("resetting debug mode ...");
    for (QWidget* w : {static_cast<QWidget*>(Memo1), static_cast<QWidget*>(Label2), static_cast<QWidget*>(Button1),
                       static_cast<QWidget*>(Button2), static_cast<QWidget*>(Button3), static_cast<QWidget*>(Button4)})
        w->setVisible(DebugMode);
    Button5->setVisible(DebugMode);
    Item(mi::EDIT_ClearUndo1).SetVisible(DebugMode);
    Item(mi::EDIT_AddToUNDO1).SetVisible(DebugMode);
    Memo1->setEnabled(DebugMode);
    Label2->setEnabled(DebugMode);

    SplashStep("resetting initialisation structure ...");
    Undo.CreateBitmap();
    Item(mi::EDIT_Redo1).SetVisible(false);
    Item(mi::window_toggle_ViewToolBar1).SetChecked(false);
    Item(mi::window_toggle_ViewToolBar1).SetVisible(false);
    Item(mi::OPTIONS_Toggle_AutohideToolbar1).SetVisible(false);
    Item(mi::PLUGIN_SelectPlugin1).SetEnabled(false);
    Item(mi::PLUGIN_PROCESSPLUGIN1).SetEnabled(false);
    Item(mi::BATCH_FilteralSelectedFileswith1).SetEnabled(false);
    Panel3->hide();
    Activated = false;
    ListBox1->setEnabled(false);
    Browse.ForgetPreviousDirectory();

    SplashStep("loading initialisation file ...");
    ClearLog();
    SplashStep("loading initialisation file (1) ...");
    InitApplicationState();
    SplashStep("loading initialisation file (2) ...");
    ResetSettings();
    SplashStep("loading initialisation file (3) ...");
    LoadSettings();
    SplashStep("loading initialisation file (4) ...");
    UpdateScaleStatus();
    UpdateLayerStatus();
    UpdateImageStatus();
    SetHourglassCursor(false);
    setEnabled(true);
}

void TForm1::InitApplicationState()
{
    ProgramFolder = ExtractFilePath(FInfo.ProgramFile);
    LocalPluginFolder = "PLUGINS/";
    EnableDropFiles(true);
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    setToolTipDuration(40000);
    ListBox1->setEnabled(false);
    Browse.MarkLoaderIdle();
    View.ResetPointer();
    AbortRequested = false;
    MainImage = tMainImage{};
    Click(mi::EDIT_ClearUndo1);
    ApplicationTitle = "Pixtalume 2oo5";
    setWindowTitle(QString::fromLatin1(" PIXTALUME 2005   ") + VersionText);
    // Transparent over the view until the pointer is on it: no background of its own is painted
    // (a translucent-background attribute would also rule out the opaque one of the hover).
    Label1->setAutoFillBackground(false);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(11);
    Label1->setFont(fixed);
    Panel8->hide();
    Panel9->hide();
    Panel11->hide();
}

// ---- First activation ----

void TForm1::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // The first activation runs once the window is up, also where no window manager activates it.
    if (!Activated)
        QTimer::singleShot(0, this, [this] { FormActivate(this); });
}

void TForm1::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && !Activated)
        FormActivate(this);
    if (e->type() == QEvent::WindowStateChange)
        FormPaint(this);
}

void TForm1::FormPaint(TObject*)
{
    const Qt::WindowStates s = windowState();
    if (s & Qt::WindowMinimized)
        return;
    if (s & (Qt::WindowMaximized | Qt::WindowFullScreen))
        Item(mi::window_radio_Maximize1).SetChecked(true);
    else
        Item(mi::Window_radio_Normal1).SetChecked(true);
}

void TForm1::FormActivate(TObject*)
{
    if (Activated)
        return;
    Activated = true;
    // Opening the command line's folder and file is a command: nothing the user types and no
    // hand-over starts inside it (its loads enable the window again while it goes on).
    std::optional<TCommandScope> command(std::in_place, *this);
    bool normalEnd = false;
    try {
        SetHourglassCursor(true);
        setEnabled(false);
        SplashStep("set start directory ...");
        std::string startFolder = FileListBox1->Directory();
        std::string fileArg;

        SplashStep("parsing commandline ...");
        const TCommandLine cmd = ParseCommandLine(FInfo.Params, FInfo.LaunchFolder);
        if (cmd.Homepage)
            Item(mi::HOMEPAGE1).SetVisible(true);
        if (!cmd.StartFolder.empty())
            startFolder = cmd.StartFolder;
        fileArg = cmd.FileArg;

        SplashStep("setting start directory (2) ...");
        if (!startFolder.empty())
            startFolder = FullPath(startFolder, FInfo.LaunchFolder);
        if (!DirectoryExists(startFolder))
            startFolder.clear();
        if (startFolder.empty())
            startFolder = FInfo.DefaultFolder.empty() ? DefaultStartFolder() : FInfo.DefaultFolder;
        startFolder = AddTrailingSeparator(startFolder);
        if (!FileExists(fileArg) || !OpenableFromCommandLine(fileArg))
            fileArg.clear();

        SplashStep("set commandline options ...");
        SetHourglassCursor(true);
        ListBox1->setEnabled(true);
        if (cmd.Fast) {
            Item(mi::OPTIONS_TOGGLE_AutoSaveSettings1).SetChecked(false);
            Item(mi::OPTIONS_Toggle_ShowThumbnailsImages1).SetChecked(false);
        }
        const std::pair<bool, int> qualities[] = {{cmd.Low, 1}, {cmd.Medium, 0}, {cmd.High, -1}};
        for (const auto& [raised, before] : qualities)
            if (raised) {
                Item(mi::OPTIONS_TOGGLE_AutoSaveSettings1).SetChecked(false);
                Settings.loadJpegQuality = before;
                Click(mi::OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1);
            }
        if (cmd.Max) {
            Item(mi::OPTIONS_TOGGLE_AutoSaveSettings1).SetChecked(false);
            for (const TMenuId name : {mi::OPTIONS_Toggle_AutohideMainimageInfo, mi::OPTIONS_Toggle_AutohideToolbar1,
                                     mi::OPTIONS_Toggle_AutohideThumbnails1, mi::OPTIONS_Toggle_AutohideMemoField1})
                Item(name).SetChecked(true);
            Item(mi::window_toggle_ViewStatusBar3).SetChecked(true);
            Click(mi::window_toggle_ViewStatusBar3);
            Item(mi::window_toggle_ViewTitleBar1).SetChecked(true);
            Click(mi::window_toggle_ViewTitleBar1);
        }

        SplashStep("loading and initializing photoshop plugins ...");
        Item(mi::PLUGIN_SelectPlugin1).SetEnabled(false);
        if (cmd.Plug)
            LoadPlugins();

        SplashStep("parsing directory structure and thumbnails (press ESC to abort) ...");
        if (!fileArg.empty()) {
            ChangeDirectory(ExtractFilePath(fileArg), true, false);
            SplashStep("loading image ...");
            LoadImage(ExtractFilePath(fileArg), ExtractFileName(fileArg), -1);
            Browse.FollowShownImage();
        } else {
            ChangeDirectory(startFolder, true, true);
        }
        SplashStep("initialization finished.");
        normalEnd = true;
    } catch (const std::exception& e) {
        ApplicationException(e);
    }
    setEnabled(true);
    if (Form10_splash) {
        Form10_splash->CanCloseSplash = true;
        Form10_splash->close();
    }
    SetHourglassCursor(false);
    FlushKeyboardMessages();
    if (normalEnd) {
        SlideDumpPanel(false, false);
        ShowMemoPanel(false);
        update();
    }
    command.reset();
    RunPendingHandOvers();
}

// ---- Caption ----

std::string TForm1::BuildCaption() const
{
    const char* word = Settings.loadJpegQuality == 0 ? "High" : Settings.loadJpegQuality == 1 ? "Medium" : "Low";
    uint64_t bytes = 0, blocks = 0, objects = 0;
    if (CaptionCounters) {
        CaptionCounters(bytes, blocks, objects);
    } else {
        const uint64_t allocated = GetAllocatedBytes();
        bytes = allocated > FMemoryBase ? allocated - FMemoryBase : 0;
        blocks = GetAllocationCount();
        objects = static_cast<uint64_t>(GetFormComponentCount());
    }
    return std::string(" PIXTALUME 2005 ") + VersionText + "  [Load: " + word + "]  [Save: " +
           IntToStr(Settings.saveJpegQuality) + "%]  [Dir: " + CurrentFolder() + "]    <" + std::to_string(bytes) + ", " +
           std::to_string(blocks) + ", " + std::to_string(objects) + ">";
}

void TForm1::Timer2Timer(TObject*)
{
    const QString caption = ToQString(BuildCaption());
    // Setting an unchanged caption would make the title bar flicker.
    if (caption != windowTitle())
        setWindowTitle(caption);
}

// ---- Errors ----

void TForm1::ApplicationException(const std::exception& E)
{
    if (dynamic_cast<const EAbort*>(&E))
        return;
    std::fprintf(stderr, "Error: %s\n", E.what());
    Prompter().MessageDlg(std::string("Error:\r") + E.what(), mtError, mbOK);
}

// ---- Shut-down ----

void TForm1::closeEvent(QCloseEvent* e)
{
    // While a command runs (a long operation pumping messages, a dialog, a question) the close
    // request stops it, and the window closes once it has stopped. A dialog or question waits for
    // the user, who decides there; only the end of the session cancels it.
    if (CommandRunning()) {
        AbortRequested = true;
        if (FSessionEndAgreed)
            CancelOpenDialogs();
        if (FSessionEndAgreed || !DialogOpen())
            FClosePending = true;
        e->ignore();
        RunPendingHandOvers();
        return;
    }
    FClosePending = false;
    bool canClose = true;
    RunCommand([this, &canClose] { FormCloseQuery(this, canClose); });
    if (canClose)
        e->accept();
    else
        e->ignore();
}

void TForm1::FormCloseQuery(TObject*, bool& CanClose)
{
    AbortRequested = true;
    QCoreApplication::processEvents();
    // The session manager's question came first and was answered there.
    if (!FSessionEndAgreed && !AskSaveBeforeReplacing())
        CanClose = false;
    QCoreApplication::processEvents();
}

TForm1::TSessionEndAnswer TForm1::SessionEndQuery(const std::function<bool()>& MayInteract, bool SecondPhase)
{
    if (CommandRunning()) {
        // The running command stops at its next step; an open question or dialog is cancelled.
        AbortRequested = true;
        CancelOpenDialogs();
        // Only long work stops where it stands; any other command goes on to its end (a save left
        // by its wait still offers another name), and the next request is read after it.
        if (!AbortableWorkRunning())
            FSessionWaitsForCommand = true;
        if (!MainImage.Modified) {
            FSessionEndAgreed = true;
            return seEnd;
        }
        // The edited picture is asked about once the command has stopped: the command waits
        // under this request and can only stop after it has been answered.
        if (!SecondPhase)
            return seLater;
        if (!MayInteract()) {
            FSessionEndAgreed = true;
            return seEnd;
        }
        if (PictureChangingWorkRunning()) {
            Prompter().MessageDlg(MainImage.FileName + "\n\r" +
                                      "The Session cannot end yet: the Picture is still being changed and the Changes are "
                                      "not saved.",
                                  mtWarning, mbOK);
            return seKeep;
        }
        // The command waits under this request, stopped: what it leaves of the picture is whole.
        bool canClose = true;
        FSessionEndAgreed = false;
        Guarded([this, &canClose] { FormCloseQuery(this, canClose); });
        FSessionEndAgreed = canClose;
        return canClose ? seEnd : seKeep;
    }
    bool canClose = true;
    const bool asks = MainImage.Modified && (Marked(mi::OPTIONS_Toggle_AutoSaveImageBeforeLoad1) ||
                                             Marked(mi::OPTIONS_Toggle_ChangesnotSavedWarning1));
    if (asks && MayInteract()) {
        FSessionEndAgreed = false;
        RunCommand([this, &canClose] { FormCloseQuery(this, canClose); });
    }
    // Without the user's screen nothing can be asked, and nothing may be refused either.
    FSessionEndAgreed = canClose;
    return canClose ? seEnd : seKeep;
}

void TForm1::AnswerSessionManager(const TSessionManagerPort& Manager)
{
    bool interacting = false;
    const TSessionEndAnswer answer = SessionEndQuery(
        [&Manager, &interacting] {
            interacting = interacting || Manager.AllowsInteraction();
            return interacting;
        },
        Manager.Phase2);
    switch (answer) {
    case seKeep:
        // Cancelled while the user's screen is still held, which Qt hands back with the cancel:
        // handed back first, it would tell the session manager that the end may go on.
        Manager.Cancel();
        break;
    case seLater:
        Manager.RequestPhase2();
        break;
    case seEnd:
        if (interacting)
            Manager.Release();
        break;
    }
}

void TForm1::CommitDataRequested(QSessionManager& Manager)
{
    TSessionManagerPort port;
    port.AllowsInteraction = [&Manager] { return Manager.allowsInteraction(); };
    port.Phase2 = Manager.isPhase2();
    port.Cancel = [&Manager] { Manager.cancel(); };
    port.RequestPhase2 = [&Manager] { Manager.requestPhase2(); };
    port.Release = [&Manager] { Manager.release(); };
    AnswerSessionManager(port);
}

void TForm1::FILE_CLOSEPROGRAM1Click(TObject*)
{
    TerminateRequested = true;
    QCoreApplication::exit(0);
}

void TForm1::Shutdown()
{
    if (FShutdownDone)
        return;
    FShutdownDone = true;
    FormDestroy(this);
}

void TForm1::FormDestroy(TObject*)
{
    // The thumbnail loader ends first, on every way out ("E&xit" included).
    StopThumbLoader();
    DestroySelectionLayer();
    // A settings file that cannot be written is reported; the program still ends normally.
    if (Marked(mi::OPTIONS_TOGGLE_AutoSaveSettings1)) {
        try {
            SaveSettings();
        } catch (const std::exception& e) {
            ApplicationException(e);
        }
    }
    try {
        MainImage = tMainImage{};
    } catch (...) {
    }
    try {
        Undo.FreeBitmap();
    } catch (...) {
    }
    Browse.FreeThumbnails();
}
