// The main window TForm1: its components, the current image and run state, the settings block and
// the handlers of its window description. The methods are split by concern over the Unit1*.cpp files.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AbortFlag.h"
#include "AboutFeature.h"
#include "BatchFeature.h"
#include "BrowseFeature.h"
#include "Classes.h"
#include "ContactSheetFeature.h"
#include "CropFrameFeature.h"
#include "Dialogs.h"
#include "ExifFeature.h"
#include "ExposureFeature.h"
#include "ExternalFeature.h"
#include "FileFeature.h"
#include "FormFeature.h"
#include "GalleryFeature.h"
#include "ImageCommandsFeature.h"
#include "ImageDialogsFeature.h"
#include "ImageLoadFeature.h"
#include "InfoFeature.h"
#include "MagnifierFeature.h"
#include "MenuTable.h"
#include "OptionsFeature.h"
#include "PluginFeature.h"
#include "Raster32Image.h"
#include "SettingsBlock.h"
#include "pixtaJPegExif.h"
#include "Types.h"
#include "ViewFeature.h"
#include "ViewInteraction.h"
#include "WindowFeature.h"
#include "WindowWaiter.h"

class QLabel;
class QListWidget;
class QMenu;
class QMenuBar;
class QPainter;
class QPlainTextEdit;
class QProgressBar;
class QSessionManager;
class QSocketNotifier;
class QPushButton;
class QTimer;
class QTreeView;
class TBitmap32;
class TDirectoryListBox;
class TFileListBox;
class TMenuItem;
class TPanel;
class TPicture;
class TSpeedButton;
class TSplitter;
class TStatusBar;
class TForm10_splash;
class TForm1;
class TPseudoModalDialog;
struct TMenuRow;

// The line that parts the entries of the log and of the EXIF dump.
inline constexpr char SeparatorLine[] = "----------------------------------------------------------";

// The current image.
struct tMainImage {
    int32_t ListIndex = -1;  // -1 when the image did not come from the file list
    std::string FileName;    // without folder; empty when no image is loaded
    std::string Directory;   // with its trailing "/"
    uint8_t ImageKind = ikNone;
    uint8_t DecodeQuality = 0;
    tJPegStructure JPegStructure;  // of a JPEG file; empty for the other kinds
    tExifResultData ExifResult;    // cleared for the other kinds
    bool Modified = false;
    // The pixels are no longer those the kept EXIF segments describe: the next JPEG save makes
    // their thumbnails anew from the saved picture. Set by the undo snapshot that every change of
    // the picture takes first, and by the pixel-command frame (whose turns at load take none).
    bool PixelsEdited = false;
};

// The one undo step: the view's bitmap and the current-image record as they were before the last
// change. A new snapshot replaces it; Undo restores it and empties it.
struct TundoArray {
    std::unique_ptr<TBitmap32> UndoBitmap;  // created with the window, freed with it
    tMainImage UndoImage;
    bool UndoAvailable = false;  // the step holds a snapshot that Undo may restore
};

// The undo step as a feature of the main window: the record and the four EDIT commands that manage
// it. Everything else reads the step or tells it that a file was rewritten; only these commands
// change it.
class TUndoFeature : public TFormFeature {
public:
    using TFormFeature::TFormFeature;

    void EDIT_AddToUNDO1Click(TObject* Sender);
    void EDIT_Undo1Click(TObject* Sender);
    void EDIT_ClearUndo1Click(TObject* Sender);
    void EDIT_Redo1Click(TObject* Sender);

    const TundoArray& Step() const { return FStep; }
    // The window's life: the snapshot bitmap exists from creation to shut-down.
    void CreateBitmap();
    void FreeBitmap();
    // Path now holds the picture shown: a snapshot taken from that file differs from it again.
    void FileRewritten(const std::string& Path, const std::string& FolderOfUnnamed);

private:
    TundoArray FStep;
};

// What main() hands the window: where the program and its settings are, the parameters, and the
// folder the program was started from. Tests point each of them elsewhere.
struct TStartupInfo {
    std::string ProgramFile;   // the program file's full path
    std::string SettingsFile;  // empty: chosen by SettingsFilePath
    std::string LaunchFolder;  // relative parameters resolve against it
    std::vector<std::string> Params;
    std::string DefaultFolder;  // the folder shown by default; empty: Pictures, else home
    bool ShowSplash = true;
    // Where the desktop's session manager was to be reached as the program started (SESSION_MANAGER).
    std::string SessionManager;
};

// The settings file: beside the program, named like it with ".INI", when that file exists or the
// program's folder is writable; otherwise the same name in the user's configuration folder.
std::string SettingsFilePath(const std::string& ProgramFile);
// The folder shown where the program's own folder would be: Pictures, else home, with a trailing "/".
std::string DefaultStartFolder();

// The start options of the command line, and the start folder and file it names.
struct TCommandLine {
    bool Low = false, Medium = false, High = false, Fast = false, Max = false, Plug = false, Homepage = false;
    std::string StartFolder;  // full path of the last existing folder parameter, else empty
    std::string FileArg;      // full path of the last existing file parameter, else empty
};
// Parses the parameters as the first activation does: options compared after lower-casing A-Z,
// "?" parameters ignored, the last existing file or folder wins; relative paths against LaunchFolder.
TCommandLine ParseCommandLine(const std::vector<std::string>& Params, const std::string& LaunchFolder);

class TForm1 : public QMainWindow, public TComponent {
public:
    explicit TForm1(const TStartupInfo& Startup, QWidget* Parent = nullptr);
    ~TForm1() override;
    std::string ClassName() const override { return "TForm1"; }

    // ---- Registry: the components and menu items by their description names ----
    QObject* FindComponentObject(const std::string& Name) const;
    template <class T> T* Component(const std::string& Name) const { return dynamic_cast<T*>(FindComponentObject(Name)); }
    TMenuItem& Item(TMenuId Id) const { return *FMenuOrder[static_cast<size_t>(Id)]; }
    // Only for names that are data (a settings key, a row of the table); code names items by TMenuId.
    TMenuItem* FindItem(const std::string& Name) const;
    // FindItem for a name that must exist: raises EAssertionFailed for a name the description lacks.
    TMenuItem& ItemNamed(const std::string& Name) const;
    const std::vector<TMenuItem*>& MenuItems() const { return FMenuOrder; }
    // Clicks an item as code does (hidden working items included); nothing when it is disabled.
    void Click(TMenuId Id);
    bool Marked(TMenuId Id) const;
    // An option's handler flips its own check mark; answers the new mark.
    bool FlipMark(TMenuId Id);
    // The image view's spot: the placeholder until the raster view control takes its place.
    QWidget* ImageView() const { return Image321; }

    // ---- Components (window description) ----
    TSplitter* Splitter1 = nullptr;
    TPanel* Panel1 = nullptr;
    TStatusBar* StatusBar3 = nullptr;
    TStatusBar* StatusBar2 = nullptr;
    TStatusBar* StatusBar4 = nullptr;
    TPanel* Panel3 = nullptr;
    TPanel* Panel4 = nullptr;
    TSplitter* Splitter3 = nullptr;
    TImgView32* Image321 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QLabel* Image1 = nullptr;
    TPanel* Panel8 = nullptr;
    QWidget* Image323 = nullptr;
    TPanel* Panel9 = nullptr;
    TImage32* Image322 = nullptr;
    TPanel* Panel11 = nullptr;
    TImage32* Image324 = nullptr;
    TFileListBox* FileListBox1 = nullptr;
    TPanel* Panel12 = nullptr;
    QPlainTextEdit* Memo3 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    TPanel* Panel5 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    // The log memo keeps at most this many of its newest lines.
    static constexpr int LogLineLimit = 5000;
    QPlainTextEdit* Memo2 = nullptr;
    TPanel* Panel6 = nullptr;
    TSplitter* Splitter2 = nullptr;
    TPanel* Panel2 = nullptr;
    QListWidget* ListBox1 = nullptr;
    TPanel* Panel10 = nullptr;
    TSpeedButton* SpeedButton1 = nullptr;
    TSpeedButton* SpeedButton2 = nullptr;
    TSpeedButton* SpeedButton3 = nullptr;
    TSpeedButton* SpeedButton4 = nullptr;
    TSpeedButton* SpeedButton5 = nullptr;
    TSpeedButton* SpeedButton6 = nullptr;
    TSpeedButton* SpeedButton7 = nullptr;
    TSpeedButton* SpeedButton8 = nullptr;
    TSpeedButton* SpeedButton9 = nullptr;
    TSpeedButton* SpeedButton10 = nullptr;
    TSpeedButton* SpeedButton11 = nullptr;
    TPanel* Panel7 = nullptr;
    QTreeView* ShellTreeView1 = nullptr;
    TDirectoryListBox* DirectoryListBox1 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    TColorDialog ColorDialog1;
    TOpenDialog OpenDialog1;
    TSaveDialog SaveDialog1;

    // ---- Main window state ----
    tMainImage MainImage;
    TUndoFeature Undo{*this};
    std::string LocalPluginFolder = "PLUGINS/";
    std::string ProgramFolder;
    bool Activated = false;
    // The abort flag: raised by Esc, "&Abort Operation" and the close request; raising it also
    // stops the thumbnail loader, which has a stop flag of its own and never touches this one.
    TAbortFlag AbortRequested;
    // The window thread's waiter for photos still arriving (WindowWaiter.h): a command's wait for a
    // photo to stand still runs the event loop, names the photo and ends at the abort flag.
    TWindowWaiter Waiter{*this};

    // ---- Settings block ----
    // The value settings, named after their keys (SettingsBlock.h); the settings table points into it.
    TSettingsBlock Settings;

    // ---- Start-up and shut-down ----
    void FormCreate(TObject* Sender);
    void InitApplicationState();
    void FormActivate(TObject* Sender);
    void FormShow(TObject* Sender) {}
    void FormPaint(TObject* Sender);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    // The desktop session is ending (log-out, shut-down): the close request of the system, answered at
    // once. A running command is stopped (the abort flag; its question or dialog cancelled) and the
    // session may end, unless a picture is edited: the close box's question is then asked in the
    // session manager's second phase (Later asks for it), by when the command has mostly ended. One
    // that still waits under the request has stopped where it stands and goes no further; only work
    // that changes the picture itself keeps the picture from being saved then, and the user is told.
    // MayInteract asks the session manager for the user's screen; it is called only when a question
    // is to be asked. Keep: the user cancelled, or was told why the session cannot end yet.
    enum TSessionEndAnswer { seEnd, seKeep, seLater };
    TSessionEndAnswer SessionEndQuery(const std::function<bool()>& MayInteract, bool SecondPhase);
    // The session manager as the answer needs it: QSessionManager's calls, which tests record.
    struct TSessionManagerPort {
        std::function<bool()> AllowsInteraction;
        bool Phase2 = false;
        std::function<void()> Cancel, RequestPhase2, Release;
    };
    // The session manager's request: the answer above, given to it.
    void AnswerSessionManager(const TSessionManagerPort& Manager);
    void CommitDataRequested(QSessionManager& Manager);
    // The session manager's requests reach the window wherever its event loop reads them. A request
    // that comes while a command waits (WaitRunning) is read once the wait is over; and once one was
    // answered in the middle of a command other than long work that stops at its steps, the next one
    // (the second phase, which asks about the edited picture) is read once that command has ended,
    // between commands. Meanwhile the channel is not read at all (its notifier is off).
    // The session manager's addresses, as the program started with them (SessionChannel.h); tests
    // point them at a channel of their own.
    std::string SessionManagerAddresses;
    void FormDestroy(TObject* Sender);
    // Runs FormDestroy once: main() calls it after the message loop, the destructor otherwise.
    void Shutdown();
    void FILE_CLOSEPROGRAM1Click(TObject* Sender);
    // The application's error box: "Error:\r" and the message; the program goes on.
    void ApplicationException(const std::exception& E);
    void Timer2Timer(TObject* Sender);
    // The caption the timer shows, from the current state.
    std::string BuildCaption() const;
    // The caption's three figures (bytes allocated since creation, blocks, objects); tests replace
    // the live counters with fixed ones.
    std::function<void(uint64_t& Bytes, uint64_t& Blocks, uint64_t& Objects)> CaptionCounters;
    const std::string& SettingsFileName() const { return FSettingsFile; }
    // Set by "E&xit": the message loop ends without a close request.
    bool TerminateRequested = false;
    // Runs Handler, turning any exception it raises into the application's error box.
    template <class F> void Guarded(F&& Handler)
    {
        try {
            Handler();
        } catch (const std::exception& e) {
            ApplicationException(e);
        }
    }
    // The one gate of the user's commands (menu items and their keys, tool buttons, the list's and
    // the view's mouse and key commands, drops) and of hand-overs: a command starts only while no
    // other command, long operation, prompt or dialog runs. Those re-enter the event loop, and a
    // command started there would change the image under the running one (a save writing the next
    // picture). A refused command is dropped, as the key flush drops keys typed ahead; answers
    // whether it ran. Errors reach the application's error box as with Guarded.
    template <class F> bool RunCommand(F&& Command)
    {
        if (CommandRunning())
            return false;
        const TCommandScope scope(*this);
        Guarded(Command);
        return true;
    }
    // A command, long operation or pseudo-modal dialog of this window runs, the window is disabled,
    // or a modal window (message box, file or folder dialog) is open.
    bool CommandRunning() const;
    // A question, file dialog or pseudo-modal dialog waits for the user.
    bool DialogOpen() const;
    // Something waits for the running command to end (a close request, hand-overs, clicks and wheel
    // turns): the window runs it once no command runs, and looks again by its retry timer meanwhile.
    bool WorkWaiting() const
    {
        return FClosePending || !FPendingHandOvers.empty() || !FDeferredInput.empty() || !FHeldSessionChannel.empty();
    }
    // The window's event loop runs inside a command that has not reached one of its steps: it waits
    // for a photo to stand still, or for a tool that works on one off the window's thread (TCommandWait).
    bool WaitRunning() const { return FWaitDepth > 0; }
    // Long work that the user stops with Esc (contact sheet, batch run, plug-in run, lossless
    // rotation, gallery pages) runs: the window refuses every click meanwhile. During other commands
    // (a load, a pixel command, a save) clicks and wheel turns wait and reach the window afterwards.
    bool AbortableWorkRunning() const { return FAbortableDepth > 0; }
    // Of that work, one that changes the picture shown (a plug-in run, the gallery's pictures) runs:
    // the picture is not whole until it ends.
    bool PictureChangingWorkRunning() const { return FPictureChangingDepth > 0; }

    // ---- Services ----
    void FlushKeyboardMessages();
    void AddLogLine(const std::string& Text);
    void AddLogSeparator();
    void ClearLog();
    void AddDumpLine(const std::string& Text);
    // The lines in one addition: the memo lays out what it shows once, not once per line (a dump of
    // a file with a million IPTC datasets took over a minute line by line).
    void AddDumpLines(const std::vector<std::string>& Lines);
    void AddDumpSeparator();
    void ClearDump();
    void DebugLog(const std::string& Text);
    void SlideDumpPanel(bool Show, bool Slide);
    void ShowMemoPanel(bool Show);
    void ShowFileListPanel(bool Show);
    // Error, when given, receives the reason of a failure. With Listed, only the file a list showed
    // goes; ListOutOfDate tells that it stayed because the list no longer shows what is there (see
    // MoveToTrash).
    bool DeleteToRecycleBin(const std::string& Path, std::string* Error = nullptr,
                            const TListedFile* Listed = nullptr, bool* ListOutOfDate = nullptr);
    void EnableDropFiles(bool Enable);
    void FormKeyDown(TObject* Sender, int Key, Qt::KeyboardModifiers Shift);
    void FormMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void BitBtn1Click(TObject* Sender);
    // The first dropped path: a file is opened, a folder without a dot in its name is listed.
    void HandleDroppedFiles(const std::vector<std::string>& Paths);
    void FillCheckerboard(TBitmap32& Bitmap);
    // Long-operation bracket: hourglass and disabled window until the matching end; nests.
    void BeginLongOperation();
    void EndLongOperation();
    bool Busy() const { return FBusyDepth > 0; }
    // Shows Dialog pseudo-modally over the disabled window until it hides; returns its tag
    // (5 = accepted). The dialog is released afterwards.
    int ShowPseudoModal(TPseudoModalDialog* Dialog);
    // Disables the main window while keeping an open pseudo-modal dialog usable.
    void DisableMainWindow();
    void EnableMainWindow();
    // Hand-over from a second start: lines (one parameter each). It runs as a command once the
    // first activation is done and nothing else runs (see RunCommand); hand-overs that wait run
    // later in the order they came.
    void HandOverReceived(const std::vector<std::string>& Lines);
    void HandleRemoteCommandLine(const std::string& Text);

    // ---- Secondary dialogs: JPEG quality, resize, projective transformation, free rotation ----
    // A feature object (ImageDialogsFeature.h in Unit1Dialogs.cpp; the dialogs are TForm3, TForm5,
    // TForm7, TForm9); the window keeps the handler names as forwarders.
    // The bitmap the image view shows, or nullptr while the view has none (the dialogs work on it).
    TBitmap32* ViewBitmap() const;
    TImageDialogsFeature ImageDialogs{*this};
    void FILE_SetJPEGQuality1Click(TObject* Sender) { ImageDialogs.FILE_SetJPEGQuality1Click(Sender); }
    void OPTIONS_SET_SetJPEGSavingQuality1Click(TObject* Sender)
    {
        ImageDialogs.OPTIONS_SET_SetJPEGSavingQuality1Click(Sender);
    }
    void IMAGE_Resize1Click(TObject* Sender) { ImageDialogs.IMAGE_Resize1Click(Sender); }
    void IMAGE_projectivetransform1Click(TObject* Sender) { ImageDialogs.IMAGE_projectivetransform1Click(Sender); }
    void IMAGE_FreeRotate1Click(TObject* Sender) { ImageDialogs.IMAGE_FreeRotate1Click(Sender); }

    // ---- Menu and tool buttons ----
    // The window and layout commands: a feature object (WindowFeature.h in Unit1Window.cpp); the
    // window keeps the handler names as forwarders for the menu table.
    TWindowFeature WindowLayout{*this};
    void Window_radio_Normal1Click(TObject* Sender) { WindowLayout.Window_radio_Normal1Click(Sender); }
    void WINDOW_Radio_Maximize1Click(TObject* Sender) { WindowLayout.WINDOW_Radio_Maximize1Click(Sender); }
    void WINDOW_MAXMODE_RADIO_NormalMaximize1Click(TObject* Sender)
    {
        WindowLayout.WINDOW_MAXMODE_RADIO_NormalMaximize1Click(Sender);
    }
    void WINDOW_MAXMODE_RADIO_WithoutFrames1Click(TObject* Sender)
    {
        WindowLayout.WINDOW_MAXMODE_RADIO_WithoutFrames1Click(Sender);
    }
    void WINDOW_Toggle_ScreenMode1Click(TObject* Sender) { WindowLayout.WINDOW_Toggle_ScreenMode1Click(Sender); }
    void window_toggle_ViewTitleBar1Click(TObject* Sender) { WindowLayout.window_toggle_ViewTitleBar1Click(Sender); }
    void window_toggle_ViewStatusBar3Click(TObject* Sender) { WindowLayout.window_toggle_ViewStatusBar3Click(Sender); }
    void window_Toggle_ViewMemoField1Click(TObject* Sender) { WindowLayout.window_Toggle_ViewMemoField1Click(Sender); }
    void window_toggle_ViewThumbnailsBar1Click(TObject* Sender)
    {
        WindowLayout.window_toggle_ViewThumbnailsBar1Click(Sender);
    }
    void window_toggle_ViewToolBar1Click(TObject* Sender) { WindowLayout.window_toggle_ViewToolBar1Click(Sender); }
    void window_toggle_ViewInfoField2Click(TObject* Sender) { WindowLayout.window_toggle_ViewInfoField2Click(Sender); }
    void OPTIONS_Toggle_AutohideMainimageInfoClick(TObject* Sender)
    {
        WindowLayout.OPTIONS_Toggle_AutohideMainimageInfoClick(Sender);
    }
    void OPTIONS_Toggle_AutohideToolbar1Click(TObject* Sender)
    {
        WindowLayout.OPTIONS_Toggle_AutohideToolbar1Click(Sender);
    }
    void OPTIONS_Toggle_AutohideMemoField1Click(TObject* Sender)
    {
        WindowLayout.OPTIONS_Toggle_AutohideMemoField1Click(Sender);
    }
    void OPTIONS_Toggle_AutohideThumbnails1Click(TObject* Sender)
    {
        WindowLayout.OPTIONS_Toggle_AutohideThumbnails1Click(Sender);
    }
    void OPTIONS_Toggle_ThumbSheetView1Click(TObject* Sender);
    void SpeedButtonClick(TMenuId Id);

    // ---- Option commands ----
    void OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1Click(TObject* Sender);
    void OPTIONS_IncreaseThumbnailSizecontactsheetmodeonly1Click(TObject* Sender);
    void OPTIONS_DecreaseThumbnailSizecontactsheetmodeonly1Click(TObject* Sender);
    void OPTIONS_Toggle_ShowThumbnailsImages1Click(TObject* Sender);
    void OPTIONS_TOGGLE_ShowThumbnailsFilenames1Click(TObject* Sender);
    void OPTIONS_Toggle_ShowHelpInfoinThumbview1Click(TObject* Sender);
    void OPTIONS_Toggle_InterpolateImage1Click(TObject* Sender);
    void VIEW_TOGGLE_ShowEmbeddedThumbnail1Click(TObject* Sender);
    void OPTIONS_Toggle_ShowMiniaturImage1Click(TObject* Sender);
    void OPTIONS_Toggle_ShowHistogram1Click(TObject* Sender);
    void window_Toggle_ShowDirectroySelectBox1Click(TObject* Sender);
    void OPTIONS_Toggle_ShowImageScrollbars1Click(TObject* Sender);
    void OPTIONS_TOGGLE_DockThumbnailImagetoExifInfoFIeld1Click(TObject* Sender);
    void OPTIONS_TOGGLE_DockMiniaturImagetoExifInfoField1Click(TObject* Sender);
    void OPTIONS_TOGGLE_DockHistogramtoExifInfoField1Click(TObject* Sender);
    void ApplyColors();

    // ---- Settings file ----
    void ResetSettings();
    void LoadSettings();
    void SaveSettings();
    // The commands of the settings file belong to the Options feature (see below).
    void OPTIONS_ResetallValues1Click(TObject* Sender) { Options.OPTIONS_ResetallValues1Click(Sender); }
    void OPTIONS_LoadallSettings1Click(TObject* Sender) { Options.OPTIONS_LoadallSettings1Click(Sender); }
    void OPTIONS_SaveallSettings1Click(TObject* Sender) { Options.OPTIONS_SaveallSettings1Click(Sender); }
    void OPTIONS_TOGGLE_AutoSaveSettings1Click(TObject* Sender) { Options.OPTIONS_TOGGLE_AutoSaveSettings1Click(Sender); }
    // The toggle rule: the mark is set to the opposite of Wanted, then the item's click runs.
    void ApplyToggle(TMenuItem& Toggle, bool Wanted);
    void ApplyToggle(TMenuId Id, bool Wanted);
    void SetExternalCaptions();
    void PlaceInsets();

    // ---- Folders and images: the roads other commands build on ----
    virtual void ChangeDirectory(const std::string& Dir, bool Force, bool LoadFirst);
    virtual void RefreshFileList(bool Reload);
    virtual void ProcessDirectory();
    // Loading is a feature object (ImageLoadFeature.h in Unit1Load.cpp) that owns what a load leaves
    // behind; every load goes through this virtual member, which tests override to count them.
    TImageLoadFeature ImageLoad{*this};
    virtual void LoadImage(const std::string& Dir, const std::string& Name, int ListIndex)
    {
        ImageLoad.LoadImage(Dir, Name, ListIndex);
    }
    // Virtual so that tests can count the loads the start-up asks for.
    virtual void LoadPlugins() { Plugins.LoadPlugins(); }
    // The information field, the insets and the status bars: a feature object (InfoFeature.h in
    // Unit1Info.cpp); the window keeps the handler names and the refreshes as forwarders.
    TInfoFeature Info{*this};
    // It binds the window's teardown steps.
    friend class TInfoFeature;
    void UpdateScaleStatus() { Info.UpdateScaleStatus(); }
    void UpdateLayerStatus() { Info.UpdateLayerStatus(); }
    void UpdateImageStatus() { Info.UpdateImageStatus(); }
    // The one refresh of the information field, the insets, the overlays and the status bars.
    void InitInfo() { Info.InitInfo(); }
    void UpdateDisplay(bool Full) { Info.UpdateDisplay(Full); }
    void StatusBar2Click(TObject* Sender) { Info.StatusBar2Click(Sender); }
    void Label1MouseEnter(TObject* Sender) { Info.Label1MouseEnter(Sender); }
    void Label1MouseLeave(TObject* Sender) { Info.Label1MouseLeave(Sender); }
    void Label1Click(TObject* Sender) { Info.Label1Click(Sender); }
    // The listed folder (the file list's folder, with its trailing "/").
    std::string CurrentFolder() const;

    // ---- Folders, the file list and its thumbnails ----
    // A feature object (BrowseFeature.h in Unit1Browse.cpp) that owns the listing, the thumbnails
    // and their loader; the window keeps the handler names as forwarders for the menu table, the
    // window description and the other commands.
    TBrowseFeature Browse{*this};
    // It binds the window's teardown steps and reads the default folder of the start-up.
    friend class TBrowseFeature;
    void InitBrowse() { Browse.InitBrowse(); }
    std::string ListedFolder() const { return Browse.ListedFolder(); }
    void SetListedFolder(const std::string& Folder) { Browse.SetListedFolder(Folder); }
    std::string ListEntryName(int Index) const { return Browse.ListEntryName(Index); }
    std::optional<TListedFile> ListEntryFile(int Index) const { return Browse.ListEntryFile(Index); }
    int ListItemIndex() const { return Browse.ListItemIndex(); }
    int ListItemHeight() const { return Browse.ListItemHeight(); }
    void VIEW_NextImage1Click(TObject* Sender) { Browse.VIEW_NextImage1Click(Sender); }
    void VIEW_PreviousImage1Click(TObject* Sender) { Browse.VIEW_PreviousImage1Click(Sender); }
    void VIEW_Aktualisieren1SenderClick(TObject* Sender) { Browse.VIEW_Aktualisieren1SenderClick(Sender); }
    void Aktualisieren1Click(bool Reload) { Browse.Aktualisieren1Click(Reload); }
    void ListBox1DblClick(TObject* Sender) { Browse.ListBox1DblClick(Sender); }
    void ListBox1KeyDown(TObject* Sender, int Key) { Browse.ListBox1KeyDown(Sender, Key); }
    void ListBox1MouseDown(TObject* Sender, Qt::MouseButton Button, int X, int Y)
    {
        Browse.ListBox1MouseDown(Sender, Button, X, Y);
    }
    void ListBox1DrawItem(QPainter& Canvas, int Index, const QRect& Rect, bool Selected, bool Focused)
    {
        Browse.ListBox1DrawItem(Canvas, Index, Rect, Selected, Focused);
    }
    void ShellTreeView1DblClick(TObject* Sender) { Browse.ShellTreeView1DblClick(Sender); }
    void DirectoryListBox1DblClick(TObject* Sender) { Browse.DirectoryListBox1DblClick(Sender); }
    void Splitter1Moved(TObject* Sender) { Browse.Splitter1Moved(Sender); }
    void Delete1Click(TObject* Sender) { Browse.Delete1Click(Sender); }
    void Image321DragDrop(QObject* Source) { Browse.Image321DragDrop(Source); }
    void ListBox1DragDrop(QObject* Source) { Browse.ListBox1DragDrop(Source); }
    void EDIT_SelectAll1Click(TObject* Sender) { Browse.EDIT_SelectAll1Click(Sender); }
    void EDIT_DeselectAll1Click(TObject* Sender) { Browse.EDIT_DeselectAll1Click(Sender); }
    void EDIT_SelectOne1Click(TObject* Sender) { Browse.EDIT_SelectOne1Click(Sender); }
    void EDIT_DeselectOne1Click(TObject* Sender) { Browse.EDIT_DeselectOne1Click(Sender); }
    void VIEW_AbortLoadingThumbnailsClick(TObject* Sender) { Browse.VIEW_AbortLoadingThumbnailsClick(Sender); }
    void StartThumbLoader(std::vector<int> Only = {}) { Browse.StartThumbLoader(std::move(Only)); }
    void StopThumbLoader() { Browse.StopThumbLoader(); }
    void ThumbThreadTerminate(uint64_t Generation) { Browse.ThumbThreadTerminate(Generation); }
    size_t ThumbPixelBytes() const { return Browse.ThumbPixelBytes(); }

    // ---- The image view: zoom, centring and the pointer ----
    // A feature object that owns the pointer state (ViewFeature.h in Unit1View.cpp); the window
    // keeps the handler names as one-line forwarders, which the menu table and tests use.
    TViewFeature View{*this};
    void InitView() { View.InitView(); }
    void Image321MouseWheel(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled)
    {
        View.Image321MouseWheel(Sender, Shift, WheelDelta, MousePos, Handled);
    }
    void Image321MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y, TCustomLayer* Layer)
    {
        View.Image321MouseDown(Sender, Button, Shift, X, Y, Layer);
    }
    void Image321MouseMove(TObject* Sender, TShiftState Shift, int X, int Y, TCustomLayer* Layer)
    {
        View.Image321MouseMove(Sender, Shift, X, Y, Layer);
    }
    void Image321MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y, TCustomLayer* Layer)
    {
        View.Image321MouseUp(Sender, Button, Shift, X, Y, Layer);
    }
    void Image321DblClick(TObject* Sender) { View.Image321DblClick(Sender); }
    void Image321Click(TObject* Sender) { View.Image321Click(Sender); }
    void Image321Change(TObject* Sender) { View.Image321Change(Sender); }
    void VIEW_ZoomIn1Click(TObject* Sender) { View.VIEW_ZoomIn1Click(Sender); }
    void VIEW_ZoomOut1Click(TObject* Sender) { View.VIEW_ZoomOut1Click(Sender); }
    void VIEW_OriginalSize1Click(TObject* Sender) { View.VIEW_OriginalSize1Click(Sender); }
    void VIEW_FitonScreen1Click(TObject* Sender) { View.VIEW_FitonScreen1Click(Sender); }
    void VIEW_CenteronScreen1Click(TObject* Sender) { View.VIEW_CenteronScreen1Click(Sender); }
    bool ControlToBitmapPos(int& X, int& Y) { return View.ControlToBitmapPos(X, Y); }
    void CenterOnControlPoint(int X, int Y) { View.CenterOnControlPoint(X, Y); }
    // The crop frame's and the magnifier's pointer entry points.
    void StartDragSelection(int X, int Y) { CropFrame.StartDragSelection(X, Y); }
    void UpdateDragSelection(int X, int Y) { CropFrame.UpdateDragSelection(X, Y); }
    void ToggleMagnifier(int X, int Y) { Magnifier.ToggleMagnifier(X, Y); }
    void MoveMagnifier(int X, int Y) { Magnifier.MoveMagnifier(X, Y); }

    // ---- Crop frame, layer commands, magnifier, exposure warnings and histogram ----
    // Each is a feature object that owns its state (CropFrameFeature.h in Unit1Layers.cpp,
    // MagnifierFeature.h in Unit1Magnifier.cpp, ExposureFeature.h in Unit1Exposure.cpp); the window
    // keeps the handler names as one-line forwarders, which the menu table and the view bind.
    // Binds the blink timer and the histogram inset; called once by the constructor.
    void InitLayers();
    TCropFrameFeature CropFrame{*this};
    void LAYER_Toggle_CropLayerClick(TObject* Sender) { CropFrame.LAYER_Toggle_CropLayerClick(Sender); }
    void LAYER_Toggle_ZoomLayer1Click(TObject* Sender) { CropFrame.LAYER_Toggle_ZoomLayer1Click(Sender); }
    void LAYER_Toggle_DragLayer1Click(TObject* Sender) { CropFrame.LAYER_Toggle_DragLayer1Click(Sender); }
    void LAYER_RADIO_FreeSize1Click(TObject* Sender) { CropFrame.LAYER_RADIO_FreeSize1Click(Sender); }
    void LAYER_RADIO_Layer11ModeClick(TObject* Sender) { CropFrame.LAYER_RADIO_Layer11ModeClick(Sender); }
    void LAYER_RADIO_Layer23ModeClick(TObject* Sender) { CropFrame.LAYER_RADIO_Layer23ModeClick(Sender); }
    void LAYER_RADIO_Layer32ModeClick(TObject* Sender) { CropFrame.LAYER_RADIO_Layer32ModeClick(Sender); }
    void LAYER_RADIO_Layer1144Mode1Click(TObject* Sender) { CropFrame.LAYER_RADIO_Layer1144Mode1Click(Sender); }
    void LAYER_RADIO_Layer1441Mode1Click(TObject* Sender) { CropFrame.LAYER_RADIO_Layer1441Mode1Click(Sender); }
    void LAYER_CropImageByLayerClick(TObject* Sender) { CropFrame.LAYER_CropImageByLayerClick(Sender); }
    void LAYER_ZoomImagebyLayer1Click(TObject* Sender) { CropFrame.LAYER_ZoomImagebyLayer1Click(Sender); }
    void LAYER_MaximizeLayer1Click(TObject* Sender) { CropFrame.LAYER_MaximizeLayer1Click(Sender); }
    void LAYER_ResetLayerSize1Click(TObject* Sender) { CropFrame.LAYER_ResetLayerSize1Click(Sender); }
    void DestroySelectionLayer() { CropFrame.DestroySelectionLayer(); }
    void ApplyLayerFormat() { CropFrame.ApplyLayerFormat(); }
    void ResetLayerSize() { CropFrame.ResetLayerSize(); }
    TMagnifierFeature Magnifier{*this};
    void LAYER_Toggle_MagnifyLayer1Click(TObject* Sender) { Magnifier.LAYER_Toggle_MagnifyLayer1Click(Sender); }
    // Exposure overlays and the histogram.
    TExposureFeature Exposure{*this};
    // The histogram inset's image control (Image323).
    TImage32* HistogramImage() const;
    void VIEW_TOGGLE_ShowOverExposure1Click(TObject* Sender) { Exposure.VIEW_TOGGLE_ShowOverExposure1Click(Sender); }
    void VIEW_TOGGLE_ShowUnderExposure1Click(TObject* Sender) { Exposure.VIEW_TOGGLE_ShowUnderExposure1Click(Sender); }
    void Timer1Timer(TObject* Sender) { Exposure.Timer1Timer(Sender); }
    void Image323MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y, TCustomLayer* Layer)
    {
        Exposure.Image323MouseDown(Sender, Button, Shift, X, Y, Layer);
    }
    void BuildOverExposureLayer() { Exposure.BuildOverExposureLayer(); }
    void BuildUnderExposureLayer() { Exposure.BuildUnderExposureLayer(); }
    void RemoveOverExposureLayer() { Exposure.RemoveOverExposureLayer(); }
    void RemoveUnderExposureLayer() { Exposure.RemoveUnderExposureLayer(); }
    void ComputeHistogram() { Exposure.ComputeHistogram(); }
    void DrawHistogram() { Exposure.DrawHistogram(); }

    // ---- Image commands, undo, file commands and saving ----
    // (Unit1Edit.cpp, Unit1Save.cpp) The commands of the undo step Undo (main window state).
    void EDIT_AddToUNDO1Click(TObject* Sender) { Undo.EDIT_AddToUNDO1Click(Sender); }
    void EDIT_Undo1Click(TObject* Sender) { Undo.EDIT_Undo1Click(Sender); }
    void EDIT_ClearUndo1Click(TObject* Sender) { Undo.EDIT_ClearUndo1Click(Sender); }
    void EDIT_Redo1Click(TObject* Sender) { Undo.EDIT_Redo1Click(Sender); }
    // The pixel commands: a feature object (ImageCommandsFeature.h in Unit1Edit.cpp); the window
    // keeps the handler names as forwarders.
    TImageCommandsFeature ImageCommands{*this};
    void IMAGE_RotateCCW1Click(TObject* Sender) { ImageCommands.IMAGE_RotateCCW1Click(Sender); }
    void IMAGE_RotateCW1Click(TObject* Sender) { ImageCommands.IMAGE_RotateCW1Click(Sender); }
    void IMAGE_Rotate1801Click(TObject* Sender) { ImageCommands.IMAGE_Rotate1801Click(Sender); }
    void IMAGE_Autorotate1Click(TObject* Sender) { ImageCommands.IMAGE_Autorotate1Click(Sender); }
    void IMAGE_FlipHorizontal1Click(TObject* Sender) { ImageCommands.IMAGE_FlipHorizontal1Click(Sender); }
    void IMAGE_FlipVertikal1Click(TObject* Sender) { ImageCommands.IMAGE_FlipVertikal1Click(Sender); }
    void IMAGE_Invert1Click(TObject* Sender) { ImageCommands.IMAGE_Invert1Click(Sender); }
    void IMAGE_Greyscale1Click(TObject* Sender) { ImageCommands.IMAGE_Greyscale1Click(Sender); }
    void IMAGE_Sepia1Click(TObject* Sender) { ImageCommands.IMAGE_Sepia1Click(Sender); }
    void IMAGE_SUBMENU_ResizetoThumbnail1Click(TObject* Sender)
    {
        ImageCommands.IMAGE_SUBMENU_ResizetoThumbnail1Click(Sender);
    }
    void IMAGE_ColorChannel1Click(TObject* Sender) { ImageCommands.IMAGE_ColorChannel1Click(Sender); }
    // The file commands, the saves and their JPEG writer: a feature object (FileFeature.h in
    // Unit1Save.cpp); the window keeps the handler names as forwarders.
    TFileFeature File{*this};
    void FILE_OpenImage1Click(TObject* Sender) { File.FILE_OpenImage1Click(Sender); }
    void FILE_SaveImage1Click(TObject* Sender) { File.FILE_SaveImage1Click(Sender); }
    void FILE_SaveImageAs1Click(TObject* Sender) { File.FILE_SaveImageAs1Click(Sender); }
    void FILE_CloseImage1Click(TObject* Sender) { File.FILE_CloseImage1Click(Sender); }
    void FILE_SelectFolderClick(TObject* Sender) { File.FILE_SelectFolderClick(Sender); }
    void OPTIONS_SUBMENU_SetMainImageDecodingQuality1Click(TObject* Sender)
    {
        File.OPTIONS_SUBMENU_SetMainImageDecodingQuality1Click(Sender);
    }
    void FILE_OpenDirectoryinExplorer1Click(TObject* Sender) { File.FILE_OpenDirectoryinExplorer1Click(Sender); }
    void SearchDialog1Click(TObject* Sender) { File.SearchDialog1Click(Sender); }

    // ---- Batch commands ----
    // A feature object (BatchFeature.h in Unit1Batch.cpp; the dialogs are TForm7_batch_rotate,
    // TForm8_batch_filter, TForm9_batch_resize); the window keeps the handler names as forwarders.
    TBatchFeature Batch{*this};
    void BATCH_RenameallSelectedFiles1Click(TObject* Sender) { Batch.BATCH_RenameallSelectedFiles1Click(Sender); }
    void Batch_DeleteallSelectedFiles1Click(TObject* Sender) { Batch.Batch_DeleteallSelectedFiles1Click(Sender); }
    void Batch_CopytoFolder1Click(TObject* Sender) { Batch.Batch_CopytoFolder1Click(Sender); }
    void BATCH_QuickCopytoSubfolder1Click(TObject* Sender) { Batch.BATCH_QuickCopytoSubfolder1Click(Sender); }
    void BATCH_MoveallSelectedtonewFolder1Click(TObject* Sender)
    {
        Batch.BATCH_MoveallSelectedtonewFolder1Click(Sender);
    }
    void Batch_AutorotatebyEXIF1Click(TObject* Sender) { Batch.Batch_AutorotatebyEXIF1Click(Sender); }
    void BATCH_ResizeSelected1Click(TObject* Sender) { Batch.BATCH_ResizeSelected1Click(Sender); }
    void BatchFilterPluginClick(TObject* Sender) { Batch.BatchFilterPluginClick(Sender); }
    // Binds OnBatchPluginEntryClick; called once by the constructor's menu binding.
    void BindBatchCommands();

    // ---- Contact sheets, screenshots, external applications, EXIF and IPTC commands ----
    // Contact sheets and screenshots: a feature object (ContactSheetFeature.h in Unit1Sheets.cpp) that
    // owns the screen grabber; the window keeps the handler names as forwarders for the menu table.
    TContactSheetFeature ContactSheet{*this};
    // Letter-boxes Source into a square frame of Width (see LetterboxIntoFrame); always false.
    bool ResizeIntoFrame(bool Enabled, int Width, int Height, TColor32 FillColor, TStretchFilter Filter,
                         TBitmap32& Source, TBitmap32& Dest)
    {
        return ContactSheet.ResizeIntoFrame(Enabled, Width, Height, FillColor, Filter, Source, Dest);
    }
    void CreateContactSheet(int CellSize, int Gap, TStretchFilter Filter)
    {
        ContactSheet.CreateContactSheet(CellSize, Gap, Filter);
    }
    void EXTRAS_CreateContactsheet1Click(TObject* Sender) { ContactSheet.EXTRAS_CreateContactsheet1Click(Sender); }
    void EXTRAS_Create_ContactsheetHighQuality1Click(TObject* Sender)
    {
        ContactSheet.EXTRAS_Create_ContactsheetHighQuality1Click(Sender);
    }
    void EXTRAS_CreateContactsheetVeryHighQuality1Click(TObject* Sender)
    {
        ContactSheet.EXTRAS_CreateContactsheetVeryHighQuality1Click(Sender);
    }
    void EXTRA_Screenshot1Click(TObject* Sender) { ContactSheet.EXTRA_Screenshot1Click(Sender); }
    // The unsaved-changes step that loading, closing, the contact sheet and the screenshot share
    // (a service of File).
    bool AskSaveBeforeReplacing() { return File.AskSaveBeforeReplacing(); }
    // External applications and the lossless rotation: a feature object (ExternalFeature.h in
    // Unit1External.cpp); the window keeps the handler names as forwarders for the menu table.
    TExternalFeature External{*this};
    void EXTERNAL_Extern1Click(TObject* Sender) { External.EXTERNAL_Extern1Click(Sender); }
    void EXTERNAL_Extern2Click(TObject* Sender) { External.EXTERNAL_Extern2Click(Sender); }
    void EXTERNAL_Extern3Click(TObject* Sender) { External.EXTERNAL_Extern3Click(Sender); }
    void EXTERNAL_Extern4Click(TObject* Sender) { External.EXTERNAL_Extern4Click(Sender); }
    void EXTERNAL_Extern5Click(TObject* Sender) { External.EXTERNAL_Extern5Click(Sender); }
    void RotateLosslessbyEXIF1Click(TObject* Sender) { External.RotateLosslessbyEXIF1Click(Sender); }
    // The EXIF/IPTC menu: a feature object (ExifFeature.h in Unit1Exif.cpp).
    TExifFeature Exif{*this};
    void EXIF_RemoveEmbeddedThumbnail1Click(TObject* Sender) { Exif.EXIF_RemoveEmbeddedThumbnail1Click(Sender); }
    void EXIF_EditIPTCData1Click(TObject* Sender) { Exif.EXIF_EditIPTCData1Click(Sender); }
    void EXIF_ViewEXIFDump1Click(TObject* Sender) { Exif.EXIF_ViewEXIFDump1Click(Sender); }

    // ---- Plug-in commands, gallery pages, about box, file association and debug controls ----
    // The plug-in catalogues, runs and commands: a feature object (PluginFeature.h in
    // Unit1Plugins.cpp); the window keeps the handler names as forwarders for the menu table.
    TPluginFeature Plugins{*this};
    // What a click on an entry of the batch filter's plug-in submenu runs (the batch filter).
    TNotifyEvent OnBatchPluginEntryClick;
    void PLUGINS_LoadPlugins1Click(TObject* Sender) { Plugins.PLUGINS_LoadPlugins1Click(Sender); }
    void PLUGIN_ChangePluginDirectory1Click(TObject* Sender) { Plugins.PLUGIN_ChangePluginDirectory1Click(Sender); }
    void OPTIONS_Toggle_RecursiveBroseforPSPlugins1Click(TObject* Sender)
    {
        Plugins.OPTIONS_Toggle_RecursiveBroseforPSPlugins1Click(Sender);
    }
    void PLUGIN_PROCESSPLUGIN1Click(TObject* Sender) { Plugins.PLUGIN_PROCESSPLUGIN1Click(Sender); }
    void PluginMenuClick(TObject* Sender) { Plugins.PluginMenuClick(Sender); }
    void PluginProgress(TObject* Sender, int32_t Done, int32_t Total) { Plugins.PluginProgress(Sender, Done, Total); }
    void PluginQueryAbort(TObject* Sender, bool& Abort) { Plugins.PluginQueryAbort(Sender, Abort); }
    // The gallery pages: a feature object (GalleryFeature.h in Unit1Gallery.cpp) that owns the
    // gallery's root folder; the window keeps the handler names as forwarders for the menu table.
    TGalleryFeature Gallery{*this};
    void createpictures1Click(TObject* Sender) { Gallery.createpictures1Click(Sender); }
    void createindex1Click(TObject* Sender) { Gallery.createindex1Click(Sender); }
    void createsubindex1Click(TObject* Sender) { Gallery.createsubindex1Click(Sender); }
    // The about box, the file association and the debug buttons: a feature object (AboutFeature.h in
    // Unit1About.cpp); the window keeps the handler names as forwarders.
    TAboutFeature About{*this};
    void ABOUT1Click(TObject* Sender) { About.ABOUT1Click(Sender); }
    void OPTIONS_RegisterPixtalumeforJPEG1Click(TObject* Sender) { About.OPTIONS_RegisterPixtalumeforJPEG1Click(Sender); }
    void OPTIONS_UnRegisterPixtalumeforJPEG1Click(TObject* Sender) { About.OPTIONS_UnRegisterPixtalumeforJPEG1Click(Sender); }
    void BindDebugControls() { About.BindDebugControls(); }
    void Button1Click(TObject* Sender) { About.Button1Click(Sender); }
    void Button2Click(TObject* Sender) { About.Button2Click(Sender); }
    void Button3Click(TObject* Sender) { About.Button3Click(Sender); }
    void Button4Click(TObject* Sender) { About.Button4Click(Sender); }
    void Button5Click(TObject* Sender) { About.Button5Click(Sender); }
    // The program file's full path, as main() handed it over (the file association names it).
    const std::string& ProgramFile() const { return FInfo.ProgramFile; }

    // ---- Option commands and the Options dialog ----
    // (Unit1Options.cpp; the dialog itself is TForm4 in Unit4_Options.*)
    void OPTIONS_TOGGLE_AutoRotateMainImageatLoad1Click(TObject* Sender);
    void OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1Click(TObject* Sender);
    void OPTIONS_TOGGLE_ShowFilenamesinContactsheet1Click(TObject* Sender);
    void OPTIONS_TOGGLE_HighlightCuttingAreainCropMode1Click(TObject* Sender);
    void OPTIONS_Toggle_ChangesnotSavedWarning1Click(TObject* Sender);
    void OPTIONS_Toggle_AutoRenameExistingFiles1Click(TObject* Sender);
    void OPTIONS_Toggle_OverwriteExistingFileWarning1Click(TObject* Sender);
    void OPTIONS_Toggle_AutoSaveImageBeforeLoad1Click(TObject* Sender);
    void OPTIONS_SUB_RADIO_FitToScreen1Click(TObject* Sender);
    void OPTIONS_SUB_RADIO_OriginalSize1Click(TObject* Sender);
    // The Options dialog's openers and the settings file's commands: a feature object
    // (OptionsFeature.h in Unit1Options.cpp and Unit1Settings.cpp); the window keeps the handler
    // names as forwarders for the menu table.
    TOptionsFeature Options{*this};
    void OPTIONS_SETTINGS_MagnifierSettings1Click(TObject* Sender) { Options.OPTIONS_SETTINGS_MagnifierSettings1Click(Sender); }
    void bvClick(TObject* Sender) { Options.bvClick(Sender); }
    void OPTIONS_SETTINGS_SepiaEffectSettings1Click(TObject* Sender)
    {
        Options.OPTIONS_SETTINGS_SepiaEffectSettings1Click(Sender);
    }
    void OPTIONS_SETTINGS_ExternalApplicationsSettings1Click(TObject* Sender)
    {
        Options.OPTIONS_SETTINGS_ExternalApplicationsSettings1Click(Sender);
    }
    void OPTIONS_SETTINGS_ColorSettings1Click(TObject* Sender) { Options.OPTIONS_SETTINGS_ColorSettings1Click(Sender); }
    // The image background colour on the view at once (the Options dialog's colour page).
    void ApplyImageBackColor();

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    friend class TLongOperation;
    friend class TAbortableWork;
    friend class TCommandWait;
    // Marks a command as running for its lifetime; when the last one ends, waiting hand-overs run.
    class TCommandScope {
    public:
        explicit TCommandScope(TForm1& Form);
        ~TCommandScope();
        TCommandScope(const TCommandScope&) = delete;
        TCommandScope& operator=(const TCommandScope&) = delete;

    private:
        TForm1& FForm;
    };
    // User input aimed at this window (keys, shortcuts, clicks, the wheel, drops), as opposed to
    // input for another window of the program such as an open dialog or message box.
    bool IsInputForThisWindow(QObject* Receiver) const;
    void BuildComponents();
    void BuildMenu();
    void BuildToolButtons();
    void Register(const std::string& Name, QObject* Object);
    // A user's click on a menu item or tool button: refused while a long operation or a dialog runs.
    void UserCommand(TMenuItem* Item);
    friend class TMenuBuilder;
    // Its run-time plug-in entries are user commands like the items of the menu table.
    friend class TPluginFeature;
    void UserCommandFromMenu(TMenuItem* Item);
    // The view's event bindings are undone with the window's others (FBindingsTeardown).
    friend class TViewFeature;
    void SplashStep(const std::string& Text);
    // Runs what waited for the running command to end: a close request, then the hand-overs, then
    // the clicks and wheel turns. While it still runs, looks again a moment later; a contact sheet
    // that hand-overs or a close wait for is told to stop.
    void RunPendingHandOvers();
    void ReplayDeferredInput();
    // Cancels the open question, file dialog and pseudo-modal dialogs (each as its Cancel does).
    void CancelOpenDialogs();

    TStartupInfo FInfo;
    std::string FSettingsFile;
    std::map<std::string, QObject*> FRegistry;
    std::map<std::string, TMenuItem*> FItems;
    std::vector<TMenuItem*> FMenuOrder;
    int FBusyDepth = 0;
    bool FEnabledBeforeBusy = true;  // the window's state when the outermost long operation began
    int FDialogDepth = 0;
    int FCommandDepth = 0;
    // Looks again for a moment when hand-overs wait for a window this one does not own to close.
    QTimer* FHandOverRetry = nullptr;
    bool FShutdownDone = false;
    bool FDropsEnabled = false;
    uint64_t FMemoryBase = 0;
    std::deque<std::string> FPendingHandOvers;
    int FAbortableDepth = 0;
    int FPictureChangingDepth = 0;
    // A close request came while a command ran: the window closes once it has stopped.
    bool FClosePending = false;
    // The session manager was told that the session may end: its close request asks nothing more.
    // Whatever the user does in the window afterwards means that the session goes on.
    bool FSessionEndAgreed = false;
    // Clicks and wheel turns that came while a command ran, with the widget each was for.
    struct TDeferredInput {
        QPointer<QObject> Receiver;
        std::unique_ptr<QEvent> Event;
    };
    std::deque<TDeferredInput> FDeferredInput;
    int FWaitDepth = 0;
    // The session manager was answered in the middle of a command other than long work: its next
    // request waits for that command to end.
    bool FSessionWaitsForCommand = false;
    // The session manager's channel while its requests wait (see SessionManagerAddresses).
    std::vector<QPointer<QSocketNotifier>> FHeldSessionChannel;
    bool SessionManagerMustWait() const;
    bool IsSessionManagerChannel(QObject* Receiver) const;
    // Reads the session manager's channel again once nothing keeps its requests waiting.
    void ReleaseSessionChannel();
    // Undoes the bindings of the file list, the view and the information field before the window's
    // widgets go, so that no event arriving while they are destroyed reaches a half-destroyed window.
    struct TTeardown {
        std::vector<std::function<void()>> Steps;
        ~TTeardown()
        {
            for (auto it = Steps.rbegin(); it != Steps.rend(); ++it)
                (*it)();
        }
    };
    TTeardown FBindingsTeardown;
};

// RAII form of the long-operation bracket.
class TLongOperation {
public:
    explicit TLongOperation(TForm1& Form) : FForm(Form) { FForm.BeginLongOperation(); }
    ~TLongOperation() { FForm.EndLongOperation(); }
    TLongOperation(const TLongOperation&) = delete;
    TLongOperation& operator=(const TLongOperation&) = delete;

private:
    TForm1& FForm;
};

// Marks long work that the user stops with Esc (see TForm1::AbortableWorkRunning).
class TAbortableWork {
public:
    // ChangesPicture: the work changes the picture shown as it goes.
    explicit TAbortableWork(TForm1& Form, bool ChangesPicture = false) : FForm(Form), FChangesPicture(ChangesPicture)
    {
        ++FForm.FAbortableDepth;
        FForm.FPictureChangingDepth += FChangesPicture ? 1 : 0;
    }
    ~TAbortableWork()
    {
        --FForm.FAbortableDepth;
        FForm.FPictureChangingDepth -= FChangesPicture ? 1 : 0;
    }
    TAbortableWork(const TAbortableWork&) = delete;
    TAbortableWork& operator=(const TAbortableWork&) = delete;

private:
    TForm1& FForm;
    bool FChangesPicture;
};

// Marks the window's event loop running inside a command that has not reached one of its steps: a
// wait for a photo to stand still, or a tool working on a photo off the window's thread. Whatever the
// one-command gate holds back between commands waits there too (see WaitRunning).
class TCommandWait {
public:
    explicit TCommandWait(TForm1& Form) : FForm(Form) { ++FForm.FWaitDepth; }
    ~TCommandWait()
    {
        if (--FForm.FWaitDepth == 0)
            FForm.ReleaseSessionChannel();
    }
    TCommandWait(const TCommandWait&) = delete;
    TCommandWait& operator=(const TCommandWait&) = delete;

private:
    TForm1& FForm;
};

// The one main window of the program (nullptr before it exists and after it is gone).
extern TForm1* Form1;

// The program's version text and its name in captions.
extern const char* const VersionText;
