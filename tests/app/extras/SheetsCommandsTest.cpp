// Contact sheets and screenshots on the main window: the sheet's grid and size, where a picture lands
// in its cell, which entries get cells, embedded thumbnails in the smallest cells, file names, the
// generated image record with its undo step, and the screenshot with an injected and a real screen.
#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QListWidget>
#include <QProgressBar>
#include <functional>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "../../formats/PngTiffSupport.h"
#include "ContactSheet.h"
#include "EditTestUtil.h"
#include "Jpeg.h"
#include "Processors.h"
#include "Raster32Transforms.h"
#include "Screen.h"
#include "TestUtil.h"

namespace {

bool Near(TColor32 A, TColor32 B, int Tolerance = 40)
{
    for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>((A >> shift) & 0xFF) - static_cast<int>((B >> shift) & 0xFF)) > Tolerance)
            return false;
    return true;
}

TEST(ContactSheetLayout, GridAndSizeForCellsOf160WithGapsOf20)
{
    struct Case {
        int Count, Columns, Rows, Width, Height;
    };
    const Case cases[] = {
        {1, 1, 1, 200, 200}, {2, 2, 1, 380, 200}, {3, 3, 1, 560, 200}, {4, 2, 2, 380, 380},
        {5, 3, 2, 560, 380}, {10, 4, 3, 740, 560}, {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const TContactSheetLayout l = ContactSheetLayout(c.Count, 160, 20);
        EXPECT_EQ(l.Columns, c.Columns) << c.Count;
        EXPECT_EQ(l.Rows, c.Rows) << c.Count;
        EXPECT_EQ(l.Width, c.Width) << c.Count;
        EXPECT_EQ(l.Height, c.Height) << c.Count;
    }
    // A perfect square fills its grid; 17 pictures need a fifth column.
    EXPECT_EQ(ContactSheetLayout(16, 160, 20).Columns, 4);
    EXPECT_EQ(ContactSheetLayout(17, 160, 20).Columns, 5);
    EXPECT_EQ(ContactSheetLayout(17, 160, 20).Rows, 4);
    // A size the sheet's coordinates cannot hold gives no sheet instead of a wrapped one.
    EXPECT_EQ(ContactSheetLayout(100, 300000000, 20).Columns, 0);
    EXPECT_EQ(ContactSheetLayout(2000000000, 480, 20).Width, 44722 * 500 + 20);
}

TEST(ContactSheetFill, BandByBandWithTheWindowsEventsInBetweenAndOneChange)
{
    struct Case {
        int Width, Height;
        size_t BandBytes;
        int Calls;  // bands less one
    };
    const Case cases[] = {
        {100, 10, 400 * 3, 3},    // bands of 3 rows: 3, 3, 3, 1
        {100, 9, 400 * 3, 2},     // the last band is full
        {100, 10, 1, 9},          // less than a row: a row a band
        {100, 10, 1 << 20, 0},    // all in one
    };
    for (const Case& c : cases) {
        TBitmap32 sheet;
        sheet.SetSize(c.Width, c.Height);
        sheet.Clear(0xFF000000u);
        int changes = 0;
        sheet.OnChange = [&](TObject*) { ++changes; };
        int calls = 0;
        std::vector<int> filledRows;  // rows already filled whenever the window's events ran
        FillSheetInBands(sheet, ContactSheetBackground, c.BandBytes, [&] {
            ++calls;
            int rows = 0;
            while (rows < c.Height && sheet.Pixel(c.Width - 1, rows) == ContactSheetBackground)
                ++rows;
            filledRows.push_back(rows);
        });
        EXPECT_EQ(calls, c.Calls) << c.Height << " " << c.BandBytes;
        EXPECT_EQ(changes, 1) << "one change for the whole fill";
        for (size_t i = 1; i < filledRows.size(); ++i)
            EXPECT_GT(filledRows[i], filledRows[i - 1]);
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x)
                ASSERT_EQ(sheet.Pixel(x, y), ContactSheetBackground) << x << "," << y;
    }
}

class TSheetCommands : public TEditFixture {
protected:
    static fx::Bytes Solid(int W, int H, uint32_t Colour) { return fx::EncodedPicture(W, H, Colour, 95); }
    // A camera file: the main picture of one colour, the embedded thumbnail of another.
    static fx::Bytes CameraJpeg(uint32_t Main, uint32_t Thumb)
    {
        const fx::Bytes thumb = Solid(16, 12, Thumb);
        const fx::Bytes exif = fx::TExifWriter(false).Payload(
            {fx::TIfd{{fx::Short(tagOrientation, oriNormal)}, 1},
             fx::TIfd{{fx::Short(tagCompression, 6), fx::Blob(tagThumbnailOffset, thumb),
                       fx::Long(tagThumbnailLength, static_cast<int64_t>(thumb.size()))}}});
        return fx::Graft(Solid(64, 48, Main), {fx::Seg(0xE1, exif)});
    }
    void WriteSolidPng(const std::string& Name, int W, int H, QRgb Colour)
    {
        WritePng(Name, std::vector<QRgb>(static_cast<size_t>(W) * H, Colour), W, H);
    }
    void List() { F->ChangeDirectory(Folder, true, false); }
    int IndexOf(const std::string& Name) const
    {
        for (int i = 0; i < F->ListBox1->count(); ++i)
            if (F->ListEntryName(i) == Name)
                return i;
        return -1;
    }
    // The centre of the n-th cell of a sheet with Columns columns.
    static TPoint CellCentre(int N, int Columns, int S = 160, int G = 20)
    {
        return TPoint{G + (N % Columns) * (S + G) + S / 2, G + (N / Columns) * (S + G) + S / 2};
    }
    TColor32 At(TPoint P) const { return View().Pixel(P.X, P.Y); }
};

TEST_F(TSheetCommands, ResizeIntoFrameLetterBoxesIntoASquareOfTheWidth)
{
    TBitmap32 b;
    b.SetSize(300, 400);
    b.Clear(0xFFFF0000u);
    EXPECT_FALSE(F->ResizeIntoFrame(true, 160, 90, ContactSheetCellFrame, sfLinear, b, b));
    ASSERT_EQ(b.Width(), 160);
    ASSERT_EQ(b.Height(), 160);
    // A portrait picture: 120 wide, 20 in from the left, on the frame colour.
    EXPECT_EQ(b.Pixel(19, 80), ContactSheetCellFrame);
    EXPECT_EQ(b.Pixel(20, 80), 0xFFFF0000u);
    EXPECT_EQ(b.Pixel(139, 80), 0xFFFF0000u);
    EXPECT_EQ(b.Pixel(140, 80), ContactSheetCellFrame);

    TBitmap32 untouched;
    untouched.SetSize(30, 40);
    EXPECT_FALSE(F->ResizeIntoFrame(false, 160, 160, ContactSheetCellFrame, sfLinear, untouched, untouched));
    EXPECT_EQ(untouched.Width(), 30);
}

TEST_F(TSheetCommands, TheFolderChangeBuildsASheetOfEveryPictureWithAnUndoStep)
{
    WriteSolidPng("green.png", 40, 30, qRgb(0, 255, 0));
    Load("green.png");
    WriteSolidPng("red.png", 30, 40, qRgb(255, 0, 0));
    WriteFileAtomically(Folder + "blue.jpg", Solid(40, 40, 0xFF0000FFu));
    // Listing the folder with its first entry wanted shows the sheet instead (the option is on).
    F->ChangeDirectory(Folder, true, true);
    ASSERT_EQ(F->ListBox1->count(), 3);

    EXPECT_EQ(F->MainImage.FileName, "ContactSheet.jpg");
    EXPECT_EQ(F->MainImage.Directory, "");
    EXPECT_EQ(F->MainImage.ImageKind, ikJpeg);
    EXPECT_EQ(F->MainImage.ListIndex, -1);
    EXPECT_FALSE(F->MainImage.Modified);
    EXPECT_FALSE(F->MainImage.JPegStructure.Valid);
    ASSERT_EQ(View().Width(), 560);
    ASSERT_EQ(View().Height(), 200);
    EXPECT_EQ(At({10, 10}), ContactSheetBackground);
    EXPECT_EQ(At({190, 100}), ContactSheetBackground);  // the gap between two cells

    const int red = IndexOf("red.png"), blue = IndexOf("blue.jpg"), green = IndexOf("green.png");
    EXPECT_TRUE(Near(At(CellCentre(red, 3)), 0xFFFF0000u));
    EXPECT_TRUE(Near(At(CellCentre(blue, 3)), 0xFF0000FFu));
    EXPECT_TRUE(Near(At(CellCentre(green, 3)), 0xFF00FF00u));
    // The portrait red picture is 120 wide and centred: its cell's left 20 columns show the frame.
    const TPoint c = CellCentre(red, 3);
    EXPECT_EQ(At({c.X - 80 + 19, c.Y}), ContactSheetCellFrame);
    EXPECT_EQ(At({c.X - 80 + 20, c.Y}), 0xFFFF0000u);
    // The landscape green one is 120 high: the frame shows above it.
    const TPoint g = CellCentre(green, 3);
    EXPECT_EQ(At({g.X, g.Y - 80 + 19}), ContactSheetCellFrame);

    F->Click(mi::EDIT_Undo1);
    EXPECT_EQ(F->MainImage.FileName, "green.png");
    EXPECT_EQ(View().Width(), 40);
}

TEST_F(TSheetCommands, TwoOrMoreSelectedEntriesAreTheOnlyCellsOneSelectedMeansAll)
{
    for (const char* n : {"a.png", "b.png", "c.png"})
        WriteSolidPng(n, 20, 20, n[0] == 'b' ? qRgb(0, 0, 255) : qRgb(255, 0, 0));
    List();
    ASSERT_EQ(F->ListBox1->count(), 3);

    F->ListBox1->clearSelection();
    F->ListBox1->item(IndexOf("b.png"))->setSelected(true);
    F->Click(mi::EXTRAS_CreateContactsheet1);
    EXPECT_EQ(View().Width(), 560);

    F->ListBox1->item(IndexOf("a.png"))->setSelected(true);
    F->Click(mi::EXTRAS_CreateContactsheet1);
    EXPECT_EQ(View().Width(), 380);
    EXPECT_EQ(View().Height(), 200);
    // In list order: a, then b; c has no cell.
    const bool aFirst = IndexOf("a.png") < IndexOf("b.png");
    EXPECT_EQ(At(CellCentre(aFirst ? 0 : 1, 2)), 0xFFFF0000u);
    EXPECT_EQ(At(CellCentre(aFirst ? 1 : 0, 2)), 0xFF0000FFu);
}

// The sheet is written whole, band after band: a large one is backed by huge pages, which its fill
// takes with a fraction of the page faults.
TEST_F(TSheetCommands, ALargeSheetIsBackedByHugePages)
{
    if (!KernelTellsHugePageAdvice())
        GTEST_SKIP() << "the kernel has no transparent huge pages";
    for (int i = 0; i < 9; ++i)
        WriteSolidPng("p" + std::to_string(i) + ".png", 20, 20, qRgb(0, 0, 255));
    List();
    F->Click(mi::EXTRAS_CreateContactsheetVeryHighQuality1);
    ASSERT_EQ(View().Width(), 1520);  // 3 x 3 cells of 480: 9 MB
    EXPECT_EQ(HugePageAdvice(View().Bits()), "hg");
}

TEST_F(TSheetCommands, UnknownFilesGetNoCellBrokenOnesAnEmptyFrame)
{
    WriteSolidPng("a.png", 20, 20, qRgb(255, 0, 0));
    // A PNG signature and nothing after it passes the kind check and fails to load.
    WriteFileAtomically(Folder + "b.png", fx::Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 1});
    WriteFileAtomically(Folder + "c.jpg", fx::Str("just some text, no picture at all"));
    List();
    ASSERT_EQ(F->ListBox1->count(), 3);
    F->Click(mi::EXTRAS_CreateContactsheet1);
    ASSERT_EQ(View().Width(), 560);

    std::vector<std::string> laidOut;
    for (int i = 0; i < F->ListBox1->count(); ++i)
        if (F->ListEntryName(i) != "c.jpg")
            laidOut.push_back(F->ListEntryName(i));
    for (size_t n = 0; n < laidOut.size(); ++n)
        EXPECT_EQ(At(CellCentre(static_cast<int>(n), 3)), laidOut[n] == "a.png" ? 0xFFFF0000u : ContactSheetCellFrame)
            << laidOut[n];
    EXPECT_EQ(At(CellCentre(2, 3)), ContactSheetBackground);
}

TEST_F(TSheetCommands, ASheetTooLargeForMemoryBringsBackThePictureShownBefore)
{
    WriteSolidPng("shown.png", 8, 6, qRgb(0, 0, 255));
    Load("shown.png");
    // 1100 entries in cells of 480 make 34 x 33 cells: 17020 x 16520 pixels, more than a bitmap may hold.
    for (int i = 0; i < 1099; ++i)
        WriteFileAtomically(Folder + "e" + std::to_string(i) + ".png", fx::Str("x"));
    List();
    ASSERT_EQ(F->ListBox1->count(), 1100);
    F->Click(mi::EXTRAS_CreateContactsheetVeryHighQuality1);
    ASSERT_FALSE(Fx.Prompter.Messages().empty());
    EXPECT_EQ(Fx.Prompter.Messages().back(),
              "Contactsheet\n\r\n\rNot enough Memory for a Contactsheet of 17020x16520 Pixels.");
    EXPECT_EQ(F->MainImage.FileName, "shown.png");
    EXPECT_EQ(View().Width(), 8);
    EXPECT_EQ(View().Pixel(7, 5), 0xFF0000FFu);
    EXPECT_TRUE(F->isEnabled());
}

TEST_F(TSheetCommands, AtTheFirstLookAFolderTooLargeForOneSheetShowsItsFirstPhotoWithoutABox)
{
    // 8191 entries in cells of 160 make 92 x 90 cells: 16580 x 16220 pixels, more than a bitmap may
    // hold. Empty files are entries as well as photos are.
    F->Item(mi::OPTIONS_Toggle_ShowThumbnailsImages1).SetChecked(false);
    F->RealLoads = true;
    WriteSolidPng("a.png", 8, 6, qRgb(0, 0, 255));
    for (int i = 1; i < 8191; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "e%05d.jpg", i);
        const int fd = ::open((Folder + name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_TRUE(F->Marked(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1));
    F->ChangeDirectory(Folder, true, true);
    ASSERT_EQ(F->ListBox1->count(), 8191);
    EXPECT_TRUE(Fx.Prompter.Messages().empty());
    EXPECT_EQ(F->MainImage.FileName, "a.png") << "the first entry is opened, as without the sheet";
    EXPECT_EQ(F->MainImage.ListIndex, 0);
    const std::string log = F->Memo2->toPlainText().toStdString();
    EXPECT_NE(log.find("Contactsheet: 8191 Files need a Contactsheet of 16580x16220 Pixels"), std::string::npos) << log;

    // The command itself says why there is no sheet.
    F->Click(mi::EXTRAS_CreateContactsheet1);
    EXPECT_EQ(Fx.Prompter.Messages(),
              std::vector<std::string>{"Contactsheet\n\r\n\rNot enough Memory for a Contactsheet of 16580x16220 Pixels."});
    EXPECT_EQ(F->MainImage.FileName, "a.png");
}

TEST_F(TSheetCommands, EscEndsTheSheetWithTheCellsDrawnSoFar)
{
    for (const char* n : {"a.png", "b.png", "c.png"})
        WriteSolidPng(n, 20, 20, qRgb(255, 0, 0));
    List();
    // The cells after the first are still being decoded when Esc comes: held at their first row
    // until the sheet ends.
    F->ContactSheet.SetDecodeRowHook([](const std::string& Path, const TDecodeStop& Stop) {
        if (ExtractFileName(Path) != "a.png")
            WaitUntil([&] { return Stop(); });
    });
    // Esc arrives while the sheet pumps messages, once the first cell is drawn.
    bool pressed = false;
    const QMetaObject::Connection esc = QObject::connect(F->ProgressBar1, &QProgressBar::valueChanged, [&](int Value) {
        if (Value == 1 && !pressed) {
            pressed = true;
            F->AbortRequested = true;
        }
    });
    F->Click(mi::EXTRAS_CreateContactsheet1);
    QObject::disconnect(esc);
    F->ContactSheet.SetDecodeRowHook({});
    ASSERT_TRUE(pressed);
    EXPECT_EQ(View().Width(), 560);
    EXPECT_EQ(At(CellCentre(0, 3)), 0xFFFF0000u);
    EXPECT_EQ(At(CellCentre(1, 3)), ContactSheetBackground);
    EXPECT_EQ(At(CellCentre(2, 3)), ContactSheetBackground);
    EXPECT_FALSE(F->AbortRequested) << "the sheet consumes the abort it obeyed";
    EXPECT_TRUE(F->isEnabled());
}

// Esc while the sheet waits for a cell that is still being decoded ends the sheet there: the cell
// is not waited for, and every decode under way stops at the row it has come to. The decodes (one a
// worker) are held at their first row until the sheet asks them to stop.
TEST_F(TSheetCommands, EscWhileACellIsUnderWayEndsTheSheetWithoutWaitingForIt)
{
    for (const char* n : {"a.png", "b.png", "c.png"})
        WriteSolidPng(n, 20, 20, qRgb(255, 0, 0));
    List();
    const int underWay = std::min(3, TSheetCellQueue::DefaultWorkers());
    std::atomic<int> asks{0}, afterStop{0};
    F->ContactSheet.SetDecodeRowHook([&](const std::string&, const TDecodeStop& Stop) {
        if (Stop()) {
            ++afterStop;
            return;
        }
        if (++asks <= underWay)
            WaitUntil([&] { return Stop(); });
    });
    QTimer esc;
    esc.setInterval(0);
    QObject::connect(&esc, &QTimer::timeout, [&] {
        if (asks < underWay)
            return;
        esc.stop();
        F->AbortRequested = true;
    });
    esc.start();
    F->Click(mi::EXTRAS_CreateContactsheet1);
    esc.stop();
    F->ContactSheet.SetDecodeRowHook({});
    EXPECT_EQ(asks, underWay) << "a decode read on after the sheet had ended";
    EXPECT_EQ(afterStop, 0);
    EXPECT_EQ(View().Width(), 560);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(At(CellCentre(i, 3)), ContactSheetBackground) << i;
    EXPECT_EQ(F->ProgressBar1->value(), 0);
    EXPECT_FALSE(F->AbortRequested) << "the sheet consumes the abort it obeyed";
    EXPECT_TRUE(F->isEnabled());
}

TEST_F(TSheetCommands, SmallCellsShowTheEmbeddedThumbnailLargerOnesThePicture)
{
    WriteFileAtomically(Folder + "camera.jpg", CameraJpeg(0xFF0000FFu, 0xFFFF0000u));
    List();
    F->Click(mi::EXTRAS_CreateContactsheet1);
    ASSERT_EQ(View().Width(), 200);
    EXPECT_TRUE(Near(At({100, 100}), 0xFFFF0000u));

    F->Click(mi::EXTRAS_Create_ContactsheetHighQuality1);
    ASSERT_EQ(View().Width(), 360);
    EXPECT_TRUE(Near(At({180, 180}), 0xFF0000FFu));

    F->Click(mi::EXTRAS_CreateContactsheetVeryHighQuality1);
    ASSERT_EQ(View().Width(), 520);
    EXPECT_TRUE(Near(At({260, 260}), 0xFF0000FFu));
}

TEST_F(TSheetCommands, AnEmbeddedPictureThatClaimsAHugeSizeIsNotDecodedTheMainPictureIsShown)
{
    // A few bytes of thumbnail whose frame header claims 2000 x 2000 pixels (a broken or crafted
    // file could claim a quarter of a billion, all to be decoded for one cell).
    fx::Bytes thumb = Solid(16, 12, 0xFFFF0000u);
    for (size_t i = 2; i + 9 < thumb.size(); ++i)
        if (thumb[i] == 0xFF && (thumb[i + 1] == 0xC0 || thumb[i + 1] == 0xC2)) {
            thumb[i + 5] = 2000 >> 8, thumb[i + 6] = 2000 & 0xFF;  // height
            thumb[i + 7] = 2000 >> 8, thumb[i + 8] = 2000 & 0xFF;  // width
            break;
        }
    const fx::Bytes exif =
        fx::TExifWriter(false).Payload({fx::TIfd{{fx::Short(tagOrientation, oriNormal)}, 1},
                                        fx::TIfd{{fx::Short(tagCompression, 6), fx::Blob(tagThumbnailOffset, thumb),
                                                  fx::Long(tagThumbnailLength, static_cast<int64_t>(thumb.size()))}}});
    WriteFileAtomically(Folder + "camera.jpg", fx::Graft(Solid(64, 48, 0xFF0000FFu), {fx::Seg(0xE1, exif)}));
    List();
    F->Click(mi::EXTRAS_CreateContactsheet1);
    ASSERT_EQ(View().Width(), 200);
    EXPECT_TRUE(Near(At({100, 100}), 0xFF0000FFu));
}

TEST_F(TSheetCommands, FileNamesStandUnderTheirCellsAndTheFolderInTheTopMargin)
{
    const std::string longName = "a_file_name_far_too_long_for_its_cell_of_160_pixels.png";
    WriteSolidPng(longName, 20, 20, qRgb(255, 255, 254));
    List();
    auto darkIn = [this](int X1, int Y1, int X2, int Y2) {
        for (int y = Y1; y < Y2; ++y)
            for (int x = X1; x < X2; ++x)
                if ((View().Pixel(x, y) & 0xFF) < 100)
                    return true;
        return false;
    };
    F->Item(mi::OPTIONS_TOGGLE_ShowFilenamesinContactsheet1).SetChecked(false);
    F->Click(mi::EXTRAS_CreateContactsheet1);
    EXPECT_FALSE(darkIn(0, 0, 200, 20));
    EXPECT_FALSE(darkIn(0, 180, 200, 200));

    F->Item(mi::OPTIONS_TOGGLE_ShowFilenamesinContactsheet1).SetChecked(true);
    F->Click(mi::EXTRAS_CreateContactsheet1);
    EXPECT_TRUE(darkIn(20, 0, 200, 20));     // the folder path
    EXPECT_TRUE(darkIn(20, 180, 180, 200));  // the name under the cell
    EXPECT_FALSE(darkIn(180, 180, 200, 200)) << "the name is cut off at the cell's width";
    EXPECT_FALSE(darkIn(0, 20, 20, 180));
}

// The sheet as the command used to make it, all on the window's thread: each entry of the list in
// turn loaded, letter-boxed, copied into its place and named under it.
void SheetMadeOneCellAfterTheOther(TForm1& F, int CellSize, int Gap, TStretchFilter Filter, bool Names, TBitmap32& Sheet)
{
    std::vector<int> entries;
    for (int i = 0; i < F.ListBox1->count(); ++i)
        if (F.ListBox1->selectedItems().size() < 2 || F.ListBox1->item(i)->isSelected())
            entries.push_back(i);
    const TContactSheetLayout layout = ContactSheetLayout(static_cast<int>(entries.size()), CellSize, Gap);
    Sheet.SetSize(layout.Width, layout.Height);
    Sheet.Clear(ContactSheetBackground);
    if (Names) {
        TFont& font = Sheet.Font();
        font.SetName(ContactSheetFontName());
        font.SetStyle(fsBold);
        font.SetColor(clBlack);
        font.SetHeight(Gap);
        Sheet.Textout(Gap, 0, F.ListedFolder());
        font.SetStyle(0);
    }
    int x = Gap, y = Gap;
    for (int i : entries) {
        TBitmap32 cell;
        if (LoadContactSheetPicture(F.ListedFolder() + F.ListEntryName(i), CellSize, cell) == cpUnknownKind)
            continue;
        F.ResizeIntoFrame(true, CellSize, CellSize, ContactSheetCellFrame, Filter, cell, cell);
        StretchTransfer(&Sheet, TRect{x, y, x + CellSize, y + CellSize}, Sheet.BoundsRect(), &cell, cell.BoundsRect(),
                        sfNearest, dmOpaque);
        if (Names)
            Sheet.Textout(x, y + CellSize, TRect{x, y + CellSize, x + CellSize, y + CellSize + Gap}, F.ListEntryName(i));
        x += CellSize + Gap;
        if (x + Gap >= Sheet.Width()) {
            x = Gap;
            y += CellSize + Gap;
        }
    }
}

// A detailed picture (it has to be decoded and resampled for its cell, and any shift shows).
fx::Bytes DetailedJpeg(int W, int H, uint32_t Seed)
{
    std::vector<uint32_t> px(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            Seed = Seed * 1103515245u + 12345u;
            const uint32_t r = static_cast<uint32_t>((x * 255) / W), g = static_cast<uint32_t>((y * 255) / H);
            px[static_cast<size_t>(y) * W + x] = 0xFF000000u | r << 16 | g << 8 | ((Seed >> 16) & 0xFF);
        }
    return TJPEGImage::EncodePixels(px.data(), W, H, 92);
}

// Cells come from worker threads now: the sheet they make is the sheet made one cell after the
// other, pixel for pixel, for every kind of entry, each quality, with names and a selection.
TEST_F(TSheetCommands, TheSheetIsPixelForPixelTheOneMadeCellAfterCell)
{
    WriteFileAtomically(Folder + "camera.jpg", CameraJpeg(0xFF0000FFu, 0xFFFF0000u));
    WriteFileAtomically(Folder + "wide.jpg", DetailedJpeg(900, 500, 1));
    WriteFileAtomically(Folder + "tall.jpg", DetailedJpeg(300, 700, 2));
    WriteFileAtomically(Folder + "small.jpg", DetailedJpeg(70, 50, 3));
    std::vector<QRgb> ramp(90 * 60);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = qRgb(static_cast<int>(i % 90) * 2, static_cast<int>(i / 90) * 4, 77);
    WritePng("ramp.png", ramp, 90, 60);
    QImage bmp(40, 100, QImage::Format_RGB32);
    bmp.fill(qRgb(10, 200, 30));
    ASSERT_TRUE(bmp.save(QString::fromStdString(Folder + "tall.bmp"), "BMP"));
    WriteFileAtomically(Folder + "broken.png", fx::Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 1});
    WriteFileAtomically(Folder + "text.jpg", fx::Str("no picture at all, only words"));
    List();
    ASSERT_EQ(F->ListBox1->count(), 8);
    F->Item(mi::OPTIONS_TOGGLE_ShowFilenamesinContactsheet1).SetChecked(true);

    const struct Case {
        TMenuId Command;
        int CellSize;
        TStretchFilter Filter;
        bool Names;
        std::vector<std::string> Selected;
    } cases[] = {
        {mi::EXTRAS_CreateContactsheet1, 160, sfLinear, true, {}},
        {mi::EXTRAS_Create_ContactsheetHighQuality1, 320, sfLinear, false, {}},
        {mi::EXTRAS_CreateContactsheetVeryHighQuality1, 480, sfLanczos, true, {}},
        {mi::EXTRAS_CreateContactsheet1, 160, sfLinear, false, {"wide.jpg", "tall.bmp", "text.jpg", "camera.jpg"}},
    };
    for (const Case& c : cases) {
        F->Item(mi::OPTIONS_TOGGLE_ShowFilenamesinContactsheet1).SetChecked(c.Names);
        F->ListBox1->clearSelection();
        for (const std::string& n : c.Selected)
            F->ListBox1->item(IndexOf(n))->setSelected(true);
        TBitmap32 reference;
        SheetMadeOneCellAfterTheOther(*F, c.CellSize, 20, c.Filter, c.Names, reference);
        F->Click(c.Command);
        ASSERT_EQ(View().Width(), reference.Width()) << c.CellSize;
        ASSERT_EQ(View().Height(), reference.Height()) << c.CellSize;
        EXPECT_TRUE(PixelsOf(View()) == PixelsOf(reference)) << "cell size " << c.CellSize << ", "
                                                             << c.Selected.size() << " selected";
        EXPECT_EQ(F->MainImage.FileName, "ContactSheet.jpg");
        EXPECT_TRUE(F->isEnabled());
    }
}

// The smallest cells of camera files use their EXIF thumbnails: such a cell reads the file's
// segments (the EXIF one and a few kilobytes), never the picture's scan data.
TEST_F(TSheetCommands, ACellThatUsesTheEmbeddedThumbnailReadsOnlyTheSegments)
{
    if (ThreadBytesRead() < 0)
        GTEST_SKIP() << "the kernel does not count this thread's reads";
    const fx::Bytes thumb = DetailedJpeg(160, 120, 4);
    const fx::Bytes exif = fx::TExifWriter(false).Payload(
        {fx::TIfd{{fx::Short(tagOrientation, oriNormal), fx::Ascii(tagMake, "Camera")}, 1},
         fx::TIfd{{fx::Short(tagCompression, 6), fx::Blob(tagThumbnailOffset, thumb),
                   fx::Long(tagThumbnailLength, static_cast<int64_t>(thumb.size()))}}});
    const fx::Bytes photo = fx::Graft(fx::NoisyPicture(1400, 1000), {fx::Seg(0xE1, exif)});
    ASSERT_GT(photo.size(), size_t(1) << 20);
    WriteFileAtomically(Folder + "IMG_0001.JPG", photo);

    const long long before = ThreadBytesRead();
    std::unique_ptr<TSheetCell> cell = PrepareContactSheetCell(Folder + "IMG_0001.JPG", 160, sfLinear);
    const long long read = ThreadBytesRead() - before;
    EXPECT_EQ(cell->Result, cpLoaded);
    ASSERT_EQ(cell->Framed.Width(), 160);
    EXPECT_LE(read, static_cast<long long>(exif.size()) + 12 * 1024) << "the file is " << photo.size() << " bytes";

    // A cell that must decode the picture reads it.
    const long long again = ThreadBytesRead();
    cell = PrepareContactSheetCell(Folder + "IMG_0001.JPG", 320, sfLinear);
    EXPECT_EQ(cell->Result, cpLoaded);
    EXPECT_GE(ThreadBytesRead() - again, static_cast<long long>(photo.size()));
}

// While the cell it needs is still being decoded, the window's thread sleeps in its event loop, which
// answers its events at once, and the cell wakes it when it is ready: it does not come back on a
// clock to ask again. The second cell is held at its first row until the window sleeps there.
TEST_F(TSheetCommands, TheWindowSleepsInItsEventLoopUntilTheCellItWaitsForWakesIt)
{
    for (const char* n : {"a.png", "b.png", "c.png"})
        WriteSolidPng(n, 20, 20, qRgb(255, 0, 0));
    List();
    bool waitingForB = false;
    std::atomic<bool> sleptWaiting{false};
    const QMetaObject::Connection progress =
        QObject::connect(F->ProgressBar1, &QProgressBar::valueChanged, [&](int Value) { waitingForB = Value == 1; });
    const QMetaObject::Connection sleeps =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] {
            if (waitingForB && F->ContactSheet.Building())
                sleptWaiting = true;
        });
    F->ContactSheet.SetDecodeRowHook([&](const std::string& Path, const TDecodeStop& Stop) {
        if (ExtractFileName(Path) == "b.png")
            WaitUntil([&] { return sleptWaiting || Stop(); });
    });
    // Should the cell never wake the window, the sheet is ended rather than the test left hanging.
    QTimer never;
    never.setSingleShot(true);
    QObject::connect(&never, &QTimer::timeout, [&] { F->AbortRequested = true; });
    never.start(TestPatienceMs);
    F->Click(mi::EXTRAS_CreateContactsheet1);
    never.stop();
    QObject::disconnect(progress);
    QObject::disconnect(sleeps);
    F->ContactSheet.SetDecodeRowHook({});
    EXPECT_TRUE(sleptWaiting) << "the window asked for the cell again and again instead of sleeping";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(At(CellCentre(i, 3)), 0xFFFF0000u) << i;
    EXPECT_TRUE(F->isEnabled());
}

// The view is told of the cells placed at most once a frame of the screen: cells placed within one
// frame are told together, and those still held back when the sheet ends are told then, also when a
// changed list ends it early (the view is then not repainted whole). The frame is set long enough
// that it never ends during the test; the list loses an entry as the loop reaches entry 3.
TEST_F(TSheetCommands, CellsPlacedWithinAFrameAreShownTogetherAndAllOfThemWhenTheSheetEnds)
{
    for (const char* n : {"a.png", "b.png", "c.png", "d.png", "e.png", "f.png"})
        WriteSolidPng(n, 20, 20, qRgb(255, 0, 0));
    List();
    F->ContactSheet.SetPaintFrameMs(1e9);
    int reports = 0;
    bool counting = false, changed = false;
    const TNotifyEvent viewChange = F->Image321->OnChange;
    F->Image321->OnChange = [&](TObject* Sender) {
        reports += counting ? 1 : 0;
        if (viewChange)
            viewChange(Sender);
    };
    const QMetaObject::Connection progress =
        QObject::connect(F->ProgressBar1, &QProgressBar::valueChanged, [&](int Value) {
            // Entry 0's cell, the first, is shown at once.
            counting = counting || Value == 1;
            if (Value == 3 && !changed) {
                changed = true;
                delete F->ListBox1->takeItem(F->ListBox1->count() - 1);
            }
        });
    F->Click(mi::EXTRAS_CreateContactsheet1);
    QObject::disconnect(progress);
    F->Image321->OnChange = viewChange;
    F->ContactSheet.SetPaintFrameMs(0);
    ASSERT_TRUE(changed);
    EXPECT_EQ(reports, 1) << "cells 1 to 3 were not shown together";
    const QImage shown = F->Image321->grab().toImage();
    ASSERT_GT(shown.width(), 100);
    for (int n = 0; n < 6; ++n) {
        const TPoint p = F->Image321->BitmapToControl(CellCentre(n, 3));
        ASSERT_TRUE(shown.rect().contains(p.X, p.Y)) << n;
        EXPECT_TRUE(Near(shown.pixel(p.X, p.Y), n < 4 ? 0xFFFF0000u : ContactSheetBackground)) << n;
    }
}

// The per-cell checks: a list that changed (another count, or another entry at a place) or another
// image opened ends the sheet with the cells placed so far, as an abort does.
TEST_F(TSheetCommands, AListThatChangesOrAnotherImageEndsTheSheetAsItStands)
{
    const struct Case {
        const char* What;
        std::function<void(TForm1&)> Change;
        int CellsPlaced;  // the change comes as the loop reaches entry 1, after that entry's list check
        bool SecondUnderWay;  // entry 1's cell is still being decoded then (held until the sheet ends)
    } cases[] = {
        {"an entry less", [](TForm1& F) { delete F.ListBox1->takeItem(F.ListBox1->count() - 1); }, 2, false},
        {"another entry at a place", [](TForm1& F) {
             delete F.ListBox1->takeItem(2);
             F.ListBox1->insertItem(2, QStringLiteral("e.png"));
         }, 2, false},
        {"another image", [](TForm1& F) { F.MainImage.FileName = "other.png"; }, 1, false},
        // Esc ends the sheet without the cell it waits for.
        {"Esc", [](TForm1& F) { F.AbortRequested = true; }, 1, true},
    };
    for (const char* n : {"a.png", "b.png", "c.png", "d.png"})
        WriteSolidPng(n, 20, 20, qRgb(255, 0, 0));
    WriteSolidPng("e.png", 20, 20, qRgb(0, 0, 255));
    for (const Case& c : cases) {
        List();
        delete F->ListBox1->takeItem(IndexOf("e.png"));
        ASSERT_EQ(F->ListBox1->count(), 4);
        bool changed = false;
        F->ContactSheet.SetDecodeRowHook([&](const std::string& Path, const TDecodeStop& Stop) {
            if (ExtractFileName(Path) == "b.png" && c.SecondUnderWay)
                WaitUntil([&] { return Stop(); });
        });
        const QMetaObject::Connection hook =
            QObject::connect(F->ProgressBar1, &QProgressBar::valueChanged, [&](int Value) {
                if (Value == 1 && !changed) {
                    changed = true;
                    c.Change(*F);
                }
            });
        F->Click(mi::EXTRAS_CreateContactsheet1);
        QObject::disconnect(hook);
        F->ContactSheet.SetDecodeRowHook({});
        ASSERT_TRUE(changed) << c.What;
        ASSERT_EQ(View().Width(), 380) << c.What;
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(At(CellCentre(n, 2)), n < c.CellsPlaced ? 0xFFFF0000u : ContactSheetBackground) << c.What << " " << n;
        EXPECT_TRUE(F->isEnabled());
        EXPECT_FALSE(F->AbortRequested);
        F->MainImage.FileName = "ContactSheet.jpg";
    }
}

// Cells are prepared ahead of the loop, but only so many: a loop that stalls holds a bounded number.
TEST(ContactSheetCells, TheWorkersStayABoundedNumberOfCellsAheadOfTheLoop)
{
    EXPECT_EQ(TSheetCellQueue::CellsAhead(160, 4), TSheetCellQueue::AheadBytes / (160 * 160 * 4));
    EXPECT_EQ(TSheetCellQueue::CellsAhead(480, 4), TSheetCellQueue::AheadBytes / (480 * 480 * 4));
    EXPECT_EQ(TSheetCellQueue::CellsAhead(4000, 3), 6u) << "every worker has two to do";

    TTempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 120; ++i) {
        names.push_back("p" + std::to_string(1000 + i) + ".png");
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(qRgb(i, 0, 0));
        ASSERT_TRUE(img.save(QString::fromStdString(dir.File(names.back())), "PNG"));
    }
    TSheetCellQueue queue;
    queue.Workers = 3;
    const size_t ahead = TSheetCellQueue::CellsAhead(480, 3);
    ASSERT_LT(ahead, 60u);
    queue.Start(dir.Path() + "/", names, {}, 480, sfLinear);
    // Once every worker waits for the loop, no cell comes until it takes one.
    const auto atLimit = [&] { return queue.AtLimit() || queue.Held() > ahead; };
    ASSERT_TRUE(WaitUntil(atLimit));
    EXPECT_LE(queue.Held(), ahead);
    EXPECT_GE(queue.Held(), 1u);
    for (int i = 0; i < 30; ++i) {
        std::unique_ptr<TSheetCell> cell = queue.Take(i, TestPatienceMs);
        ASSERT_TRUE(cell) << i;
        EXPECT_EQ(cell->Framed.Pixel(240, 240), 0xFF000000u | static_cast<uint32_t>(i) << 16) << i;
    }
    ASSERT_TRUE(WaitUntil(atLimit));
    EXPECT_LE(queue.Held(), ahead);
    queue.Stop();
}

// The window waits for a cell in its event loop: the queue calls it once when that cell is ready,
// and not for any other cell, nor once the sheet has ended. The cell of b.png is held at its first
// row until the test lets it go.
TEST(ContactSheetCells, AWaitForACellIsCalledOnceWhenThatCellIsReady)
{
    TTempDir dir;
    const std::vector<std::string> names = {"a.png", "b.png", "c.png"};
    for (size_t i = 0; i < names.size(); ++i) {
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(qRgb(static_cast<int>(i) * 100, 0, 0));
        ASSERT_TRUE(img.save(QString::fromStdString(dir.File(names[i])), "PNG"));
    }
    const struct Case {
        const char* What;
        bool LetGo;  // b's cell comes; else the sheet ends while it is held
    } cases[] = {{"the cell comes", true}, {"the sheet ends first", false}};
    for (const Case& c : cases) {
        std::atomic<bool> letGo{false};
        std::atomic<int> calls{0}, laterCalls{0};
        TSheetCellQueue queue;
        queue.Workers = 2;
        queue.OnDecodeRow = [&](const std::string& Path, const TDecodeStop& Stop) {
            if (ExtractFileName(Path) == "b.png")
                WaitUntil([&] { return letGo || Stop(); });
        };
        queue.Start(dir.Path() + "/", names, {}, ContactSheetSmallCell, sfLinear);
        ASSERT_TRUE(queue.Take(0, TestPatienceMs)) << c.What;
        EXPECT_FALSE(queue.TakeOrCall(1, [&] { ++calls; })) << c.What;
        // Another cell coming is not the one waited for.
        ASSERT_TRUE(WaitUntil([&] { return queue.Held() == 1; })) << c.What;
        EXPECT_EQ(calls, 0) << c.What;
        if (c.LetGo) {
            letGo = true;
            ASSERT_TRUE(WaitUntil([&] { return calls == 1; })) << c.What;
            const std::unique_ptr<TSheetCell> b = queue.TakeOrCall(1, [&] { ++laterCalls; });
            ASSERT_TRUE(b) << c.What;
            EXPECT_EQ(b->Framed.Pixel(80, 80), 0xFF640000u) << c.What;
            // A cell that is there is handed over at once, and the call is not kept.
            const std::unique_ptr<TSheetCell> third = queue.TakeOrCall(2, [&] { ++laterCalls; });
            ASSERT_TRUE(third) << c.What;
            EXPECT_EQ(third->Framed.Pixel(80, 80), 0xFFC80000u) << c.What;
        }
        queue.Stop();
        EXPECT_EQ(calls, c.LetGo ? 1 : 0) << c.What;
        EXPECT_EQ(laterCalls, 0) << c.What;
    }
}

// Holds the cells' decodes just after the budget let them in: large ones until the test passes
// them one by one, small ones until the test opens the way for all of them.
class TDecodeGate {
public:
    explicit TDecodeGate(uint64_t LargeOver) : FLargeOver(LargeOver) {}
    // The queue's hook; UnderWay: the decodes holding a share as this one was let in.
    void Admitted(uint64_t Bytes, int UnderWay)
    {
        const bool large = Bytes > FLargeOver;
        std::unique_lock<std::mutex> lock(FLock);
        FAdmissions.push_back({large, UnderWay});
        ++(large ? FLargeInside : FSmallInside);
        FChanged.notify_all();
        FChanged.wait(lock, [&] { return large ? FLargePasses > 0 : FSmallOpen; });
        if (large)
            --FLargePasses;
        --(large ? FLargeInside : FSmallInside);
    }
    void PassOneLarge() { Change(1, false); }
    void OpenForSmall() { Change(0, true); }
    void OpenForAll() { Change(1000, true); }
    int LargeInside()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FLargeInside;
    }
    int SmallInside()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FSmallInside;
    }
    struct TAdmission {
        bool Large;
        int UnderWay;
    };
    std::vector<TAdmission> Admissions()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FAdmissions;
    }

private:
    void Change(int LargePasses, bool SmallOpen)
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FLargePasses += LargePasses;
            FSmallOpen = FSmallOpen || SmallOpen;
        }
        FChanged.notify_all();
    }
    const uint64_t FLargeOver;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<TAdmission> FAdmissions;
    int FLargeInside = 0, FSmallInside = 0, FLargePasses = 0;
    bool FSmallOpen = false;
};

// A folder of pictures, each of one colour (its index as red): Large ones are BMP files of 600 x
// 600, whose decode takes more than the 1 MiB budget the tests give the queue, the others PNG files
// of 32 x 32.
struct TBudgetFolder {
    static constexpr uint64_t Budget = uint64_t(1) << 20;
    TTempDir Dir;
    std::vector<std::string> Names;
    explicit TBudgetFolder(const std::vector<bool>& Large)
    {
        for (size_t i = 0; i < Large.size(); ++i) {
            Names.push_back("p" + std::to_string(10 + i) + (Large[i] ? ".bmp" : ".png"));
            const int side = Large[i] ? 600 : 32;
            QImage img(side, side, QImage::Format_RGB888);
            img.fill(qRgb(static_cast<int>(i) * 20, 0, 0));
            EXPECT_TRUE(img.save(QString::fromStdString(Dir.File(Names.back())), Large[i] ? "BMP" : "PNG"));
        }
    }
    // Lets every decode go on when it goes, before the queue (declared after it) joins its workers:
    // a test that fails half-way ends instead of waiting for ever.
    struct TOpenAtEnd {
        TDecodeGate& Gate;
        ~TOpenAtEnd() { Gate.OpenForAll(); }
    };
    void Start(TSheetCellQueue& Queue, TDecodeGate& Gate, int Workers) const
    {
        Queue.Workers = Workers;
        Queue.DecodeBudget = Budget;
        Queue.OnDecodeAdmitted = [&Queue, &Gate](uint64_t Bytes) { Gate.Admitted(Bytes, Queue.DecodesUnderWay()); };
        Queue.Start(Dir.Path() + "/", Names, {}, ContactSheetSmallCell, sfLinear);
    }
};

// The workers share one budget of bytes being decoded: small cells are decoded several at once, a
// cell larger than the whole budget only alone, so two large ones never at once.
TEST(ContactSheetCells, TwoLargeCellsAreNeverDecodedAtOnceWhileSmallOnesAre)
{
    const TBudgetFolder folder({false, false, false, true, true});
    TDecodeGate gate(TBudgetFolder::Budget);
    TSheetCellQueue queue;
    const TBudgetFolder::TOpenAtEnd open{gate};
    folder.Start(queue, gate, 3);
    // The three workers take the three small cells first: all three are let in together.
    ASSERT_TRUE(WaitUntil([&] { return gate.SmallInside() == 3; }));
    EXPECT_EQ(queue.DecodesUnderWay(), 3);
    gate.OpenForSmall();
    // Then one large cell is let in, once nothing else is decoded, and the other waits for it.
    ASSERT_TRUE(WaitUntil([&] { return gate.LargeInside() == 2 || (gate.LargeInside() == 1 && queue.DecodesWaiting() == 1); }));
    ASSERT_EQ(gate.LargeInside(), 1) << "two large cells were let in at once";
    EXPECT_EQ(queue.DecodesUnderWay(), 1);
    gate.PassOneLarge();
    ASSERT_TRUE(WaitUntil([&] { return gate.Admissions().size() == 5; }));
    gate.PassOneLarge();
    for (int i = 0; i < 5; ++i) {
        std::unique_ptr<TSheetCell> cell = queue.Take(i, TestPatienceMs);
        ASSERT_TRUE(cell) << i;
        EXPECT_EQ(cell->Result, cpLoaded) << i;
        EXPECT_EQ(cell->Framed.Pixel(80, 80), 0xFF000000u | static_cast<uint32_t>(i * 20) << 16) << i;
    }
    for (const TDecodeGate::TAdmission& a : gate.Admissions()) {
        if (a.Large) {
            EXPECT_EQ(a.UnderWay, 1) << "a large cell was decoded beside another";
        }
    }
    EXPECT_EQ(queue.DecodesUnderWay(), 0);
    queue.Stop();
}

// A worker waiting for its share of the budget is woken when the sheet ends, not only when the
// decode it waits for is done: the sheet's end waits for no more than the cells under way.
TEST(ContactSheetCells, EndingTheSheetWakesTheCellsWaitingForTheBudget)
{
    const TBudgetFolder folder({true, true});
    TDecodeGate gate(TBudgetFolder::Budget);
    TSheetCellQueue queue;
    const TBudgetFolder::TOpenAtEnd open{gate};
    folder.Start(queue, gate, 2);
    // One large cell holds the budget; the other waits for it.
    ASSERT_TRUE(WaitUntil([&] { return gate.LargeInside() == 1 && queue.DecodesWaiting() == 1; }));
    std::thread ending([&] { queue.Stop(); });
    // The waiting cells leave while the large one is still being decoded.
    const bool woken = WaitUntil([&] { return queue.DecodesWaiting() == 0; });
    EXPECT_EQ(gate.LargeInside(), 1);
    gate.OpenForAll();
    ending.join();
    EXPECT_TRUE(woken);
    EXPECT_EQ(gate.Admissions().size(), 1u) << "no cell is decoded once the sheet ends";
    EXPECT_EQ(queue.DecodesUnderWay(), 0);
}

// Each kind asks for its share before the first pixel is decoded, with at least what the cell's
// picture takes (the file besides for JPEG, the PNG's own rows for PNG, the full coefficients of a
// progressive JPEG); an embedded thumbnail is decoded without asking; a refused decode is not made.
TEST_F(TSheetCommands, EachKindAsksForWhatItsDecodeWillHoldBeforeDecoding)
{
    std::vector<uint32_t> noise(640 * 480);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    WriteFileAtomically(Folder + "base.jpg", TJPEGImage::EncodePixels(noise.data(), 640, 480, 90));
    WriteFileAtomically(Folder + "prog.jpg", TJPEGImage::EncodePixels(noise.data(), 640, 480, 90, true));
    WriteFileAtomically(Folder + "camera.jpg", CameraJpeg(0xFF0000FFu, 0xFFFF0000u));
    WriteSolidPng("rgb.png", 600, 400, qRgb(0, 255, 0));
    QImage bmp(300, 200, QImage::Format_RGB888);
    bmp.fill(qRgb(0, 0, 255));
    ASSERT_TRUE(bmp.save(QString::fromStdString(Folder + "b.bmp"), "BMP"));
    {
        using namespace tifftest;
        const std::vector<TEntry> grey{{256, SHORT, {200}}, {257, SHORT, {100}}, {258, SHORT, {8}}, {259, SHORT, {1}},
                                       {262, SHORT, {1}},   {273, LONG, {0}},    {278, SHORT, {100}}, {279, LONG, {20000}}};
        WriteFileAtomically(Folder + "g.tif", MakeTiff(false, {TPage{grey, Bytes(20000, 0x80)}}));
    }
    fx::Bytes cut = ReadFileBytes(Folder + "rgb.png");
    cut[11] = 14;  // the header chunk's length: no header the reader takes
    WriteFileAtomically(Folder + "cut.png", cut);

    const int64_t pixels = 640 * 480;
    const struct Case {
        const char* Name;
        int Cell;
        bool Asks;
        int64_t AtLeastBesidesPicture;  // bytes asked for beyond the picture's 32-bit pixels
        int64_t AtMostBesidesPicture;
        TCellPicture Result;
    } cases[] = {
        // At 320 the reader decodes at 1/4 (160 x 120); the file is held whole meanwhile.
        {"base.jpg", ContactSheetMediumCell, true, 0, 0, cpLoaded},
        // All blocks of the three planes (4:2:0) are kept at full size: 3 bytes a pixel.
        {"prog.jpg", ContactSheetMediumCell, true, 3 * pixels, 3 * pixels + 64 * 1024, cpLoaded},
        {"base.jpg", ContactSheetSmallCell, true, 0, 0, cpLoaded},
        {"camera.jpg", ContactSheetSmallCell, false, 0, 0, cpLoaded},
        {"camera.jpg", ContactSheetLargeCell, true, 0, 0, cpLoaded},
        // 24-bit rows and a byte a pixel for a key colour's mask.
        {"rgb.png", ContactSheetSmallCell, true, 600 * 400 * 4, 600 * 400 * 4, cpLoaded},
        {"b.bmp", ContactSheetSmallCell, true, 300 * 200 * 8, 300 * 200 * 8 + 2 * 200000, cpLoaded},
        {"g.tif", ContactSheetSmallCell, true, 200 * 100 * 8, 200 * 100 * 8 + 2 * 30000, cpLoaded},
        {"cut.png", ContactSheetSmallCell, true, -1, -1, cpFailed},
    };
    for (const Case& c : cases) {
        const std::string path = Folder + c.Name;
        const int64_t file = static_cast<int64_t>(ReadFileBytes(path).size());
        std::vector<uint64_t> asked;
        TBitmap32 picture;
        const TCellPicture result = LoadContactSheetPicture(path, c.Cell, picture, [&](uint64_t Bytes) {
            EXPECT_TRUE(picture.Empty()) << c.Name << ": asked after decoding";
            asked.push_back(Bytes);
            return true;
        });
        EXPECT_EQ(result, c.Result) << c.Name;
        ASSERT_EQ(asked.size(), c.Asks ? 1u : 0u) << c.Name << " " << c.Cell;
        if (!c.Asks)
            continue;
        if (c.AtLeastBesidesPicture < 0) {
            EXPECT_EQ(asked[0], UnknownDecodeBytes) << c.Name;
            continue;
        }
        const bool jpeg = std::string(c.Name).find(".jpg") != std::string::npos;
        const int64_t besides = static_cast<int64_t>(asked[0]) - int64_t(picture.Width()) * picture.Height() * 4 - (jpeg ? file : 0);
        EXPECT_GE(besides, c.AtLeastBesidesPicture) << c.Name << " " << c.Cell;
        EXPECT_LE(besides, c.AtMostBesidesPicture) << c.Name << " " << c.Cell;

        // Refused (the sheet is ending): the picture is not decoded, nor is the file's data read.
        const long long before = ThreadBytesRead();
        picture.SetSize(0, 0);
        EXPECT_EQ(LoadContactSheetPicture(path, c.Cell, picture, [](uint64_t) { return false; }), cpFailed) << c.Name;
        EXPECT_TRUE(picture.Empty()) << c.Name;
        if (file > 64 * 1024) {
            EXPECT_LT(ThreadBytesRead() - before, 64 * 1024) << c.Name;
        }
    }
}

// The sheet's and the file list's workers follow the cores the process may use (its affinity and
// its CPU quota), not the machine's count: one a core, beneath the window.
TEST(ContactSheetCells, TheWorkersFollowTheCoresTheProcessMayUse)
{
    const struct {
        int Cores, Workers;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {8, 8}, {64, 64}};
    for (const auto& c : cases) {
        EXPECT_EQ(TSheetCellQueue::WorkersFor(c.Cores), c.Workers) << c.Cores;
        EXPECT_EQ(ThumbWorkersFor(c.Cores), c.Workers) << c.Cores;
    }

    // Through the real affinity: a thread confined to three cores, as a process under taskset is
    // (the threads it starts inherit it).
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed))
            cores.push_back(c);
    if (cores.size() < 3)
        GTEST_SKIP() << "the tests may use fewer than three cores";
    int sheet = 0, list = 0;
    std::thread confined([&] {
        cpu_set_t three;
        CPU_ZERO(&three);
        for (int i = 0; i < 3; ++i)
            CPU_SET(cores[static_cast<size_t>(i)], &three);
        if (sched_setaffinity(0, sizeof three, &three) == 0) {
            sheet = TSheetCellQueue::DefaultWorkers();
            list = DefaultThumbWorkers();
        }
    });
    confined.join();
    EXPECT_EQ(sheet, 3);
    EXPECT_EQ(list, 3);
    EXPECT_EQ(TSheetCellQueue::DefaultWorkers(), TSheetCellQueue::WorkersFor(UsableCores()));

    // A process in a control group whose CPU quota is two cores' time (a container's cpu.max),
    // read from a fake tree of the system's files.
    {
        TTempDir root;
        const auto write = [&](const std::string& Path, const std::string& Text) {
            const std::filesystem::path file = root.Path() + Path;
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file) << Text;
        };
        write("/proc/self/cgroup", "0::/box\n");
        write("/proc/self/mountinfo", "30 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n");
        write("/sys/fs/cgroup/box/cpu.max", "200000 100000\n");
        SetProcessorFilesRoot(root.Path());
        sheet = TSheetCellQueue::DefaultWorkers();
        list = DefaultThumbWorkers();
        SetProcessorFilesRoot("/");
    }
    EXPECT_EQ(sheet, 2);
    EXPECT_EQ(list, 2);
}

// The workers run beneath the thread that starts the sheet (the window's): at a higher nice value,
// also when the viewer itself was started at a lowered priority, so the window takes a core first
// whenever it has an event to answer.
TEST(ContactSheetCells, TheWorkersRunBeneathTheWindowsThread)
{
    TTempDir dir;
    const std::vector<std::string> names = {"a.png", "b.png", "c.png"};
    for (const std::string& n : names) {
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(qRgb(10, 20, 30));
        ASSERT_TRUE(img.save(QString::fromStdString(dir.File(n)), "PNG"));
    }
    for (const int windowNice : {-1, 5, 19}) {
        int window = 0;
        std::vector<int> workers;
        std::mutex lock;
        // The window's thread as it runs (-1: as the tests run), or started at that nice value.
        std::thread windowThread([&] {
            const id_t self = static_cast<id_t>(::gettid());
            if (windowNice >= 0)
                ::setpriority(PRIO_PROCESS, self, windowNice);
            window = ::getpriority(PRIO_PROCESS, self);
            TSheetCellQueue queue;
            queue.Workers = 3;
            queue.OnDecodeAdmitted = [&](uint64_t) {
                const std::lock_guard<std::mutex> guard(lock);
                workers.push_back(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())));
            };
            queue.Start(dir.Path() + "/", names, {}, ContactSheetSmallCell, sfLinear);
            for (int i = 0; i < 3; ++i)
                queue.Take(i, TestPatienceMs);
            queue.Stop();
        });
        windowThread.join();
        ASSERT_EQ(workers.size(), 3u) << windowNice;
        for (const int nice : workers) {
            if (window < 19) {
                EXPECT_GT(nice, window) << windowNice;
            } else {
                EXPECT_EQ(nice, 19) << "nothing is lower than the lowest";
            }
        }
    }
}

// Counts how often a decode asks whether to stop, and holds it at the ask HoldAt until the stop it
// asks answers yes (the sheet has asked it to end).
class TRowGate {
public:
    explicit TRowGate(int HoldAt) : FHoldAt(HoldAt) {}
    void Ask(const TDecodeStop& Stop)
    {
        if (++FAsks != FHoldAt)
            return;
        FHeld = true;
        WaitUntil([&] { return Stop(); });
    }
    int Asks() const { return FAsks; }
    bool Held() const { return FHeld; }

private:
    const int FHoldAt;
    std::atomic<int> FAsks{0};
    std::atomic<bool> FHeld{false};
};

// A cell under way when the sheet ends stops at its next row: its decoder asks before every row
// (and between the scans a progressive JPEG reads first), and reads no row after the sheet asked it
// to stop. The decode is held at a row by a gate in its asking until the sheet has asked.
TEST(ContactSheetCells, ACellUnderWayStopsAtItsNextRowWhenTheSheetEnds)
{
    TTempDir dir;
    std::vector<uint32_t> pixels(1600 * 1200);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    const auto jpeg = [&](const char* Name, bool Progressive) {
        const std::vector<uint8_t> bytes = TJPEGImage::EncodePixels(pixels.data(), 1600, 1200, 90, Progressive);
        std::ofstream(dir.File(Name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
    };
    const auto png = [&](const char* Name, int W, int H) {
        const QImage img(reinterpret_cast<const uchar*>(pixels.data()), W, H, 1600 * 4, QImage::Format_RGB32);
        ASSERT_TRUE(img.save(QString::fromStdString(dir.File(Name)), "PNG"));
    };
    jpeg("baseline.jpg", false);
    jpeg("progressive.jpg", true);
    png("reduced.png", 1600, 1200);  // scaled into its cell from its rows
    png("whole.png", 150, 100);      // smaller than its cell: decoded whole
    const struct {
        const char* Name;
        int HoldAt;
    } cases[] = {{"baseline.jpg", 5}, {"progressive.jpg", 5}, {"reduced.png", 40}, {"whole.png", 20}};
    for (const auto& c : cases) {
        // Left alone, the decode asks many more times: the cell is well under way when held.
        int asks = 0;
        const std::unique_ptr<TSheetCell> whole =
            PrepareContactSheetCell(dir.File(c.Name), ContactSheetSmallCell, sfLinear, nullptr, [&] {
                ++asks;
                return false;
            });
        EXPECT_EQ(whole->Result, cpLoaded) << c.Name;
        ASSERT_GT(asks, c.HoldAt + 10) << c.Name;

        TRowGate gate(c.HoldAt);
        {
            TSheetCellQueue queue;
            queue.Workers = 1;
            queue.OnDecodeRow = [&](const std::string&, const TDecodeStop& Stop) { gate.Ask(Stop); };
            queue.Start(dir.Path() + "/", {c.Name}, {}, ContactSheetSmallCell, sfLinear);
            ASSERT_TRUE(WaitUntil([&] { return gate.Held(); })) << c.Name;
            queue.Stop();
            EXPECT_EQ(queue.Held(), 0u) << c.Name;
        }
        EXPECT_EQ(gate.Asks(), c.HoldAt) << c.Name << ": rows were read after the stop";
    }
}

TEST_F(TSheetCommands, ScreenshotReplacesTheImageAndCountsAsModified)
{
    WriteSolidPng("p.png", 8, 8, qRgb(1, 2, 3));
    Load("p.png");
    F->ContactSheet.SetScreenGrabber([] {
        QImage shot(30, 20, QImage::Format_RGB32);
        shot.fill(qRgb(0, 200, 0));
        return shot;
    });
    F->Click(mi::EXTRA_Screenshot1);
    EXPECT_EQ(F->MainImage.FileName, "ScreenShot.jpg");
    EXPECT_EQ(F->MainImage.ImageKind, ikJpeg);
    EXPECT_TRUE(F->MainImage.Modified);
    ASSERT_EQ(View().Width(), 30);
    ASSERT_EQ(View().Height(), 20);
    EXPECT_EQ(View().Pixel(29, 19), 0xFF00C800u);
    EXPECT_TRUE(F->Undo.Step().UndoAvailable);

    // Being modified, it is asked about before a contact sheet replaces it; Cancel changes nothing.
    F->Item(mi::OPTIONS_Toggle_ChangesnotSavedWarning1).SetChecked(true);
    Fx.Prompter.MessageAnswers = {mrCancel};
    List();
    F->Click(mi::EXTRAS_CreateContactsheet1);
    ASSERT_FALSE(Fx.Prompter.Messages().empty());
    EXPECT_EQ(Fx.Prompter.Messages().back(), "ScreenShot.jpg\n\rSave Changes ?");
    EXPECT_EQ(F->MainImage.FileName, "ScreenShot.jpg");
    EXPECT_EQ(View().Width(), 30);

    // A screen the windowing system does not hand out changes nothing and says so.
    F->MainImage.Modified = false;
    F->ContactSheet.SetScreenGrabber([] { return QImage(); });
    F->Click(mi::EXTRA_Screenshot1);
    EXPECT_EQ(Fx.Prompter.Messages().back(),
              "Screenshot\n\r\n\rThe Screen could not be copied: the windowing system does not hand it out.");
    EXPECT_EQ(View().Width(), 30);
    EXPECT_FALSE(F->MainImage.Modified);
}

TEST(Screen, TheGrabHasTheScreensSize)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "the offscreen platform has no screen to copy (run under Xvfb)";
    const QImage shot = GrabPrimaryScreen();
    ASSERT_FALSE(shot.isNull());
    const QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(shot.size(), screen->geometry().size() * screen->devicePixelRatio());
}

}  // namespace
