// The prompter's text rules (message line breaks and dialog filters in Qt's form), and the window
// its questions and dialogs open over.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "Dialogs.h"
#include "TestUtil.h"

namespace {

TEST(Prompter, LineBreaksShowAsSingleLineFeeds)
{
    // A lone \r, a \r\n pair and a \n\r pair each become one \n, so an empty line between two
    // breaks survives.
    EXPECT_EQ(DisplayText("Error:\rboom"), "Error:\nboom");
    EXPECT_EQ(DisplayText("a\r\n\r\nb"), "a\n\nb");
    EXPECT_EQ(DisplayText("name\n\rFile Exists! Overwrite?"), "name\nFile Exists! Overwrite?");
    EXPECT_EQ(DisplayText("a\n\nb"), "a\n\nb");
}

TEST(Prompter, FiltersBecomeQtNameFilters)
{
    // Each description|pattern pair becomes one Qt filter joined by ";;", with the patterns in
    // parentheses after the description. "*.*" becomes "*".
    EXPECT_EQ(ConvertDialogFilter("PNG Portable Network Graphics (*.png)|*.png|All Files (*.*)|*.*"),
              "PNG Portable Network Graphics (*.png) (*.png);;All Files (*.*) (*)");
    // The pattern, not the description, decides what is listed.
    EXPECT_EQ(ConvertDialogFilter("JPEG Image File (*.jpeg)|*.jpg"), "JPEG Image File (*.jpeg) (*.jpg)");
    // Patterns separated by ";" are joined with spaces, and the space after a ";" is dropped.
    EXPECT_EQ(ConvertDialogFilter("JPEG|*.jpg;*.jpeg; *.thm"), "JPEG (*.jpg *.jpeg *.thm)");
    EXPECT_EQ(ConvertDialogFilter(""), "");
}

TEST(Prompter, ScriptedAnswersInOrderThenDefaults)
{
    TScriptedPrompter p;
    // Scripted answers are used in order. Once they run out, the yes/no/cancel question gets
    // mrCancel and the OK-only message gets mrOk. Every message text is recorded, and a file
    // dialog returns false.
    p.MessageAnswers = {mrYes};
    EXPECT_EQ(p.MessageDlg("q1", mtWarning, mbYesNoCancel), mrYes);
    EXPECT_EQ(p.MessageDlg("q2", mtWarning, mbYesNoCancel), mrCancel);
    EXPECT_EQ(p.MessageDlg("info", mtInformation, mbOK), mrOk);
    EXPECT_EQ(p.Messages(), (std::vector<std::string>{"q1", "q2", "info"}));
    TFileDialogRequest r;
    EXPECT_FALSE(p.OpenFile(r));
}

// The main window as the prompter's owner, with the dialogs a test opens over it.
class TPromptOwner : public ::testing::Test {
protected:
    void SetUp() override
    {
        Window.resize(400, 300);
        // The window is shown before it becomes the prompter's owner.
        Window.show();
        SetPrompterOwner(&Window);
    }
    // The owner is global, so it is cleared after each test.
    void TearDown() override { SetPrompterOwner(nullptr); }
    QDialog* Dialog(QWidget* Parent, bool OnTop)
    {
        // OnTop adds the stay-on-top hint; the dialog is shown at once, so it takes part in
        // choosing the prompt parent.
        auto* d = new QDialog(Parent, OnTop ? Qt::Dialog | Qt::WindowStaysOnTopHint : Qt::Dialog);
        d->resize(200, 100);
        d->show();
        return d;
    }
    QWidget Window;
};

TEST_F(TPromptOwner, TheTopmostStayOnTopDialogShownElseTheWindow)
{
    EXPECT_EQ(PromptParent(), &Window);
    QDialog* ordinary = Dialog(&Window, false);
    EXPECT_EQ(PromptParent(), &Window) << "an ordinary dialog stays below a question anyway";
    QDialog* batch = Dialog(&Window, true);
    // The stay-on-top dialog shown most recently wins, including one opened from another.
    EXPECT_EQ(PromptParent(), batch);
    QDialog* inner = Dialog(batch, true);
    EXPECT_EQ(PromptParent(), inner) << "a stay-on-top dialog opened from one";
    inner->hide();
    EXPECT_EQ(PromptParent(), batch);
    QDialog* later = Dialog(&Window, true);
    EXPECT_EQ(PromptParent(), later);
    // Activating batch puts it back in front of the newer stay-on-top dialog. The wait makes sure
    // the activation has happened before the check.
    batch->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(batch, TestPatienceMs));
    EXPECT_EQ(PromptParent(), batch) << "the one the user works in";
    delete later;
    batch->hide();
    // With batch hidden and the newer dialog freed, only the ordinary dialog is left, so the
    // prompt goes back to the window.
    EXPECT_EQ(PromptParent(), &Window);
    delete ordinary;
    delete batch;
    SetPrompterOwner(nullptr);
    EXPECT_EQ(PromptParent(), nullptr);
}

TEST_F(TPromptOwner, EveryQuestionAndDialogOpensOverTheStayOnTopDialog)
{
    // The real Qt boxes and dialogs, each cancelled as soon as it is open: the window each was
    // opened over is its parent, which it is transient for.
    struct TCase {
        const char* Name;
        std::function<void()> Ask;
    };
    TQtPrompter qt;
    const TCase cases[] = {
        {"message box", [&qt] { qt.MessageDlg("a.jpg\n\rFile Exists! Overwrite it?", mtWarning, mbYesNoCancel); }},
        {"open dialog", [&qt] {
             TFileDialogRequest r;
             qt.OpenFile(r);
         }},
        {"save dialog", [&qt] {
             TFileDialogRequest r;
             qt.SaveFile(r);
         }},
        {"folder dialog", [&qt] { qt.BrowseForFolder("Folder", ""); }},
        {"colour dialog", [&qt] {
             TColor c = clBlack;
             qt.ChooseColor(c);
         }},
    };
    QDialog* batch = Dialog(&Window, true);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A QPointer becomes null if the parent is freed, so a dangling widget is never compared.
        QPointer<QWidget> openedOver;
        bool seen = false;
        QTimer look;
        look.setInterval(0);
        // The zero-interval timer keeps polling while the dialog's own event loop runs. On the
        // first modal dialog it finds, it records the parent and rejects the dialog, so Ask
        // returns.
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!modal || seen)
                return;
            seen = true;
            openedOver = modal->parentWidget();
            modal->reject();
        });
        look.start();
        c.Ask();
        EXPECT_TRUE(seen);
        EXPECT_EQ(openedOver.data(), batch);
    }
    delete batch;
}

// A question whose careless answer would cost data defaults to the safe one: Enter answers it.
TEST(Prompter, TheDefaultAnswerIsTheOneEnterGives)
{
    TScriptedPrompter scripted;
    // The scripted prompter answers mrCancel but records the default button and the button set it
    // was asked with.
    EXPECT_EQ(scripted.MessageDlgDefault("q", mtWarning, mbYes | mbNo, mbNo), mrCancel);
    ASSERT_EQ(scripted.Prompts.size(), 1u);
    EXPECT_EQ(scripted.Prompts[0].DefaultButton, mbNo);
    EXPECT_EQ(scripted.Prompts[0].Buttons, mbYes | mbNo);

    for (const TMsgDlgBtn button : {mbNo, mbYes}) {
        TQtPrompter qt;
        QString shownDefault;
        // Once the box is open, the timer reads its default button and presses Return, so the
        // answer is the one Enter gives.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (box->defaultButton())
                shownDefault = box->defaultButton()->text();
            QTest::keyClick(box, Qt::Key_Return);
        });
        const int answer = qt.MessageDlgDefault("Save over it?", mtWarning, mbYes | mbNo, button);
        EXPECT_EQ(answer, button == mbNo ? mrNo : mrYes);
        // Mnemonic ampersands are removed before the button text is compared.
        EXPECT_EQ(shownDefault.remove('&'), button == mbNo ? "No" : "Yes");
    }
}

}  // namespace
