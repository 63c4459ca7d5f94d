// The prompter's text rules: message line breaks and dialog filters in Qt's form.
#include <gtest/gtest.h>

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

}  // namespace
