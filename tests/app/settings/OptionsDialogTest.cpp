// The Options dialog over the main window: opened by its five commands on their pages, the values
// copied in (held to the track bars' ranges) and back when it hides however it is closed, the
// padding link, the reset buttons, the colour pickers and the program choosers.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "AppTestUtil.h"
#include "Raster32Image.h"
#include "Unit4_Options.h"

namespace {

// Nearly every test opens the dialog through Run, which relies on the global Form4 pointing at the
// open dialog. The exception builds a TForm4 directly.
class OptionsDialog : public ::testing::Test {
protected:
    TFormFixture F;

    // A started window with the reset values: the previous window's settings file is gone.
    TTestForm& Fresh()
    {
        // The window is dropped before its settings file is removed, and only then is a new one
        // started, so that window finds no file to read.
        F.Form.reset();
        std::remove(F.Settings().c_str());
        return F.Start();
    }

    // Chooses Command as the user does, lets Act work on the open dialog, then closes it with
    // "Close" unless Act closed it already. Answers whether the dialog was there.
    bool Run(TTestForm& f, TMenuId Command, const std::function<void(TForm4&)>& Act)
    {
        bool seen = false;
        // With a 0 ms single shot, the lambda waits in the event queue until trigger's handler is
        // processing events with the dialog open. The code expects trigger to return only after
        // the dialog has closed, which is why seen is read afterwards.
        QTimer::singleShot(0, &f, [&] {
            TForm4* d = Form4;
            // If no dialog is open when the timer fires, Act is skipped and Run returns false.
            if (!d || !d->isVisible())
                return;
            seen = true;
            Act(*d);
            // Form4 is checked again because Act may have closed the dialog by Esc, by close() or
            // by a button.
            if (Form4 && Form4->isVisible())
                QTest::mouseClick(Form4->BitBtn7, Qt::LeftButton);
        });
        f.Item(Command).Action()->trigger();
        // Runs any pending deferred deletes, so that a dialog released with deleteLater is gone
        // before the caller checks the QPointer and Form4.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return seen;
    }
};

TEST_F(OptionsDialog, EachCommandOpensItsPageOverTheDisabledWindow)
{
    struct TCase {
        TMenuId Command;
        const char* Page;
        const char* Caption;
    } cases[] = {
        {mi::OPTIONS_SETTINGS_MagnifierSettings1, "TabSheet9", "MAGNIFIER"},
        {mi::bv, "TabSheet3", "THUMBNAILS"},
        {mi::OPTIONS_SETTINGS_SepiaEffectSettings1, "TabSheet1", "SEPIA"},
        {mi::OPTIONS_SETTINGS_ExternalApplicationsSettings1, "TabSheet2", "EXTERNAL"},
        {mi::OPTIONS_SETTINGS_ColorSettings1, "TabSheet4", "COLORS"},
    };
    TTestForm& f = F.Start();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Command);
        // A QPointer becomes null when the dialog is destroyed, which the check at the end of the
        // loop relies on.
        QPointer<TForm4> dialog;
        bool ownerDisabled = false;
        std::string page, caption;
        EXPECT_TRUE(Run(f, c.Command, [&](TForm4& d) {
            dialog = &d;
            // Read while the dialog is open: the main window must be disabled while the dialog
            // itself stays enabled.
            ownerDisabled = !f.isEnabled() && d.isEnabled();
            page = d.PageControl1->currentWidget()->objectName().toStdString();
            caption = d.PageControl1->tabText(d.PageControl1->currentIndex()).toStdString();
            EXPECT_EQ(d.windowTitle(), "Options");
            EXPECT_EQ(d.size(), QSize(410, 337));
            EXPECT_TRUE(d.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            // A command of the main window is refused meanwhile.
            f.Item(mi::OPTIONS_Toggle_AutoRenameExistingFiles1).Action()->trigger();
        }));
        EXPECT_TRUE(ownerDisabled);
        EXPECT_EQ(page, c.Page);
        EXPECT_EQ(caption, c.Caption);
        // After the dialog closes, the main window must be enabled again.
        EXPECT_TRUE(f.isEnabled());
        EXPECT_FALSE(f.Marked(mi::OPTIONS_Toggle_AutoRenameExistingFiles1));
        EXPECT_TRUE(dialog.isNull()) << "released after closing";
        EXPECT_EQ(Form4, nullptr);
    }
}

TEST_F(OptionsDialog, PagesComeInTheirOrder)
{
    TTestForm& f = F.Start();
    std::vector<std::string> captions;
    Run(f, mi::bv, [&](TForm4& d) {
        for (int i = 0; i < d.PageControl1->count(); ++i)
            captions.push_back(d.PageControl1->tabText(i).toStdString());
    });
    EXPECT_EQ(captions, (std::vector<std::string>{"THUMBNAILS", "PLUGINS", "MAGNIFIER", "SEPIA", "EXTERNAL", "COLORS"}));
}

TEST_F(OptionsDialog, OpeningAndClosingChangesNothingButOutOfRangeValues)
{
    struct TCase {
        const char* Name;
        // A pointer to an int32_t member of TSettingsBlock; the sepia depth is a uint16_t, so it
        // cannot be named this way and gets its own branch.
        int32_t TSettingsBlock::*Field;  // nullptr: the sepia depth
        int Stored;
        int After;
        const char* ReadOut;  // the edit beside the track bar
    } cases[] = {
        {"magnifier size in range", &TSettingsBlock::magnifier_size, 321, 321, "Edit3"},
        {"magnifier size too small", &TSettingsBlock::magnifier_size, 20, 50, "Edit3"},
        {"magnifier size too large", &TSettingsBlock::magnifier_size, 600, 500, "Edit3"},
        {"magnification too small", &TSettingsBlock::magnifier_magnification, 50, 100, "Edit4"},
        {"magnification in range", &TSettingsBlock::magnifier_magnification, 250, 250, "Edit4"},
        {"rotation too large", &TSettingsBlock::magnifier_rotation, 300, 255, "Edit5"},
        {"thumbnail width too small", &TSettingsBlock::thumbnail_width, 10, 20, "Edit6"},
        {"thumbnail height too large", &TSettingsBlock::thumbnail_height, 9000, 500, "Edit7"},
        {"sepia too large", nullptr, 200, 150, "Edit8"},
        {"sepia in range", nullptr, 0, 0, "Edit8"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestForm& f = Fresh();
        // Padding is off so that the width and height track bars move on their own, and clamping
        // one leaves the other alone.
        f.Settings.thumbnail_padded = false;
        if (c.Field)
            f.Settings.*c.Field = c.Stored;
        else
            f.Settings.effect_sepia_depth = static_cast<uint16_t>(c.Stored);
        // These values are taken before opening so the checks below can show that only the field
        // under test changed.
        const int32_t width = f.Settings.thumbnail_width, height = f.Settings.thumbnail_height, pad = f.Settings.thumbnail_padcolor;
        const std::string names[2] = {f.Settings.externalapplication_name[4], f.Settings.externalapplication_param[4]};
        std::string shown;
        // Every case opens the magnifier page; findChild searches all pages, so the thumbnail and
        // sepia read-outs are found as well.
        ASSERT_TRUE(Run(f, mi::OPTIONS_SETTINGS_MagnifierSettings1, [&](TForm4& d) {
            shown = d.findChild<QLineEdit*>(c.ReadOut)->text().toStdString();
        }));
        EXPECT_EQ(shown, std::to_string(c.After));
        const int after = c.Field ? f.Settings.*c.Field : f.Settings.effect_sepia_depth;
        EXPECT_EQ(after, c.After);
        // When width or height is the field under test, clamping is expected to change it, so the
        // unchanged-size checks are skipped.
        if (c.Field != &TSettingsBlock::thumbnail_width && c.Field != &TSettingsBlock::thumbnail_height) {
            EXPECT_EQ(f.Settings.thumbnail_width, width);
            EXPECT_EQ(f.Settings.thumbnail_height, height);
        }
        EXPECT_EQ(f.Settings.thumbnail_padcolor, pad);
        EXPECT_FALSE(f.Settings.thumbnail_padded);
        EXPECT_EQ(f.Settings.externalapplication_name[4], names[0]);
        EXPECT_EQ(f.Settings.externalapplication_param[4], names[1]);
    }
}

TEST_F(OptionsDialog, PaddedWidthAndHeightAreNotLinkedByOpeningOnly)
{
    TTestForm& f = F.Start();
    f.Settings.thumbnail_padded = true;
    f.Settings.thumbnail_width = 120;
    f.Settings.thumbnail_height = 90;
    Run(f, mi::bv, [](TForm4&) {});
    EXPECT_EQ(f.Settings.thumbnail_width, 120);
    EXPECT_EQ(f.Settings.thumbnail_height, 90);
}

TEST_F(OptionsDialog, PaddedThumbnailLinksHeightToWidth)
{
    struct TCase {
        bool Padded;
        int Width, Height;  // after moving the width to 300
    } cases[] = {{true, 300, 300}, {false, 300, 160}};
    for (const TCase& c : cases) {
        TTestForm& f = Fresh();
        f.Settings.thumbnail_padded = c.Padded;
        std::string edits;
        Run(f, mi::bv, [&](TForm4& d) {
            // TrackBar4 is the width; the edits are read inside the dialog, after the track bars
            // have updated them.
            d.TrackBar4->setValue(300);
            edits = d.Edit6->text().toStdString() + "x" + d.Edit7->text().toStdString();
        });
        EXPECT_EQ(f.Settings.thumbnail_width, c.Width);
        EXPECT_EQ(f.Settings.thumbnail_height, c.Height);
        EXPECT_EQ(edits, std::to_string(c.Width) + "x" + std::to_string(c.Height));
    }
    // Ticking the box makes the height follow the width; moving the height moves the width.
    TTestForm& f = F.Start();
    f.Settings.thumbnail_padded = false;
    f.Settings.thumbnail_width = 200;
    f.Settings.thumbnail_height = 100;
    Run(f, mi::bv, [&](TForm4& d) {
        // The click lands 5 pixels in from the left, on the check box's indicator, at half its
        // height.
        QTest::mouseClick(d.CheckBox5, Qt::LeftButton, {}, QPoint(5, d.CheckBox5->height() / 2));
        EXPECT_TRUE(d.CheckBox5->isChecked());
        // Ticking the box sets the height track bar to the current width of 200; moving the height
        // to 80 then moves the width to 80 as well.
        EXPECT_EQ(d.TrackBar5->value(), 200);
        d.TrackBar5->setValue(80);
        EXPECT_EQ(d.TrackBar4->value(), 80);
        EXPECT_EQ(d.Edit6->text(), "80");
    });
    EXPECT_TRUE(f.Settings.thumbnail_padded);
    EXPECT_EQ(f.Settings.thumbnail_width, 80);
    EXPECT_EQ(f.Settings.thumbnail_height, 80);
}

TEST_F(OptionsDialog, ResetButtonsSetTheirPagesValues)
{
    TTestForm& f = F.Start();
    f.Settings.thumbnail_width = 300;
    f.Settings.thumbnail_height = 200;
    f.Settings.thumbnail_padded = false;
    f.Settings.magnifier_size = 400;
    f.Settings.magnifier_magnification = 300;
    f.Settings.magnifier_rotation = 9;
    f.Settings.magnifier_interpolate = true;
    f.Settings.effect_sepia_depth = 25;
    for (int i = 0; i < 5; ++i) {
        f.Settings.externalapplication_name[i] = "n";
        f.Settings.externalapplication_file[i] = "/bin/true";
        f.Settings.externalapplication_param[i] = "p";
    }
    // The four reset buttons are clicked one after another in a single session, so all four pages
    // are reset before the dialog closes.
    Run(f, mi::bv, [](TForm4& d) {
        for (QPushButton* b : {d.BitBtn1, d.BitBtn2, d.BitBtn3, d.BitBtn4})
            QTest::mouseClick(b, Qt::LeftButton);
    });
    EXPECT_EQ(f.Settings.thumbnail_width, 160);
    EXPECT_EQ(f.Settings.thumbnail_height, 160);
    EXPECT_TRUE(f.Settings.thumbnail_padded);
    EXPECT_EQ(f.Settings.magnifier_size, 200);
    EXPECT_EQ(f.Settings.magnifier_magnification, 100);
    EXPECT_EQ(f.Settings.magnifier_rotation, 0);
    EXPECT_FALSE(f.Settings.magnifier_interpolate);
    EXPECT_EQ(f.Settings.effect_sepia_depth, 60);  // not the settings file's default of 25
    const char* names[5] = {"Application #1", "Application #2", "Application #3", "Application #4", "System Image Viewer"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.Settings.externalapplication_name[i], names[i]);
        EXPECT_EQ(f.Settings.externalapplication_file[i], "");
        EXPECT_EQ(f.Settings.externalapplication_param[i], "%1");
    }
    EXPECT_EQ(f.Settings.externalapplication_name[4], names[4]);
    EXPECT_EQ(f.Settings.externalapplication_file[4], "xdg-open");
    EXPECT_EQ(f.Settings.externalapplication_param[4], "%1");
    // The reset name of the fifth application also reaches its menu caption once the dialog
    // closes.
    EXPECT_EQ(f.Item(mi::EXTERNAL_Extern5).Caption(), "&5 Extern: System Image Viewer");
}

TEST_F(OptionsDialog, ValuesReturnHoweverTheDialogIsClosed)
{
    enum TClose { ByButton, ByEsc, ByWindowClose };
    for (const TClose how : {ByButton, ByEsc, ByWindowClose}) {
        SCOPED_TRACE(how);
        TTestForm& f = Fresh();
        Run(f, mi::OPTIONS_SETTINGS_ExternalApplicationsSettings1, [&](TForm4& d) {
            d.NameEdit[1]->setText("Viewer");
            // End moves the cursor after the parameter "%1" that Fresh leaves, so the typed text
            // gives "%1 --full".
            QTest::keyClick(d.ParamEdit[1], Qt::Key_End);
            QTest::keyClicks(d.ParamEdit[1], " --full");
            // TrackBar6 and CheckBox6 stand for the sepia depth and magnifier interpolation; the
            // checks below read them back from the settings after each way of closing.
            d.TrackBar6->setValue(42);
            d.CheckBox6->setChecked(true);
            if (how == ByEsc)
                QTest::keyClick(&d, Qt::Key_Escape);
            else if (how == ByWindowClose)
                d.close();
            else
                QTest::mouseClick(d.BitBtn7, Qt::LeftButton);
        });
        // The same values must come back whether the dialog is closed by the button, by Escape or
        // by close().
        EXPECT_EQ(f.Settings.externalapplication_name[1], "Viewer");
        EXPECT_EQ(f.Settings.externalapplication_param[1], "%1 --full");
        EXPECT_EQ(f.Settings.effect_sepia_depth, 42);
        EXPECT_TRUE(f.Settings.magnifier_interpolate);
        EXPECT_EQ(f.Item(mi::EXTERNAL_Extern2).Caption(), "&2 Extern: Viewer");
        EXPECT_TRUE(f.isEnabled());
    }
}

TEST_F(OptionsDialog, ShowsTheWindowsValues)
{
    TTestForm& f = F.Start();
    f.Settings.PSpluginDirectory = "/opt/filters/";
    f.Settings.externalapplication_name[2] = "Three";
    f.Settings.externalapplication_file[2] = "/usr/bin/three";
    f.Settings.externalapplication_param[2] = "-x %1";
    f.Settings.thumbnail_padcolor = 0x00FF00;
    f.Settings.myBackColor_mainimage = 0x123456;
    Run(f, mi::OPTIONS_SETTINGS_ColorSettings1, [&](TForm4& d) {
        EXPECT_EQ(d.Edit1->text(), "/opt/filters/");
        EXPECT_TRUE(d.Edit1->isReadOnly());
        // Edit2 is not set by this test; it is only required not to be empty.
        EXPECT_FALSE(d.Edit2->text().isEmpty());
        // Edit16, Edit17 and Edit15 show the name, file and parameter of the third application, at
        // index 2.
        EXPECT_EQ(d.findChild<QLineEdit*>("Edit16")->text(), "Three");
        EXPECT_EQ(d.findChild<QLineEdit*>("Edit17")->text(), "/usr/bin/three");
        EXPECT_TRUE(d.findChild<QLineEdit*>("Edit17")->isReadOnly());
        EXPECT_EQ(d.findChild<QLineEdit*>("Edit15")->text(), "-x %1");
        // Nothing longer than the settings file keeps can be typed.
        EXPECT_EQ(d.NameEdit[0]->maxLength(), 2047);
        EXPECT_EQ(d.ParamEdit[4]->maxLength(), 2047);
        EXPECT_EQ(d.StaticText1->Color(), MakeColor(0x00FF00));
        EXPECT_EQ(d.StaticText2->Color(), MakeColor(0x123456));
        EXPECT_TRUE(d.TrackBar2->isHidden());
        for (QPlainTextEdit* m : d.HelpMemo) {
            EXPECT_TRUE(m->isReadOnly());
            EXPECT_FALSE(m->toPlainText().isEmpty());
        }
    });
}

TEST_F(OptionsDialog, ImageBackgroundColourIsShownAtOnceAndResetToBlack)
{
    TTestForm& f = F.Start();
    ASSERT_EQ(f.Settings.myBackColor_mainimage, 0);
    // Only one colour answer is queued, so the picker in the second Run has no answer and counts
    // as cancelled.
    F.Prompter.ColorAnswers.push_back(clRed);
    TColor duringDialog = clBlack;
    Run(f, mi::OPTIONS_SETTINGS_ColorSettings1, [&](TForm4& d) {
        QTest::mouseClick(d.StaticText2, Qt::LeftButton);
        // Read while the dialog is still open, to show that the background colour reaches the
        // image before the dialog hides.
        duringDialog = f.Image321->Color();
        EXPECT_EQ(d.StaticText2->Color(), clRed);
        EXPECT_EQ(f.Settings.myBackColor_mainimage, ColorValue(clRed));
    });
    EXPECT_EQ(duringDialog, clRed);
    EXPECT_EQ(f.Image321->Color(), clRed);
    EXPECT_EQ(f.Settings.myBackColor_mainimage, ColorValue(clRed));

    // Cancelling the picker changes nothing; "Reset" makes it black.
    Run(f, mi::OPTIONS_SETTINGS_ColorSettings1, [&](TForm4& d) {
        QTest::mouseClick(d.StaticText2, Qt::LeftButton);
        EXPECT_EQ(f.Image321->Color(), clRed);
        // BitBtn5 resets the image background, and black appears on the image and the swatch at
        // once.
        QTest::mouseClick(d.BitBtn5, Qt::LeftButton);
        EXPECT_EQ(f.Image321->Color(), clBlack);
        EXPECT_EQ(d.StaticText2->Color(), clBlack);
    });
    EXPECT_EQ(f.Settings.myBackColor_mainimage, 0);
}

TEST_F(OptionsDialog, PaddingColourChangesWhenTheDialogHides)
{
    TTestForm& f = F.Start();
    const int32_t old = f.Settings.thumbnail_padcolor;
    F.Prompter.ColorAnswers.push_back(clBlue);
    Run(f, mi::bv, [&](TForm4& d) {
        QTest::mouseClick(d.StaticText1, Qt::LeftButton);
        EXPECT_EQ(d.StaticText1->Color(), clBlue);
        // The padding colour is shown on the swatch at once, but the setting keeps its old value
        // until the dialog hides.
        EXPECT_EQ(f.Settings.thumbnail_padcolor, old);
        // A cancelled second choice keeps the first.
        QTest::mouseClick(d.StaticText1, Qt::LeftButton);
        EXPECT_EQ(d.StaticText1->Color(), clBlue);
    });
    EXPECT_EQ(f.Settings.thumbnail_padcolor, ColorValue(clBlue));
    // Both clicks must have opened a colour prompt, even though the second was cancelled, which
    // gives a count of 2.
    size_t colorPrompts = 0;
    for (const auto& p : F.Prompter.Prompts)
        colorPrompts += p.Kind == TScriptedPrompter::TPrompt::pkColor;
    EXPECT_EQ(colorPrompts, 2u);
}

// The dialog edits the values it was given and hands them back; only the image background colour
// goes out at once, through the callback. The window's own fields are the opener's business.
TEST_F(OptionsDialog, DialogEditsTheValuesItWasGiven)
{
    TTestForm& f = F.Start();
    const int32_t size = f.Settings.magnifier_size, back = f.Settings.myBackColor_mainimage;
    const std::string name = f.Settings.externalapplication_name[0];
    // The dialog is given its own settings block, different from the window's, so the test can
    // show it edits only what it was handed.
    TSettingsBlock givenSettings;
    givenSettings.magnifier_size = 300;
    givenSettings.thumbnail_width = givenSettings.thumbnail_height = 100;
    givenSettings.externalapplication_name[0] = "Given";
    std::vector<int32_t> colours;
    // The callback records each image background colour the dialog sends out; a pick followed by a
    // reset sends red, then 0.
    TForm4 d(&f, givenSettings, [&colours](int32_t Color) { colours.push_back(Color); });
    d.show();
    EXPECT_EQ(d.TrackBar1->value(), 300);
    EXPECT_EQ(d.NameEdit[0]->text(), "Given");
    d.TrackBar1->setValue(420);
    d.NameEdit[0]->setText("Edited");
    F.Prompter.ColorAnswers.push_back(clRed);
    QTest::mouseClick(d.StaticText2, Qt::LeftButton);
    QTest::mouseClick(d.BitBtn5, Qt::LeftButton);
    EXPECT_EQ(colours, (std::vector<int32_t>{ColorValue(clRed), 0}));
    // Until it hides, the dialog still returns the values it was given, not the ones being edited.
    EXPECT_EQ(d.Settings().magnifier_size, 300) << "handed back when it hides";
    d.hide();
    EXPECT_EQ(d.Settings().magnifier_size, 420);
    EXPECT_EQ(d.Settings().externalapplication_name[0], "Edited");
    EXPECT_EQ(d.Settings().myBackColor_mainimage, 0);
    // The window's own settings keep their values; copying the dialog's values into the window is
    // left to whoever opened it.
    EXPECT_EQ(f.Settings.magnifier_size, size);
    EXPECT_EQ(f.Settings.myBackColor_mainimage, back);
    EXPECT_EQ(f.Settings.externalapplication_name[0], name);
}

TEST_F(OptionsDialog, BrowseTakesOnlyAnExistingProgram)
{
    const std::string program = F.Dir.File("viewer");
    // A real file is created, because the browse button keeps only an answer that names an
    // existing file.
    F.Touch(program);
    struct TCase {
        const char* Name;
        std::string Answer;  // "" cancels
        std::string Expected;
    } cases[] = {
        {"existing file", program, program},
        {"missing file", F.Dir.File("gone"), "/usr/bin/old"},
        {"cancelled", "", "/usr/bin/old"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestForm& f = Fresh();
        f.Settings.externalapplication_file[3] = "/usr/bin/old";
        // A non-empty starting folder lets the check below show that InitialDir ends up empty
        // after each browse, whether or not the answer was kept.
        f.OpenDialog1.InitialDir = "/somewhere";
        // Exactly one scripted file answer per case, read by the single Button4 click.
        F.Prompter.FileAnswers = {c.Answer};
        Run(f, mi::OPTIONS_SETTINGS_ExternalApplicationsSettings1, [&](TForm4& d) {
            QTest::mouseClick(d.findChild<QPushButton*>("Button4"), Qt::LeftButton);
            EXPECT_EQ(d.findChild<QLineEdit*>("Edit20")->text().toStdString(), c.Expected);
        });
        // A missing file or a cancelled choice leaves the old program path in the edit and in the
        // settings.
        EXPECT_EQ(f.Settings.externalapplication_file[3], c.Expected);
        EXPECT_EQ(f.OpenDialog1.InitialDir, "");
    }
}

}  // namespace
