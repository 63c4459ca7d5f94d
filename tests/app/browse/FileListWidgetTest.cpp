// The file list in the main window: folder changes, sorting, opening entries, drawing, and the
// thumbnail loader's life with the window, on temporary folders.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QListWidget>
#include <QPainter>
#include <QTest>
#include <QTextDocument>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/time.h>
#include <thread>

#include "AppTestUtil.h"
#include "FileListing.h"
#include "Files.h"
#include "ThumbThread.h"
#include "ThumbPreparer.h"
#include "WindowControls.h"
#include "Jpeg.h"

namespace {

// Pictures every file as a solid picture of a given size. While the gate is shut, the preparation of
// a "held" file waits at it until the test opens it or the loader that runs it is asked to stop: a
// test knows where the loader stands, whatever the machine's speed.
class TSolidPreparer : public TThumbPreparer {
public:
    // Every picture this preparer makes is W by H and filled with C, whatever the file holds, so a
    // test can predict sizes and colours.
    TSolidPreparer(int W, int H, QColor C) : FW(W), FH(H), FC(C) {}
    // The call is counted, and its name recorded in start order, before the gate and before any
    // throw. A held or broken file therefore still counts as begun. "held" names wait at the gate,
    // "broken" names throw, and any other name gives a solid picture handed to FromImage with the
    // list width.
    std::unique_ptr<TThumbItem> Prepare(const std::string& Path, int ListWidth, const TDecodeStop&) override
    {
        ++Calls;
        LastListWidth = ListWidth;
        {
            std::lock_guard<std::mutex> lock(FGate);
            // Only the part after the last slash is kept. With no slash, rfind gives npos, npos +
            // 1 wraps to 0, and the whole path is kept.
            FOrder.push_back(Path.substr(Path.rfind('/') + 1));
        }
        // The gate comes before the broken check, so a name holding both words waits first and
        // only then throws.
        if (Path.find("held") != std::string::npos)
            WaitAtGate();
        // The throw stands for a file that cannot be decoded; the thumbnail test expects such an
        // entry to keep an empty slot.
        if (Path.find("broken") != std::string::npos)
            throw std::runtime_error("malformed");
        QImage img(FW, FH, QImage::Format_ARGB32);
        img.fill(FC);
        return TThumbPicture::FromImage(img, ListWidth);
    }
    // Shuts the gate; a stop asked of Loader lets its held preparations through.
    void Shut(const TThumbThread* Loader)
    {
        std::lock_guard<std::mutex> lock(FGate);
        FShut = true;
        // Every waiting preparation reads StopRequested through this pointer, so the loader it
        // names must stay alive while the gate is shut.
        FLoader = Loader;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(FGate);
        FShut = false;
        // notify_all wakes each waiter; each one sees FShut false on its loop test and leaves.
        FOpened.notify_all();
    }
    // Preparations waiting at the gate now.
    int Waiting()
    {
        std::lock_guard<std::mutex> lock(FGate);
        // Read under the same mutex that WaitAtGate changes it under, so a test polling it sees
        // whole counts only.
        return FWaiting;
    }
    // How many preparations had begun when the file of this name began (0: never).
    int CallOf(const std::string& Name)
    {
        std::lock_guard<std::mutex> lock(FGate);
        const auto it = std::find(FOrder.begin(), FOrder.end(), Name);
        // Positions count from 1. With FOrder {"a", "b", "c"}, CallOf("b") is 2; a name begun
        // twice reports its first start.
        return it == FOrder.end() ? 0 : static_cast<int>(it - FOrder.begin()) + 1;
    }
    // Both counters are atomic because Prepare runs on the loader's threads while the test reads
    // them on its own.
    std::atomic<int> Calls{0};
    // Holds the width given to whichever call stored it last.
    std::atomic<int> LastListWidth{0};

private:
    void WaitAtGate()
    {
        std::unique_lock<std::mutex> lock(FGate);
        // The count rises under the lock before the wait, so Waiting() >= 1 proves a preparation
        // has reached the gate.
        ++FWaiting;
        // The loader's stop is a flag, looked at every millisecond. Should it never come (a fault),
        // the gate opens after the test's patience, and the test fails on what the run did then.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(TestPatienceMs);
        // With FLoader null, only Open or the patience limit frees a waiter. With it set, the
        // first stop request lets every held preparation through at its next check.
        while (FShut && !(FLoader && FLoader->StopRequested())) {
            if (std::chrono::steady_clock::now() > giveUp)
                FShut = false;
            // A stop request does not signal this condition variable, so the wait is cut to 1 ms
            // and the loop polls the loader. Open's notify_all only makes the exit quicker.
            FOpened.wait_for(lock, std::chrono::milliseconds(1));
        }
        --FWaiting;
    }
    int FW, FH;
    QColor FC;
    std::mutex FGate;
    std::condition_variable FOpened;
    bool FShut = false;
    const TThumbThread* FLoader = nullptr;
    int FWaiting = 0;
    // File names in the order their preparations began, read by CallOf.
    std::vector<std::string> FOrder;
};

// Polls Done until it holds or Ms milliseconds pass, returning false on timeout. Each round lets
// Qt handle events for up to 10 ms, so work sent to the window from loader threads gets delivered,
// then sleeps 1 ms.
bool WaitFor(const std::function<bool()>& Done, int Ms = TestPatienceMs)
{
    QElapsedTimer t;
    t.start();
    while (!Done()) {
        if (t.elapsed() > Ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Entry names come from ListEntryName in row order, so the result reflects the list's sort.
std::vector<std::string> ListNames(TForm1& F)
{
    std::vector<std::string> out;
    for (int i = 0; i < F.ListBox1->count(); ++i)
        out.push_back(F.ListEntryName(i));
    return out;
}

class FileListWidget : public ::testing::Test {
protected:
    // Every test here starts through this method, so Calls only ever holds what the test itself
    // caused.
    TTestForm& Start()
    {
        TTestForm& f = Fx.Start();
        // Making a contact sheet is replaced by one "sheet" record, so a test sees when a folder
        // change would make a sheet without making one.
        f.Item(mi::EXTRAS_CreateContactsheet1).OnClick = [&f](TObject*) { f.Calls.push_back("sheet"); };
        f.Calls.clear();
        return f;
    }
    // Thumbnails shown, prepared by Preparer, and no contact sheet on folder changes.
    std::shared_ptr<TSolidPreparer> ShowThumbnails(TTestForm& F, int W, int H, Qt::GlobalColor Colour)
    {
        // The preparer is installed before thumbnails are switched on, so the loader never uses
        // another preparer.
        auto preparer = std::make_shared<TSolidPreparer>(W, H, Colour);
        F.Browse.SetThumbPreparer(preparer);
        // With the option off, folder changes add no "sheet" record and no sheet work.
        F.Item(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1).SetChecked(false);
        // Click runs the menu handler and so toggles the option. Thumbnails start off after Start,
        // as a later test asserts, so this turns them on.
        F.Click(mi::OPTIONS_Toggle_ShowThumbnailsImages1);
        return preparer;
    }
    // The folder goes inside the fixture's directory. mkdir's result is ignored, so asking for an
    // existing folder reuses it.
    std::string Folder(const std::string& Name)
    {
        std::string p = Fx.Dir.File(Name);
        ::mkdir(p.c_str(), 0755);
        // The trailing slash lets tests add names directly, and it matches the form ListedFolder
        // reports.
        return p + "/";
    }
    TFormFixture Fx;
};

}  // namespace

TEST_F(FileListWidget, ListsThePictureFilesOfTheFolder)
{
    const std::string dir = Folder("pics");
    // Each name has a picture extension, in mixed case, except e.txt.
    for (const char* n : {"a.JPG", "b.jpeg", "c.thm", "d.Tiff", "e.txt", "f.jpe", "g.ico"})
        Fx.Touch(dir + n);
    ::mkdir((dir + "h.jpg").c_str(), 0755);
    ::mkfifo((dir + "i.png").c_str(), 0644);
    TTestForm& f = Start();
    f.Item(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1).SetChecked(false);
    f.ChangeDirectory(dir, true, false);
    // Matching runs without regard to case, and only regular files count: the folder h.jpg and the
    // FIFO i.png are left out despite their names.
    EXPECT_EQ(ListNames(f), (std::vector<std::string>{"a.JPG", "b.jpeg", "c.thm", "d.Tiff", "f.jpe", "g.ico"}));
    EXPECT_EQ(f.ListedFolder(), dir);
    EXPECT_EQ(f.ListItemIndex(), 0);
    EXPECT_TRUE(f.ListBox1->item(0)->isSelected());
    EXPECT_TRUE(f.ListBox1->isEnabled());
    // The thumbnail store has one slot per listed entry even while thumbnails are off.
    EXPECT_EQ(f.Browse.Thumbnails().Thumbs.size(), 6u);
}

// A save killed long ago left its temporary behind: the folder's next listing removes it.
TEST_F(FileListWidget, ListingRemovesTheLeftoverOfAKilledSave)
{
    const std::string dir = Folder("pics");
    Fx.Touch(dir + "a.jpg");
    // The writer's own temporary, kept under its name after the writer is gone.
    std::string leftover;
    {
        // A Named temporary is put in the target's folder. At this point the folder holds only
        // a.jpg and the temporary, which is how the loop below finds its name.
        TAtomicFileWriter w(dir + "a.jpg", TAtomicFileWriter::TTemporary::Named);
        w.Write("half", 4);
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename() != "a.jpg")
                leftover = e.path().filename();
        // The hard link keeps the temporary's bytes under a second name, so they outlive the
        // writer's scope.
        ASSERT_EQ(::link((dir + leftover).c_str(), (dir + "kept").c_str()), 0);
    }
    // Renaming the link back puts a file under the temporary's own name again, as a killed save
    // would leave it.
    ASSERT_EQ(::rename((dir + "kept").c_str(), (dir + leftover).c_str()), 0);
    // Access and change times an hour back make the file look old to the listing.
    const struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, (dir + leftover).c_str(), old, 0);
    TTestForm& f = Start();
    f.Item(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1).SetChecked(false);
    f.ChangeDirectory(dir, true, false);
    EXPECT_FALSE(FileExists(dir + leftover)) << leftover;
    EXPECT_EQ(ListNames(f), std::vector<std::string>{"a.jpg"});
}

TEST_F(FileListWidget, HintsShowNamesAsTheyAre)
{
    const std::string dir = Folder("pics");
    // The name holds HTML markup and an ampersand.
    Fx.Touch(dir + "<b>x<b> & y.jpg");
    TTestForm& f = Start();
    f.Item(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1).SetChecked(false);
    f.Item(mi::OPTIONS_Toggle_ShowHelpInfoinThumbview1).SetChecked(true);
    f.ChangeDirectory(dir, true, false);
    ASSERT_EQ(f.ListBox1->count(), 1);
    QTextDocument doc;
    // The tooltip is read as HTML; getting the raw name back as plain text shows the listing
    // escaped it.
    doc.setHtml(f.ListBox1->item(0)->toolTip());
    EXPECT_EQ(doc.toPlainText().toStdString(), "<b>x<b> & y.jpg");
    f.Item(mi::OPTIONS_Toggle_ShowHelpInfoinThumbview1).SetChecked(false);
    // Hints are only built by a listing, so the folder is listed again after switching them off.
    f.ChangeDirectory(dir, true, false);
    EXPECT_TRUE(f.ListBox1->item(0)->toolTip().isEmpty());
}

TEST_F(FileListWidget, SortOrdersFromTheMenuMarks)
{
    const std::string dir = Folder("sorted");
    const char* names[] = {"b.jpg", "A.jpg", "c.jpg"};
    // With 10 - i bytes per file, the sizes are b 10, A 9 and c 8. The dates run A 1e9, c 1.5e9, b
    // 2e9, so date ascending gives A, c, b and size ascending gives c, A, b.
    const time_t dates[] = {2000000000, 1000000000, 1500000000};
    for (int i = 0; i < 3; ++i) {
        Fx.Touch(dir + names[i], std::vector<uint8_t>(static_cast<size_t>(10 - i), 'x'));
        struct timeval tv[2] = {{dates[i], 0}, {dates[i], 0}};
        ::utimes((dir + names[i]).c_str(), tv);
    }
    TTestForm& f = Start();
    f.Item(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1).SetChecked(false);
    struct Case {
        TMenuId Key;
        TMenuId Order;
        std::vector<std::string> Expected;
    } cases[] = {
        {mi::OPTIONS_SUB_RADIO_none1, mi::OPTIONS_SUB_RADIO_Ascending1, {"A.jpg", "b.jpg", "c.jpg"}},
        {mi::OPTIONS_SUB_RADIO_byName1, mi::OPTIONS_SUB_RADIO_Descending1, {"c.jpg", "b.jpg", "A.jpg"}},
        {mi::OPTIONS_SUB_RADIO_byDate1, mi::OPTIONS_SUB_RADIO_Ascending1, {"A.jpg", "c.jpg", "b.jpg"}},
        {mi::OPTIONS_SUB_RADIO_byDate1, mi::OPTIONS_SUB_RADIO_Descending1, {"b.jpg", "c.jpg", "A.jpg"}},
        {mi::OPTIONS_SUB_RADIO_bySize1, mi::OPTIONS_SUB_RADIO_Ascending1, {"c.jpg", "A.jpg", "b.jpg"}},
    };
    for (const Case& c : cases) {
        f.Click(c.Key);
        f.Click(c.Order);
        // The sort key is a radio mark, so only the clicked key stays marked.
        EXPECT_TRUE(f.Marked(c.Key));
        // The order is applied on listing, so each case lists the folder again with Force.
        f.ChangeDirectory(dir, true, false);
        EXPECT_EQ(ListNames(f), c.Expected) << c.Key << " " << c.Order;
    }
}

TEST_F(FileListWidget, WhatAFolderChangeOpens)
{
    const std::string pics = Folder("p");
    Fx.Touch(pics + "a.jpg");
    Fx.Touch(pics + "b.jpg");
    const std::string empty = Folder("empty");
    TTestForm& f = Start();

    // Records take the form "cd <folder>" plus "force" and "first" for the two flags. With the
    // option on, a sheet follows a change into a folder that has pictures.
    f.ChangeDirectory(pics, true, true);  // the option is on by default
    EXPECT_EQ(f.Calls, (std::vector<std::string>{"cd " + pics + " force first", "sheet"}));

    f.Calls.clear();
    // A folder with no pictures gets neither a sheet nor a load.
    f.ChangeDirectory(empty, true, true);
    EXPECT_EQ(f.Calls, (std::vector<std::string>{"cd " + empty + " force first"})) << "no sheet, no image";

    // Without Force and a real image shown, the first entry opens instead of the sheet.
    const std::string third = Folder("third");
    Fx.Touch(third + "z.jpg");
    f.Calls.clear();
    f.MainImage.FileName = "a.jpg";
    f.ChangeDirectory(third, false, true);
    // A load record gives the full path and the list index, here 0 for the first entry.
    EXPECT_EQ(f.Calls, (std::vector<std::string>{"cd " + third + " first", "load " + third + "z.jpg 0"}));

    // The folder listed before the last change is not listed again without Force.
    f.Calls.clear();
    f.ChangeDirectory(empty, false, true);
    EXPECT_EQ(f.ListedFolder(), third);
    // Force lists the empty folder even right after a change that did not.
    f.ChangeDirectory(empty, true, true);
    EXPECT_EQ(f.ListedFolder(), empty);

    f.Calls.clear();
    f.ChangeDirectory(Fx.Dir.File("missing"), true, false);
    EXPECT_EQ(f.ListedFolder(), Fx.Pictures) << "a missing folder falls back to the program's folder";
}

TEST_F(FileListWidget, NothingBeforeTheFirstActivation)
{
    const std::string pics = Folder("p");
    Fx.Touch(pics + "a.jpg");
    // Create makes the form without Start's activation. The folder change is still recorded, but
    // nothing gets listed.
    TTestForm& f = Fx.Create();
    f.ChangeDirectory(pics, true, true);
    EXPECT_EQ(f.ListBox1->count(), 0);
    EXPECT_EQ(f.Calls, (std::vector<std::string>{"cd " + pics + " force first"}));
}

TEST_F(FileListWidget, NextAndPreviousAtTheEnds)
{
    const std::string pics = Folder("p");
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"})
        Fx.Touch(pics + n);
    TTestForm& f = Start();
    f.ChangeDirectory(pics, true, true);
    f.Calls.clear();

    // Next from a contact sheet opens entry 0. The test form's load leaves MainImage alone, so the
    // shown name is set by hand.
    f.MainImage.FileName = "ContactSheet.jpg";
    f.Click(mi::VIEW_NextImage1);
    f.MainImage.FileName = "a.jpg";
    f.Click(mi::VIEW_NextImage1);
    f.Click(mi::VIEW_NextImage1);
    // From index 2 of three there is no next entry; no load is recorded.
    f.Click(mi::VIEW_NextImage1);  // at the last entry: nothing
    f.Click(mi::VIEW_PreviousImage1);
    f.Click(mi::VIEW_PreviousImage1);
    f.Click(mi::VIEW_PreviousImage1);  // at the first: nothing
    EXPECT_EQ(f.Calls, (std::vector<std::string>{"load " + pics + "a.jpg 0", "load " + pics + "b.jpg 1",
                                                 "load " + pics + "c.jpg 2", "load " + pics + "b.jpg 1",
                                                 "load " + pics + "a.jpg 0"}));
    // Moving the current entry leaves the selection as it was.
    EXPECT_EQ(f.ListBox1->selectedItems().size(), 1);
    EXPECT_TRUE(f.ListBox1->item(0)->isSelected());
}

TEST_F(FileListWidget, NextMovesOnWhenTheFirstEntryDoesNotOpen)
{
    // The test form's load changes nothing, as a load of an unreadable file does: "&Next" on the
    // contact sheet tries entry 0 once and then goes on, instead of trying it for ever.
    const std::string pics = Folder("p");
    for (const char* n : {"a.jpg", "b.jpg"})
        Fx.Touch(pics + n);
    TTestForm& f = Start();
    f.ChangeDirectory(pics, true, true);
    struct Case {
        const char* Shown;
        std::vector<std::string> Loads;
    } cases[] = {
        {"ContactSheet.jpg", {"load " + pics + "a.jpg 0", "load " + pics + "b.jpg 1"}},
        {"", {"load " + pics + "a.jpg 0", "load " + pics + "b.jpg 1"}},
    };
    for (const Case& c : cases) {
        // Each case lists the folder again so the list's current entry starts fresh.
        f.ChangeDirectory(pics, true, false);
        f.MainImage.FileName = c.Shown;
        // ListIndex -1 says the shown image is no list entry, so Next has no position to go on
        // from.
        f.MainImage.ListIndex = -1;
        f.Calls.clear();
        f.Click(mi::VIEW_NextImage1);
        f.Click(mi::VIEW_NextImage1);
        // Two clicks give a then b: the second Next goes on from index 0 instead of reopening a.
        EXPECT_EQ(f.Calls, c.Loads) << "shown: " << c.Shown;
    }
}

// A photo opened by its name in the listed folder becomes the list's current entry: Next and
// Previous go on from it, not from the folder's first photo.
TEST_F(FileListWidget, NextAndPreviousGoOnFromAPhotoOpenedByName)
{
    const std::string pics = Folder("p");
    // Real PNGs are written because RealLoads below opens them and sets MainImage from what it
    // opened.
    for (const char* n : {"a.png", "b.png", "c.png", "d.png", "e.png"}) {
        QImage img(4, 2, QImage::Format_RGB32);
        img.fill(Qt::red);
        ASSERT_TRUE(img.save(QString::fromStdString(pics + n), "PNG"));
    }
    const std::string photo = pics + "c.png";
    struct Case {
        const char* Road;
        std::function<void(TTestForm&)> Open;  // nullptr: the command line of the start
    };
    const Case cases[] = {
        {"command line", nullptr},
        {"hand-over", [&](TTestForm& f) { f.HandleRemoteCommandLine(photo + "\r\n"); }},
        {"drop", [&](TTestForm& f) { f.HandleDroppedFiles({photo}); }},
        {"open dialog",
         [&](TTestForm& f) {
             Fx.Prompter.FileAnswers = {photo};
             f.Click(mi::FILE_OpenImage1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Road);
        // Only the command-line road passes the photo at creation; the others open it after the
        // form is running.
        TTestForm& f = Fx.Create(c.Open ? std::vector<std::string>{} : std::vector<std::string>{photo});
        f.RealLoads = true;
        f.Item(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1).SetChecked(false);
        f.Item(mi::OPTIONS_Toggle_ShowThumbnailsImages1).SetChecked(false);
        f.show();
        // Activation is where the form takes in its command line, so the first road opens the
        // photo here.
        f.FormActivate(&f);
        if (c.Open) {
            // The other roads list the folder first, so the photo is opened inside an already
            // listed folder.
            f.ChangeDirectory(pics, true, false);
            c.Open(f);
        }
        ASSERT_EQ(f.MainImage.Directory + f.MainImage.FileName, photo);
        // Sorted a to e, c.png is index 2.
        EXPECT_EQ(f.ListItemIndex(), 2);
        f.Click(mi::VIEW_NextImage1);
        EXPECT_EQ(f.MainImage.FileName, "d.png");
        f.Click(mi::VIEW_PreviousImage1);
        f.Click(mi::VIEW_PreviousImage1);
        // From d, two steps back reach b: the steps run from c, not from a.
        EXPECT_EQ(f.MainImage.FileName, "b.png");
    }
}

TEST_F(FileListWidget, EnterDoubleClickAndRightClick)
{
    const std::string pics = Folder("p");
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"})
        Fx.Touch(pics + n);
    TTestForm& f = Start();
    f.Item(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1).SetChecked(false);
    f.ChangeDirectory(pics, true, false);
    f.resize(800, 600);
    QCoreApplication::processEvents();
    f.Calls.clear();

    // NoUpdate moves the current row to 1 without touching the selection. Return opens the current
    // row.
    f.ListBox1->setCurrentRow(1, QItemSelectionModel::NoUpdate);
    f.ListBox1->setFocus();
    QTest::keyClick(f.ListBox1, Qt::Key_Return);
    const QRect r2 = f.ListBox1->visualItemRect(f.ListBox1->item(2));
    // The platform's order: press, release, double click, release.
    QTest::mousePress(f.ListBox1->viewport(), Qt::LeftButton, Qt::NoModifier, r2.center());
    QTest::mouseRelease(f.ListBox1->viewport(), Qt::LeftButton, Qt::NoModifier, r2.center());
    QTest::mouseDClick(f.ListBox1->viewport(), Qt::LeftButton, Qt::NoModifier, r2.center());
    QTest::mouseRelease(f.ListBox1->viewport(), Qt::LeftButton, Qt::NoModifier, r2.center());
    EXPECT_EQ(f.Calls, (std::vector<std::string>{"load " + pics + "b.jpg 1", "load " + pics + "c.jpg 2"}));

    // Right click on an unselected entry selects only it; on a selected one the selection stays.
    f.ListBox1->item(0)->setSelected(true);
    f.ListBox1->item(1)->setSelected(true);
    f.ListBox1->item(2)->setSelected(false);
    // Row 2 is unselected and 0 and 1 are selected. The right press clears them and leaves 2 as
    // both the only selection and the current entry.
    f.ListBox1MouseDown(&f, Qt::RightButton, r2.center().x(), r2.center().y());
    EXPECT_EQ(f.ListBox1->selectedItems().size(), 1);
    EXPECT_EQ(f.ListItemIndex(), 2);
    f.ListBox1->item(0)->setSelected(true);
    const QRect r0 = f.ListBox1->visualItemRect(f.ListBox1->item(0));
    // Rows 0 and 2 are selected. A right click on 0 keeps both and only makes 0 current.
    QTest::mousePress(f.ListBox1->viewport(), Qt::RightButton, Qt::NoModifier, r0.center());
    QTest::mouseRelease(f.ListBox1->viewport(), Qt::RightButton, Qt::NoModifier, r0.center());
    EXPECT_EQ(f.ListBox1->selectedItems().size(), 2);
    EXPECT_EQ(f.ListItemIndex(), 0);
}

TEST_F(FileListWidget, OddNamesOpenAsTheFilesTheyName)
{
    // Every entry must open the very file it lists, whatever bytes its name holds: the name the
    // list shows may differ from the file's, the one handed on must not. The folder's too.
    const std::string pics = Folder("p\xE9");
    const std::vector<std::string> names = {
        "caf\xE9.jpg",          // Latin-1 byte, not UTF-8
        "caf\xC3\xA9.jpg",      // the same name in UTF-8
        "bad\xFF\xFE.jpg",      // bytes no encoding makes text of
        "two\nlines.jpg",       // a newline
        "<b>x<i> &amp;.jpg",     // looks like markup
    };
    for (const std::string& n : names)
        Fx.Touch(pics + n);
    TTestForm& f = Start();
    f.Item(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1).SetChecked(false);
    f.ChangeDirectory(pics, true, false);
    ASSERT_EQ(f.ListBox1->count(), static_cast<int>(names.size()));
    std::set<std::string> listed;
    for (int i = 0; i < f.ListBox1->count(); ++i) {
        const std::string name = f.ListEntryName(i);
        // The entry name joined to the listed folder must be a real file, so the name given back
        // is the file's bytes, not the shown text.
        EXPECT_TRUE(FileExists(f.ListedFolder() + name)) << "entry " << i;
        listed.insert(name);
        f.Calls.clear();
        f.ListBox1->setCurrentRow(i, QItemSelectionModel::NoUpdate);
        f.ListBox1DblClick(&f);
        // The load gets the same raw bytes and the row's index.
        EXPECT_EQ(f.Calls, (std::vector<std::string>{"load " + pics + name + " " + std::to_string(i)}));
    }
    // With the count asserted equal, matching sets mean each file is listed exactly once.
    EXPECT_EQ(listed, std::set<std::string>(names.begin(), names.end()));
}

TEST_F(FileListWidget, TheDirectoryListNamesFoldersWithOddBytes)
{
    // Each row of the directory list, the path down to the folder and its sub-folders alike,
    // must name an existing folder whatever bytes the names hold.
    const std::string top = Folder("top\xE9");
    for (const char* sub : {"a", "s\xFF\xFE", "two\nlines", "caf\xC3\xA9"})
        ::mkdir((top + sub).c_str(), 0755);
    // This file must not appear as a row; the set check below would catch it.
    Fx.Touch(top + "file.jpg");  // files are no rows
    TTestForm& f = Start();
    f.DirectoryListBox1->SetDirectory(top);
    std::set<std::string> subs;
    for (int i = 0; i < f.DirectoryListBox1->count(); ++i) {
        const std::string folder = f.DirectoryListBox1->EntryFolder(i);
        EXPECT_TRUE(DirectoryExists(folder)) << "row " << i << ": " << folder;
        // Rows under top give their remainder, such as "a/"; rows for top itself and the path
        // above it are no longer than top, so they are skipped.
        if (folder.size() > top.size() && folder.compare(0, top.size(), top) == 0)
            subs.insert(folder.substr(top.size()));
    }
    EXPECT_EQ(subs, (std::set<std::string>{"a/", "s\xFF\xFE/", "two\nlines/", "caf\xC3\xA9/"}));
    // After SetDirectory, the current row is the folder that was set.
    EXPECT_EQ(f.DirectoryListBox1->EntryFolder(f.DirectoryListBox1->currentRow()), top);
}

TEST_F(FileListWidget, ADoubleClickedFolderThatVanishedIsReportedAndTheListedFolderStays)
{
    const std::string pics = Folder("p");
    Fx.Touch(pics + "a.jpg");
    ::mkdir((pics + "gone").c_str(), 0755);
    ::mkdir((pics + "keep").c_str(), 0755);
    TTestForm& f = Start();
    f.ChangeDirectory(pics, true, true);
    // Gives the row whose folder is exactly Folder, or nullptr if there is none.
    auto row = [&f](const std::string& Folder) {
        for (int i = 0; i < f.DirectoryListBox1->count(); ++i)
            if (f.DirectoryListBox1->EntryFolder(i) == Folder)
                return f.DirectoryListBox1->item(i);
        return static_cast<QListWidgetItem*>(nullptr);
    };
    QListWidgetItem* gone = row(pics + "gone/");
    ASSERT_NE(gone, nullptr);
    // The folder is removed after the directory list was filled, so its row is stale.
    ASSERT_EQ(::rmdir((pics + "gone").c_str()), 0);
    f.Calls.clear();
    Fx.Prompter.Prompts.clear();
    // The signal is emitted directly, so the handler runs without any mouse events.
    emit f.DirectoryListBox1->itemDoubleClicked(gone);
    // The message holds the folder path, "\n\r" and the notice, and it is the only prompt shown.
    EXPECT_EQ(Fx.Prompter.Messages(), (std::vector<std::string>{pics + "gone/\n\rThis Folder does not exist any more."}));
    EXPECT_TRUE(f.Calls.empty()) << "no other folder is listed, no contact sheet made";
    EXPECT_EQ(f.ListedFolder(), pics);
    EXPECT_EQ(ListNames(f), std::vector<std::string>{"a.jpg"});
    // The rebuilt directory list has no row for the removed folder.
    EXPECT_EQ(row(pics + "gone/"), nullptr) << "the directory list is made again";
    EXPECT_EQ(f.DirectoryListBox1->Directory(), pics);

    // A folder that is there opens as before.
    QListWidgetItem* keep = row(pics + "keep/");
    ASSERT_NE(keep, nullptr);
    emit f.DirectoryListBox1->itemDoubleClicked(keep);
    EXPECT_EQ(f.ListedFolder(), pics + "keep/");
    // Opening a folder that exists adds no message.
    EXPECT_EQ(Fx.Prompter.Messages().size(), 1u);
}

TEST_F(FileListWidget, ADoubleClickOnTheDirectoryListListsThatFolderWhenItExists)
{
    const std::string top = Folder("top");
    for (const char* sub : {"gone", "sub"})
        ::mkdir((top + sub).c_str(), 0755);
    Fx.Touch(top + "sub/in.jpg");
    TTestForm& f = Start();
    f.Item(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1).SetChecked(false);
    f.DirectoryListBox1->SetDirectory(top);
    // A real click then a double click go through the viewport, as a user's would. The lambda
    // returns false when no row names Folder.
    auto doubleClick = [&f](const std::string& Folder) {
        for (int i = 0; i < f.DirectoryListBox1->count(); ++i)
            if (f.DirectoryListBox1->EntryFolder(i) == Folder) {
                QWidget* vp = f.DirectoryListBox1->viewport();
                const QPoint at = f.DirectoryListBox1->visualItemRect(f.DirectoryListBox1->item(i)).center();
                QTest::mouseClick(vp, Qt::LeftButton, {}, at);
                QTest::mouseDClick(vp, Qt::LeftButton, {}, at);
                return true;
            }
        return false;
    };
    // A folder that went away after the list was filled is not opened.
    ::rmdir((top + "gone").c_str());
    f.Calls.clear();
    ASSERT_TRUE(doubleClick(top + "gone/"));
    // The stale row opens nothing: there is no cd record, so nothing is listed.
    EXPECT_TRUE(f.Calls.empty());
    ASSERT_TRUE(doubleClick(top + "sub/"));
    ASSERT_FALSE(f.Calls.empty());
    // The first record shows that a directory-list double click changes folder with Force.
    EXPECT_EQ(f.Calls.front(), "cd " + top + "sub/ force first");
    EXPECT_EQ(f.ListedFolder(), top + "sub/");
    EXPECT_EQ(ListNames(f), (std::vector<std::string>{"in.jpg"}));
}

TEST_F(FileListWidget, MovingTheSplitterReadsTheListAgain)
{
    const std::string dir = Folder("pics");
    Fx.Touch(dir + "a.jpg");
    TTestForm& f = Start();
    f.Item(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1).SetChecked(false);
    f.ChangeDirectory(dir, true, false);
    ASSERT_EQ(ListNames(f), (std::vector<std::string>{"a.jpg"}));
    // This file appears only after the listing, so only a new read of the folder can show it.
    Fx.Touch(dir + "b.jpg");  // arrives while the list is shown
    const int width = f.ListBox1->width();
    QWidget* bar = f.Splitter1;
    // Events go to the window handle, so the splitter's centre is mapped into window coordinates.
    const QPoint from = bar->mapTo(&f, bar->rect().center());
    QTest::mousePress(f.windowHandle(), Qt::LeftButton, {}, from);
    QTest::mouseMove(f.windowHandle(), from + QPoint(40, 0));
    QTest::mouseRelease(f.windowHandle(), Qt::LeftButton, {}, from + QPoint(40, 0));
    QCoreApplication::processEvents();
    // A 40-pixel drag to the right widens the list by exactly 40.
    EXPECT_EQ(f.ListBox1->width(), width + 40);
    EXPECT_EQ(ListNames(f), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST_F(FileListWidget, DeleteTakesEntriesOffTheListOnly)
{
    const std::string pics = Folder("p");
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"})
        Fx.Touch(pics + n);
    TTestForm& f = Start();
    f.Item(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1).SetChecked(false);
    f.ChangeDirectory(pics, true, false);
    f.ListBox1->item(0)->setSelected(true);
    f.ListBox1->item(2)->setSelected(true);
    // Rows 0 and 2 are selected; their entries and thumbnail slots go, and row b stays.
    f.Delete1Click(&f);
    EXPECT_EQ(ListNames(f), (std::vector<std::string>{"b.jpg"}));
    EXPECT_EQ(f.Browse.Thumbnails().Thumbs.size(), 1u);
    EXPECT_TRUE(FileExists(pics + "a.jpg"));
    EXPECT_TRUE(FileExists(pics + "c.jpg"));
}

TEST_F(FileListWidget, DropsBetweenTheListTheViewAndTheFolderChoosers)
{
    const std::string pics = Folder("p");
    Fx.Touch(pics + "a.jpg");
    const std::string other = Folder("other");
    Fx.Touch(other + "x.png");
    TTestForm& f = Start();
    f.Item(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1).SetChecked(false);
    f.ChangeDirectory(pics, true, false);
    f.Calls.clear();

    f.Image321DragDrop(f.ListBox1);
    // The drag source picks what happens: from the file list, the selected entry loads with its
    // index.
    EXPECT_EQ(f.Calls, (std::vector<std::string>{"load " + pics + "a.jpg 0"}));
    f.Calls.clear();
    // From the directory list onto the view, nothing opens.
    f.Image321DragDrop(f.DirectoryListBox1);  // only the list's entries open on the view
    EXPECT_TRUE(f.Calls.empty());
    f.ListBox1->clearSelection();
    f.Image321DragDrop(f.ListBox1);  // nothing selected: nothing opens
    EXPECT_TRUE(f.Calls.empty());

    f.DirectoryListBox1->SetDirectory(other);
    // With no current row in the directory list, the drop below lists the folder the directory
    // list is set to.
    f.DirectoryListBox1->setCurrentRow(-1);
    f.ListBox1DragDrop(f.DirectoryListBox1);
    EXPECT_EQ(f.ListedFolder(), other);
    EXPECT_EQ(ListNames(f), (std::vector<std::string>{"x.png"}));
}

TEST_F(FileListWidget, ThumbnailsFillEveryEntryAndAreDrawnFramedWithTheirAspect)
{
    const std::string pics = Folder("p");
    // The files are empty; the preparer never reads them, and broken.png makes it throw.
    for (const char* n : {"a.jpg", "b.jpg", "broken.png", "d.png"})
        Fx.Touch(pics + n);
    TTestForm& f = Start();
    auto preparer = ShowThumbnails(f, 200, 100, Qt::red);
    // Sheet view off gives the square rows drawn below.
    f.Item(mi::OPTIONS_Toggle_ThumbSheetView1).SetChecked(false);
    f.ChangeDirectory(pics, true, false);
    // LoaderCount 0 means no run is left; each slot is filled or stays empty.
    ASSERT_TRUE(WaitFor([&] { return f.Browse.Thumbnails().LoaderCount == 0; }));
    EXPECT_TRUE(f.Browse.Thumbnails().LoaderIdle);
    ASSERT_EQ(f.Browse.Thumbnails().Thumbs.size(), 4u);
    EXPECT_TRUE(f.Browse.Thumbnails().Thumbs[0]);
    EXPECT_TRUE(f.Browse.Thumbnails().Thumbs[1]);
    EXPECT_FALSE(f.Browse.Thumbnails().Thumbs[2]) << "a broken file keeps the placeholder";
    EXPECT_TRUE(f.Browse.Thumbnails().Thumbs[3]);
    const int w = f.ListBox1->viewport()->width();
    // The preparer is given the viewport's width, the width the rows are drawn at.
    EXPECT_EQ(preparer->LastListWidth.load(), w);

    // Square rows the list's width; a 200x100 picture fills the inner width, half as high,
    // centred; the frame is white.
    QImage shot(f.ListBox1->viewport()->size(), QImage::Format_ARGB32);
    // Blue marks every pixel the drawing leaves untouched.
    shot.fill(Qt::blue);
    {
        QPainter p(&shot);
        // Row 1 is drawn into a square w by w, not selected and not focused.
        f.ListBox1DrawItem(p, 1, QRect(0, 0, w, w), false, false);
    }
    const TRect inner = ThumbnailInnerRect(TRect{0, 0, w, w});
    const TRect d = FitThumbnailRect(inner, 200, 100);
    // Two pixels in from the left edge at mid-height, and one pixel below the top, both lie inside
    // the fitted picture.
    EXPECT_EQ(shot.pixel(d.Left + 2, (d.Top + d.Bottom) / 2), QColor(Qt::red).rgb());
    EXPECT_EQ(shot.pixel((d.Left + d.Right) / 2, d.Top + 1), QColor(Qt::red).rgb());
    // Outside the fitted picture but inside the frame, the row shows black.
    EXPECT_EQ(shot.pixel((d.Left + d.Right) / 2, d.Top - 2), QColor(Qt::black).rgb()) << "above the picture";
    EXPECT_EQ(shot.pixel((d.Left + d.Right) / 2, d.Bottom + 2), QColor(Qt::black).rgb()) << "below the picture";
    // x = 1 at half height lies in the frame, left of the inner rect.
    EXPECT_EQ(shot.pixel(1, w / 2), QColor(Qt::white).rgb()) << "the frame";
}

TEST_F(FileListWidget, TextRowsAreYellowForTheFocusedEntryElseWhite)
{
    const std::string pics = Folder("p");
    Fx.Touch(pics + "MMMMMMMM.jpg");
    TTestForm& f = Start();
    f.Item(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1).SetChecked(false);
    f.ChangeDirectory(pics, true, false);
    ASSERT_FALSE(f.Marked(mi::OPTIONS_Toggle_ShowThumbnailsImages1));
    // Text rows are 14 pixels high while thumbnails are off.
    EXPECT_EQ(f.ListItemHeight(), 14);
    auto colours = [&](bool Focused) {
        QImage shot(200, 14, QImage::Format_ARGB32);
        shot.fill(Qt::blue);
        {
            QPainter p(&shot);
            // Entry 0 is drawn unselected, focused or not, into a 200 by 14 strip.
            f.ListBox1DrawItem(p, 0, QRect(0, 0, 200, 14), false, Focused);
        }
        std::set<QRgb> seen;
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 200; ++x)
                seen.insert(shot.pixel(x, y));
        return seen;
    };
    const std::set<QRgb> focused = colours(true), plain = colours(false);
    // Letters are smoothed: look for strongly yellow and strongly white pixels.
    auto any = [](const std::set<QRgb>& Seen, bool Yellow) {
        for (QRgb c : Seen)
            if (qRed(c) > 200 && qGreen(c) > 200 && (Yellow ? qBlue(c) < 40 : qBlue(c) > 200))
                return true;
        return false;
    };
    EXPECT_TRUE(any(focused, true)) << "yellow letters";
    EXPECT_FALSE(any(focused, false));
    EXPECT_TRUE(any(plain, false)) << "white letters";
    EXPECT_FALSE(any(plain, true));
    // No pure blue pixel is left, so the row's background covers the whole strip.
    EXPECT_FALSE(plain.count(qRgb(0, 0, 255))) << "the row is painted whole";
}

TEST_F(FileListWidget, AFolderChangeStopsTheLoaderAndNoOldPictureReachesTheNewList)
{
    const std::string a = Folder("a");
    const std::string b = Folder("b");
    for (int i = 0; i < 40; ++i)
        Fx.Touch(a + "held" + std::to_string(i) + ".jpg");
    for (int i = 0; i < 3; ++i)
        Fx.Touch(b + "x" + std::to_string(i) + ".jpg");
    TTestForm& f = Start();
    auto preparer = ShowThumbnails(f, 10, 10, Qt::red);
    // The old run is held at its first pictures: only a stop lets it go on.
    preparer->Shut(f.Browse.LastThumbThread());
    f.ChangeDirectory(a, true, false);
    // At least one preparation of the old folder is held, so that run is still going.
    ASSERT_TRUE(WaitFor([&] { return preparer->Waiting() >= 1; }));
    EXPECT_EQ(f.Browse.Thumbnails().LoaderCount, 1);
    // The new folder's pictures are green: a red one in the new list came from the old run.
    auto green = std::make_shared<TSolidPreparer>(10, 10, Qt::green);
    // Green marks anything prepared for the new folder; a red picture in the new list would come
    // from the old run.
    f.Browse.SetThumbPreparer(green);
    // The folder change asks the old loader to stop, which frees its held calls.
    f.ChangeDirectory(b, true, false);
    EXPECT_LT(preparer->Calls.load(), 40) << "the old run stopped";
    // DefaultThumbWorkers is taken as the number of preparations the old run can have begun at
    // once.
    EXPECT_LE(preparer->Calls.load(), DefaultThumbWorkers()) << "after the pictures in hand";
    const int oldCalls = preparer->Calls.load();
    ASSERT_TRUE(WaitFor([&] { return f.Browse.Thumbnails().LoaderCount == 0; }));
    // Once no loader is left, the old preparer's count has not moved since the change.
    EXPECT_EQ(preparer->Calls.load(), oldCalls) << "nothing of the old run went on";
    ASSERT_EQ(f.Browse.Thumbnails().Thumbs.size(), 3u);
    for (auto& t : f.Browse.Thumbnails().Thumbs) {
        // Each of the three slots is filled and has pixels, and each is green.
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->Pixels());
        EXPECT_EQ(t->Pixels()->pixelColor(5, 5), QColor(Qt::green));
    }
    // Only three pictures of the new folder were ever placed.
    EXPECT_EQ(ListNames(f), (std::vector<std::string>{"x0.jpg", "x1.jpg", "x2.jpg"}));
}

TEST_F(FileListWidget, AbortStopsTheLoaderWithoutEatingTheFlagAndRefreshRestarts)
{
    const std::string a = Folder("a");
    for (int i = 0; i < 30; ++i)
        Fx.Touch(a + "held" + std::to_string(i) + ".jpg");
    TTestForm& f = Start();
    auto preparer = ShowThumbnails(f, 10, 10, Qt::green);
    // All 30 names are held, so the run stops at its first preparations until an abort or the gate
    // opens.
    preparer->Shut(f.Browse.LastThumbThread());
    f.ChangeDirectory(a, true, false);
    ASSERT_TRUE(WaitFor([&] { return preparer->Waiting() >= 1; }));

    f.Click(mi::VIEW_AbortLoadingThumbnails);  // as Esc does: the abort flag goes up
    // The abort frees the held calls, and the run ends without starting the rest.
    ASSERT_TRUE(WaitFor([&] { return f.Browse.Thumbnails().LoaderCount == 0; }));
    const int done = preparer->Calls.load();
    EXPECT_LT(done, 30);
    EXPECT_LE(done, DefaultThumbWorkers()) << "the run ended after the pictures in hand";
    // The loader sees the flag without clearing it; AbortRequested is still true afterwards.
    EXPECT_TRUE(f.AbortRequested) << "the flag stays for the long operation it was meant for";

    // A stale abort never silences the next loader; "&Refresh" starts again from the first entry.
    preparer->Open();
    f.Click(mi::VIEW_Aktualisieren1Sender);
    ASSERT_TRUE(WaitFor([&] { return f.Browse.Thumbnails().LoaderCount == 0; }));
    // Refresh prepares all 30 entries again, including those done before the abort.
    EXPECT_EQ(preparer->Calls.load(), done + 30);
    for (auto& t : f.Browse.Thumbnails().Thumbs)
        EXPECT_TRUE(t);
}

TEST_F(FileListWidget, ExitAndCloseWhileTheLoaderRuns)
{
    const std::string a = Folder("a");
    for (int i = 0; i < 200; ++i)
        Fx.Touch(a + "held" + std::to_string(i) + ".jpg");
    for (bool viaExit : {true, false}) {
        TTestForm& f = Start();
        auto preparer = ShowThumbnails(f, 10, 10, Qt::green);
        // With autosave off, leaving the window writes no settings.
        f.Item(mi::OPTIONS_TOGGLE_AutoSaveSettings1).SetChecked(false);
        preparer->Shut(f.Browse.LastThumbThread());
        f.ChangeDirectory(a, true, false);
        ASSERT_TRUE(WaitFor([&] { return preparer->Waiting() >= 1; }));
        if (viaExit) {
            f.Click(mi::FILE_CLOSEPROGRAM1);  // no close request: the window's end joins the loader
            // Exit sends no close request, so Shutdown is the step that stops the loader. It is
            // already not running when Shutdown returns.
            f.Shutdown();
            EXPECT_FALSE(f.Browse.LastThumbThread()->Running());
        } else {
            f.close();  // the close request raises the abort flag, which stops the loader
            // A close only raises the flag, so the test waits for the run to end.
            EXPECT_TRUE(WaitFor([&] { return !f.Browse.LastThumbThread()->Running(); }));
        }
        EXPECT_LT(preparer->Calls.load(), 200);
        EXPECT_LE(preparer->Calls.load(), DefaultThumbWorkers()) << "the run ended after the pictures in hand";
        // The form is destroyed before the next round.
        Fx.Form.reset();
    }
}

// Records on which thread each file was turned into its picture, around the real preparation.
class TRecordingPreparer : public TThumbPreparer {
public:
    // The thread is recorded under the mutex first; then the real file preparer does the work with
    // the same Stop.
    std::unique_ptr<TThumbItem> Prepare(const std::string& Path, int ListWidth, const TDecodeStop& Stop) override
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Threads.push_back(std::this_thread::get_id());
        }
        return FReal.Prepare(Path, ListWidth, Stop);
    }
    std::mutex Mutex;
    std::vector<std::thread::id> Threads;

private:
    TFileThumbPreparer FReal;
};

TEST_F(FileListWidget, TheWindowsThreadDrawsCameraThumbnailsWithoutDecodingThem)
{
    const std::string pics = Folder("p");
    // Each pixel is 0xFF2080E0, so the expected colour is red 0x20, green 0x80, blue 0xE0.
    std::vector<uint32_t> px(1600 * 1200, 0xFF2080E0u);
    const std::vector<uint8_t> jpeg = TJPEGImage::EncodePixels(px.data(), 1600, 1200, 90);
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"})
        Fx.Touch(pics + n, jpeg);
    TTestForm& f = Start();
    // This turns thumbnails on; its solid preparer is replaced by the recorder before any folder
    // is listed.
    ShowThumbnails(f, 1, 1, Qt::black);
    auto recorder = std::make_shared<TRecordingPreparer>();
    f.Browse.SetThumbPreparer(recorder);
    f.ChangeDirectory(pics, true, false);
    ASSERT_TRUE(WaitFor([&] { return f.Browse.Thumbnails().LoaderCount == 0; }));
    // grab paints the viewport on the test's thread, the one that draws the window.
    const QImage shot = f.ListBox1->viewport()->grab().toImage();
    const int w = f.ListBox1->viewport()->width();
    const TRect d = FitThumbnailRect(ThumbnailInnerRect(TRect{0, 0, w, w}), 1600, 1200);
    const QColor c = shot.pixelColor((d.Left + d.Right) / 2, (d.Top + d.Bottom) / 2);
    // A tolerance of 8 per channel allows for JPEG's lossy coding.
    EXPECT_NEAR(c.red(), 0x20, 8);
    EXPECT_NEAR(c.green(), 0x80, 8);
    EXPECT_NEAR(c.blue(), 0xE0, 8);
    std::lock_guard<std::mutex> lock(recorder->Mutex);
    // Three files mean three preparations; the grab's drawing added none.
    EXPECT_EQ(recorder->Threads.size(), 3u) << "drawing asked for nothing more";
    for (std::thread::id t : recorder->Threads)
        EXPECT_NE(t, std::this_thread::get_id());
    for (auto& t : f.Browse.Thumbnails().Thumbs) {
        ASSERT_TRUE(t);
        // Each picture holds at most one w by w row's 32-bit pixels, far less than the 1600 by
        // 1200 source.
        EXPECT_LE(t->PixelBytes(), size_t(w) * w * 4) << "no more than the list draws";
    }
}

TEST_F(FileListWidget, PicturesOutOfSightGiveBackTheirPixelsAndComeBackInSight)
{
    const std::string pics = Folder("p");
    for (int i = 0; i < 40; ++i)
        Fx.Touch(pics + "f" + std::to_string(100 + i) + ".png");
    TTestForm& f = Start();
    auto preparer = ShowThumbnails(f, 200, 100, Qt::red);
    // One 200 by 100 picture at 4 bytes a pixel takes 80,000 bytes, so the budget is 400,000
    // bytes, room for five.
    const size_t picture = size_t(200) * 100 * 4;
    f.Browse.SetThumbPixelBudget(picture * 5);
    f.ChangeDirectory(pics, true, false);
    ASSERT_TRUE(WaitFor([&] { return f.Browse.Thumbnails().LoaderCount == 0; }));
    ASSERT_EQ(f.Browse.Thumbnails().Thumbs.size(), 40u);
    auto inSight = [&] {
        std::vector<int> rows;
        for (int i = 0; i < f.ListBox1->count(); ++i)
            if (f.ListBox1->viewport()->rect().intersects(f.ListBox1->visualItemRect(f.ListBox1->item(i))))
                rows.push_back(i);
        return rows;
    };
    auto heldInSight = [&] {
        for (int i : inSight())
            if (!f.Browse.Thumbnails().Thumbs[static_cast<size_t>(i)]->Pixels())
                return false;
        return true;
    };
    // Held pixels may exceed the budget by no more than one picture per visible row.
    EXPECT_LE(f.ThumbPixelBytes(), f.Browse.Thumbnails().PixelBudget + picture * inSight().size());
    EXPECT_TRUE(heldInSight());
    // Each of the 40 files was prepared exactly once so far.
    EXPECT_EQ(preparer->Calls.load(), 40);
    for (auto& t : f.Browse.Thumbnails().Thumbs)
        ASSERT_TRUE(t) << "a picture that gave its pixels back keeps its place and size";

    // Scrolled to the end: the pictures there were given back, are drawn as placeholders once and
    // asked for again.
    f.ListBox1->scrollToBottom();
    ASSERT_FALSE(heldInSight());
    // Drawing them shows placeholders and asks the loader for their pictures again.
    f.ListBox1->viewport()->grab();
    ASSERT_TRUE(WaitFor([&] { return f.Browse.Thumbnails().LoaderCount == 0 && heldInSight(); }));
    EXPECT_GT(preparer->Calls.load(), 40);
    // The extra preparations are at most one per visible row.
    EXPECT_LE(preparer->Calls.load(), 40 + static_cast<int>(inSight().size()));
    EXPECT_LE(f.ThumbPixelBytes(), f.Browse.Thumbnails().PixelBudget + picture * inSight().size());
}

TEST_F(FileListWidget, EntriesScrolledIntoSightAreTakenAheadOfTheRest)
{
    const std::string pics = Folder("p");
    for (int i = 0; i < 200; ++i)
        Fx.Touch(pics + "held" + std::to_string(1000 + i) + ".png");
    TTestForm& f = Start();
    auto preparer = ShowThumbnails(f, 20, 20, Qt::green);
    preparer->Shut(f.Browse.LastThumbThread());
    f.ChangeDirectory(pics, true, false);
    ASSERT_TRUE(WaitFor([&] { return preparer->Waiting() >= 1; }));
    f.ListBox1->scrollToBottom();
    // Drawing the bottom rows puts their entries ahead of those still to come.
    f.ListBox1->viewport()->grab();  // drawn: the entries in sight are asked for
    // The request is delivered while the run is still held at its first entries.
    QCoreApplication::processEvents();  // the request reaches the run, still held at its first entries
    preparer->Open();
    ASSERT_TRUE(WaitFor([&] { return f.Browse.Thumbnails().Thumbs[199] != nullptr; }));
    EXPECT_GT(preparer->CallOf("held1199.png"), 0);
    // Taken in plain order, the last entry would begin 200th. Starting before the 100th shows it
    // was taken ahead.
    EXPECT_LT(preparer->CallOf("held1199.png"), 100) << "the last entry did not wait for the ones above it";
    ASSERT_TRUE(WaitFor([&] { return f.Browse.Thumbnails().LoaderCount == 0; }));
    // Exactly 200 calls: a file taken ahead was not prepared again in its own turn.
    EXPECT_EQ(preparer->Calls.load(), 200) << "nothing was prepared twice";
    for (auto& t : f.Browse.Thumbnails().Thumbs)
        EXPECT_TRUE(t);
}
