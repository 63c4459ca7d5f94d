// The prompter's text rules: message line breaks and dialog filters in Qt's form.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "Dialogs.h"

namespace {

TEST(Prompter, LineBreaksShowAsSingleLineFeeds)
{
    EXPECT_EQ(DisplayText("Error:\rboom"), "Error:\nboom");
    EXPECT_EQ(DisplayText("a\r\n\r\nb"), "a\n\nb");
    EXPECT_EQ(DisplayText("name\n\rFile Exists! Overwrite?"), "name\nFile Exists! Overwrite?");
    EXPECT_EQ(DisplayText("a\n\nb"), "a\n\nb");
}

TEST(Prompter, FiltersBecomeQtNameFilters)
{
    EXPECT_EQ(ConvertDialogFilter("PNG Portable Network Graphics (*.png)|*.png|All Files (*.*)|*.*"),
              "PNG Portable Network Graphics (*.png) (*.png);;All Files (*.*) (*)");
    // The pattern, not the description, decides what is listed.
    EXPECT_EQ(ConvertDialogFilter("JPEG Image File (*.jpeg)|*.jpg"), "JPEG Image File (*.jpeg) (*.jpg)");
    EXPECT_EQ(ConvertDialogFilter("JPEG|*.jpg;*.jpeg; *.thm"), "JPEG (*.jpg *.jpeg *.thm)");
    EXPECT_EQ(ConvertDialogFilter(""), "");
}

TEST(Prompter, ScriptedAnswersInOrderThenDefaults)
{
    TScriptedPrompter p;
    p.MessageAnswers = {mrYes};
    EXPECT_EQ(p.MessageDlg("q1", mtWarning, mbYesNoCancel), mrYes);
    EXPECT_EQ(p.MessageDlg("q2", mtWarning, mbYesNoCancel), mrCancel);
    EXPECT_EQ(p.MessageDlg("info", mtInformation, mbOK), mrOk);
    EXPECT_EQ(p.Messages(), (std::vector<std::string>{"q1", "q2", "info"}));
    TFileDialogRequest r;
    EXPECT_FALSE(p.OpenFile(r));
}

// A question whose careless answer would cost data defaults to the safe one: Enter answers it.
TEST(Prompter, TheDefaultAnswerIsTheOneEnterGives)
{
    TScriptedPrompter scripted;
    EXPECT_EQ(scripted.MessageDlgDefault("q", mtWarning, mbYes | mbNo, mbNo), mrCancel);
    ASSERT_EQ(scripted.Prompts.size(), 1u);
    EXPECT_EQ(scripted.Prompts[0].DefaultButton, mbNo);
    EXPECT_EQ(scripted.Prompts[0].Buttons, mbYes | mbNo);

    for (const TMsgDlgBtn button : {mbNo, mbYes}) {
        TQtPrompter qt;
        QString shownDefault;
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
        EXPECT_EQ(shownDefault.remove('&'), button == mbNo ? "No" : "Yes");
    }
}

}  // namespace
