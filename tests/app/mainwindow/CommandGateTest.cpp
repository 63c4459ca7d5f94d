// One command at a time: keys and clicks that arrive while a load or a save is running (the key
// flush and the other pumps re-enter the event loop) start nothing inside it, and a save writes the
// picture that was shown when it began. The keys go the window system's way, through the shortcut
// map; the clicks through the window, as the pointer makes them.
#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QMouseEvent>
#include <QWheelEvent>
#include <functional>

#include "ContactSheet.h"
#include "EditTestUtil.h"
#include "WindowControls.h"

namespace {

// Goes on typing or clicking while the window works: each time the event loop turns while When()
// holds, Input runs once more. The limit keeps a fault that nests commands from recursing forever.
class TTypeAhead {
public:
    TTypeAhead(std::function<bool()> When, std::function<void()> Input, int Limit = 12)
        : FWhen(std::move(When)), FInput(std::move(Input)), FLimit(Limit)
    {
        FTimer.setInterval(0);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (FSent >= FLimit || !FWhen())
                return;
            ++FSent;
            FInput();
        });
        FTimer.start();
    }
    int Sent() const { return FSent; }

private:
    QTimer FTimer;
    std::function<bool()> FWhen;
    std::function<void()> FInput;
    int FLimit;
    int FSent = 0;
};

class TCommandGate : public TEditFixture {
protected:
    void SetUp() override
    {
        TEditFixture::SetUp();
        for (const TMenuId name : {mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1, mi::OPTIONS_Toggle_ChangesnotSavedWarning1,
                                 mi::OPTIONS_Toggle_AutoSaveImageBeforeLoad1, mi::OPTIONS_Toggle_ShowThumbnailsImages1})
            F->Item(name).SetChecked(false);
        F->RealLoads = true;
        F->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(F, TestPatienceMs));
    }

public:
    TTestForm& Form() const { return *F; }
    // 4 x 2 pixels of one colour with a black top-left corner, so that every turn shows.
    std::string Photo(const std::string& Name, QRgb Colour)
    {
        std::vector<QRgb> px(8, Colour);
        px[0] = 0xFF000000u;
        return WritePng(Name, px, 4, 2);
    }
    // The listed folder with one photo per colour, the first of them open.
    void ListPhotos(const std::vector<QRgb>& Colours)
    {
        for (size_t i = 0; i < Colours.size(); ++i)
            Photo("p" + std::to_string(i) + ".png", Colours[i]);
        F->ChangeDirectory(Folder, true, true);
        ASSERT_EQ(F->MainImage.FileName, "p0.png");
        F->ListBox1->setFocus();
        F->Calls.clear();
        F->DeepestLoad = 0;
    }
    // A key as the window system delivers it: the shortcut map first, then the focused control.
    void Type(Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
    {
        QTest::keyClick(F->windowHandle(), Key, Modifiers);
    }
    QPoint InWindow(QWidget* W, QPoint P) const { return W->mapTo(F, P); }
    void ClickOn(QWidget* W) { QTest::mouseClick(W, Qt::LeftButton, {}, W->rect().center()); }
    void DoubleClickEntry(int Row)
    {
        const QRect r = F->ListBox1->visualItemRect(F->ListBox1->item(Row));
        QTest::mouseDClick(F->windowHandle(), Qt::LeftButton, {}, InWindow(F->ListBox1->viewport(), r.center()));
    }
    int Loads() const
    {
        return static_cast<int>(
            std::count_if(F->Calls.begin(), F->Calls.end(), [](const std::string& c) { return c.rfind("load ", 0) == 0; }));
    }
    // The pixels of a PNG file as the program's bitmaps hold them.
    static std::vector<uint32_t> FilePixels(const std::string& Path, QSize& Size)
    {
        const QImage img = QImage(QString::fromStdString(Path)).convertToFormat(QImage::Format_ARGB32);
        Size = img.size();
        std::vector<uint32_t> px;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                px.push_back(img.pixel(x, y));
        return px;
    }
    static bool HourglassShown() { return QApplication::overrideCursor() != nullptr; }
};

const QRgb Red = 0xFFFF0000u, Green = 0xFF00FF00u, Blue = 0xFF0000FFu, Grey = 0xFF808080u, White = 0xFFFFFFFFu;

TEST_F(TCommandGate, HoldingSpaceThroughAFolderNeverNestsALoad)
{
    const std::vector<QRgb> colours = {Red, Green, Blue, Grey, White};
    ListPhotos(colours);
    // The key stays down: it repeats while each photo loads.
    TTypeAhead held([this] { return F->LoadDepth > 0; }, [this] { Type(Qt::Key_Space); }, 40);
    for (size_t i = 1; i < colours.size(); ++i) {
        SCOPED_TRACE(i);
        Type(Qt::Key_Space);
        ASSERT_EQ(F->MainImage.FileName, "p" + std::to_string(i) + ".png");
        EXPECT_EQ(F->MainImage.ListIndex, static_cast<int>(i));
        EXPECT_EQ(View().Width(), 4);
        EXPECT_EQ(View().PixelS(1, 1), colours[i]);
    }
    EXPECT_GT(held.Sent(), 0) << "keys arrived while the photos loaded";
    EXPECT_EQ(F->DeepestLoad, 1);
    EXPECT_EQ(Loads(), 4);
}

TEST_F(TCommandGate, InputArrivingWhileALoadRunsStartsNothing)
{
    struct TCase {
        const char* Name;
        std::function<void(TCommandGate&)> Input;
    };
    const TCase cases[] = {
        {"Space (next)", [](TCommandGate& T) { T.Type(Qt::Key_Space); }},
        {"Ctrl+Space (previous)", [](TCommandGate& T) { T.Type(Qt::Key_Space, Qt::ControlModifier); }},
        {"Ctrl+S (save)", [](TCommandGate& T) { T.Type(Qt::Key_S, Qt::ControlModifier); }},
        {"F3 (rotate)", [](TCommandGate& T) { T.Type(Qt::Key_F3); }},
        {"Enter in the list", [](TCommandGate& T) {
             T.Form().ListBox1->setFocus();
             T.Form().ListBox1->setCurrentRow(3, QItemSelectionModel::NoUpdate);
             T.Type(Qt::Key_Return);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ListPhotos({Red, Green, Blue, Grey});
        const std::vector<uint8_t> before = ReadFileBytes(Folder + "p1.png");
        Fx.Prompter.Prompts.clear();
        {
            TTypeAhead input([this] { return F->LoadDepth > 0; }, [this, &c] { c.Input(*this); });
            Type(Qt::Key_Space);
            EXPECT_GT(input.Sent(), 0);
        }
        EXPECT_EQ(F->DeepestLoad, 1);
        EXPECT_EQ(Loads(), 1);
        EXPECT_EQ(F->MainImage.FileName, "p1.png");
        EXPECT_EQ(View().Width(), 4);
        EXPECT_EQ(View().PixelS(1, 1), Green);
        EXPECT_FALSE(F->MainImage.Modified);
        EXPECT_TRUE(Fx.Prompter.Prompts.empty()) << "no command asked anything";
        EXPECT_EQ(ReadFileBytes(Folder + "p1.png"), before);
    }
}

TEST_F(TCommandGate, ClicksArrivingWhileALoadRunsReachTheWindowAfterItInOrder)
{
    // Photo 2, Space: what the user clicks while photo 3 loads is done once it is shown, in the
    // order it was clicked, each after the one before has ended.
    struct TCase {
        const char* Name;
        std::function<void(TCommandGate&)> Input;
        std::vector<std::string> Opened;  // after p2.png
    };
    const TCase cases[] = {
        {"double click on photo 5", [](TCommandGate& T) { T.DoubleClickEntry(4); }, {"p4.png"}},
        {"Next tool button", [](TCommandGate& T) { T.ClickOn(T.Form().SpeedButton6); }, {"p3.png"}},
        {"double click on photo 5, then Next",
         [](TCommandGate& T) {
             T.DoubleClickEntry(4);
             T.ClickOn(T.Form().SpeedButton6);
         },
         {"p4.png", "p5.png"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ListPhotos({Red, Green, Blue, Grey, White, Red});
        Type(Qt::Key_Space);
        ASSERT_EQ(F->MainImage.FileName, "p1.png");
        F->Calls.clear();
        {
            TTypeAhead input([this] { return F->LoadDepth > 0; }, [this, &c] { c.Input(*this); }, 1);
            Type(Qt::Key_Space);
            EXPECT_EQ(input.Sent(), 1);
        }
        std::vector<std::string> expected = {"load " + Folder + "p2.png 2"};
        for (const std::string& name : c.Opened)
            expected.push_back("load " + Folder + name + " " + name.substr(1, 1));
        EXPECT_TRUE(QTest::qWaitFor([&] { return F->Calls.size() >= expected.size(); }, TestPatienceMs));
        ASSERT_TRUE(Settle(*F));
        EXPECT_EQ(F->Calls, expected) << "nothing more once the window has settled";
        EXPECT_EQ(F->DeepestLoad, 1) << "never inside the load";
        EXPECT_EQ(F->MainImage.FileName, c.Opened.back());
    }
}

TEST_F(TCommandGate, AWheelTurnDuringAPixelCommandZoomsAfterItAndLongWorkRefusesClicks)
{
    ListPhotos({Red, Green, Blue, Grey});
    std::string scaleRightAfterTheTurn;
    const auto turnWheel = [this, &scaleRightAfterTheTurn] {
        QWidget* view = F->Image321;
        const QPointF at(view->width() / 2.0, view->height() / 2.0);
        QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(view, &wheel);
        scaleRightAfterTheTurn = F->StatusBar2->SimpleText();
    };
    ASSERT_EQ(F->StatusBar2->SimpleText(), " Fit ");
    {
        // F3 turns the photo inside the long-operation bracket; the wheel turns while it runs.
        TTypeAhead input([this] { return F->Busy(); }, turnWheel, 1);
        Type(Qt::Key_F3);
        ASSERT_TRUE(F->MainImage.Modified);
        EXPECT_EQ(input.Sent(), 1);
        EXPECT_EQ(scaleRightAfterTheTurn, " Fit ") << "not inside the command";
    }
    EXPECT_TRUE(QTest::qWaitFor([this] { return F->StatusBar2->SimpleText() != " Fit "; }, TestPatienceMs)) << "zoomed after it";

    // A contact sheet refuses what is clicked meanwhile, and Esc ends it.
    F->Calls.clear();
    F->Item(mi::OPTIONS_Toggle_ShowThumbnailsImages1).SetChecked(false);
    {
        TTypeAhead input([this] { return F->ContactSheet.Building(); }, [this] {
            DoubleClickEntry(2);
            Type(Qt::Key_Escape);
        }, 1);
        F->Item(mi::EXTRAS_CreateContactsheet1).Action()->trigger();
        EXPECT_EQ(input.Sent(), 1);
    }
    ASSERT_TRUE(Settle(*F));
    EXPECT_EQ(F->MainImage.FileName, "ContactSheet.jpg");
    EXPECT_EQ(Loads(), 0);
    EXPECT_FALSE(F->AbortRequested) << "the sheet took the Esc";
}

TEST_F(TCommandGate, NextOrPreviousStoppedAtSaveChangesLeavesTheListWhereItWas)
{
    // The photo turned, then Space or Ctrl+Space, and "Save Changes ?" answered Cancel (or Yes and
    // the save dialog cancelled): the turned photo stays, and so do the list's current entry and its
    // selection. The next press goes on from the photo shown, answered No this time.
    struct TCase {
        const char* Name;
        Qt::KeyboardModifiers Key;
        int Shown;
        int Answer;
        int OpenedThen;
    };
    const TCase cases[] = {
        {"Space, Cancel", Qt::NoModifier, 0, mrCancel, 1},
        {"Space, Yes, the save dialog cancelled", Qt::NoModifier, 0, mrYes, 1},
        {"Ctrl+Space, Cancel", Qt::ControlModifier, 2, mrCancel, 1},
    };
    F->Item(mi::OPTIONS_Toggle_ChangesnotSavedWarning1).SetChecked(true);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ListPhotos({Red, Green, Blue, Grey});
        for (int i = 0; i < c.Shown; ++i)
            Type(Qt::Key_Space);
        const std::string shown = "p" + std::to_string(c.Shown) + ".png";
        ASSERT_EQ(F->MainImage.FileName, shown);
        F->ListBox1->item(3)->setSelected(true);
        const QList<QListWidgetItem*> selected = F->ListBox1->selectedItems();
        Type(Qt::Key_F3);
        ASSERT_TRUE(F->MainImage.Modified);
        Fx.Prompter.Prompts.clear();
        Fx.Prompter.MessageAnswers = {c.Answer};

        Type(Qt::Key_Space, c.Key);
        EXPECT_EQ(Fx.Prompter.Messages(), std::vector<std::string>{shown + "\n\rSave Changes ?"});
        EXPECT_EQ(F->MainImage.FileName, shown);
        EXPECT_TRUE(F->MainImage.Modified);
        EXPECT_EQ(F->MainImage.ListIndex, c.Shown);
        EXPECT_EQ(F->ListBox1->currentRow(), c.Shown) << "the list's current entry stays";
        EXPECT_EQ(F->ListBox1->selectedItems(), selected);

        Fx.Prompter.MessageAnswers = {mrNo};
        Type(Qt::Key_Space, c.Key);
        EXPECT_EQ(F->MainImage.FileName, "p" + std::to_string(c.OpenedThen) + ".png");
        EXPECT_EQ(F->MainImage.ListIndex, c.OpenedThen);
        EXPECT_EQ(F->ListBox1->currentRow(), c.OpenedThen);
        EXPECT_FALSE(F->MainImage.Modified);
    }
}

TEST_F(TCommandGate, TheLastReleaseOfAFolderDoubleClickLeavesItsSheetWhole)
{
    // A double click on a folder of seven photos, its last button release coming while the folder
    // change runs, as the window system sends it: the release waits, and the sheet the change
    // builds gets all seven cells. Only a hand-over, a close or Esc may end a sheet early.
    const std::string seven = Folder + "seven/";
    ASSERT_EQ(::mkdir(seven.c_str(), 0755), 0);
    for (int i = 0; i < 7; ++i) {
        QImage photo(20, 20, QImage::Format_RGB32);
        photo.fill(Red);
        ASSERT_TRUE(photo.save(QString::fromStdString(seven + "s" + std::to_string(i) + ".png"), "PNG"));
    }
    ListPhotos({Green});
    F->Item(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1).SetChecked(true);
    TDirectoryListBox* dirs = F->DirectoryListBox1;
    int row = -1;
    for (int r = 0; r < dirs->count(); ++r)
        if (dirs->EntryFolder(r) == seven)
            row = r;
    ASSERT_GE(row, 0);
    dirs->scrollToItem(dirs->item(row));
    const QPoint at = InWindow(dirs->viewport(), dirs->visualItemRect(dirs->item(row)).center());

    {
        // The window system's release of the second press, as the folder box gets it.
        TTypeAhead lastRelease([this] { return F->CommandRunning() && !F->ContactSheet.Building(); }, [dirs, row] {
            const QPointF in = dirs->visualItemRect(dirs->item(row)).center();
            QMouseEvent release(QEvent::MouseButtonRelease, in, dirs->viewport()->mapToGlobal(in), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(dirs->viewport(), &release);
        }, 1);
        // While the sheet is built, the window looks at what waits for the command (the release).
        bool looked = false;
        TTypeAhead whileBuilding([this] { return F->ContactSheet.Building(); },
                                 [this, &looked] { looked = WaitForRetryLooks(*F, 1); }, 1);
        QTest::mouseDClick(F->windowHandle(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(Settle(*F));
        EXPECT_EQ(lastRelease.Sent(), 1);
        EXPECT_TRUE(looked);
    }
    ASSERT_EQ(F->ListedFolder(), seven);
    ASSERT_EQ(F->MainImage.FileName, "ContactSheet.jpg");
    const TContactSheetLayout layout = ContactSheetLayout(7, ContactSheetSmallCell, ContactSheetGap);
    ASSERT_EQ(View().Width(), layout.Width);
    for (int n = 0; n < 7; ++n) {
        const int x = ContactSheetGap + (n % layout.Columns) * (ContactSheetSmallCell + ContactSheetGap) + ContactSheetSmallCell / 2;
        const int y = ContactSheetGap + (n / layout.Columns) * (ContactSheetSmallCell + ContactSheetGap) + ContactSheetSmallCell / 2;
        EXPECT_EQ(View().Pixel(x, y), 0xFFFF0000u) << "cell " << n;
    }
    EXPECT_FALSE(F->AbortRequested);
}

TEST_F(TCommandGate, SaveWritesThePictureShownWhenItBegan)
{
    // Ctrl+S typed together with another key or click: what arrives while the save runs is not
    // run inside it, and what it writes is the rotated photo on screen. Keys are dropped; a click
    // is done once the save has ended.
    struct TCase {
        const char* Name;
        std::function<void(TCommandGate&)> Input;
        const char* ShownAfter = "p1.png";
    };
    const TCase cases[] = {
        {"Space (next)", [](TCommandGate& T) { T.Type(Qt::Key_Space); }},
        {"Ctrl+Space (previous)", [](TCommandGate& T) { T.Type(Qt::Key_Space, Qt::ControlModifier); }},
        {"Ctrl+Z (undo)", [](TCommandGate& T) { T.Type(Qt::Key_Z, Qt::ControlModifier); }},
        {"F2 (rotate)", [](TCommandGate& T) { T.Type(Qt::Key_F2); }},
        {"F3 (rotate)", [](TCommandGate& T) { T.Type(Qt::Key_F3); }},
        {"Next tool button", [](TCommandGate& T) { T.ClickOn(T.Form().SpeedButton6); }, "p2.png"},
    };
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ListPhotos({Red, Green, Blue});
        Type(Qt::Key_Space);
        ASSERT_EQ(F->MainImage.FileName, "p1.png");
        Type(Qt::Key_F2);
        ASSERT_TRUE(F->MainImage.Modified);
        ASSERT_EQ(View().Width(), 2);
        const std::vector<uint32_t> shown = PixelsOf(View());
        {
            // Keys go on arriving all through the save; the click comes once.
            const bool click = std::string(c.ShownAfter) != "p1.png";
            TTypeAhead input([] { return HourglassShown(); }, [this, &c] { c.Input(*this); }, click ? 1 : 12);
            Type(Qt::Key_S, Qt::ControlModifier);
            EXPECT_GT(input.Sent(), 0);
        }
        QSize size;
        EXPECT_EQ(FilePixels(Folder + "p1.png", size), shown);
        EXPECT_EQ(size, QSize(2, 4));
        EXPECT_TRUE(QTest::qWaitFor([this, &c] { return F->MainImage.FileName == c.ShownAfter; }, TestPatienceMs));
        ASSERT_TRUE(Settle(*F));
        EXPECT_EQ(F->MainImage.FileName, c.ShownAfter);
        EXPECT_FALSE(F->MainImage.Modified);
        if (F->MainImage.FileName == "p1.png") {
            EXPECT_EQ(PixelsOf(View()), shown);
        }
    }
}

}  // namespace
