// A secondary dialog that goes while it is open, a field holding the focus (so it goes when the main
// window closes over it): QDialog's own end hides the window and takes the focus from the field, and
// nothing of that may reach a handler of the dialog, whose own part is gone by then.
#include <gtest/gtest.h>
#include <QLineEdit>
#include <QMessageBox>
#include <QtTest/QTest>
#include <memory>
#include <string>
#include <vector>

#include "DialogControls.h"
#include "PseudoModal.h"
#include "TestUtil.h"

namespace {

// Built as the program's dialogs are: the fields' handlers and a signal's belong to the dialog. Each
// handler logs what ran, marked when it ran after the dialog's own destructor (Gone, which outlives it).
class TProbeDialog : public TPseudoModalDialog {
public:
    TProbeDialog(std::vector<std::string>& Log, bool& Gone) : TPseudoModalDialog(nullptr), FGone(Gone)
    {
        for (TDialogEdit** e : {&Edit1, &Edit2}) {
            *e = new TDialogEdit(this);
            (*e)->setGeometry(8, e == &Edit1 ? 8 : 40, 80, 22);
        }
        Edit1->OnExit = [&Log, &Gone](TObject*) { Log.push_back(Gone ? "OnExit after the end" : "OnExit"); };
        connect(Edit1, &QLineEdit::editingFinished, this,
                [&Log, &Gone] { Log.push_back(Gone ? "editingFinished after the end" : "editingFinished"); });
        resize(120, 80);
    }
    ~TProbeDialog() override { FGone = true; }
    TDialogEdit* Edit1 = nullptr;
    TDialogEdit* Edit2 = nullptr;

private:
    bool& FGone;
};

TEST(PseudoModalDialog, RunsNoHandlerOnceItIsBeingDestroyed)
{
    std::vector<std::string> log;
    bool gone = false;
    auto d = std::make_unique<TProbeDialog>(log, gone);
    d->show();
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get(), TestPatienceMs));
    d->Edit1->setFocus();
    ASSERT_TRUE(d->Edit1->hasFocus());
    QTest::keyClicks(d->Edit1, "12");
    // While the dialog lives, the field's exit runs its handlers.
    d->Edit2->setFocus();
    EXPECT_EQ(log, (std::vector<std::string>{"editingFinished", "OnExit"}));
    log.clear();

    d->Edit1->setFocus();
    QTest::keyClicks(d->Edit1, "3");
    ASSERT_TRUE(d->Edit1->hasFocus());
    d.reset();
    ASSERT_TRUE(gone);
    EXPECT_EQ(log, std::vector<std::string>{});
}

// The window finds its open secondary dialogs among its children (to keep them usable while it is
// disabled, to cancel them at a session's end): a question box or file dialog open beside one is no
// secondary dialog and must not be taken for one.
TEST(PseudoModalDialog, OnlyTheProgramsOwnDialogsAreFoundAsSuch)
{
    QWidget window;
    std::vector<std::string> log;
    bool gone = false;
    auto* own = new TProbeDialog(log, gone);
    own->setParent(&window, Qt::Dialog);
    auto* question = new QMessageBox(QMessageBox::Question, "", "Save Changes ?", QMessageBox::Yes | QMessageBox::No, &window);
    auto* plain = new QDialog(&window);
    const QList<TPseudoModalDialog*> found = window.findChildren<TPseudoModalDialog*>();
    EXPECT_EQ(found, QList<TPseudoModalDialog*>{own}) << question << plain;
}

}  // namespace
