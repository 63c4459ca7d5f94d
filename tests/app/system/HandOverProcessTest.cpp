// The real program started a second time hands its file over to a running main window and ends with
// exit code 183; when the window is in the middle of a command (a question, a file dialog, one of its
// own dialogs, a long operation) the hand-over waits for it and runs after.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QTest>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "EditTestUtil.h"
#include "PseudoModal.h"
#include "Unit2_About.h"
#include "pixtaOneInst.h"
#include "pixtaOneInstReceiver.h"

#ifdef PIXTA_PROGRAM
TEST(HandOverProcess, SecondProgramStartOpensItsFileInTheRunningWindow)
{
    TFormFixture F;
    TTempDir runtime;
    TInstanceLock lock;
    ASSERT_EQ(lock.Acquire(runtime.Path()), irFirst);
    TTestForm& form = F.Start();
    THandOverReceiver receiver(runtime.File("Pixt4Lum3q2oo9zw.sock"));
    ASSERT_TRUE(receiver.Listening());
    receiver.OnHandOver = [&form](const std::vector<std::string>& Lines) { form.HandOverReceived(Lines); };

    const std::string album = F.Dir.File("album");
    ::mkdir(album.c_str(), 0755);
    F.Touch(album + "/photo.jpg");
    form.Calls.clear();

    // Started from the album folder with a relative name: the hand-over carries the full path.
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(QString::fromStdString(album));
    second.start(PIXTA_PROGRAM, {"photo.jpg"});
    ASSERT_TRUE(second.waitForStarted(TestPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, TestPatienceMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 183);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Calls.empty(); }, TestPatienceMs));
    EXPECT_EQ(form.Calls, (std::vector<std::string>{"cd " + album + "/ force", "load " + album + "/photo.jpg -1"}));
}

// ---- A second start while a command waits for the user ----

namespace {

// Stands for the user in front of what a command opened. Once it sees the kind of window the case
// is about, a second start of the real program hands a photo over and the user waits until the
// running window has taken it; then, and for every other question or dialog, the user answers as
// the case says (by default: cancels).
class TUserAtTheDialog {
public:
    enum TKind { ukMessageOrFileDialog, ukOwnDialog, ukProgress };
    using TAnswer = std::function<void(QWidget* Window)>;

    TUserAtTheDialog(TForm1& Form, TKind Kind, TAnswer Answer, std::function<void()> HandOver)
        : FForm(Form), FKind(Kind), FAnswer(std::move(Answer)), FHandOver(std::move(HandOver))
    {
        // A progress run may pump only a few times: look at every pass of the event loop then.
        FTimer.setInterval(Kind == ukProgress ? 0 : 10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Look(); });
        FTimer.start();
    }
    bool HandedOver() const { return FHandedOver; }

    static void Cancel(QWidget* Window)
    {
        if (auto* box = qobject_cast<QMessageBox*>(Window)) {
            if (QAbstractButton* b = box->escapeButton())
                b->click();
            else
                box->reject();
        } else if (auto* dialog = qobject_cast<QDialog*>(Window)) {
            if (dynamic_cast<TPseudoModalDialog*>(dialog))
                dialog->hide();
            else
                dialog->reject();
        }
    }

private:
    void Look()
    {
        if (FAnswerDue)
            return;
        QWidget* modal = QApplication::activeModalWidget();
        TPseudoModalDialog* own = nullptr;
        for (TPseudoModalDialog* d : FForm.findChildren<TPseudoModalDialog*>())
            if (d->isVisible())
                own = d;
        const bool progress = !modal && !own && !FForm.isEnabled();
        const bool seen = FKind == ukMessageOrFileDialog ? modal != nullptr : FKind == ukOwnDialog ? own && !modal : progress;
        if (seen && !FHandedOver) {
            FHandedOver = true;
            FHandOver();
        }
        QWidget* window = modal ? modal : FHandedOver ? own : nullptr;
        if (!window)
            return;
        // Answered from outside this look: an answer may open the next question (a file dialog asks
        // before it replaces a file), and this timer does not fire again while its look runs.
        FAnswerDue = true;
        const TAnswer answer = FHandedOver ? FAnswer : TAnswer(Cancel);
        QTimer::singleShot(0, &FTimer, [this, answer, w = QPointer<QWidget>(window)] {
            FAnswerDue = false;
            if (w && w->isVisible())
                answer(w);
        });
    }

    TForm1& FForm;
    TKind FKind;
    TAnswer FAnswer;
    std::function<void()> FHandOver;
    QTimer FTimer;
    bool FHandedOver = false;
    bool FAnswerDue = false;
};

class HandOverDuringCommands : public TEditFixture {
protected:
    void SetUp() override
    {
        TEditFixture::SetUp();
        ASSERT_EQ(Lock.Acquire(Runtime.Path()), irFirst);
        Receiver = std::make_unique<THandOverReceiver>(Runtime.File("Pixt4Lum3q2oo9zw.sock"));
        ASSERT_TRUE(Receiver->Listening());
        Receiver->OnHandOver = [this](const std::vector<std::string>& Lines) {
            ++Received;
            F->HandOverReceived(Lines);
        };
        for (const TMenuId name : {mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1, mi::OPTIONS_Toggle_ChangesnotSavedWarning1,
                                 mi::OPTIONS_Toggle_AutoSaveImageBeforeLoad1, mi::OPTIONS_Toggle_ShowThumbnailsImages1})
            F->Item(name).SetChecked(false);
        F->RealLoads = true;
        Album = Fx.Dir.File("album") + "/";
        ::mkdir(Album.c_str(), 0755);
    }
    void TearDown() override { SetPrompter(&Fx.Prompter); }

public:
    TTestForm& Form() const { return *F; }
    const std::string& Listed() const { return Folder; }
    // The listed folder holds a.png (red) and b.png (green), a.png is open; the photo handed over
    // is album/h.png (blue).
    void Reset()
    {
        for (const std::string& gone :
             {Folder + "a.png", Folder + "b.png", Folder + "Batch/a.png", Folder + "Batch/b.png", Album + "h.png"})
            ::unlink(gone.c_str());
        WritePng("a.png", std::vector<QRgb>(8, 0xFFFF0000u), 4, 2);
        WritePng("b.png", std::vector<QRgb>(8, 0xFF00FF00u), 4, 2);
        QImage blue(4, 2, QImage::Format_RGB32);
        blue.fill(0xFF0000FFu);
        ASSERT_TRUE(blue.save(QString::fromStdString(Album + "h.png"), "PNG"));
        F->ChangeDirectory(Folder, true, true);
        ASSERT_EQ(F->MainImage.FileName, "a.png");
        F->Calls.clear();
        Received = 0;
        ExitCode = -1;
    }
    void Select(std::initializer_list<int> Rows)
    {
        for (int r : Rows)
            F->ListBox1->item(r)->setSelected(true);
    }
    // The real program started a second time with the photo; the running window takes it while
    // the command still waits for the user.
    void SecondStart()
    {
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(Runtime.Path()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        second.setProcessEnvironment(env);
        second.start(PIXTA_PROGRAM, {QString::fromStdString(Album + "h.png")});
        ASSERT_TRUE(second.waitForStarted(TestPatienceMs));
        const bool ended = QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, TestPatienceMs);
        if (!ended)
            second.kill();
        ASSERT_TRUE(ended);
        ExitCode = second.exitCode();
        ASSERT_TRUE(QTest::qWaitFor([this] { return Received > 0; }, TestPatienceMs));
        CallsAtHandOver = F->Calls;
    }
    // Taken while the command waited, run only once it had ended.
    void ExpectHandOverRanAfterwards()
    {
        EXPECT_EQ(ExitCode, HandOverExitCode);
        EXPECT_EQ(std::count(CallsAtHandOver.begin(), CallsAtHandOver.end(), "load " + Album + "h.png -1"), 0)
            << "it did not run inside the command";
        EXPECT_FALSE(HandOverRan()) << "it did not run before the command ended";
        ASSERT_TRUE(QTest::qWaitFor([this] { return HandOverRan(); }, TestPatienceMs));
        EXPECT_EQ(F->MainImage.FileName, "h.png");
        EXPECT_EQ(F->MainImage.Directory, Album);
    }
    bool HandOverRan() const
    {
        return std::find(F->Calls.begin(), F->Calls.end(), "load " + Album + "h.png -1") != F->Calls.end();
    }
    static std::vector<uint32_t> FilePixels(const std::string& Path)
    {
        const QImage img = QImage(QString::fromStdString(Path)).convertToFormat(QImage::Format_ARGB32);
        std::vector<uint32_t> px;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                px.push_back(img.pixel(x, y));
        return px;
    }

    TTempDir Runtime;
    TInstanceLock Lock;
    std::unique_ptr<THandOverReceiver> Receiver;
    std::string Album;
    int Received = 0;
    int ExitCode = -1;
    std::vector<std::string> CallsAtHandOver;
    std::vector<uint32_t> Shown;
};

TEST_F(HandOverDuringCommands, WaitsForEveryQuestionAndDialogAndRunsAfterIt)
{
    using TUser = TUserAtTheDialog;
    const auto invert = [](HandOverDuringCommands& T) {
        T.Form().Click(mi::IMAGE_Invert1);
        T.Shown = PixelsOf(*T.Form().Image321->Bitmap());
    };
    const auto selectBoth = [](HandOverDuringCommands& T) { T.Select({0, 1}); };
    // Yes to every question that has it; every other box and dialog is closed.
    const auto answerYes = [](QWidget* W) {
        auto* box = qobject_cast<QMessageBox*>(W);
        if (box && box->button(QMessageBox::Yes))
            box->button(QMessageBox::Yes)->click();
        else
            TUser::Cancel(W);
    };
    const auto acceptAll = [](QWidget* W) {
        if (auto* box = qobject_cast<QMessageBox*>(W))
            box->button(QMessageBox::Yes)->click();
        else if (auto* files = qobject_cast<QFileDialog*>(W))
            static_cast<QDialog*>(files)->accept();
        else
            TUser::Cancel(W);
    };
    // The photo that was open when the question came is what the file holds (its colours; the
    // file keeps no alpha).
    const auto aHoldsTheShownPicture = [](HandOverDuringCommands& T) {
        std::vector<uint32_t> shown = T.Shown;
        for (uint32_t& p : shown)
            p |= 0xFF000000u;
        EXPECT_EQ(T.FilePixels(T.Listed() + "a.png"), shown);
    };
    // Both selected files went, not only the first of them.
    const auto bothMoved = [](HandOverDuringCommands& T) {
        EXPECT_FALSE(FileExists(T.Listed() + "a.png"));
        EXPECT_FALSE(FileExists(T.Listed() + "b.png"));
        EXPECT_TRUE(FileExists(T.Listed() + "Batch/a.png"));
        EXPECT_TRUE(FileExists(T.Listed() + "Batch/b.png"));
    };
    const auto bothStayed = [](HandOverDuringCommands& T) {
        EXPECT_TRUE(FileExists(T.Listed() + "a.png"));
        EXPECT_TRUE(FileExists(T.Listed() + "b.png"));
    };
    struct TCase {
        const char* Name;
        std::function<void(HandOverDuringCommands&)> Prepare;
        TMenuId Command;
        TUser::TKind Kind;
        TUser::TAnswer Answer;
        std::function<void(HandOverDuringCommands&)> Check;
    };
    const TCase cases[] = {
        {"overwrite question, Yes", invert, mi::FILE_SaveImage1, TUser::ukMessageOrFileDialog, answerYes, aHoldsTheShownPicture},
        {"save as dialog, its name taken", invert, mi::FILE_SaveImageAs1, TUser::ukMessageOrFileDialog, acceptAll,
         aHoldsTheShownPicture},
        {"open dialog", nullptr, mi::FILE_OpenImage1, TUser::ukMessageOrFileDialog, TUser::Cancel, nullptr},
        {"folder browser", nullptr, mi::FILE_SelectFolder, TUser::ukMessageOrFileDialog, TUser::Cancel, nullptr},
        {"move's folder browser, then Yes", selectBoth, mi::BATCH_MoveallSelectedtonewFolder1, TUser::ukMessageOrFileDialog,
         answerYes, bothMoved},
        {"delete question", selectBoth, mi::Batch_DeleteallSelectedFiles1, TUser::ukMessageOrFileDialog, TUser::Cancel, bothStayed},
        {"JPEG quality dialog", nullptr, mi::FILE_SetJPEGQuality1, TUser::ukOwnDialog, TUser::Cancel, nullptr},
        {"resize dialog", nullptr, mi::IMAGE_Resize1, TUser::ukOwnDialog, TUser::Cancel, nullptr},
        {"projective transformation dialog", nullptr, mi::IMAGE_projectivetransform1, TUser::ukOwnDialog, TUser::Cancel, nullptr},
        {"free rotation dialog", nullptr, mi::IMAGE_FreeRotate1, TUser::ukOwnDialog, TUser::Cancel, nullptr},
        {"options dialog", nullptr, mi::OPTIONS_SETTINGS_MagnifierSettings1, TUser::ukOwnDialog, TUser::Cancel, nullptr},
        {"about box", nullptr, mi::ABOUT1, TUser::ukOwnDialog, TUser::Cancel, nullptr},
        {"batch rotate dialog", selectBoth, mi::Batch_AutorotatebyEXIF1, TUser::ukOwnDialog, TUser::Cancel, nullptr},
        {"batch resize dialog", selectBoth, mi::BATCH_ResizeSelected1, TUser::ukOwnDialog, TUser::Cancel, nullptr},
        {"copy with progress", selectBoth, mi::BATCH_QuickCopytoSubfolder1, TUser::ukProgress, TUser::Cancel, nullptr},
    };
    SetPrompter(nullptr);  // the program's own message boxes and file dialogs
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Reset();
        if (c.Prepare)
            c.Prepare(*this);
        {
            TUser user(*F, c.Kind, c.Answer, [this] { SecondStart(); });
            F->Item(c.Command).Action()->trigger();
            ASSERT_TRUE(user.HandedOver()) << "the command showed what the case is about";
        }
        ExpectHandOverRanAfterwards();
        if (c.Check)
            c.Check(*this);
    }
}

// One of the window's own dialogs, opened outside any command, over a main window that something has
// enabled again: nothing else says that the dialog is open, and still the hand-over waits for it.
TEST_F(HandOverDuringCommands, WaitsForAnOpenDialogOverAnEnabledWindow)
{
    Reset();
    QPointer<TForm2> dialog = new TForm2(F);
    bool waitedWhileOpen = false;
    QTimer::singleShot(0, F, [this, dialog, &waitedWhileOpen] {
        F->EnableMainWindow();
        ASSERT_TRUE(F->isEnabled());
        SecondStart();
        // The window's own retries would run it, were it not held back.
        EXPECT_TRUE(WaitForRetryLooks(*F, 2));
        waitedWhileOpen = !HandOverRan();
        if (dialog)
            dialog->hide();
    });
    F->ShowPseudoModal(dialog);
    EXPECT_TRUE(waitedWhileOpen) << "the hand-over did not run while the dialog was open";
    ExpectHandOverRanAfterwards();
}

TEST_F(HandOverDuringCommands, WaitsForAnErrorBoxShownOutsideACommand)
{
    // A handler that failed outside any command (a timer's) shows the error box on its own.
    SetPrompter(nullptr);
    Reset();
    {
        TUserAtTheDialog user(*F, TUserAtTheDialog::ukMessageOrFileDialog, TUserAtTheDialog::Cancel, [this] { SecondStart(); });
        F->ApplicationException(std::runtime_error("the disk is gone"));
        ASSERT_TRUE(user.HandedOver());
    }
    ExpectHandOverRanAfterwards();
}

TEST_F(HandOverDuringCommands, EndsAContactSheetAndRunsRightAfterIt)
{
    // A contact sheet only shows the folder: a photo handed over meanwhile ends it at the cell under
    // way, as Esc does, and opens right after it, never inside it.
    struct TCase {
        const char* Name;
        std::function<void(HandOverDuringCommands&)> Run;
    };
    const TCase cases[] = {
        {"the sheet command", [](HandOverDuringCommands& T) { T.Form().Item(mi::EXTRAS_CreateContactsheet1).Action()->trigger(); }},
        {"the first look after a folder change",
         [](HandOverDuringCommands& T) {
             T.Form().Item(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1).SetChecked(true);
             T.Form().RunCommand([&T] { T.Form().ChangeDirectory(T.Listed(), true, true); });
         }},
        {"the first look at start-up",
         [this](HandOverDuringCommands&) {
             // The sheet's watch looks at F while the old window goes and the new one is made.
             F = nullptr;
             F = &Fx.Create();
             F->Item(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1).SetChecked(true);
             F->Item(mi::OPTIONS_Toggle_ShowThumbnailsImages1).SetChecked(false);
             F->RealLoads = true;
             F->show();
             F->FormActivate(F);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        F->Item(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1).SetChecked(false);
        Reset();
        for (int i = 0; i < 30; ++i)
            WritePng("s" + std::to_string(i) + ".png", std::vector<QRgb>(8, 0xFF808080u), 4, 2);
        F->ChangeDirectory(Folder, true, false);
        int cellAtHandOver = -1, furthestCell = -1;
        bool handedOver = false;
        QTimer sheetWatch;
        sheetWatch.setInterval(0);
        QObject::connect(&sheetWatch, &QTimer::timeout, [&] {
            if (!F || !F->ContactSheet.Building() || F->ProgressBar1->value() < 3)
                return;
            furthestCell = std::max(furthestCell, F->ProgressBar1->value());
            if (handedOver)
                return;
            handedOver = true;
            cellAtHandOver = F->ProgressBar1->value();
            SecondStart();
        });
        sheetWatch.start();
        c.Run(*this);
        sheetWatch.stop();
        ASSERT_TRUE(handedOver);
        EXPECT_EQ(furthestCell, cellAtHandOver) << "the sheet ended at the cell under way";
        EXPECT_EQ(ExitCode, HandOverExitCode);
        EXPECT_EQ(std::count(CallsAtHandOver.begin(), CallsAtHandOver.end(), "load " + Album + "h.png -1"), 0)
            << "it did not run inside the sheet";
        ASSERT_TRUE(QTest::qWaitFor([this] { return HandOverRan(); }, TestPatienceMs));
        EXPECT_EQ(F->MainImage.FileName, "h.png");
        EXPECT_EQ(F->MainImage.Directory, Album);
    }
}

}  // namespace

#endif
