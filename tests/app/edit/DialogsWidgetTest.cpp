// The four secondary dialogs at work over the main window on the offscreen platform: opened through
// their menu commands, driven with keys, clicks and drags, accepted or cancelled, and their effect on
// the quality setting and on the view's bitmap checked to the pixel.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <functional>

#include "AppTestUtil.h"
#include "DialogControls.h"
#include "JpegQualityPreview.h"
#include "ProjectiveCorners.h"
#include "Raster32Image.h"
#include "Unit3_JpegQuality.h"
#include "Unit5_ResizeDialog.h"
#include "Unit7_ProjectiveDialog.h"
#include "Unit9_FreeRotation.h"
#include "WindowControls.h"

namespace {

// The program starts the raster engine before any window; the anti-aliased outline needs its gamma table.
const bool RasterStarted = AddTestInitHook(&InitRaster32);

// The QTest mouse events go to the top-level QWindow, so the widget point is mapped into window
// coordinates. The event then reaches whichever widget lies under that point.
QPoint InWindow(QWidget* W, QPoint P) { return W->mapTo(W->window(), P); }
void Press(QWidget* W, QPoint P) { QTest::mousePress(W->window()->windowHandle(), Qt::LeftButton, {}, InWindow(W, P)); }
void Move(QWidget* W, QPoint P) { QTest::mouseMove(W->window()->windowHandle(), InWindow(W, P)); }
void Release(QWidget* W, QPoint P)
{
    QTest::mouseRelease(W->window()->windowHandle(), Qt::LeftButton, {}, InWindow(W, P));
}
// Converts the dialog's integer corner positions into a QPoint for the mouse helpers.
QPoint At(const TPoint& P) { return QPoint(P.X, P.Y); }

// A picture with detail everywhere, so a shift or a wrong crop shows in the pixels.
void FillPhoto(TBitmap32& B)
{
    // Red rises with x and green with y from 0 to 255, and blue alternates between 220 and 40 in
    // 8x8 squares. max(1, size-1) keeps a one-pixel side from dividing by zero. For a width of
    // 1000, x = 999 gives red 255 and x = 500 gives 127.
    const int w = B.Width(), h = B.Height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int r = x * 255 / std::max(1, w - 1);
            const int g = y * 255 / std::max(1, h - 1);
            const int b = ((x / 8 + y / 8) & 1) ? 220 : 40;
            B.SetPixel(x, y, Color32(r, g, b));
        }
}

// Each test starts the main form through the fixture, hooks the undo command to record what a
// snapshot sees, and opens dialogs through their menu commands with RunDialog.
class Dialogs : public ::testing::Test {
protected:
    // Owns the form under test, and its Prompter records the messages the form shows.
    TFormFixture F;

    TTestForm& Start()
    {
        TTestForm& f = F.Start();
        // What the undo command sees when a command takes its snapshot.
        f.Item(mi::EDIT_AddToUNDO1).OnClick = [this, &f](TObject*) {
            TBitmap32* b = f.ViewBitmap();
            Snapshots.push_back(b ? std::to_string(b->Width()) + "x" + std::to_string(b->Height()) : "none");
            if (b && !b->Empty())
                SnapshotPixel = b->Pixel(0, 0);
        };
        return f;
    }

    // The view's bitmap at W x H with a photo-like picture; the view control is put in place when
    // the window does not have one yet.
    TBitmap32& GiveImage(TForm1& f, int W, int H)
    {
        // A window without a view bitmap gets a new TImgView32 in place of Image321, with the same
        // parent and object name, so ViewBitmap finds a bitmap afterwards.
        if (!f.ViewBitmap()) {
            auto* view = new TImgView32(f.Image321->parentWidget());
            view->setObjectName("Image321");
            f.Image321 = view;
        }
        TBitmap32& b = *f.ViewBitmap();
        // SetSize comes before FillPhoto so the picture covers the new size. A later SetSize(0, 0)
        // on the result gives the empty-bitmap case.
        b.SetSize(W, H);
        FillPhoto(b);
        return b;
    }

    // Runs Steps on the dialog that the menu command opens, while it is open; whatever the steps leave, the
    // dialog is closed afterwards so the command always ends.
    template <class D> bool RunDialog(TForm1& f, TMenuId Command, const std::function<void(D&)>& Steps)
    {
        // The command does not return while its dialog is open. The steps are therefore queued on
        // a zero timer before the trigger and run from the event loop that turns while the dialog
        // is open. The last visible dialog of type D is used. If none is visible, ran stays false
        // and no step runs.
        bool ran = false;
        QTimer::singleShot(0, &f, [&] {
            D* dialog = nullptr;
            for (D* d : f.findChildren<D*>())
                if (d->isVisible())
                    dialog = d;
            if (dialog) {
                // The test waits until the dialog is exposed and active so that key clicks reach
                // its focused control.
                EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog, TestPatienceMs));
                dialog->activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(dialog, TestPatienceMs));
                ran = true;
                Steps(*dialog);
            }
            // Every visible dialog of type D is hidden, whatever the steps did, so the command
            // returns. A failed ASSERT inside Steps only returns from Steps, so this loop still
            // runs.
            for (D* d : f.findChildren<D*>())
                if (d->isVisible())
                    d->hide();
        });
        // As the user chooses it: an error ends in the error box.
        f.Item(Command).Action()->trigger();
        // Dialogs marked for later deletion are destroyed now, so the next findChildren finds none
        // left from this run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ran;
    }

    // Holds one entry per undo snapshot, in order. Tests that run several commands clear it
    // between them.
    std::vector<std::string> Snapshots;
    // The top-left pixel at the latest snapshot of a non-empty bitmap.
    TColor32 SnapshotPixel = 0;
};

// ---- JPEG quality ----

TEST_F(Dialogs, QualityOpensAtTheSavedQualityWithTheCentreCropAndItsCompressedCopy)
{
    TTestForm& f = Start();
    TBitmap32& image = GiveImage(f, 1000, 800);
    f.Settings.saveJpegQuality = 90;
    const bool ran = RunDialog<TForm3>(f, mi::FILE_SetJPEGQuality1, [&](TForm3& d) {
        EXPECT_EQ(d.windowTitle(), " JPEG Quality Settings");
        EXPECT_EQ(d.TrackBar1->Position(), 90);
        EXPECT_EQ(d.UpDown1->Position(), 90);
        EXPECT_EQ(d.Edit1->text(), "90%");
        EXPECT_EQ(d.TrackBar1->Min(), 1);
        EXPECT_EQ(d.TrackBar1->Max(), 100);
        EXPECT_EQ(d.UpDown1->Min, 0);
        TBitmap32* crop = d.Image321->Bitmap();
        // The centre crop is 201x201 and starts at (1000/2 - 100, 800/2 - 100) = (400,300). Its
        // last pixel, (200,200), is therefore image pixel (600,500).
        ASSERT_EQ(crop->Width(), 201);
        EXPECT_EQ(crop->Pixel(0, 0), image.Pixel(400, 300));
        EXPECT_EQ(crop->Pixel(200, 200), image.Pixel(600, 500));
        TBitmap32 expected;
        // The expected copy comes from the same MakeCompressedPreview call, so the dialog's
        // preview must match it pixel for pixel.
        MakeCompressedPreview(expected, *crop, 90);
        EXPECT_TRUE(EqualBitmaps(&expected, d.Image322->Bitmap()));
        // Moving the track bar compresses again at the new quality.
        QTest::keyClick(d.TrackBar1, Qt::Key_PageDown);
        EXPECT_EQ(d.TrackBar1->Position(), 85);
        EXPECT_EQ(d.Edit1->text(), "85%");
        EXPECT_EQ(d.UpDown1->Position(), 85);
        MakeCompressedPreview(expected, *crop, 85);
        EXPECT_TRUE(EqualBitmaps(&expected, d.Image322->Bitmap()));
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);  // "&CANCEL"
        EXPECT_FALSE(d.isVisible());
    });
    ASSERT_TRUE(ran);
    // Cancel stores nothing, and the main window is enabled again once the dialog is gone.
    EXPECT_EQ(f.Settings.saveJpegQuality, 90);
    EXPECT_TRUE(f.isEnabled());

    // Esc cancels too, and an abort raised before or while the dialog is open is dropped with it;
    // OK stores the position.
    f.AbortRequested = true;
    RunDialog<TForm3>(f, mi::FILE_SetJPEGQuality1, [&](TForm3& d) {
        EXPECT_FALSE(f.AbortRequested);
        d.TrackBar1->SetPosition(40);
        f.AbortRequested = true;
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(f.Settings.saveJpegQuality, 90);
    EXPECT_FALSE(f.AbortRequested);
    // The options menu item opens the same dialog, and its OK stores position 40.
    RunDialog<TForm3>(f, mi::OPTIONS_SET_SetJPEGSavingQuality1, [&](TForm3& d) {
        d.TrackBar1->SetPosition(40);
        QTest::mouseClick(d.BitBtn2, Qt::LeftButton);  // "&OK"
    });
    EXPECT_EQ(f.Settings.saveJpegQuality, 40);
    // Setting the quality takes no undo snapshot and leaves the image unmodified.
    EXPECT_TRUE(Snapshots.empty());
    EXPECT_FALSE(f.MainImage.Modified);
}

TEST_F(Dialogs, QualityReadOutJumpsTo97AndTheSpinnerStepsByOneNeverBelowOne)
{
    TTestForm& f = Start();
    GiveImage(f, 300, 200);
    f.Settings.saveJpegQuality = 2;
    RunDialog<TForm3>(f, mi::FILE_SetJPEGQuality1, [&](TForm3& d) {
        QTest::mouseClick(d.Edit1, Qt::LeftButton);
        // A click on the read-out sets 97, whatever the quality was (here 2).
        EXPECT_EQ(d.TrackBar1->Position(), 97);
        EXPECT_EQ(d.Edit1->text(), "97%");
        QTest::mouseClick(d.UpDown1->RightButton(), Qt::LeftButton);
        EXPECT_EQ(d.TrackBar1->Position(), 98);
        d.TrackBar1->SetPosition(2);
        // From 2, the spinner's left button steps to 1.
        QTest::mouseClick(d.UpDown1->LeftButton(), Qt::LeftButton);
        EXPECT_EQ(d.TrackBar1->Position(), 1);
        // The spinner goes down to 0, the track bar stays at 1.
        QTest::mouseClick(d.UpDown1->LeftButton(), Qt::LeftButton);
        EXPECT_EQ(d.UpDown1->Position(), 0);
        EXPECT_EQ(d.TrackBar1->Position(), 1);
        EXPECT_EQ(d.Edit1->text(), "1%");
        // A position below the track bar's minimum of 1 is held at 1.
        d.TrackBar1->SetPosition(-5);
        EXPECT_EQ(d.TrackBar1->Position(), 1);
        QTest::mouseClick(d.BitBtn2, Qt::LeftButton);
    });
    // The stored quality follows the track bar's 1, not the spinner's 0.
    EXPECT_EQ(f.Settings.saveJpegQuality, 1);
}

TEST_F(Dialogs, QualityWithoutAnImageSetsOnlyTheQuality)
{
    TTestForm& f = Start();
    f.Settings.saveJpegQuality = 75;
    const bool ran = RunDialog<TForm3>(f, mi::FILE_SetJPEGQuality1, [&](TForm3& d) {
        // Without an image both previews stay empty, and a new position compresses nothing.
        EXPECT_TRUE(d.Image321->Bitmap()->Empty());
        EXPECT_TRUE(d.Image322->Bitmap()->Empty());
        EXPECT_EQ(d.Edit1->text(), "75%");
        d.TrackBar1->SetPosition(60);
        EXPECT_TRUE(d.Image322->Bitmap()->Empty());
        QTest::mouseClick(d.BitBtn2, Qt::LeftButton);
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(f.Settings.saveJpegQuality, 60);
}

TEST_F(Dialogs, QualityPreviewBoxHidesTheCopyAndTickingAgainRecompresses)
{
    TTestForm& f = Start();
    GiveImage(f, 400, 400);
    RunDialog<TForm3>(f, mi::FILE_SetJPEGQuality1, [&](TForm3& d) {
        TBitmap32 at90;
        // A copy of the preview at the opening quality, used to show that hiding the preview stops
        // recompression.
        at90.Assign(d.Image322->Bitmap());
        QTest::mouseClick(d.CheckBox2, Qt::LeftButton);
        EXPECT_FALSE(d.Image322->isVisible());
        EXPECT_FALSE(d.Image322->isEnabled());
        d.TrackBar1->SetPosition(5);
        // With the box unticked, moving to 5 leaves the hidden copy as it was.
        EXPECT_TRUE(EqualBitmaps(&at90, d.Image322->Bitmap()));
        QTest::mouseClick(d.CheckBox2, Qt::LeftButton);
        EXPECT_TRUE(d.Image322->isVisible());
        TBitmap32 expected;
        // Ticking the box again compresses the crop at the current position, 5.
        MakeCompressedPreview(expected, *d.Image321->Bitmap(), 5);
        EXPECT_TRUE(EqualBitmaps(&expected, d.Image322->Bitmap()));
        // Closing the window empties both pictures and stores nothing.
        d.close();
        EXPECT_TRUE(d.Image321->Bitmap()->Empty());
        EXPECT_TRUE(d.Image322->Bitmap()->Empty());
    });
    // Closing through the window stores nothing, so the quality is the one the form started with.
    EXPECT_EQ(f.Settings.saveJpegQuality, 90);
}

TEST_F(Dialogs, QualityToolButtonAndMenuOpenTheDialog)
{
    TTestForm& f = Start();
    // Both ways in reach the same dialog. The queued callback only notes that the dialog is
    // visible and hides it, so the command returns.
    for (const char* how : {"menu", "button"}) {
        bool seen = false;
        QTimer::singleShot(0, &f, [&] {
            for (TForm3* d : f.findChildren<TForm3*>())
                if (d->isVisible()) {
                    seen = true;
                    d->hide();
                }
        });
        if (std::string(how) == "menu")
            f.Item(mi::FILE_SetJPEGQuality1).Action()->trigger();
        else
            f.SpeedButton4->click();
        EXPECT_TRUE(seen) << how;
        // The main window does not stay disabled once the dialog is hidden.
        EXPECT_TRUE(f.isEnabled()) << how;
    }
}

// ---- Resize ----

TEST_F(Dialogs, ResizeTypedWidthKeepsTheRatioAndOkResamplesAfterTheSnapshot)
{
    TTestForm& f = Start();
    GiveImage(f, 3000, 2000);
    const TColor32 topLeft = f.ViewBitmap()->Pixel(0, 0);
    const bool ran = RunDialog<TForm5>(f, mi::IMAGE_Resize1, [&](TForm5& d) {
        // The fields open at the image's 3000 x 2000 and its ratio 3000/2000 = 1.5, in pixel mode.
        // The width field has the focus and the percent fields are disabled.
        EXPECT_EQ(d.Edit1->text(), "3000");
        EXPECT_EQ(d.Edit2->text(), "2000");
        EXPECT_EQ(d.Edit3->text(), "1.5");
        EXPECT_EQ(d.ComboBox1->currentIndex(), 4);
        EXPECT_TRUE(d.RadioButton1->isChecked());
        EXPECT_TRUE(d.Edit4->isEnabled());
        EXPECT_FALSE(d.Edit6->isEnabled());
        ASSERT_TRUE(d.Edit4->hasFocus());
        d.Edit4->selectAll();
        // Typing 1500 into the width gives 1500/1.5 = 1000 for the height and 50% for both sides.
        QTest::keyClicks(d.Edit4, "1500");
        EXPECT_EQ(d.Edit4->text(), "1500");
        EXPECT_EQ(d.Edit5->text(), "1000");
        EXPECT_EQ(d.Edit6->text(), "50");
        EXPECT_EQ(d.Edit7->text(), "50");
        EXPECT_EQ(d.Edit8->text(), "1.5");
        // Index 1 of the combo box is chosen before OK, and the result is checked only for its
        // size.
        d.ComboBox1->setCurrentIndex(1);
        QTest::mouseClick(d.BitBtn2, Qt::LeftButton);
    });
    ASSERT_TRUE(ran);
    // There is one snapshot, of the full-size image with its original top-left pixel, so it was
    // taken before the resampling.
    ASSERT_EQ(Snapshots, (std::vector<std::string>{"3000x2000"}));
    EXPECT_EQ(SnapshotPixel, topLeft);
    EXPECT_EQ(f.ViewBitmap()->Width(), 1500);
    EXPECT_EQ(f.ViewBitmap()->Height(), 1000);
    EXPECT_TRUE(f.MainImage.Modified);
    EXPECT_TRUE(f.isEnabled());
}

TEST_F(Dialogs, ResizeInPercentAndWithoutTheRatio)
{
    TTestForm& f = Start();
    GiveImage(f, 3000, 2000);
    RunDialog<TForm5>(f, mi::IMAGE_Resize1, [&](TForm5& d) {
        // Percent mode enables the percent fields, disables the pixel ones and gives the focus to
        // the width percent field.
        QTest::mouseClick(d.RadioButton2, Qt::LeftButton);
        EXPECT_FALSE(d.Edit4->isEnabled());
        EXPECT_TRUE(d.Edit6->isEnabled());
        EXPECT_TRUE(d.Edit6->hasFocus());
        d.Edit7->setFocus();
        d.Edit7->selectAll();
        // 25% of the height gives 500 rows. The ratio gives the width as 500 x 1.5 = 750, and the
        // width percent follows at 25.
        QTest::keyClicks(d.Edit7, "25");
        EXPECT_EQ(d.Edit5->text(), "500");
        EXPECT_EQ(d.Edit4->text(), "750");
        EXPECT_EQ(d.Edit6->text(), "25");
        // Without the ratio the height stays and the new ratio follows.
        QTest::mouseClick(d.CheckBox1, Qt::LeftButton);
        d.Edit6->setFocus();
        d.Edit6->selectAll();
        // 50% of the width gives 1500 while the height stays 500, so the ratio read-out becomes
        // 1500/500 = 3.
        QTest::keyClicks(d.Edit6, "50");
        EXPECT_EQ(d.Edit4->text(), "1500");
        EXPECT_EQ(d.Edit5->text(), "500");
        EXPECT_EQ(d.Edit7->text(), "25");
        EXPECT_EQ(d.Edit8->text(), "3");
        // Ticking the box again recomputes from the width.
        QTest::mouseClick(d.CheckBox1, Qt::LeftButton);
        EXPECT_EQ(d.Edit5->text(), "1000");
        EXPECT_EQ(d.Edit7->text(), "50");
        EXPECT_EQ(d.Edit8->text(), "1.5");
        // A text with a decimal point is no integer: it stays as typed and changes nothing beyond
        // what the "12" typed before the point did.
        d.Edit6->setFocus();
        d.Edit6->selectAll();
        QTest::keyClicks(d.Edit6, "12.5");
        EXPECT_EQ(d.Edit6->text(), "12.5");
        // After the "12": 3000 x 12% = 360 wide and 2000 x 12% = 240 high.
        EXPECT_EQ(d.Edit4->text(), "360");
        EXPECT_EQ(d.Edit5->text(), "240");
        // "DEFAULT" restores everything.
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        EXPECT_EQ(d.Edit4->text(), "3000");
        EXPECT_EQ(d.Edit7->text(), "100");
        EXPECT_TRUE(d.RadioButton1->isChecked());
        QTest::mouseClick(d.BitBtn3, Qt::LeftButton);  // "CANCEL"
    });
    EXPECT_EQ(f.ViewBitmap()->Width(), 3000);
    // Cancel after all this leaves the image, the undo history and the modified flag untouched.
    EXPECT_TRUE(Snapshots.empty());
    EXPECT_FALSE(f.MainImage.Modified);
}

TEST_F(Dialogs, ResizeFieldChangesRecomputeOnlyWhileTheFieldHasTheFocus)
{
    TTestForm& f = Start();
    GiveImage(f, 3000, 2000);
    RunDialog<TForm5>(f, mi::IMAGE_Resize1, [&](TForm5& d) {
        const struct {
            TDialogEdit* Edit;
            size_t Index;  // among Edit4 to Edit7
            bool Percent;
            const char* Text;
            std::vector<QString> Expected;  // Edit4 to Edit7 once the focused field changed
        } cases[] = {
            {d.Edit4, 0, false, "1500", {"1500", "1000", "50", "50"}},
            {d.Edit5, 1, false, "500", {"750", "500", "25", "25"}},
            {d.Edit6, 2, true, "10", {"300", "200", "10", "10"}},
            {d.Edit7, 3, true, "20", {"600", "400", "20", "20"}},
        };
        auto fields = [&d] {
            return std::vector<QString>{d.Edit4->text(), d.Edit5->text(), d.Edit6->text(), d.Edit7->text()};
        };
        const std::vector<QString> reset{"3000", "2000", "100", "100"};
        // Each case starts from DEFAULT (3000, 2000, 100, 100) and switches to percent mode for
        // the percent fields.
        for (const auto& c : cases) {
            QTest::mouseClick(d.BitBtn1, Qt::LeftButton);  // "DEFAULT"
            if (c.Percent)
                QTest::mouseClick(d.RadioButton2, Qt::LeftButton);
            // A change that is no entry of the user, in a field without the focus, changes nothing else.
            d.ComboBox1->setFocus();
            // setText while the combo box has the focus changes only that field itself.
            c.Edit->setText(QString::fromLatin1(c.Text));
            std::vector<QString> expected = reset;
            expected[c.Index] = QString::fromLatin1(c.Text);
            EXPECT_EQ(fields(), expected) << c.Text;
            c.Edit->setFocus();
            ASSERT_TRUE(c.Edit->hasFocus()) << c.Text;
            // With the focus, clear and setText count as the user's entry. 500 rows gives 25% and
            // a width of 3000 x 25% = 750. 10% gives 300 x 200.
            c.Edit->clear();
            c.Edit->setText(QString::fromLatin1(c.Text));
            EXPECT_EQ(fields(), c.Expected) << c.Text;
        }
        QTest::mouseClick(d.BitBtn3, Qt::LeftButton);
    });
    EXPECT_EQ(f.ViewBitmap()->Width(), 3000);
}

TEST_F(Dialogs, ResizeFieldsRefuseWhatCannotBeTyped)
{
    TTestForm& f = Start();
    GiveImage(f, 640, 480);
    RunDialog<TForm5>(f, mi::IMAGE_Resize1, [&](TForm5& d) {
        d.Edit4->selectAll();
        // The field takes at most six characters, so the seventh, 7, is refused.
        QTest::keyClicks(d.Edit4, "1234567");
        EXPECT_EQ(d.Edit4->text(), "123456");
        QTest::keyClick(d.Edit4, Qt::Key_Backspace);
        QTest::keyClick(d.Edit4, Qt::Key_Backspace);
        // Two backspaces leave 1234, and of "x9-" only the digit 9 is accepted.
        QTest::keyClicks(d.Edit4, "x9-");
        EXPECT_EQ(d.Edit4->text(), "12349");
        // Pasted text passes the same filter.
        d.Edit4->clear();
        QApplication::clipboard()->setText(QStringLiteral("8a0 0"));
        QTest::keyClick(d.Edit4, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(d.Edit4->text(), "800");
        // The height is the width divided by the ratio and cut to an integer. 640/480 as a float
        // lies just above 4/3, so 800 divided by it falls just below 600.
        EXPECT_EQ(d.Edit5->text(), "599");  // the single ratio 640/480 is a little above 4/3
        QTest::mouseClick(d.RadioButton2, Qt::LeftButton);
        d.Edit6->selectAll();
        // In the percent field the comma and one digit after the point pass, while the 4 and 5
        // after it are refused.
        QTest::keyClicks(d.Edit6, "1,2.345");
        EXPECT_EQ(d.Edit6->text(), "1,2.3");
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(f.ViewBitmap()->Width(), 640);
    EXPECT_FALSE(f.MainImage.Modified);
}

TEST_F(Dialogs, ResizeToNothingOrBeyondTheBitmapLimitLeavesTheImage)
{
    TTestForm& f = Start();
    GiveImage(f, 300, 200);
    // Prompts are cleared for each width, so the message check after the loop covers only the last
    // run, 999999.
    for (const char* width : {"0", "999999"}) {
        Snapshots.clear();
        F.Prompter.Prompts.clear();
        RunDialog<TForm5>(f, mi::IMAGE_Resize1, [&](TForm5& d) {
            d.Edit4->selectAll();
            QTest::keyClicks(d.Edit4, width);
            QTest::mouseClick(d.BitBtn2, Qt::LeftButton);
        });
        EXPECT_EQ(f.ViewBitmap()->Width(), 300) << width;
        EXPECT_EQ(f.ViewBitmap()->Height(), 200) << width;
        // Neither width reaches the snapshot, so a refused size leaves nothing to undo.
        EXPECT_TRUE(Snapshots.empty()) << width;
        EXPECT_FALSE(f.MainImage.Modified) << width;
        EXPECT_TRUE(f.isEnabled()) << width;
        EXPECT_FALSE(f.Busy()) << width;
    }
    // The size the bitmap cannot hold is reported in the error box.
    EXPECT_EQ(F.Prompter.Messages(), (std::vector<std::string>{"Error:\rCan't allocate the DIB handle"}));
}

TEST_F(Dialogs, ResizeWithoutAnImageDoesNothing)
{
    TTestForm& f = Start();
    // Neither a missing view bitmap nor an empty one shows a dialog, so RunDialog reports that no
    // steps ran.
    EXPECT_FALSE(RunDialog<TForm5>(f, mi::IMAGE_Resize1, [](TForm5&) {}));
    GiveImage(f, 10, 10).SetSize(0, 0);
    EXPECT_FALSE(RunDialog<TForm5>(f, mi::IMAGE_Resize1, [](TForm5&) {}));
    // Shown without an image, the dialog hides itself at once.
    auto* d = new TForm5(&f);
    // ShowPseudoModal returns 0 for the dialog that hid itself, and the main window is left
    // enabled.
    EXPECT_EQ(f.ShowPseudoModal(d), 0);
    EXPECT_TRUE(f.isEnabled());
    EXPECT_TRUE(Snapshots.empty());
}

// ---- Projective transformation ----

TEST_F(Dialogs, ProjectiveDragOfTheTopRightHandleMovesThatCornerInTheResult)
{
    TTestForm& f = Start();
    TBitmap32& image = GiveImage(f, 900, 600);
    TBitmap32 original;
    original.Assign(&image);
    const bool ran = RunDialog<TForm7>(f, mi::IMAGE_projectivetransform1, [&](TForm7& d) {
        EXPECT_EQ(d.windowTitle(), "IMAGE - Projective Transformation");
        // The 900 x 600 image is shown at half size, factor 2, so the source preview is 450 x 300.
        EXPECT_FLOAT_EQ(d.PreviewFactor, 2.0f);
        EXPECT_EQ(d.SRC->Bitmap()->Width(), 450);
        EXPECT_EQ(d.SRC->Bitmap()->Height(), 300);
        const TPoint tr = d.Corners.CornerPos[1];
        // The top-right handle sits at the preview's offset (x 75, y 110) plus the preview's last
        // column, 449.
        EXPECT_EQ(tr, (TPoint{75 + 449, 110}));
        // The preview shows the copy up to its corner.
        EXPECT_EQ(d.DST->Bitmap()->Pixel(tr.X - 3, tr.Y + 3), d.SRC->Bitmap()->Pixel(446, 3));
        Press(d.DST, At(tr));
        // A press on the handle grabs corner 1, the top-right one, and the release below lets it
        // go.
        EXPECT_EQ(d.Corners.DragCorner, 1);
        // Two moves of the same drag add up to 20 preview pixels to the left.
        Move(d.DST, At(tr) + QPoint(-10, 0));
        Move(d.DST, At(tr) + QPoint(-20, 0));
        Release(d.DST, At(tr) + QPoint(-20, 0));
        EXPECT_EQ(d.Corners.DragCorner, TCornerEditor::NoCorner);
        d.DST->repaint();  // a paint of the outline writes the read-outs
        // The read-out shows the offset in preview pixels, (-20/0), and the top-left corner is
        // untouched.
        EXPECT_EQ(d.Label2->text(), "T/R: (-20/0)");
        EXPECT_EQ(d.Label1->text(), "T/L: (0/0)");
        // Where the corner was, the preview now shows the background.
        EXPECT_EQ(d.DST->Bitmap()->Pixel(tr.X - 3, tr.Y + 3), TransformBackgroundGrey);
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);  // "&Apply"
        EXPECT_FALSE(d.isVisible());
        // Apply closes the dialog and leaves Tag at 5.
        EXPECT_EQ(d.Tag, 5);
    });
    ASSERT_TRUE(ran);
    ASSERT_EQ(Snapshots, (std::vector<std::string>{"900x600"}));
    TCorners offsets{};
    offsets[1] = TPoint{-20, 0};
    // In the image the offset is doubled by factor 2, so the top-right corner moves from 900 to
    // 900 - 40 = 860.
    EXPECT_EQ(ImageCorners(offsets, 900, 600, 2.0f)[1], (TPoint{900 - 40, 0}));
    const TBackgroundFill grey = [](TBitmap32& B) { B.Clear(TransformBackgroundGrey); };
    // The expected result comes from the same transformation with the grey background, so the
    // comparison is exact. Next to the moved corner the result shows the background.
    std::unique_ptr<TBitmap32> expected = TransformProjectively(original, offsets, 2.0f, grey);
    EXPECT_TRUE(EqualBitmaps(expected.get(), f.ViewBitmap()));
    EXPECT_EQ(f.ViewBitmap()->Pixel(f.ViewBitmap()->Width() - 2, 1), TransformBackgroundGrey);
    EXPECT_TRUE(f.MainImage.Modified);
}

TEST_F(Dialogs, ProjectiveResetOrADragOfAllCornersAppliesTheSameSize)
{
    TTestForm& f = Start();
    GiveImage(f, 640, 480);
    std::vector<std::unique_ptr<TBitmap32>> results;
    // The first run applies with untouched corners. The second applies after Reset and a drag of
    // all four corners. The original is put back between the runs.
    for (const bool dragAll : {false, true}) {
        TBitmap32 original;
        original.Assign(f.ViewBitmap());
        RunDialog<TForm7>(f, mi::IMAGE_projectivetransform1, [&](TForm7& d) {
            if (dragAll) {
                // A corner first, then Reset puts it back.
                d.Corners.MouseDown(d.Corners.CornerPos[0].X, d.Corners.CornerPos[0].Y);
                d.DSTMouseMove(d.Corners.CornerPos[0].X + 30, d.Corners.CornerPos[0].Y + 30);
                d.DSTMouseUp();
                QTest::mouseClick(d.Init_Reset, Qt::LeftButton);
                EXPECT_EQ(d.Corners.CornerOffset[0], (TPoint{0, 0}));
                // A press away from every handle grabs all four.
                Press(d.DST, QPoint(300, 260));
                EXPECT_EQ(d.Corners.DragCorner, TCornerEditor::AllCorners);
                Move(d.DST, QPoint(340, 230));
                Release(d.DST, QPoint(340, 230));
                for (const TPoint& o : d.Corners.CornerOffset)
                    EXPECT_EQ(o, (TPoint{40, -30}));
            }
            QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        });
        // Either way the result is within one pixel of 640 x 480.
        EXPECT_NEAR(f.ViewBitmap()->Width(), 640, 1);
        EXPECT_NEAR(f.ViewBitmap()->Height(), 480, 1);
        EXPECT_TRUE(f.MainImage.Modified);
        auto r = std::make_unique<TBitmap32>();
        r->Assign(f.ViewBitmap());
        results.push_back(std::move(r));
        f.ViewBitmap()->Assign(&original);
    }
    EXPECT_EQ(Snapshots.size(), 2u);
    // Moving all four corners alike applies the same picture as no change at all, and each Apply
    // takes one snapshot.
    EXPECT_TRUE(EqualBitmaps(results[0].get(), results[1].get()));
}

TEST_F(Dialogs, ProjectiveOutlineRunsWithoutInputAndCancelChangesNothing)
{
    TTestForm& f = Start();
    GiveImage(f, 300, 200);
    RunDialog<TForm7>(f, mi::IMAGE_projectivetransform1, [&](TForm7& d) {
        // The dialog's timer runs every 100 ms while the dialog is open.
        EXPECT_TRUE(d.Timer1->isActive());
        EXPECT_EQ(d.Timer1->interval(), 100);
        // The dashes along the top edge, between the handles: dark and light runs.
        const TPoint a = d.Corners.CornerPos[0], b = d.Corners.CornerPos[1];
        auto edge = [&d, a, b] {
            d.DST->repaint();
            std::string dashes;
            // Along the top edge, 10 pixels clear of each handle, each pixel is marked B below
            // intensity 60, W above 200 and - in between.
            for (int x = a.X + 10; x < b.X - 10; ++x) {
                const int i = Intensity(d.DST->Buffer()->Pixel(x, a.Y));
                dashes += i < 60 ? 'B' : i > 200 ? 'W' : '-';
            }
            return dashes;
        };
        const std::string before = edge();
        EXPECT_NE(before.find("BB"), std::string::npos) << before;
        EXPECT_NE(before.find("WW"), std::string::npos) << before;
        // The dialog's timer moves the dashes on by themselves, half a step a tick.
        EXPECT_TRUE(QTest::qWaitFor([&d] { return d.DashOffset <= -1.0f; }, TestPatienceMs));
        EXPECT_NE(edge(), before);
        // A corner handle: white inside a black frame.
        TBitmap32* buffer = d.DST->Buffer();
        // In the outline buffer the handle's centre is opaque white and the pixel 5 to its left is
        // opaque black.
        EXPECT_EQ(buffer->Pixel(a.X, a.Y), 0xFFFFFFFFu);
        EXPECT_EQ(buffer->Pixel(a.X - 5, a.Y), 0xFF000000u);
        QTest::mouseClick(d.BitBtn2, Qt::LeftButton);  // "&Cancel"
        // Cancel stops the timer and removes the preview's layers.
        EXPECT_FALSE(d.Timer1->isActive());
        EXPECT_EQ(d.DST->Layers()->Count(), 0);
    });
    EXPECT_EQ(f.ViewBitmap()->Width(), 300);
    EXPECT_TRUE(Snapshots.empty());
    EXPECT_FALSE(f.MainImage.Modified);
}

TEST_F(Dialogs, ProjectiveHandlesOfAPortraitImageLieInsideTheEditingArea)
{
    TTestForm& f = Start();
    GiveImage(f, 2400, 3600);
    RunDialog<TForm7>(f, mi::IMAGE_projectivetransform1, [&](TForm7& d) {
        // The 2400 x 3600 image is shown at factor 8 as 300 x 450, and each handle must lie at
        // least 5 pixels inside the editing area's edges.
        EXPECT_EQ(d.SRC->Bitmap()->Width(), 300);
        EXPECT_EQ(d.SRC->Bitmap()->Height(), 450);
        for (const TPoint& c : d.Corners.CornerPos) {
            EXPECT_TRUE(c.X >= 5 && c.X < d.DST->width() - 5) << c.X;
            EXPECT_TRUE(c.Y >= 5 && c.Y < d.DST->height() - 5) << c.Y;
        }
        QTest::keyClick(&d, Qt::Key_Escape);
    });
}

TEST_F(Dialogs, TransformationDialogsWithoutAnImageCloseAtOnce)
{
    TTestForm& f = Start();
    // Without an image, each command leaves no pseudo-modal dialog once deferred deletions have
    // run, and the main window stays enabled.
    for (const TMenuId command : {mi::IMAGE_projectivetransform1, mi::IMAGE_FreeRotate1}) {
        f.Click(command);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(f.findChildren<TPseudoModalDialog*>().isEmpty()) << command;
        EXPECT_TRUE(f.isEnabled()) << command;
    }
    EXPECT_TRUE(Snapshots.empty());
    EXPECT_FALSE(f.MainImage.Modified);
}

// An outline pulled together would turn the photo into a sliver (or into nothing): Apply refuses it
// with a message, the picture and the undo step stay as they were, and the dialog stays open. A
// picture that is a thin strip to begin with is no collapse.
TEST_F(Dialogs, ACollapsedOutlineIsRefusedAndThePictureStays)
{
    TTestForm& f = Start();
    struct TCase {
        const char* What;
        int W, H;
        int Corner1, Corner2;  // the projective corners dragged (-1: none); -2: free rotation
        QPoint By;             // preview pixels, or the angle in x
        bool Refused;
    };
    // Dragging both bottom corners up by 299 or 300 puts them on or past the top of the 300-row
    // preview. The right corners moved 449 to the left lie on the left edge of the 450-column
    // preview.
    const TCase cases[] = {
        {"bottom corners onto the top edge", 900, 600, 2, 3, QPoint(0, -299), true},
        {"bottom corners past the top edge", 900, 600, 2, 3, QPoint(0, -300), true},
        {"right corners onto the left edge", 900, 600, 1, 2, QPoint(-449, 0), true},
        {"a strip thinner than two preview pixels, unchanged", 9000, 30, -1, -1, QPoint(), false},
        {"a picture one row high, turned by 0", 900, 1, -2, -2, QPoint(0, 0), true},
        {"a strip turned upright", 9000, 30, -2, -2, QPoint(90, 0), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        GiveImage(f, c.W, c.H);
        TBitmap32 original;
        original.Assign(f.ViewBitmap());
        f.MainImage.Modified = false;
        Snapshots.clear();
        F.Prompter.Prompts.clear();
        bool stayedOpen = false;
        // A refused Apply leaves the dialog visible with Tag 0, while an accepted one sets Tag and
        // closes the dialog.
        auto apply = [&](TTransformDialog& d) {
            QTest::mouseClick(d.BitBtn1, Qt::LeftButton);  // "&Apply"
            stayedOpen = d.isVisible() && d.Tag == 0;
        };
        if (c.Corner1 == -2) {
            RunDialog<TForm9>(f, mi::IMAGE_FreeRotate1, [&](TForm9& d) {
                d.TrackBar3->SetPosition(c.By.x());
                apply(d);
            });
        } else {
            RunDialog<TForm7>(f, mi::IMAGE_projectivetransform1, [&](TForm7& d) {
                for (int corner : {c.Corner1, c.Corner2}) {
                    if (corner < 0)
                        continue;
                    // Each corner is pressed on its handle and moved by By in preview pixels. The
                    // ASSERT ends these steps if the press did not grab that corner.
                    const TPoint p = d.Corners.CornerPos[corner];
                    d.Corners.MouseDown(p.X, p.Y);
                    ASSERT_EQ(d.Corners.DragCorner, corner);
                    d.DSTMouseMove(p.X + c.By.x(), p.Y + c.By.y());
                    d.DSTMouseUp();
                }
                apply(d);
            });
        }
        EXPECT_EQ(stayedOpen, c.Refused);
        EXPECT_TRUE(f.isEnabled());
        if (!c.Refused) {
            EXPECT_TRUE(F.Prompter.Messages().empty());
            EXPECT_EQ(Snapshots.size(), 1u);
            // An accepted strip keeps at least 29 pixels on its short side, whether it stays flat
            // or is turned upright.
            EXPECT_GE(std::min(f.ViewBitmap()->Width(), f.ViewBitmap()->Height()), 29);
            EXPECT_TRUE(f.MainImage.Modified);
            continue;
        }
        // A refusal shows only CollapsedResultText, leaves the picture equal to the original,
        // takes no snapshot and leaves the image unmodified.
        EXPECT_EQ(F.Prompter.Messages(), std::vector<std::string>{TPseudoModalDialog::CollapsedResultText});
        EXPECT_TRUE(EqualBitmaps(&original, f.ViewBitmap()));
        EXPECT_TRUE(Snapshots.empty());
        EXPECT_FALSE(f.MainImage.Modified);
    }
}

// ---- Free rotation ----

TEST_F(Dialogs, FreeRotationTrackBarSpinnerAndReadOutStayInStep)
{
    TTestForm& f = Start();
    GiveImage(f, 900, 600);
    RunDialog<TForm9>(f, mi::IMAGE_FreeRotate1, [&](TForm9& d) {
        EXPECT_EQ(d.windowTitle(), "IMAGE - Free Rotation");
        // The angle runs from -180 to 180 in whole degrees.
        EXPECT_EQ(d.TrackBar3->Min(), -180);
        EXPECT_EQ(d.TrackBar3->Max(), 180);
        EXPECT_EQ(d.Label2->text(), QString::fromUtf8("Angel: 0\xC2\xB0"));
        // The spinner's right button adds one degree, and the track bar, angle and read-out
        // follow.
        QTest::mouseClick(d.UpDown1->RightButton(), Qt::LeftButton);
        EXPECT_EQ(d.TrackBar3->Position(), 1);
        EXPECT_EQ(d.Label2->text(), QString::fromUtf8("Angel: 1\xC2\xB0"));
        d.TrackBar3->SetPosition(30);
        EXPECT_EQ(d.UpDown1->Position(), 30);
        EXPECT_FLOAT_EQ(d.Angle, 30.0f);
        EXPECT_EQ(d.Label2->text(), QString::fromUtf8("Angel: 30\xC2\xB0"));
        // -200 is held at -180, and the left button cannot take the spinner below it.
        d.TrackBar3->SetPosition(-200);
        EXPECT_EQ(d.TrackBar3->Position(), -180);
        QTest::mouseClick(d.UpDown1->LeftButton(), Qt::LeftButton);
        EXPECT_EQ(d.UpDown1->Position(), -180);
        // Reset returns the track bar, the spinner and the angle to 0.
        QTest::mouseClick(d.Init_Reset, Qt::LeftButton);
        EXPECT_EQ(d.TrackBar3->Position(), 0);
        EXPECT_EQ(d.UpDown1->Position(), 0);
        EXPECT_FLOAT_EQ(d.Angle, 0.0f);
        // The preview turns with the angle: the copy's centre stays, its corner becomes background.
        TBitmap32* area = d.DST->Bitmap();
        // PreviewOffset gives the top-left of the 450 x 300 copy inside the preview area. Two
        // pixels in from there the picture shows at 0 degrees and the background shows at 45.
        const TPoint o = PreviewOffset(area->Width(), area->Height(), 450, 300);
        EXPECT_NE(area->Pixel(o.X + 2, o.Y + 2), TransformBackgroundGrey);
        d.TrackBar3->SetPosition(45);
        EXPECT_EQ(area->Pixel(o.X + 2, o.Y + 2), TransformBackgroundGrey);
        QTest::mouseClick(d.BitBtn2, Qt::LeftButton);
    });
    EXPECT_EQ(f.ViewBitmap()->Width(), 900);
    EXPECT_TRUE(Snapshots.empty());
}

TEST_F(Dialogs, FreeRotationAppliesTheAngleWithTheChosenBackground)
{
    TTestForm& f = Start();
    const struct {
        int Angle;
        bool Tiled;
        int W, H;
    } cases[] = {{0, false, 200, 100}, {90, false, 100, 200}, {45, false, 213, 213}, {45, true, 213, 213}};
    for (const auto& c : cases) {
        GiveImage(f, 200, 100);
        f.MainImage.Modified = false;
        Snapshots.clear();
        TBitmap32 original;
        original.Assign(f.ViewBitmap());
        RunDialog<TForm9>(f, mi::IMAGE_FreeRotate1, [&](TForm9& d) {
            d.TrackBar3->SetPosition(c.Angle);
            if (c.Tiled)
                QTest::mouseClick(d.CheckBox1, Qt::LeftButton);
            QTest::mouseClick(d.BitBtn1, Qt::LeftButton);  // "&Apply"
            EXPECT_EQ(d.Tag, 5);
        });
        EXPECT_EQ(Snapshots, (std::vector<std::string>{"200x100"})) << c.Angle;
        EXPECT_TRUE(f.MainImage.Modified) << c.Angle;
        EXPECT_NEAR(f.ViewBitmap()->Width(), c.W, 2) << c.Angle;
        EXPECT_NEAR(f.ViewBitmap()->Height(), c.H, 2) << c.Angle;
        // The expected result uses the same rotation and the fill the dialog chose: the form's
        // checkerboard when the box is ticked, plain grey otherwise.
        const TBackgroundFill fill = c.Tiled ? TBackgroundFill([&f](TBitmap32& B) { f.FillCheckerboard(B); })
                                             : TBackgroundFill([](TBitmap32& B) { B.Clear(TransformBackgroundGrey); });
        std::unique_ptr<TBitmap32> expected = RotateFreely(original, static_cast<float>(c.Angle), fill);
        EXPECT_TRUE(EqualBitmaps(expected.get(), f.ViewBitmap())) << c.Angle;
        if (c.Angle == 45) {
            // Near the top-left, outside the turned picture, the result shows the background:
            // white from the checkerboard at this pixel, grey without it.
            EXPECT_EQ(f.ViewBitmap()->Pixel(20, 1), c.Tiled ? 0xFFFFFFFFu : TransformBackgroundGrey);
        }
    }
}

// ---- Pictures for a person to look at ----

// Not a check: with PIXTA_SCREENSHOT_DIR set, writes a picture of each dialog as the user sees it.
TEST_F(Dialogs, ScreenshotsForInspection)
{
    const char* dir = std::getenv("PIXTA_SCREENSHOT_DIR");
    if (!dir)
        GTEST_SKIP() << "PIXTA_SCREENSHOT_DIR not set";
    TTestForm& f = Start();
    GiveImage(f, 1600, 1066);
    // Pending events are processed before the grab, so the picture shows the dialog after its last
    // change.
    auto save = [dir](QWidget& W, const char* Name) {
        QCoreApplication::processEvents();
        W.grab().save(QString::fromLocal8Bit(dir) + "/" + Name);
    };
    RunDialog<TForm3>(f, mi::FILE_SetJPEGQuality1, [&](TForm3& d) {
        d.TrackBar1->SetPosition(12);
        save(d, "quality.png");
    });
    RunDialog<TForm5>(f, mi::IMAGE_Resize1, [&](TForm5& d) {
        d.Edit4->selectAll();
        QTest::keyClicks(d.Edit4, "1024");
        save(d, "resize.png");
    });
    // The top-left handle is dragged by (40,10) so the picture shows a changed outline.
    RunDialog<TForm7>(f, mi::IMAGE_projectivetransform1, [&](TForm7& d) {
        const TPoint tl = d.Corners.CornerPos[0];
        Press(d.DST, At(tl));
        Move(d.DST, At(tl) + QPoint(40, 10));
        Release(d.DST, At(tl) + QPoint(40, 10));
        save(d, "projective.png");
    });
    RunDialog<TForm9>(f, mi::IMAGE_FreeRotate1, [&](TForm9& d) {
        d.TrackBar3->SetPosition(20);
        QTest::mouseClick(d.CheckBox1, Qt::LeftButton);
        save(d, "rotation.png");
    });
}

}  // namespace
