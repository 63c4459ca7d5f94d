// The main window at work on the offscreen platform: start-up to the first activation, long
// operations and Esc, pseudo-modal dialogs, the caption timer, dropped files, the hand-over from a
// second start, the close request and the error box.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocument>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include "AppTestUtil.h"
#include "PseudoModal.h"
#include "WindowControls.h"

namespace {

// Gives every test its own form fixture. It supplies the picture folder, the file helpers, the
// prompter that records questions and messages, and the form it creates or starts.
class MainWindow : public ::testing::Test {
protected:
    TFormFixture F;
};

TEST_F(MainWindow, StartUpReachesTheFirstActivationAndListsTheStartFolder)
{
    F.Touch(F.Pictures + "b.JPG");
    F.Touch(F.Pictures + "a.png");
    F.Touch(F.Pictures + "notes.txt");
    // The form is created but not shown, so no activation has run yet. The list is still disabled
    // and no command has been recorded.
    TTestForm& f = F.Create();
    EXPECT_FALSE(f.Activated);
    EXPECT_FALSE(f.ListBox1->isEnabledTo(&f));
    EXPECT_EQ(f.windowTitle().toStdString(), " PIXTALUME 2005   v.1.23");
    f.show();
    // Showing the form lets the event loop deliver the first activation. The wait turns that loop
    // until the flag is set or the test's patience runs out.
    ASSERT_TRUE(QTest::qWaitFor([&f] { return f.Activated; }, TestPatienceMs));
    EXPECT_TRUE(f.isEnabled());
    EXPECT_TRUE(f.ListBox1->isEnabled());
    ASSERT_EQ(f.Calls.size(), 1u);
    // The first activation makes exactly one folder change, to the start folder, marked forced and
    // first.
    EXPECT_EQ(f.Calls[0], "cd " + F.Pictures + " force first");
    // Only the two pictures are listed, and notes.txt is left out. a.png comes before b.JPG, so
    // the order does not depend on letter case.
    ASSERT_EQ(f.ListBox1->count(), 2);
    EXPECT_EQ(f.ListBox1->item(0)->text(), "a.png");
    EXPECT_EQ(f.ListBox1->item(1)->text(), "b.JPG");
    // After start-up, the dump panel and the memo panel both stay hidden.
    EXPECT_TRUE(f.Panel12->isHidden());
    EXPECT_TRUE(f.Panel5->isHidden());
    // A second activation does nothing.
    f.FormActivate(&f);
    // A second activation leaves the call count at one.
    EXPECT_EQ(f.Calls.size(), 1u);
}

// Before the first activation, a forced folder change is ignored.
TEST_F(MainWindow, FolderChangesBeforeTheFirstActivationDoNothing)
{
    TTestForm& f = F.Create();
    f.ChangeDirectory(F.Dir.Path(), true, true);
    // The folder stays the start folder, and the browse history still holds its initial marker.
    EXPECT_EQ(f.CurrentFolder(), F.Pictures);
    EXPECT_EQ(f.Browse.PreviousDirectory(), "*empty*");
}

TEST_F(MainWindow, EscAbortsALongOperationWhileTheWindowIsDisabled)
{
    TTestForm& f = F.Start();
    // The flag is set here only to show that the bracket below does not depend on its old value.
    f.AbortRequested = true;  // a stale Esc from before
    {
        // Opening the bracket disables the window for as long as the bracket lives.
        TLongOperation busy(f);
        EXPECT_FALSE(f.isEnabled());
        f.AbortRequested = false;  // each long loop clears the flag when it starts
        // Esc comes from the event loop, which the long loop turns.
        QTimer::singleShot(0, &f, [&f] { QTest::keyClick(&f, Qt::Key_Escape); });
        EXPECT_TRUE(QTest::qWaitFor([&f] { return static_cast<bool>(f.AbortRequested); }, TestPatienceMs));
    }
    EXPECT_TRUE(f.isEnabled());
}

TEST_F(MainWindow, TheBracketEnablesTheWindowAgainAfterAnException)
{
    TTestForm& f = F.Start();
    // Replaces the menu item's handler with one that throws while its bracket is open. Unwinding
    // runs the bracket's destructor before the error reaches the form.
    f.Item(mi::IMAGE_Invert1).OnClick = [&f](TObject*) {
        TLongOperation busy(f);
        throw Exception("Invert failed");
    };
    f.Item(mi::IMAGE_Invert1).Action()->trigger();
    EXPECT_TRUE(f.isEnabled());
    EXPECT_FALSE(f.Busy());
    // The exception's message is shown once, after the prefix "Error:" and a carriage return.
    EXPECT_EQ(F.Prompter.Messages(), (std::vector<std::string>{"Error:\rInvert failed"}));
}

TEST_F(MainWindow, ABracketInsideADisabledWindowLeavesItDisabled)
{
    // The first activation keeps the window disabled across the listing and the first picture;
    // the brackets of those steps must not enable it in between.
    TTestForm& f = F.Start();
    // The form is disabled before the bracket opens, so the bracket must restore that state rather
    // than force the window enabled.
    f.setEnabled(false);
    {
        TLongOperation busy(f);
        EXPECT_FALSE(f.isEnabled());
    }
    // The window stays disabled after the bracket, because it was disabled before it.
    EXPECT_FALSE(f.isEnabled());
    f.setEnabled(true);
    {
        TLongOperation busy(f);
        EXPECT_FALSE(f.isEnabled());
    }
    // The window was enabled before this bracket, so it is enabled again afterwards.
    EXPECT_TRUE(f.isEnabled());
}

// A minimal pseudo-modal dialog whose OK button accepts it. FormShow records how the two windows
// stood at the moment the dialog was shown.
class TTestDialog : public TPseudoModalDialog {
public:
    explicit TTestDialog(TForm1* Owner) : TPseudoModalDialog(Owner), OkButton(new QPushButton("OK", this))
    {
        // AcceptAndHide gives the dialog the tag that ShowPseudoModal later returns; the test
        // expects 5 here.
        connect(OkButton, &QPushButton::clicked, this, [this] { AcceptAndHide(); });
    }
    QPushButton* OkButton;
    bool OwnerWasDisabled = false;
    bool DialogWasEnabled = false;

protected:
    // Runs when the dialog is shown, by which point the owner must already be disabled and the
    // dialog enabled.
    void FormShow() override
    {
        OwnerWasDisabled = !FOwner->isEnabled();
        DialogWasEnabled = isEnabled();
    }
};

TEST_F(MainWindow, PseudoModalDialogReportsItsTagAndIsReleased)
{
    TTestForm& f = F.Start();
    // One pass ends the dialog with the OK button, the other with reject.
    for (const bool accept : {true, false}) {
        auto* dlg = new TTestDialog(&f);
        // The guard becomes null once the dialog is deleted, which shows that ShowPseudoModal
        // released it.
        QPointer<TTestDialog> alive(dlg);
        bool ownerDisabledMeanwhile = false;
        // The user, once the dialog is up (its event loop turns the timer).
        QTimer user;
        // An interval of zero fires on every turn of the dialog's event loop. The handler waits
        // for the first turn on which the dialog is visible.
        user.setInterval(0);
        QObject::connect(&user, &QTimer::timeout, &f, [&] {
            if (!dlg->isVisible())
                return;
            // Stopping the timer first makes the handler act only once, even though the click
            // below turns the loop again.
            user.stop();
            ownerDisabledMeanwhile = !f.isEnabled() && dlg->isEnabled();
            // A command of the main window is refused while the dialog is open.
            f.Item(mi::OPTIONS_Toggle_AutoRenameExistingFiles1).Action()->trigger();
            if (accept)
                QTest::mouseClick(dlg->OkButton, Qt::LeftButton);
            else
                dlg->reject();
        });
        user.start();
        const int tag = f.ShowPseudoModal(dlg);
        // Accepting through OK yields tag 5, and reject yields 0.
        EXPECT_EQ(tag, accept ? 5 : 0);
        EXPECT_TRUE(dlg->OwnerWasDisabled);
        EXPECT_TRUE(dlg->DialogWasEnabled);
        EXPECT_TRUE(ownerDisabledMeanwhile);
        EXPECT_TRUE(f.isEnabled());
        EXPECT_FALSE(f.Marked(mi::OPTIONS_Toggle_AutoRenameExistingFiles1));
        // Runs the pending deleteLater of the dialog, so the guard can be checked right away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull());
    }
}

TEST_F(MainWindow, CaptionShowsTheStateAndIsSetOnlyWhenItChanged)
{
    TTestForm& f = F.Start();
    // Replaces the live counters with fixed figures, so the whole caption can be compared
    // character for character.
    f.CaptionCounters = [](uint64_t& Bytes, uint64_t& Blocks, uint64_t& Objects) {
        Bytes = 1234;
        Blocks = 56;
        Objects = 789;
    };
    f.Settings.loadJpegQuality = 1;
    f.Settings.saveJpegQuality = 85;
    // Load quality 1 is shown as Medium and save quality 85 as 85%. The folder follows, then the
    // three counters in angle brackets.
    EXPECT_EQ(f.BuildCaption(), " PIXTALUME 2005 v.1.23  [Load: Medium]  [Save: 85%]  [Dir: " + F.Pictures + "]    <1234, 56, 789>");
    f.Settings.loadJpegQuality = 7;
    EXPECT_NE(f.BuildCaption().find("[Load: Low]"), std::string::npos);

    int titleChanges = 0;
    // Counts title-change events on the form. Returning false lets each event go on to the form
    // unchanged.
    class TCounter : public QObject {
    public:
        explicit TCounter(int& N) : FN(N) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::WindowTitleChange)
                ++FN;
            return false;
        }
        int& FN;
    } counter(titleChanges);
    f.installEventFilter(&counter);
    // Two ticks with the same state produce one title change. The second tick builds an equal
    // caption and does not set it again.
    f.Timer2Timer(&f);
    f.Timer2Timer(&f);
    EXPECT_EQ(titleChanges, 1);
    // Changing the save quality changes the caption, so the next tick sets the title a second
    // time.
    f.Settings.saveJpegQuality = 86;
    f.Timer2Timer(&f);
    EXPECT_EQ(titleChanges, 2);
    f.removeEventFilter(&counter);
    // The caption timer ticks once a second and is already running after start-up.
    EXPECT_EQ(f.Timer2->interval(), 1000);
    EXPECT_TRUE(f.Timer2->isActive());
}

TEST_F(MainWindow, LiveCaptionFiguresAreNonNegativeNumbers)
{
    TTestForm& f = F.Start();
    // Captures the three counters at the end of the live caption. The test needs the second to be
    // positive and the third above 50.
    const QRegularExpression re(QStringLiteral("<(\\d+), (\\d+), (\\d+)>$"));
    const QRegularExpressionMatch m = re.match(QString::fromStdString(f.BuildCaption()));
    ASSERT_TRUE(m.hasMatch());
    EXPECT_GT(m.captured(2).toLongLong(), 0);
    EXPECT_GT(m.captured(3).toLongLong(), 50);
}

// Simulates a file drop on Target. It sends a drag-enter and then a drop carrying the paths as
// local file URLs.
void Drop(QWidget* Target, const std::vector<std::string>& Paths)
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const std::string& p : Paths)
        urls << QUrl::fromLocalFile(QString::fromStdString(p));
    mime->setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &drop);
    // Both events are sent synchronously, so the data is freed only after the form has handled
    // them.
    delete mime;
}

TEST_F(MainWindow, DroppedFolderBecomesCurrentAndADroppedFileIsOpened)
{
    TTestForm& f = F.Start();
    const std::string folder = F.Dir.File("dropped");
    ::mkdir(folder.c_str(), 0755);
    F.Touch(folder + "/x.jpg");
    f.Calls.clear();
    // Dropping a folder makes it the current folder, stored with a trailing slash. It is listed
    // with a forced first folder change.
    Drop(&f, {folder});
    EXPECT_EQ(f.CurrentFolder(), folder + "/");
    EXPECT_EQ(f.ListBox1->count(), 1);
    ASSERT_FALSE(f.Calls.empty());
    EXPECT_EQ(f.Calls[0], "cd " + folder + " force first");

    f.Calls.clear();
    // When a file and a folder are dropped together, only the file is loaded and the folder is not
    // entered.
    Drop(&f, {folder + "/x.jpg", F.Pictures});
    EXPECT_EQ(f.Calls, (std::vector<std::string>{"load " + folder + "/x.jpg -1"}));

    // A folder whose name has a dot opens nothing; neither does a missing file.
    const std::string dotted = F.Dir.File("my.photos");
    ::mkdir(dotted.c_str(), 0755);
    f.Calls.clear();
    // A folder with a dot in its name, a missing file and an empty list all leave the call log
    // empty.
    f.HandleDroppedFiles({dotted});
    f.HandleDroppedFiles({folder + "/gone.jpg"});
    f.HandleDroppedFiles({});
    EXPECT_TRUE(f.Calls.empty());
}

TEST_F(MainWindow, HandOverOpensTheFirstExistingLine)
{
    const std::string folder = F.Dir.File("album");
    ::mkdir(folder.c_str(), 0755);
    F.Touch(folder + "/a.jpg");
    F.Touch(folder + "/scan.tif");
    TTestForm& f = F.Start();
    struct TCase {
        std::vector<std::string> Lines;
        std::vector<std::string> Calls;
    };
    // Each case gives the lines a second start hands over and the calls expected in response. A
    // missing path or an option like "-low" is passed over until an existing file, which is loaded
    // after a change to its folder. An existing folder is entered with a first change. A relative
    // path or no lines at all does nothing.
    const TCase cases[] = {
        {{"/missing/x.jpg", folder + "/a.jpg"}, {"cd " + folder + "/ force", "load " + folder + "/a.jpg -1"}},
        {{folder, folder + "/a.jpg"}, {"cd " + folder + " force first"}},
        {{"-low", folder + "/scan.tif"}, {"cd " + folder + "/ force", "load " + folder + "/scan.tif -1"}},
        {{"relative/a.jpg"}, {}},
        {{}, {}},
    };
    for (const TCase& c : cases) {
        f.Calls.clear();
        f.HandOverReceived(c.Lines);
        EXPECT_EQ(f.Calls, c.Calls);
    }
    // The existing file comes as the 252nd line, after 251 missing ones. It is not opened, so the
    // search stops before reaching it.
    std::vector<std::string> many(251, "/missing");
    many.push_back(folder + "/a.jpg");
    f.Calls.clear();
    f.HandOverReceived(many);
    EXPECT_TRUE(f.Calls.empty());
}

TEST_F(MainWindow, HandOverWaitsForTheActivationAndForALongOperation)
{
    const std::string folder = F.Dir.File("album");
    ::mkdir(folder.c_str(), 0755);
    // Created but not activated, so the hand-over must be held back.
    TTestForm& f = F.Create();
    f.HandOverReceived({folder});
    EXPECT_TRUE(f.Calls.empty());
    f.show();
    f.FormActivate(&f);
    // The activation first lists the start folder and then carries out the held hand-over.
    ASSERT_EQ(f.Calls.size(), 2u);
    EXPECT_EQ(f.Calls[1], "cd " + folder + " force first");

    f.Calls.clear();
    f.BeginLongOperation();
    f.HandOverReceived({folder});
    // Waits until the window has retried the held hand-over twice. This shows the request is kept
    // and checked again while the long operation runs.
    ASSERT_TRUE(WaitForRetryLooks(f, 2));
    EXPECT_TRUE(f.Calls.empty()) << "the window looked again and went on waiting";
    f.EndLongOperation();
    // Ending the operation lets the next retry carry out the hand-over.
    ASSERT_TRUE(QTest::qWaitFor([&f] { return !f.Calls.empty(); }, TestPatienceMs));
    EXPECT_EQ(f.Calls[0], "cd " + folder + " force first");
}

TEST_F(MainWindow, CloseRequestAsksOnlyWhenTheWarningIsOn)
{
    struct TCase {
        bool Modified, AutoSave, Warning;
        int Answer;
        bool Closes;
        int Questions, Saves;
    };
    // The columns are Modified, AutoSave, Warning, Answer, Closes, Questions and Saves. For
    // example, a modified image with the warning on and the answer Cancel asks once, saves nothing
    // and keeps the window open. With auto-save on, a modified image is saved without asking.
    const TCase cases[] = {
        {true, false, false, mrNone, true, 0, 0},   {true, false, true, mrYes, true, 1, 1},
        {true, false, true, mrNo, true, 1, 0},      {true, false, true, mrCancel, false, 1, 0},
        {true, true, true, mrNone, true, 0, 1},     {false, false, true, mrNone, true, 0, 0},
        {false, true, false, mrNone, true, 0, 0},
    };
    for (const TCase& c : cases) {
        TTestForm& f = F.Start();
        F.Prompter.Prompts.clear();
        int saves = 0;
        // A save that succeeds.
        f.Item(mi::FILE_SaveImageAs1).OnClick = [&saves, &f](TObject*) {
            ++saves;
            f.MainImage.Modified = false;
        };
        f.MainImage.Modified = c.Modified;
        f.MainImage.FileName = "p.jpg";
        f.Item(mi::OPTIONS_Toggle_AutoSaveImageBeforeLoad1).SetChecked(c.AutoSave);
        f.Item(mi::OPTIONS_Toggle_ChangesnotSavedWarning1).SetChecked(c.Warning);
        if (c.Answer != mrNone)
            F.Prompter.MessageAnswers = {c.Answer};
        f.AbortRequested = false;
        EXPECT_EQ(f.close(), c.Closes);
        // Every close request sets the abort flag, whatever the outcome.
        EXPECT_TRUE(f.AbortRequested);
        EXPECT_EQ(F.Prompter.Messages().size(), static_cast<size_t>(c.Questions));
        if (c.Questions) {
            EXPECT_EQ(F.Prompter.Messages()[0], "p.jpg\n\rSave Changes ?");
        }
        EXPECT_EQ(saves, c.Saves);
    }
}

TEST_F(MainWindow, CloseDuringALongOperationStopsItAndThenClosesTheWindow)
{
    TTestForm& f = F.Start();
    f.BeginLongOperation();
    f.AbortRequested = false;
    // A close during a long operation is refused at first, but it requests an abort.
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.AbortRequested);
    ASSERT_TRUE(WaitForRetryLooks(f, 2));
    EXPECT_TRUE(f.isVisible()) << "not while the operation runs";
    f.EndLongOperation();
    // The one refused request is kept, and the window closes after the operation ends without
    // being asked again.
    EXPECT_TRUE(QTest::qWaitFor([&f] { return !f.isVisible(); }, TestPatienceMs)) << "one close request is enough";
}

TEST_F(MainWindow, ExitEndsTheLoopWithoutACloseRequest)
{
    TTestForm& f = F.Start();
    f.MainImage.Modified = true;
    f.Item(mi::OPTIONS_Toggle_ChangesnotSavedWarning1).SetChecked(true);
    // Exiting through the menu stops the program without a close request, so no save question is
    // asked even for a modified image.
    f.Click(mi::FILE_CLOSEPROGRAM1);
    EXPECT_TRUE(f.TerminateRequested);
    EXPECT_TRUE(F.Prompter.Messages().empty());
}

TEST_F(MainWindow, PointerRulesHideAndShowTheToolAreas)
{
    TTestForm& f = F.Start();
    f.resize(900, 700);
    QCoreApplication::processEvents();
    const int w = f.Image321->width();
    const int h = f.Image321->height();
    f.Click(mi::OPTIONS_Toggle_AutohideMainimageInfo);  // on
    ASSERT_TRUE(f.Marked(mi::OPTIONS_Toggle_AutohideMainimageInfo));
    // At (10,10) the pointer is away from the info field, so the field and its docked thumbnail
    // inset hide. Five pixels from the right edge it shows again.
    f.FormMouseMove(f.Image321, Qt::NoModifier, 10, 10);
    EXPECT_TRUE(f.Label1->isHidden());
    EXPECT_FALSE(f.Panel11->isVisible());  // docked and hidden with the field
    f.FormMouseMove(f.Image321, Qt::NoModifier, w - 5, 10);
    EXPECT_FALSE(f.Label1->isHidden());

    f.Click(mi::window_Toggle_ViewMemoField1);  // memo shown, auto-hide on by default
    ASSERT_TRUE(f.Marked(mi::OPTIONS_Toggle_AutohideMemoField1));
    // The memo panel hides while the pointer is at the top of the view, and shows on the view's
    // bottom row.
    f.FormMouseMove(f.Image321, Qt::NoModifier, 10, 10);
    EXPECT_TRUE(f.Panel5->isHidden());
    f.FormMouseMove(f.Image321, Qt::NoModifier, 10, f.Image321->height() - 1);
    EXPECT_FALSE(f.Panel5->isHidden());

    f.Click(mi::OPTIONS_Toggle_AutohideThumbnails1);
    // Thumbnails hide at x=5 and show at x=0, the view's left edge.
    f.FormMouseMove(f.Image321, Qt::NoModifier, 5, 10);
    EXPECT_TRUE(f.Panel6->isHidden());
    f.FormMouseMove(f.Image321, Qt::NoModifier, 0, 10);
    EXPECT_FALSE(f.Panel6->isHidden());
    // Other senders are not the view.
    f.FormMouseMove(f.ListBox1, Qt::NoModifier, 500, 10);
    EXPECT_FALSE(f.Panel6->isHidden());
    (void)h;
}

TEST_F(MainWindow, DumpPanelSlidesInThreePixelSteps)
{
    TTestForm& f = F.Start();
    // Sizes the window so that the view is Height pixels high.
    auto viewHeight = [&f](int Height) {
        f.resize(900, 400);
        QCoreApplication::processEvents();
        f.resize(900, 400 - (f.Image321->height() - Height));
        QCoreApplication::processEvents();
        return f.Image321->height();
    };
    ASSERT_EQ(viewHeight(10), 10);
    f.SlideDumpPanel(true, true);
    EXPECT_FALSE(f.Panel12->isHidden());
    // A view 10 pixels high gives a slide of 7, and a view 300 pixels high gives 151.
    EXPECT_EQ(AlignSize(f.Panel12), 7);
    ASSERT_EQ(viewHeight(300), 300);
    f.SlideDumpPanel(true, true);
    EXPECT_EQ(AlignSize(f.Panel12), 151);
    // Deselecting all and pressing the panel's button hide it again, and its size falls below 2.
    f.Click(mi::EDIT_DeselectAll1);
    f.BitBtn1->click();
    EXPECT_TRUE(f.Panel12->isHidden());
    EXPECT_LT(AlignSize(f.Panel12), 2);
}

TEST_F(MainWindow, LogAndDumpLines)
{
    TTestForm& f = F.Start();
    f.ClearLog();
    f.AddLogLine("<b>not bold</b>");
    f.AddLogSeparator();
    // Log lines are plain text, so the markup stays literal. The separator follows on a line of
    // its own.
    EXPECT_EQ(f.Memo2->toPlainText().toStdString(), "<b>not bold</b>\n" + std::string(SeparatorLine));
    f.AddDumpLine("x");
    f.ClearDump();
    EXPECT_TRUE(f.Memo3->toPlainText().isEmpty());
    // DebugLog leaves the debug memo empty here.
    f.DebugLog("silent");
    EXPECT_TRUE(f.Memo1->toPlainText().isEmpty());
}

TEST_F(MainWindow, TheLogKeepsItsNewestLinesWithinItsBound)
{
    TTestForm& f = F.Start();
    f.ClearLog();
    const int total = TForm1::LogLineLimit + 250;
    for (int i = 1; i <= total; ++i)
        f.AddLogLine("line " + std::to_string(i));
    EXPECT_EQ(f.Memo2->document()->blockCount(), TForm1::LogLineLimit);
    const QString text = f.Memo2->toPlainText();
    EXPECT_TRUE(text.startsWith("line 251\n")) << text.left(40).toStdString();
    EXPECT_TRUE(text.endsWith("\nline " + QString::number(total))) << text.right(40).toStdString();
}

TEST_F(MainWindow, TrashOfAMissingFileAnswersFalse)
{
    TTestForm& f = F.Create();
    // Both a missing file and an empty path answer false.
    EXPECT_FALSE(f.DeleteToRecycleBin(F.Dir.File("missing.jpg")));
    EXPECT_FALSE(f.DeleteToRecycleBin(""));
}

TEST_F(MainWindow, InsetsShowTheirCaptionsWhereNoPictureCoversThem)
{
    TTestForm& f = F.Start();
    f.resize(900, 700);
    QCoreApplication::processEvents();
    const struct {
        TPanel* Inset;
        QWidget* Picture;
        const char* Caption;
    } cases[] = {{f.Panel8, f.Image323, "Histogram"}, {f.Panel11, f.Image324, "No Thumbnail"}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.Inset->Caption(), c.Caption);
        c.Inset->show();
        c.Picture->hide();
        // Dark pixels on the sky blue panel: the caption's letters.
        auto letters = [&c] {
            const QImage img = c.Inset->grab().toImage();
            int n = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    n += qGray(img.pixel(x, y)) < 100;
            return n;
        };
        EXPECT_EQ(c.Inset->grab().toImage().pixelColor(1, 1), QColor(166, 202, 240)) << c.Caption;
        EXPECT_GT(letters(), 20) << c.Caption;
        // With an empty caption, no dark pixels remain.
        c.Inset->SetCaption("");
        EXPECT_EQ(letters(), 0) << c.Caption;
    }
}

TEST_F(MainWindow, TheInfoFieldIsOpaqueOnlyWhileThePointerIsOverIt)
{
    TTestForm& f = F.Start();
    // The pointer can reach every point of the field.
    f.resize(760, 560);  // inside the offscreen screen, so the pointer can reach every point
    QCoreApplication::processEvents();
    ASSERT_FALSE(f.Label1->isHidden());
    // Paints the field's background red, so the view's image shows whether the field is drawn
    // opaque.
    QPalette p = f.Label1->palette();
    p.setColor(QPalette::Window, Qt::red);
    f.Label1->setPalette(p);
    // A point of the field below its text, as the view shows it, and one of the view beside it.
    const QPoint spot(f.Label1->width() / 2, f.Label1->height() / 2);
    const QPoint beside = f.Image321->mapTo(&f, QPoint(f.Image321->width() / 2, 40));
    // Samples the view's rendered image at the chosen point of the field, in the view's own
    // coordinates.
    auto shown = [&f, spot] { return f.Image321->grab().toImage().pixelColor(f.Label1->mapTo(f.Image321, spot)); };
    QTest::mouseMove(f.windowHandle(), beside);
    QCoreApplication::processEvents();
    // Beside the field the background is not drawn, so red must not show through.
    EXPECT_NE(shown(), QColor(Qt::red));
    QTest::mouseMove(f.windowHandle(), f.Label1->mapTo(&f, spot));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), QColor(Qt::red));
    QTest::mouseMove(f.windowHandle(), beside);
    QCoreApplication::processEvents();
    // Moving away must not hide the field; only its opaque background goes.
    ASSERT_FALSE(f.Label1->isHidden());
    EXPECT_NE(shown(), QColor(Qt::red));
}

}  // namespace
