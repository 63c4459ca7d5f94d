// Long work and the requests that end the program: one close request stops the running command and
// then closes the window; the session manager's request (log-out, shut-down) is answered at once in
// every state, stops the running command, and asks about an edited picture only once the command has
// stopped. The request comes in the middle of the command, as it does from the event loop that the
// command pumps; the session manager's last word arrives as Qt delivers it, a Quit event.
#include <QListWidget>
#include <QProgressBar>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "EditTestUtil.h"
#include "PseudoModal.h"

namespace {

// Runs Action once, the first time the event loop turns while When() holds (so inside the running
// command's own pumping), and notes the step (the progress bar) the work was at then and the
// furthest step it reached afterwards.
class TWhileRunning {
public:
    TWhileRunning(TForm1& Form, std::function<bool()> When, std::function<void()> Action)
        : FForm(Form), FWhen(std::move(When)), FAction(std::move(Action))
    {
        FTimer.setInterval(0);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (!FWhen())
                return;
            const int step = FForm.ProgressBar1->value();
            if (FDone) {
                FFurthest = std::max(FFurthest, step);
                return;
            }
            FDone = true;
            FStep = FFurthest = step;
            FAction();
        });
        FTimer.start();
    }
    bool Done() const { return FDone; }
    int Step() const { return FStep; }
    int Furthest() const { return FFurthest; }

private:
    TForm1& FForm;
    QTimer FTimer;
    std::function<bool()> FWhen;
    std::function<void()> FAction;
    bool FDone = false;
    int FStep = -1;
    int FFurthest = -1;
};

// Answers like the scripted prompter and notes whether long work was still running at each question.
class TWatchingPrompter : public TScriptedPrompter {
public:
    TForm1* Form = nullptr;
    std::vector<bool> WorkRunningAtQuestion;
    int MessageDlg(const std::string& Text, TMsgDlgType DlgType, TMsgDlgButtons Buttons) override
    {
        WorkRunningAtQuestion.push_back(Form && Form->AbortableWorkRunning());
        return TScriptedPrompter::MessageDlg(Text, DlgType, Buttons);
    }
};

class TLongWork : public TEditFixture {
protected:
    static constexpr int Photos = 30;

    void SetUp() override
    {
        TEditFixture::SetUp();
        Old = SetPrompter(&Prompter);
        for (int i = 0; i < Photos; ++i)
            WritePng("p" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".png", std::vector<QRgb>(8, 0xFF00FF00u), 4, 2);
    }
    void TearDown() override { SetPrompter(Old); }

    // A fresh window on the folder of photos, the first photo open; edited when asked.
    void Start(bool Edited)
    {
        F = &Fx.Start();
        for (const TMenuId name : {mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1, mi::OPTIONS_Toggle_AutoSaveImageBeforeLoad1,
                                   mi::OPTIONS_Toggle_ShowThumbnailsImages1})
            F->Item(name).SetChecked(false);
        F->Item(mi::OPTIONS_Toggle_ChangesnotSavedWarning1).SetChecked(true);
        F->RealLoads = true;
        F->ChangeDirectory(Folder, true, true);
        ASSERT_EQ(F->MainImage.FileName, "p00.png");
        if (Edited)
            F->Click(mi::IMAGE_Invert1);
        ASSERT_EQ(F->MainImage.Modified, Edited);
        Prompter.Form = F;
        Prompter.Prompts.clear();
        Prompter.WorkRunningAtQuestion.clear();
    }
    // The command as the user starts it.
    void Start(TMenuId Command)
    {
        if (Command == mi::BATCH_QuickCopytoSubfolder1)
            for (int i = 0; i < F->ListBox1->count(); ++i)
                F->ListBox1->item(i)->setSelected(true);
        F->Item(Command).Action()->trigger();
    }
    // Long work under way, a few of its steps done.
    bool Working() const { return F->AbortableWorkRunning() && F->ProgressBar1->value() >= 3; }
    // The Quit event, as Qt delivers the session manager's last message.
    static void SessionManagerEndsTheProgram()
    {
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
    }
    // A Quit taken by the application leaves an exit request behind: consumed here, as the fixture does.
    static void ConsumeExitRequest()
    {
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
    // The copies the quick copy made: each one whole.
    int WholeCopies() const
    {
        int n = 0;
        for (int i = 0; i < F->ListBox1->count(); ++i) {
            const std::string name = F->ListEntryName(i);
            if (!FileExists(Folder + "_BATCH/" + name))
                continue;
            EXPECT_EQ(ReadFileBytes(Folder + "_BATCH/" + name), ReadFileBytes(Folder + name)) << name;
            ++n;
        }
        return n;
    }

    TWatchingPrompter Prompter;
    TPrompter* Old = nullptr;
    int Stopped = -1;  // the step the work was at when it was told to stop
};

TEST_F(TLongWork, OneCloseRequestStopsTheWorkAndClosesTheWindow)
{
    struct TCase {
        const char* Name;
        TMenuId Command;
        bool Edited;
        std::deque<int> Answers;
        bool Closes;
    };
    const TCase cases[] = {
        {"contact sheet", mi::EXTRAS_CreateContactsheet1, false, {}, true},
        {"quick copy", mi::BATCH_QuickCopytoSubfolder1, false, {}, true},
        {"quick copy, picture edited, No", mi::BATCH_QuickCopytoSubfolder1, true, {mrNo}, true},
        {"quick copy, picture edited, Cancel", mi::BATCH_QuickCopytoSubfolder1, true, {mrCancel}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all(Folder + "_BATCH");
        Start(c.Edited);
        Prompter.MessageAnswers = c.Answers;
        bool closedAtOnce = true;
        {
            TWhileRunning user(*F, [this] { return Working(); }, [this, &closedAtOnce] { closedAtOnce = F->close(); });
            Start(c.Command);
            ASSERT_TRUE(user.Done());
            EXPECT_EQ(user.Furthest(), user.Step()) << "the work stopped at the step under way";
            Stopped = user.Step();
        }
        EXPECT_FALSE(closedAtOnce) << "the window waits for the work to stop";
        if (c.Closes) {
            EXPECT_TRUE(QTest::qWaitFor([this] { return !F->isVisible(); }, TestPatienceMs));
        } else {
            ASSERT_TRUE(Settle(*F));
            EXPECT_TRUE(F->isVisible()) << "the close request was answered and nothing closes the window";
        }
        // Asked about the edited picture, once, after the work had stopped.
        EXPECT_EQ(Prompter.Messages(), c.Edited ? std::vector<std::string>{"p00.png\n\rSave Changes ?"} : std::vector<std::string>{});
        EXPECT_EQ(Prompter.WorkRunningAtQuestion, std::vector<bool>(c.Edited ? 1 : 0, false));
        if (c.Command == mi::BATCH_QuickCopytoSubfolder1) {
            EXPECT_EQ(WholeCopies(), Stopped) << "every file before the one under way, each whole";
        }
        if (!c.Closes) {
            EXPECT_TRUE(F->MainImage.Modified);
            // The next close request is answered again.
            Prompter.MessageAnswers = {mrNo};
            EXPECT_TRUE(F->close());
        }
    }
}

TEST_F(TLongWork, TheSessionManagerIsAnsweredAtOnceAndTheEditIsAskedAboutAfterTheWorkStopped)
{
    struct TCase {
        const char* Name;
        TMenuId Command;
        bool Edited;
        std::deque<int> Answers;
        TForm1::TSessionEndAnswer First;  // the answer while the work runs
        TForm1::TSessionEndAnswer Second;  // in the second phase, after it stopped
    };
    const TCase cases[] = {
        {"contact sheet", mi::EXTRAS_CreateContactsheet1, false, {}, TForm1::seEnd, TForm1::seEnd},
        {"quick copy", mi::BATCH_QuickCopytoSubfolder1, false, {}, TForm1::seEnd, TForm1::seEnd},
        {"quick copy, picture edited, No", mi::BATCH_QuickCopytoSubfolder1, true, {mrNo}, TForm1::seLater, TForm1::seEnd},
        {"quick copy, picture edited, Cancel", mi::BATCH_QuickCopytoSubfolder1, true, {mrCancel}, TForm1::seLater,
         TForm1::seKeep},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all(Folder + "_BATCH");
        Start(c.Edited);
        Prompter.MessageAnswers = c.Answers;
        int interactions = 0;
        const auto mayInteract = [&interactions] {
            ++interactions;
            return true;
        };
        TForm1::TSessionEndAnswer first = TForm1::seKeep;
        std::vector<std::string> told;  // what the session manager heard in the first phase
        {
            TWhileRunning sessionManager(*F, [this] { return Working(); }, [&] {
                F->AnswerSessionManager(NotingSessionManager(told, mayInteract));
                first = told.empty() ? TForm1::seEnd : told == std::vector<std::string>{"second phase"} ? TForm1::seLater : TForm1::seKeep;
                if (first == TForm1::seEnd)
                    SessionManagerEndsTheProgram();
            });
            Start(c.Command);
            ASSERT_TRUE(sessionManager.Done());
            EXPECT_EQ(sessionManager.Furthest(), sessionManager.Step()) << "the work stopped at the step under way";
            Stopped = sessionManager.Step();
        }
        EXPECT_EQ(first, c.First);
        EXPECT_EQ(interactions, 0) << "nothing was asked while the work ran";
        if (c.Command == mi::BATCH_QuickCopytoSubfolder1) {
            EXPECT_EQ(WholeCopies(), Stopped) << "every file before the one under way, each whole";
        }
        if (first == TForm1::seLater) {
            // The second phase comes once the work has stopped: now the question.
            EXPECT_TRUE(Prompter.Messages().empty());
            EXPECT_EQ(F->SessionEndQuery(mayInteract, true), c.Second);
            EXPECT_EQ(interactions, 1);
            EXPECT_EQ(Prompter.Messages(), std::vector<std::string>{"p00.png\n\rSave Changes ?"});
            if (c.Second == TForm1::seEnd)
                SessionManagerEndsTheProgram();
        }
        const bool ends = c.Second == TForm1::seEnd;
        if (ends) {
            EXPECT_TRUE(QTest::qWaitFor([this] { return !F->isVisible(); }, TestPatienceMs));
        } else {
            ASSERT_TRUE(Settle(*F));
            EXPECT_TRUE(F->isVisible()) << "the session goes on";
        }
        EXPECT_EQ(Prompter.Messages().size(), c.Answers.size()) << "asked once, never again at the end";
        EXPECT_EQ(Prompter.WorkRunningAtQuestion, std::vector<bool>(c.Answers.size(), false));
        if (!ends) {
            EXPECT_TRUE(F->MainImage.Modified);
        }
        ConsumeExitRequest();
    }
}

TEST_F(TLongWork, ASecondPhaseThatComesBeforeTheWorkHasEndedAsksOverTheStoppedWork)
{
    // A session manager with no other program to wait for starts the second phase at once, while
    // the work still waits under the first request: it has stopped there and goes no further, so
    // the question is asked over it. Work that changes the picture itself keeps the session, and
    // says why.
    Start(true);
    Prompter.MessageAnswers = {mrNo};
    TForm1::TSessionEndAnswer first = TForm1::seKeep, second = TForm1::seKeep;
    {
        TWhileRunning sessionManager(*F, [this] { return Working(); }, [&] {
            first = F->SessionEndQuery([] { return true; }, false);
            second = F->SessionEndQuery([] { return true; }, true);
        });
        Start(mi::BATCH_QuickCopytoSubfolder1);
        ASSERT_TRUE(sessionManager.Done());
        EXPECT_EQ(sessionManager.Furthest(), sessionManager.Step());
        Stopped = sessionManager.Step();
    }
    EXPECT_EQ(first, TForm1::seLater);
    EXPECT_EQ(second, TForm1::seEnd);
    EXPECT_EQ(Prompter.Messages(), std::vector<std::string>{"p00.png\n\rSave Changes ?"});
    EXPECT_EQ(Prompter.WorkRunningAtQuestion, std::vector<bool>{true});
    EXPECT_EQ(WholeCopies(), Stopped) << "no file copied after the question";

    Start(true);
    TForm1::TSessionEndAnswer changing = TForm1::seEnd;
    F->RunCommand([&] {
        const TAbortableWork filter(*F, true);
        changing = F->SessionEndQuery([] { return true; }, true);
    });
    EXPECT_EQ(changing, TForm1::seKeep);
    ASSERT_EQ(Prompter.Messages().size(), 1u);
    EXPECT_EQ(Prompter.Messages()[0],
              "p00.png\n\rThe Session cannot end yet: the Picture is still being changed and the Changes are not saved.");
    EXPECT_TRUE(F->MainImage.Modified);
}

TEST_F(TLongWork, TheSessionEndCancelsAnOpenDialogAndAsksAboutTheEditAfterIt)
{
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "picture edited" : "nothing edited");
        Start(edited);
        Prompter.MessageAnswers = {mrNo};
        TForm1::TSessionEndAnswer first = TForm1::seKeep;
        bool dialogGone = false;
        {
            TWhileRunning sessionManager(
                *F,
                [this] {
                    for (TPseudoModalDialog* d : F->findChildren<TPseudoModalDialog*>())
                        if (d->isVisible())
                            return true;
                    return false;
                },
                [&] {
                    first = F->SessionEndQuery([] { return true; }, false);
                    dialogGone = true;
                    for (TPseudoModalDialog* d : F->findChildren<TPseudoModalDialog*>())
                        dialogGone = dialogGone && !d->isVisible();
                });
            // Should the dialog stay, the test fails instead of waiting for ever.
            QTimer::singleShot(TestPatienceMs, F, [this] {
                for (TPseudoModalDialog* d : F->findChildren<TPseudoModalDialog*>())
                    d->hide();
            });
            Start(mi::IMAGE_Resize1);
            ASSERT_TRUE(sessionManager.Done());
        }
        EXPECT_TRUE(dialogGone) << "the dialog was cancelled";
        EXPECT_EQ(first, edited ? TForm1::seLater : TForm1::seEnd);
        EXPECT_EQ(F->MainImage.Modified, edited) << "the dialog changed nothing";
        EXPECT_TRUE(Prompter.Messages().empty());
        if (edited) {
            EXPECT_EQ(F->SessionEndQuery([] { return true; }, true), TForm1::seEnd);
            EXPECT_EQ(Prompter.Messages(), std::vector<std::string>{"p00.png\n\rSave Changes ?"});
        }
        SessionManagerEndsTheProgram();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !F->isVisible(); }, TestPatienceMs));
        ConsumeExitRequest();
    }
}

TEST_F(TLongWork, ASessionEndDuringTheFirstLookAtStartUpEndsTheProgram)
{
    F = &Fx.Create();
    ASSERT_TRUE(F->Marked(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1)) << "the first look is a sheet";
    F->show();
    TForm1::TSessionEndAnswer answer = TForm1::seKeep;
    {
        TWhileRunning sessionManager(*F, [this] { return F->ContactSheet.Building() && F->ProgressBar1->value() >= 3; }, [&] {
            answer = F->SessionEndQuery([] { return true; }, false);
            SessionManagerEndsTheProgram();
        });
        F->FormActivate(F);
        ASSERT_TRUE(sessionManager.Done());
        EXPECT_EQ(sessionManager.Furthest(), sessionManager.Step()) << "the sheet stopped at the cell under way";
    }
    EXPECT_EQ(answer, TForm1::seEnd);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !F->isVisible(); }, TestPatienceMs));
    EXPECT_TRUE(Prompter.Messages().empty());
    ConsumeExitRequest();
}

}  // namespace
