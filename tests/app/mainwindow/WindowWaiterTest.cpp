// The window while a command waits for a photo still arriving to stand still: its event loop runs
// (a timer of its thread fires between the looks), the status bar or the batch's log names the
// photo, Esc ends the wait with the photo left as it is, and a batch waits at most the bound in all.
// Time passes by the settling clock's seam only.
#include <QCoreApplication>
#include <QAction>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "EditTestUtil.h"
#include "MenuItems.h"
#include "SessionChannel.h"
#include "Unit7_BatchRotate.h"
#include "WindowControls.h"

namespace {

constexpr int64_t Look = INT64_C(100000000);  // the longest wait between two looks
const std::string WaitingForA = "Waiting for a.jpg: " + std::string(FileMayBeWrittenReason);

// The commands that wait for a photo to stand still before they take it or replace it.
enum TCommand { cmMove, cmQuickCopy, cmRotate, cmSave, cmLossless, cmCopy };

const char* NameOf(TCommand C)
{
    static const char* const names[] = {"batch move", "batch copy to the subfolder", "batch rotate", "save",
                                        "lossless rotation", "batch copy to a new folder"};
    return names[C];
}

// The desktop's session manager as the window hears it: a local socket at an address of its own,
// which the window is told as a session manager tells the programs it starts, read by a notifier of
// the window's thread as Qt reads the real one. Each message read is handed to the window as Qt hands
// it a request (a log-out: save yourself, then the second phase when asked for), and how it was
// answered is noted, together with where the window was when it read it.
class TSessionManagerChannel {
public:
    struct TRead {
        bool SecondPhase;
        bool InAWait;     // a wait of the running command was under way
        bool InCommand;   // a command was running
        std::vector<std::string> Told;  // what the window answered ("second phase", "cancel", "release")
    };

    TSessionManagerChannel(TForm1& Form, const std::string& Folder) : FForm(Form)
    {
        const std::string path = Folder + "sm";
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        EXPECT_LT(path.size(), sizeof address.sun_path);
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        EXPECT_EQ(::listen(listening, 1), 0);
        FWindowSide = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(FWindowSide, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        FManagerSide = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        EXPECT_GE(FManagerSide, 0);
        ::close(listening);
        ::unlink(path.c_str());
        FOldAddresses = Form.SessionManagerAddresses;
        Form.SessionManagerAddresses = "local/pixta:" + path + ",unix/pixta:" + path;
        FNotifier = new QSocketNotifier(FWindowSide, QSocketNotifier::Read, &FOwner);
        QObject::connect(FNotifier, &QSocketNotifier::activated, [this] { Read(); });
    }
    ~TSessionManagerChannel()
    {
        FForm.SessionManagerAddresses = FOldAddresses;
        delete FNotifier;
        ::close(FWindowSide);
        ::close(FManagerSide);
    }
    TSessionManagerChannel(const TSessionManagerChannel&) = delete;
    TSessionManagerChannel& operator=(const TSessionManagerChannel&) = delete;

    // The user logs out: the session manager asks the program to save itself.
    void LogOut() { Send(); }
    const std::vector<TRead>& Reads() const { return FReads; }
    // The session manager has heard its last answer: the session ends, or the user kept it.
    bool Answered() const { return !FReads.empty() && FReads.back().Told != std::vector<std::string>{"second phase"}; }

private:
    void Send() { ASSERT_EQ(::write(FManagerSide, "s", 1), 1); }
    void Read()
    {
        char message = 0;
        if (::read(FWindowSide, &message, 1) != 1)
            return;
        TRead read{!FReads.empty(), FForm.WaitRunning(), FForm.CommandRunning(), {}};
        TForm1::TSessionManagerPort port = NotingSessionManager(read.Told, [] { return true; });
        port.Phase2 = read.SecondPhase;
        FReads.push_back(read);
        FForm.AnswerSessionManager(port);
        FReads.back().Told = read.Told;
        if (read.Told == std::vector<std::string>{"second phase"})
            Send();
    }

    TForm1& FForm;
    int FWindowSide = -1, FManagerSide = -1;
    QObject FOwner;
    QSocketNotifier* FNotifier = nullptr;
    std::string FOldAddresses;
    std::vector<TRead> FReads;
};

// Answers "Save Changes ?" as told, whenever it is asked; every other question in order.
class TSaveChangesPrompter : public TScriptedPrompter {
public:
    int SaveChanges = mrNo;
    int MessageDlg(const std::string& Text, TMsgDlgType DlgType, TMsgDlgButtons Buttons) override
    {
        if (Text.size() >= 14 && Text.compare(Text.size() - 14, 14, "Save Changes ?") == 0)
            MessageAnswers.push_front(SaveChanges);
        return TScriptedPrompter::MessageDlg(Text, DlgType, Buttons);
    }
};

class TWindowWaiterTest : public TEditFixture {
protected:
    std::string Log() const { return F->Memo2->toPlainText().toStdString(); }
    static bool Has(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }
    int Count(const std::string& Text, const std::string& Part) const
    {
        int n = 0;
        for (size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1))
            ++n;
        return n;
    }
    // Lists the folder again and selects exactly these entries.
    void Select(const std::vector<std::string>& Names)
    {
        F->RefreshFileList(true);
        QListWidget* list = F->ListBox1;
        list->clearSelection();
        for (int i = 0; i < list->count(); ++i)
            if (std::find(Names.begin(), Names.end(), F->ListEntryName(i)) != Names.end())
                list->item(i)->setSelected(true);
        ASSERT_EQ(list->selectedItems().size(), static_cast<qsizetype>(Names.size()));
    }
    // The photo the command works on: a camera photo turned by a quarter, as the rotate needs one,
    // loaded and edited for the save.
    void Prepare(TCommand C, const std::vector<std::string>& Names)
    {
        for (const std::string& n : Names)
            WriteFileAtomically(Folder + n, CameraPhoto(oriRotate90));
        if (C == cmSave) {
            Load(Names.front());
            F->Click(mi::IMAGE_FlipHorizontal1);
            ASSERT_TRUE(F->MainImage.Modified);
        } else {
            Select(Names);
        }
        F->ClearLog();
        Fx.Prompter.Prompts.clear();
    }
    // Runs the command, answering Yes to its start or overwrite question (the batch copy and move to
    // the folder "Batch" beside the photos); Esc, when asked for, goes to the window the command runs
    // in. Answers: what the questions after those get.
    void Run(TCommand C, std::deque<int> Answers = {})
    {
        Answers.push_front(mrYes);
        Fx.Prompter.MessageAnswers = Answers;
        Fx.Prompter.FolderAnswers = {""};
        switch (C) {
        case cmMove: F->Click(mi::BATCH_MoveallSelectedtonewFolder1); break;
        case cmQuickCopy: F->Click(mi::BATCH_QuickCopytoSubfolder1); break;
        case cmCopy: F->Click(mi::Batch_CopytoFolder1); break;
        case cmRotate: {
            FDialog = std::make_unique<TForm7_batch_rotate>(F, F->AbortRequested);
            FDialog->show();
            FDialog->BitBtn1Click(nullptr);
            break;
        }
        case cmSave: F->Click(mi::FILE_SaveImage1); break;
        case cmLossless: F->Click(mi::RotateLosslessbyEXIF1); break;
        }
    }
    // Esc pressed, as the window system delivers it: through the window thread's event loop. A
    // worker thread that waits goes on once the window has seen it.
    void PressEsc(TCommand C)
    {
        const uint64_t raises = F->AbortRequested.Raises();
        QObject* target = C == cmRotate ? static_cast<QObject*>(FDialog.get()) : F;
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
        if (QThread::currentThread() != F->thread()) {
            ASSERT_TRUE(WaitUntil([&] { return F->AbortRequested.Raises() != raises; }));
        }
    }
    // Another program appends a byte to the file, opening it by its name for the piece.
    static void Append(const std::string& Path)
    {
        const int fd = ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "+", 1), 1);
        ::close(fd);
    }
    std::unique_ptr<TForm7_batch_rotate> FDialog;
};

// While a command waits for a photo changed a moment ago to stand still, a timer of the window's
// thread fires at least every tenth of a second of the wait, the photo is named where the command
// tells the user what it does (the batch's log, else the status bar, which shows its own text again
// afterwards), and the photo is taken once it has stood still.
TEST_F(TWindowWaiterTest, AWaitKeepsTheEventLoopRunningAndNamesThePhoto)
{
    for (const TCommand c : {cmMove, cmQuickCopy, cmRotate, cmSave}) {
        SCOPED_TRACE(NameOf(c));
        Prepare(c, {"a.jpg"});
        const fx::Bytes before = ReadFileBytes(Folder + "a.jpg");
        TSettlingClock clock;
        std::vector<int64_t> fired;
        QTimer timer;
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&] { fired.push_back(clock.Waited()); });
        std::vector<std::string> statusWhileWaiting;
        clock.OnWait = [&] { statusWhileWaiting.push_back(F->StatusBar3->SimpleText()); };
        timer.start();
        Run(c);
        timer.stop();

        ASSERT_GT(clock.Waits(), 0) << "the photo was waited for";
        EXPECT_LE(clock.Waited(), SettlingMoment + Look);
        fired.insert(fired.begin(), 0);
        fired.push_back(clock.Waited());
        int64_t longest = 0;
        for (size_t i = 1; i < fired.size(); ++i)
            longest = std::max(longest, fired[i] - fired[i - 1]);
        EXPECT_LE(longest, Look) << "the longest stretch of the wait without the timer firing";

        switch (c) {
        case cmMove:
            EXPECT_EQ(ReadFileBytes(Folder + "Batch/a.jpg"), before);
            EXPECT_FALSE(FileExists(Folder + "a.jpg"));
            EXPECT_TRUE(Has(Log(), WaitingForA + "\nFile Moved: a.jpg\n")) << Log();
            break;
        case cmQuickCopy:
            EXPECT_EQ(ReadFileBytes(Folder + "_BATCH/a.jpg"), before);
            EXPECT_TRUE(Has(Log(), WaitingForA + "\nFile Copied: a.jpg\n")) << Log();
            break;
        case cmRotate:
            EXPECT_EQ(OrientationInFile(Folder + "a.jpg"), oriNormal);
            EXPECT_TRUE(Has(Log(), WaitingForA + "\nRotated: a.jpg and Saved to: a.jpg\n")) << Log();
            break;
        case cmSave:
            EXPECT_NE(ReadFileBytes(Folder + "a.jpg"), before);
            EXPECT_FALSE(F->MainImage.Modified);
            EXPECT_FALSE(Has(Log(), "Waiting")) << "a save writes no log";
            ASSERT_FALSE(statusWhileWaiting.empty());
            EXPECT_EQ(statusWhileWaiting.front(), WaitingForA);
            EXPECT_EQ(F->StatusBar3->SimpleText(), "") << "the status bar's own text is back";
            break;
        case cmLossless:
        case cmCopy:
            break;
        }
        ::system(("rm -rf '" + Folder + "'*").c_str());
    }
}

// Esc during the wait ends it at once: the photo is left as it is and named, as after the bound,
// and the command ends as Esc ends it (a batch with "Abnormal Termination." before its next photo,
// a save with its offer of another name), also where a worker thread waits (the lossless rotation).
// The clock stands still, so that only Esc ends the wait.
TEST_F(TWindowWaiterTest, EscEndsTheWaitAndLeavesThePhotoAsItIs)
{
    for (const TCommand c : {cmMove, cmRotate, cmSave, cmLossless}) {
        SCOPED_TRACE(NameOf(c));
        Prepare(c, c == cmSave ? std::vector<std::string>{"a.jpg"} : std::vector<std::string>{"a.jpg", "b.jpg"});
        const fx::Bytes before = ReadFileBytes(Folder + "a.jpg");
        TSettlingClock clock(true);
        clock.OnWait = [&] {
            if (clock.Waits() == 3)
                PressEsc(c);
        };
        Run(c, {mrNo});

        EXPECT_EQ(clock.Waits(), 3) << "the wait ended at the Esc";
        EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), before) << "the photo as it was";
        switch (c) {
        case cmMove:
            EXPECT_FALSE(FileExists(Folder + "Batch/a.jpg"));
            EXPECT_TRUE(FileExists(Folder + "b.jpg")) << "the run ended before the next photo";
            EXPECT_TRUE(Has(Log(), WaitingForA + "\nSkiped (Write Error): a.jpg (" + FileMayBeWrittenReason +
                                       ")\nAbnormal Termination.\nNo Files moved to "))
                << Log();
            EXPECT_EQ(Fx.Prompter.Messages(), (std::vector<std::string>{"Move Files.\n\rStart Processing?",
                                                                         "Move Files.\n\rProcessing Finished!",
                                                                         BatchFailureText(1)}))
                << "no box for the photo Esc left";
            break;
        case cmRotate:
            EXPECT_EQ(OrientationInFile(Folder + "b.jpg"), oriRotate90) << "the run ended before the next photo";
            EXPECT_TRUE(Has(Log(), WaitingForA + "\nNot Rotated: a.jpg (" + FileMayBeWrittenReason +
                                       "; left as it is)\nAbnormal Termination.\nNo Files Rotated."))
                << Log();
            break;
        case cmSave:
            EXPECT_TRUE(F->MainImage.Modified) << "the edit is not lost";
            EXPECT_EQ(Fx.Prompter.Messages(), (std::vector<std::string>{"a.jpg\n\rFile Exists! Overwrite?",
                                                                         "a.jpg\n\rThe File was not replaced: " +
                                                                             std::string(FileMayBeWrittenReason) +
                                                                             ".\n\rSave the Image under another Name?"}));
            EXPECT_EQ(F->StatusBar3->SimpleText(), "");
            break;
        case cmLossless:
            EXPECT_EQ(OrientationInFile(Folder + "b.jpg"), oriRotate90) << "the run ended before the next photo";
            EXPECT_TRUE(Has(Log(), WaitingForA + "\n")) << Log();
            EXPECT_TRUE(Has(Log(), "Error: a.jpg not Rotated (" + std::string(FileMayBeWrittenReason) +
                                       "; left as it is)\nAbnormal Termination.\n0 Files Rotated, 1 failed."))
                << Log();
            break;
        case cmQuickCopy:
        case cmCopy:
            break;
        }
        FDialog.reset();
        ::system(("rm -rf '" + Folder + "'*").c_str());
    }
}

// A log-out during a save's wait for the photo to stand still reaches neither the wait nor the save:
// the session manager's request is read once the wait is over, and the question about the edited
// picture comes once the save has ended, as between commands. One save runs at a time: a Yes to that
// question saves under another name after the first save, never inside it.
TEST_F(TWindowWaiterTest, ALogOutDuringASaveIsAnsweredAfterItsWaitAndAsksAfterTheSave)
{
    struct TCase {
        const char* Name;
        bool Settles;  // the photo stands still during the wait; else the save leaves it at the bound
        int Answer;    // to "Save Changes ?"
        std::vector<std::string> Questions;
        int Saves;     // writes begun, one after another
        bool Modified;  // after the session manager's last answer
    };
    const std::string overwrite = "a.jpg\n\rFile Exists! Overwrite?";
    const std::string otherName =
        "a.jpg\n\rThe File was not replaced: " + std::string(FileMayBeWrittenReason) + ".\n\rSave the Image under another Name?";
    const std::string saveChanges = "a.jpg\n\rSave Changes ?";
    const TCase cases[] = {
        {"the photo stands still: saved, nothing asked", true, mrNo, {overwrite}, 1, false},
        {"the photo left: No", false, mrNo, {overwrite, otherName, saveChanges}, 1, true},
        {"the photo left: Yes saves under another name", false, mrYes, {overwrite, otherName, saveChanges}, 2, false},
    };
    F->Item(mi::OPTIONS_Toggle_AutoSaveImageBeforeLoad1).SetChecked(false);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The edit the case before left unsaved is let go.
        F->Item(mi::OPTIONS_Toggle_ChangesnotSavedWarning1).SetChecked(false);
        Prepare(cmSave, {"a.jpg"});
        F->Item(mi::OPTIONS_Toggle_ChangesnotSavedWarning1).SetChecked(true);
        const fx::Bytes before = ReadFileBytes(Folder + "a.jpg");
        // The writes begun in all, and those begun before the save the user started had ended.
        int saves = 0, savesInTheFirst = 0;
        bool firstEnded = false;
        F->File.SetJpegWriter([&](const std::string& Name, uint8_t Quality, TBitmap* Bitmap, const tJPegStructure& Old,
                                  TFileStamp* Replaced) {
            ++saves;
            savesInTheFirst += firstEnded ? 0 : 1;
            return SaveJpegKeepSegments(Name, Quality, Bitmap, Old, Replaced);
        });
        TSessionManagerChannel manager(*F, Folder);
        TSettlingClock clock(!c.Settles);
        clock.OnWait = [&] {
            if (clock.Waits() == 1)
                manager.LogOut();
        };
        // Yes to replace the photo, No to another name after it was left.
        TSaveChangesPrompter prompter;
        prompter.MessageAnswers = {mrYes, mrNo};
        prompter.SaveChanges = c.Answer;
        prompter.FileAnswers = {Folder + "b.jpg"};
        const struct TInstalled {
            TPrompter* Old;
            ~TInstalled() { SetPrompter(Old); }
        } installed{SetPrompter(&prompter)};
        // Saved as the user saves, through the one-command gate.
        F->Item(mi::FILE_SaveImage1).Action()->trigger();
        firstEnded = true;
        const size_t readInSave = manager.Reads().size();
        ASSERT_TRUE(Settle(*F));

        ASSERT_TRUE(manager.Answered());
        for (const TSessionManagerChannel::TRead& r : manager.Reads())
            EXPECT_FALSE(r.InAWait) << "read inside the wait";
        EXPECT_EQ(prompter.Messages(), c.Questions);
        if (c.Settles) {
            EXPECT_EQ(manager.Reads().size(), 1u);
            EXPECT_EQ(manager.Reads()[0].Told, std::vector<std::string>{}) << "the session may end";
        } else {
            // Answered after the wait, within the save, which stops; asked about after the save.
            ASSERT_EQ(manager.Reads().size(), 2u);
            EXPECT_EQ(readInSave, 1u);
            EXPECT_EQ(manager.Reads()[0].Told, std::vector<std::string>{"second phase"});
            EXPECT_FALSE(manager.Reads()[1].InCommand) << "the question comes between commands";
            EXPECT_EQ(manager.Reads()[1].Told, std::vector<std::string>{"release"});
            EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), before) << "the photo as it was";
        }
        EXPECT_EQ(saves, c.Saves);
        EXPECT_EQ(savesInTheFirst, 1) << "a save inside the save";
        EXPECT_EQ(F->MainImage.Modified, c.Modified);
        EXPECT_EQ(F->StatusBar3->SimpleText(), "");
        F->File.SetJpegWriter(nullptr);
        ::system(("rm -rf '" + Folder + "'*").c_str());
    }
}

// What else comes while a command waits reaches it no more than between its steps: a photo handed
// over by a second start opens once after the save, a click on Next waits for the save and is done
// after it, a key typed during the wait is dropped, and a log-out during long work (a batch move's
// wait, the lossless rotation's tool at work off the window's thread) is read once the wait is over,
// where it stops the work before its next photo as it does between two photos.
TEST_F(TWindowWaiterTest, WhatComesDuringAWaitReachesTheCommandOnlyAfterItOrNotAtAll)
{
    enum TInput { inHandOver, inClickOnNext, inSpace, inLogOut };
    struct TCase {
        const char* Name;
        TCommand Command;
        TInput Input;
        const char* ShownAfter;  // the save's cases: the photo shown once the window has settled
    };
    const TCase cases[] = {
        {"a hand-over during a save's wait", cmSave, inHandOver, "b.jpg"},
        {"a click on Next during a save's wait", cmSave, inClickOnNext, "b.jpg"},
        {"Space during a save's wait", cmSave, inSpace, "a.jpg"},
        {"a log-out during a batch move's wait", cmMove, inLogOut, ""},
        {"a log-out during the lossless rotation", cmLossless, inLogOut, ""},
    };
    for (const TMenuId option : {mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1, mi::OPTIONS_Toggle_ChangesnotSavedWarning1,
                                 mi::OPTIONS_Toggle_AutoSaveImageBeforeLoad1, mi::OPTIONS_Toggle_OverwriteExistingFileWarning1})
        F->Item(option).SetChecked(false);
    F->RealLoads = true;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const char* n : {"a.jpg", "b.jpg"})
            WriteFileAtomically(Folder + n, CameraPhoto(oriRotate90));
        const fx::Bytes before = ReadFileBytes(Folder + "a.jpg");
        F->ChangeDirectory(Folder, true, c.Command == cmSave);
        if (c.Command == cmSave) {
            ASSERT_EQ(F->MainImage.FileName, "a.jpg");
            F->Click(mi::IMAGE_FlipHorizontal1);
        } else {
            Select({"a.jpg", "b.jpg"});
        }
        F->ClearLog();
        F->Calls.clear();
        F->File.SetJpegWriter([this](const std::string& Name, uint8_t Quality, TBitmap* Bitmap, const tJPegStructure& Old,
                                     TFileStamp* Replaced) {
            F->Calls.push_back("save " + ExtractFileName(Name));
            return SaveJpegKeepSegments(Name, Quality, Bitmap, Old, Replaced);
        });
        TSessionManagerChannel manager(*F, Folder);
        TSettlingClock clock;
        clock.OnWait = [&] {
            if (clock.Waits() != 1)
                return;
            switch (c.Input) {
            case inHandOver: F->HandOverReceived({Folder + "b.jpg"}); break;
            case inClickOnNext: QTest::mouseClick(F->SpeedButton6, Qt::LeftButton, {}, F->SpeedButton6->rect().center()); break;
            case inSpace: QTest::keyClick(F->windowHandle(), Qt::Key_Space); break;
            case inLogOut: manager.LogOut(); break;
            }
        };
        Fx.Prompter.MessageAnswers = {mrYes};
        Fx.Prompter.FolderAnswers = {""};
        F->Item(c.Command == cmSave ? mi::FILE_SaveImage1 : c.Command == cmMove ? mi::BATCH_MoveallSelectedtonewFolder1
                                                                             : mi::RotateLosslessbyEXIF1)
            .Action()
            ->trigger();
        ASSERT_TRUE(Settle(*F));
        F->File.SetJpegWriter(nullptr);

        ASSERT_GT(clock.Waits(), 0) << "the command waited";
        if (c.Command == cmSave) {
            const std::vector<std::string> saved{"save a.jpg"};
            EXPECT_EQ(std::vector<std::string>(F->Calls.begin(), F->Calls.begin() + std::min<size_t>(F->Calls.size(), 1)), saved);
            EXPECT_NE(ReadFileBytes(Folder + "a.jpg"), before) << "the edit saved";
            EXPECT_EQ(F->MainImage.FileName, c.ShownAfter) << "what came during the wait, once, after the save";
            EXPECT_EQ(std::count_if(F->Calls.begin(), F->Calls.end(), [](const std::string& Call) { return Call.rfind("load ", 0) == 0; }),
                      std::string(c.ShownAfter) == "a.jpg" ? 0 : 1);
        } else {
            ASSERT_EQ(manager.Reads().size(), 1u);
            EXPECT_FALSE(manager.Reads()[0].InAWait) << "read inside the wait";
            EXPECT_TRUE(manager.Reads()[0].InCommand) << "read between two photos of the work";
            EXPECT_TRUE(Has(Log(), "Abnormal Termination.")) << Log();
            if (c.Command == cmMove) {
                EXPECT_TRUE(FileExists(Folder + "Batch/a.jpg") && ReadFileBytes(Folder + "Batch/a.jpg") == before)
                    << "the photo waited for, taken whole";
                EXPECT_TRUE(FileExists(Folder + "b.jpg")) << "the next photo left for the session's end";
            } else {
                EXPECT_EQ(OrientationInFile(Folder + "a.jpg"), oriNormal);
                EXPECT_EQ(OrientationInFile(Folder + "b.jpg"), oriRotate90) << "the next photo left for the session's end";
            }
        }
        ::system(("rm -rf '" + Folder + "'*").c_str());
    }
}

// The session manager's connection is told by the address it gave, in the form a session manager
// gives it: a socket by its path, or in the abstract space ("@"), which its programs take first.
TEST(SessionChannel, TheSessionManagersConnectionIsToldByTheAddressItGave)
{
    TTempDir dir;
    struct TCase {
        const char* What;
        std::string Name;  // the listening socket's; "@" first: in the abstract space
        std::string Addresses;
        bool Told;
    };
    const std::string path = dir.File("sm"), abstract = "@" + dir.File("abstract-sm");
    const TCase cases[] = {
        {"by its path", path, "local/pixta:@/elsewhere,unix/pixta:" + path, true},
        {"in the abstract space", abstract, "local/pixta:" + abstract + ",unix/pixta:" + abstract.substr(1), true},
        {"the path only of an abstract name", abstract, "unix/pixta:" + abstract.substr(1), false},
        {"another session manager", path, "local/pixta:@" + path + ",unix/pixta:" + path + "2", false},
        {"over the network", path, "tcp/pixta:" + path, false},
        {"no session manager", path, "", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, c.Name.c_str(), c.Name.size());
        if (c.Name[0] == '@')
            address.sun_path[0] = '\0';
        const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + c.Name.size());
        const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), length), 0) << std::strerror(errno);
        ASSERT_EQ(::listen(listening, 1), 0);
        const int program = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(program, reinterpret_cast<sockaddr*>(&address), length), 0) << std::strerror(errno);
        EXPECT_EQ(IsSessionManagerConnection(program, c.Addresses), c.Told);
        ::close(program);
        ::close(listening);
        ::unlink(path.c_str());
    }
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    EXPECT_FALSE(IsSessionManagerConnection(pair[0], "local/pixta:,unix/pixta:")) << "an unnamed socket";
    ::close(pair[0]);
    ::close(pair[1]);
}

// Ten photos that another program is still copying in, a piece at a time, are all left and named
// by one batch within the bound, not the bound ten times over; ten photos copied in a moment ago are
// all taken after one wait.
TEST_F(TWindowWaiterTest, TenArrivingPhotosInOneBatchEndWithinTheBound)
{
    struct TCase {
        TCommand Command;
        bool Arriving;
    };
    const TCase cases[] = {{cmMove, true}, {cmQuickCopy, true}, {cmMove, false}};
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i)
        names.push_back("p" + std::to_string(i) + ".jpg");
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.Command)) + (c.Arriving ? ", arriving" : ", copied in a moment ago"));
        Prepare(c.Command, names);
        TSettlingClock clock(c.Arriving);
        if (c.Arriving)
            clock.OnWait = [&] {
                for (const std::string& n : names)
                    Append(Folder + n);
            };
        Run(c.Command);

        const std::string target = Folder + (c.Command == cmMove ? "Batch/" : "_BATCH/");
        for (const std::string& n : names) {
            SCOPED_TRACE(n);
            EXPECT_EQ(FileExists(target + n), !c.Arriving);
            EXPECT_EQ(FileExists(Folder + n), c.Arriving || c.Command != cmMove);
            if (c.Arriving) {
                EXPECT_TRUE(Has(Log(), "Skiped (Write Error): " + n + " (" + FileMayBeWrittenReason + ")\n")) << Log();
            }
        }
        if (c.Arriving) {
            EXPECT_LE(clock.Waited(), SettlingBound) << "the bound once for the whole batch";
            EXPECT_EQ(Count(Log(), "Waiting for "), 1) << Log();
        } else {
            EXPECT_LE(clock.Waited(), SettlingMoment + Look) << "one wait";
        }
        ::system(("rm -rf '" + Folder + "'*").c_str());
    }
}

// Photos whose times lie ahead of the clock tell no age by them: a camera on local time east of UTC
// writes its photos' times hours ahead of a system whose time zone is UTC, and on a card, which keeps
// no change time of its own, nothing bounds them. A command glances at all of its photos before it
// works on the first, so that they settle together: twenty such photos cost one settling moment in
// all, none is left, nor the raw file a copy takes along with its camera thumbnail. Beside one that
// another program keeps copying in, that one is left and named after the bound, and the others,
// which have stood still since the glance, are all taken.
TEST_F(TWindowWaiterTest, PhotosWhoseTimesLieAheadSettleTogether)
{
    struct TCase {
        TCommand Command;
        bool Arriving;  // a.jpg, first in the list, is still being copied in, a piece at every look
        bool Raw;       // the photos are a raw camera's thumbnails (.THM), each beside its raw file (.CRW)
    };
    const TCase cases[] = {{cmMove, false, false},     {cmQuickCopy, false, false}, {cmQuickCopy, false, true},
                           {cmRotate, false, false},   {cmLossless, false, false},  {cmMove, true, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.Command)) + (c.Arriving ? ", one photo arriving" : "") +
                     (c.Raw ? ", raw files beside" : ""));
        std::vector<std::string> names, raws;
        for (int i = 0; i < 20; ++i) {
            names.push_back("p" + std::to_string(i) + (c.Raw ? ".THM" : ".jpg"));
            if (c.Raw)
                raws.push_back("p" + std::to_string(i) + ".CRW");
        }
        std::vector<std::string> all = names;
        if (c.Arriving)
            all.insert(all.begin(), "a.jpg");
        Prepare(c.Command, all);
        for (const std::string& r : raws)
            WriteFileAtomically(Folder + r, TextBytes("raw " + r));
        all.insert(all.end(), raws.begin(), raws.end());
        const std::vector<fx::Bytes> before = [&] {
            std::vector<fx::Bytes> b;
            for (const std::string& n : names)
                b.push_back(ReadFileBytes(Folder + n));
            return b;
        }();
        const auto Holds = [](const std::string& Path, const fx::Bytes& Bytes) {
            return FileExists(Path) && ReadFileBytes(Path) == Bytes;
        };
        // Their last writes two hours ahead, as the camera wrote them; the clock a minute behind the
        // system's, so that the change times this system gave them as they were copied in lie ahead
        // too, as on a card.
        for (const std::string& n : all) {
            struct stat st {};
            ASSERT_EQ(::stat((Folder + n).c_str(), &st), 0);
            const struct timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 2 * 3600, st.st_mtim.tv_nsec}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (Folder + n).c_str(), times, 0), 0);
        }
        TSettlingClock clock;
        clock.Advance(-60 * INT64_C(1000000000));
        if (c.Arriving)
            clock.OnWait = [&] { Append(Folder + "a.jpg"); };
        // The batch rotate asks before it replaces each photo: Yes, then Yes to All.
        Run(c.Command, {mrYesToAll});

        for (size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const std::string& n = names[i];
            switch (c.Command) {
            case cmMove:
                EXPECT_TRUE(Holds(Folder + "Batch/" + n, before[i]));
                EXPECT_FALSE(FileExists(Folder + n));
                EXPECT_TRUE(Has(Log(), "File Moved: " + n + "\n")) << Log();
                break;
            case cmQuickCopy:
                EXPECT_TRUE(Holds(Folder + "_BATCH/" + n, before[i]));
                EXPECT_TRUE(Has(Log(), "File Copied: " + n + "\n")) << Log();
                if (c.Raw) {
                    EXPECT_TRUE(Holds(Folder + "_BATCH/" + raws[i], TextBytes("raw " + raws[i])));
                }
                break;
            case cmRotate:
                EXPECT_EQ(OrientationInFile(Folder + n), oriNormal);
                EXPECT_TRUE(Has(Log(), "Rotated: " + n + " and Saved to: " + n + "\n")) << Log();
                break;
            case cmLossless:
                EXPECT_EQ(OrientationInFile(Folder + n), oriNormal);
                EXPECT_TRUE(Has(Log(), "Rotated: " + n + "\n")) << Log();
                break;
            case cmSave:
            case cmCopy:
                break;
            }
        }
        if (c.Arriving) {
            EXPECT_TRUE(FileExists(Folder + "a.jpg"));
            EXPECT_FALSE(FileExists(Folder + "Batch/a.jpg"));
            EXPECT_TRUE(Has(Log(), "Skiped (Write Error): a.jpg (" + std::string(FileMayBeWrittenReason) + ")\n")) << Log();
            EXPECT_LE(clock.Waited(), SettlingBound + Look) << "the bound once";
            EXPECT_EQ(Count(Log(), "(" + std::string(FileMayBeWrittenReason)), 1) << Log();
        } else {
            EXPECT_LE(clock.Waited(), SettlingMoment + Look) << "one settling moment in all";
            EXPECT_EQ(Count(Log(), FileMayBeWrittenReason), 1) << "one photo waited for: " << Log();
        }
        FDialog.reset();
        ::system(("rm -rf '" + Folder + "'*").c_str());
    }
}

// Photos whose writer the status hides, taken by the window's own commands. On a share whose driver
// answers a photo's status from its own cache (played by the status seam: each file's first status,
// whatever is asked), another machine still copying a photo in, a piece at every look: the batch
// move, copy and copy to the subfolder leave it, named, with nothing under the target's name, while
// a photo beside it whose status shows it written long ago is taken. On the local disk, a copier that
// sets the photo's last write back to the source's date after each piece: the photo is waited for,
// named, and left as the copier left it. Nothing short is ever reported done.
TEST_F(TWindowWaiterTest, APhotoWhoseStatusHidesItsWriterIsLeftWholeAndNamed)
{
    struct TCase {
        TCommand Command;
        bool Lagging;  // on the share; else the copier sets the last write back on the local disk
    };
    const TCase cases[] = {{cmMove, true},  {cmCopy, true},  {cmQuickCopy, true},
                           {cmMove, false}, {cmCopy, false}, {cmQuickCopy, false}};
    struct TSeamGuard {
        ~TSeamGuard()
        {
            SetStatusLook(nullptr);
            SetStatusLag(nullptr);
        }
    } guard;
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.Command)) + (c.Lagging ? ", on a share whose status lags" : ", the last write set back"));
        Prepare(c.Command, {"a.jpg", "old.jpg"});
        struct stat st {};
        ASSERT_EQ(::stat((Folder + "a.jpg").c_str(), &st), 0);
        const struct timespec sourceDate[2] = {st.st_atim, {st.st_mtim.tv_sec - 3600, 0}};
        for (const char* n : {"a.jpg", "old.jpg"}) {
            ASSERT_EQ(::utimensat(AT_FDCWD, (Folder + n).c_str(), sourceDate, 0), 0);
        }
        const fx::Bytes old = ReadFileBytes(Folder + "old.jpg");
        TSettlingClock clock;
        if (c.Lagging) {
            // The share's photo was written a moment ago, the other an hour ago, by their status.
            ASSERT_EQ(::utimensat(AT_FDCWD, (Folder + "a.jpg").c_str(), nullptr, 0), 0);
            SetStatusLag([](int) { return DefaultStatusLag; });
            auto held = std::make_shared<std::map<std::pair<uint64_t, uint64_t>, struct statx>>();
            auto heldLock = std::make_shared<std::mutex>();
            SetStatusLook([held, heldLock](int Dir, const char* Name, int Flags, unsigned Mask, struct statx* Out) {
                const int r = ::statx(Dir, Name, Flags, Mask, Out);
                if (r != 0)
                    return r;
                // The share gives the last write for the change, as sshfs does.
                Out->stx_ctime = Out->stx_mtime;
                const std::lock_guard<std::mutex> lock(*heldLock);
                *Out = held->emplace(std::make_pair(uint64_t{Out->stx_dev_minor}, uint64_t{Out->stx_ino}), *Out).first->second;
                return 0;
            });
        }
        clock.OnWait = [&] {
            Append(Folder + "a.jpg");
            if (!c.Lagging) {
                ASSERT_EQ(::utimensat(AT_FDCWD, (Folder + "a.jpg").c_str(), sourceDate, 0), 0);
            }
        };
        Run(c.Command);
        SetStatusLook(nullptr);
        SetStatusLag(nullptr);

        const std::string target = Folder + (c.Command == cmQuickCopy ? "_BATCH/" : "Batch/");
        EXPECT_FALSE(FileExists(target + "a.jpg")) << "no piece reported done";
        EXPECT_TRUE(FileExists(Folder + "a.jpg")) << "left where it is";
        EXPECT_TRUE(Has(Log(), "Skiped (Write Error): a.jpg (" + std::string(FileMayBeWrittenReason) + ")\n")) << Log();
        EXPECT_FALSE(Has(Log(), "File Moved: a.jpg")) << Log();
        EXPECT_FALSE(Has(Log(), "File Copied: a.jpg")) << Log();
        const std::vector<std::string> boxes = Fx.Prompter.Messages();
        EXPECT_NE(std::find(boxes.begin(), boxes.end(), c.Command == cmMove ? "a.jpg could not be moved!" : "a.jpg could not be copied!"),
                  boxes.end());
        if (!c.Lagging) {
            EXPECT_TRUE(Has(Log(), WaitingForA + "\n")) << "waited for and named: " << Log();
        }
        EXPECT_EQ(ReadFileBytes(target + "old.jpg"), old) << "the photo written long ago is taken";
        EXPECT_EQ(FileExists(Folder + "old.jpg"), c.Command != cmMove);
        ::system(("rm -rf '" + Folder + "'*").c_str());
    }
}

}  // namespace
