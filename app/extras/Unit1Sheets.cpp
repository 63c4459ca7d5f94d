// Contact sheets and screenshots: generated JPEG images that replace the current image in the view
// and exist only in memory until they are saved.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "ContactSheet.h"
#include "ContactSheetFeature.h"
#include "Dialogs.h"
#include "FileListing.h"
#include "ImageCommands.h"
#include "MenuItems.h"
#include "Raster32Transforms.h"
#include "Screen.h"
#include "Unit1.h"
#include "pixtaJPegExif.h"
#include "pixtaTools.h"

namespace {

const char* const ScreenShotFileName = "ScreenShot.jpg";

// The current-image record of a generated picture.
void SetGeneratedImage(tMainImage& Image, const char* FileName, bool Modified)
{
    Image.ListIndex = -1;
    Image.FileName = FileName;
    Image.Directory.clear();
    Image.ImageKind = ikJpeg;
    Image.DecodeQuality = 0;
    ClearJpegStructure(Image.JPegStructure);
    // No camera values belong to a generated picture.
    ClearExifResult(Image.ExifResult);
    Image.Modified = Modified;
    Image.PixelsEdited = false;
}

// Restores the default cursor and discards pending keystrokes on every way out.
class TCursorRestore {
public:
    explicit TCursorRestore(TForm1& Form) : FForm(Form) { SetHourglassCursor(true); }
    ~TCursorRestore()
    {
        SetHourglassCursor(FForm.Busy());
        FForm.FlushKeyboardMessages();
    }
    TCursorRestore(const TCursorRestore&) = delete;
    TCursorRestore& operator=(const TCursorRestore&) = delete;

private:
    TForm1& FForm;
};

// The cells placed since the view was last told of them, told at most once a frame of the screen:
// the view repaints no more often than the screen can show it, and the window's thread leaves the
// cores to the workers. What is held back is told when its frame has come, also while the window
// waits for the next cell (a timer wakes the wait), and when the sheet ends.
class TSheetPaints {
public:
    // FrameMs 0: a frame of Window's screen.
    TSheetPaints(TBitmap32& Sheet, const QWidget& Window, double FrameMs) : FSheet(Sheet)
    {
        const QScreen* screen = Window.screen();
        const qreal hz = screen && screen->refreshRate() > 0 ? screen->refreshRate() : 60;
        FFrameMs = FrameMs > 0 ? FrameMs : std::clamp(1000.0 / hz, 1000.0 / 240, 1000.0 / 24);
        FTimer.setSingleShot(true);
        FTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Show(); });
    }
    ~TSheetPaints()
    {
        try {
            Show();
        } catch (...) {
            // The view shows these cells at its next whole repaint.
        }
    }
    TSheetPaints(const TSheetPaints&) = delete;
    TSheetPaints& operator=(const TSheetPaints&) = delete;

    // A cell was placed into Area of the sheet, its own changes held back (THeldChanges).
    void Placed(const TRect& Area)
    {
        FPending = FAny ? TRect{std::min(FPending.Left, Area.Left), std::min(FPending.Top, Area.Top),
                                std::max(FPending.Right, Area.Right), std::max(FPending.Bottom, Area.Bottom)}
                        : Area;
        FAny = true;
        if (!FShown.isValid() || FShown.elapsed() >= FFrameMs)
            Show();
    }
    // The window is about to wait for the next cell: what is held back is told when its frame comes.
    void BeforeWait()
    {
        if (FAny && !FTimer.isActive())
            FTimer.start(static_cast<int>(std::clamp(std::ceil(FFrameMs - static_cast<double>(FShown.elapsed())), 0.0,
                                                     static_cast<double>(INT_MAX))));
    }
    // Tells the view of what is held back, now.
    void Show()
    {
        FTimer.stop();
        if (!FAny)
            return;
        FAny = false;
        FShown.start();
        FSheet.AreaChanged(FPending);
    }

private:
    TBitmap32& FSheet;
    double FFrameMs = 1000.0 / 60;
    QElapsedTimer FShown;  // since the view was last told; invalid before the first time
    QTimer FTimer;
    TRect FPending{};
    bool FAny = false;
};

// Holds back the changes a bitmap reports while the holder lives (the text drawn into it reports
// its own).
class THeldChanges {
public:
    explicit THeldChanges(TBitmap32& Bitmap) : FBitmap(Bitmap) { FBitmap.BeginUpdate(); }
    ~THeldChanges() { FBitmap.EndUpdate(); }
    THeldChanges(const THeldChanges&) = delete;
    THeldChanges& operator=(const THeldChanges&) = delete;

private:
    TBitmap32& FBitmap;
};

// Marks the sheet as being filled for the lifetime of the mark.
class TBuildingMark {
public:
    explicit TBuildingMark(bool& Flag) : FFlag(Flag) { FFlag = true; }
    ~TBuildingMark() { FFlag = false; }
    TBuildingMark(const TBuildingMark&) = delete;
    TBuildingMark& operator=(const TBuildingMark&) = delete;

private:
    bool& FFlag;
};

}  // namespace

bool TContactSheetFeature::ResizeIntoFrame(bool Enabled, int Width, int Height, TColor32 FillColor,
                                           TStretchFilter Filter, TBitmap32& Source, TBitmap32& Dest)
{
    LetterboxIntoFrame(Enabled, Width, Height, FillColor, Filter, Source, Dest);
    return false;
}

void TContactSheetFeature::EXTRAS_CreateContactsheet1Click(TObject*)
{
    CreateContactSheet(ContactSheetSmallCell, ContactSheetGap, sfLinear);
}

void TContactSheetFeature::EXTRAS_Create_ContactsheetHighQuality1Click(TObject*)
{
    CreateContactSheet(ContactSheetMediumCell, ContactSheetGap, sfLinear);
}

void TContactSheetFeature::EXTRAS_CreateContactsheetVeryHighQuality1Click(TObject*)
{
    CreateContactSheet(ContactSheetLargeCell, ContactSheetGap, sfLanczos);
}

void TContactSheetFeature::CreateContactSheet(int CellSize, int Gap, TStretchFilter Filter)
{
    TBitmap32* sheet = F.Image321 ? F.Image321->Bitmap() : nullptr;
    if (!sheet || !F.ListBox1->isEnabledTo(&F) || F.ListBox1->count() == 0)
        return;
    const int entryCount = F.ListBox1->count();
    if (!F.AskSaveBeforeReplacing())
        return;

    TCursorRestore cursor(F);
    F.AbortRequested = false;
    F.FlushKeyboardMessages();

    const int selected = static_cast<int>(F.ListBox1->selectedItems().size());
    const bool onlySelected = selected >= 2;
    const int count = onlySelected ? selected : entryCount;
    const TContactSheetLayout layout = ContactSheetLayout(count, CellSize, Gap);
    if (layout.Columns == 0)
        return;

    // The overlays mark the previous photo's pixels; over a sheet they would blink at nothing.
    F.RemoveOverExposureLayer();
    F.RemoveUnderExposureLayer();
    F.Click(mi::EDIT_AddToUNDO1);
    SetGeneratedImage(F.MainImage, ContactSheetFileName, false);
    F.Image321->setProperty("Tag", -1);
    try {
        sheet->SetSizeFilledWhole(layout.Width, layout.Height);
    } catch (const std::exception&) {
        // A folder of many thousand pictures asks for more memory than there is: the image shown
        // before comes back.
        F.Click(mi::EDIT_Undo1);
        Prompter().MessageDlg("Contactsheet\n\r\n\rNot enough Memory for a Contactsheet of " + std::to_string(layout.Width) +
                                  "x" + std::to_string(layout.Height) + " Pixels.",
                              mtError, mbOK);
        return;
    }
    if (F.Marked(mi::OPTIONS_SUB_RADIO_OriginalSize1))
        F.Click(mi::VIEW_OriginalSize1);
    else
        F.Click(mi::VIEW_FitonScreen1);

    const std::string folder = F.ListedFolder();
    const bool names = F.Marked(mi::OPTIONS_TOGGLE_ShowFilenamesinContactsheet1);
    // The entries as they stand now: the workers load and frame the cells of these, in list order,
    // ahead of the loop below, which only places them.
    std::vector<std::string> entryNames;
    std::vector<int> cellEntries;
    std::vector<bool> hasCell(static_cast<size_t>(entryCount), false);
    entryNames.reserve(static_cast<size_t>(entryCount));
    for (int i = 0; i < entryCount; ++i) {
        entryNames.push_back(F.ListEntryName(i));
        if (!onlySelected || F.ListBox1->item(i)->isSelected()) {
            cellEntries.push_back(i);
            hasCell[static_cast<size_t>(i)] = true;
        }
    }
    TSheetCellQueue cells;
    cells.OnDecodeRow = FDecodeRowHook;
    cells.Start(folder, entryNames, onlySelected ? cellEntries : std::vector<int>{}, CellSize, Filter);
    bool completed = true;
    {
        TLongOperation op(F);
        const TAbortableWork work(F);
        const TBuildingMark building(FBuilding);
        // The sheet of a large folder is hundreds of megabytes: filled in bands of a few, with the
        // window's events handled in between (a keystroke is kept for the loop below).
        FillSheetInBands(*sheet, ContactSheetBackground, size_t(8) << 20,
                         [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
        F.ProgressBar1->setRange(0, std::max(1, entryCount - 1));
        if (names) {
            TFont& font = sheet->Font();
            font.SetName(ContactSheetFontName());
            font.SetStyle(fsBold);
            font.SetColor(clBlack);
            font.SetHeight(Gap);
            sheet->Textout(Gap, 0, folder);
            font.SetStyle(0);
        }
        int x = Gap, y = Gap;
        TSheetPaints paints(*sheet, F, FPaintFrameMs);
        // A worker that brings the cell the window waits for wakes the window's event loop.
        const auto wake = [&Form = F] { QMetaObject::invokeMethod(&Form, [] {}, Qt::QueuedConnection); };
        for (int i = 0; i < F.ListBox1->count(); ++i) {
            // Another listing while the sheet was built ends it as it stands.
            if (F.ListBox1->count() != entryCount || F.ListEntryName(i) != entryNames[static_cast<size_t>(i)]) {
                completed = false;
                break;
            }
            F.ProgressBar1->setValue(i);
            // The entries selected when the sheet began (the window is disabled since).
            if (!hasCell[static_cast<size_t>(i)])
                continue;
            const std::string& name = entryNames[static_cast<size_t>(i)];
            // The cell from the workers; while it is not ready the window waits in its event loop,
            // answering its events at once, until the cell wakes it (the checks below still come
            // once per cell).
            std::unique_ptr<TSheetCell> cell;
            while (!(cell = cells.TakeOrCall(i, wake)) && !F.AbortRequested) {
                paints.BeforeWait();
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            // Esc, "&Abort Operation", a hand-over or a closing window while the cell was under way
            // ends the sheet at once, with the cells drawn so far: the decodes under way stop at
            // their next row below.
            if (!cell) {
                F.AbortRequested = false;
                break;
            }
            if (cell->Result == cpUnknownKind)
                continue;
            // Another image opened while the sheet was built ends it as it stands.
            if (F.MainImage.FileName != ContactSheetFileName) {
                completed = false;
                break;
            }
            const TRect place{x, y, x + CellSize, y + CellSize};
            {
                const THeldChanges held(*sheet);
                if (cell->Framed.Empty())
                    sheet->FillRectS(place.Left, place.Top, place.Right, place.Bottom, ContactSheetCellFrame);
                else
                    StretchTransfer(sheet, place, sheet->BoundsRect(), &cell->Framed, cell->Framed.BoundsRect(),
                                    sfNearest, dmOpaque);
                if (names)
                    sheet->Textout(x, y + CellSize, TRect{x, y + CellSize, x + CellSize, y + CellSize + Gap}, name);
            }
            x += CellSize + Gap;
            if (x + Gap >= sheet->Width()) {
                x = Gap;
                y += CellSize + Gap;
            }
            // Only the cells' area is reported: the view repaints what shows of it, not the whole sheet.
            paints.Placed(TRect{place.Left, place.Top, place.Right, place.Bottom + (names ? Gap : 0)});
            QCoreApplication::processEvents();
            // Esc, "&Abort Operation" or a closing window ends the sheet with the cells drawn so far.
            if (F.AbortRequested) {
                F.AbortRequested = false;
                break;
            }
        }
        cells.Stop();
    }
    if (completed)
        F.UpdateDisplay(true);
}

void TContactSheetFeature::EXTRA_Screenshot1Click(TObject*)
{
    TBitmap32* bitmap = F.Image321 ? F.Image321->Bitmap() : nullptr;
    if (!bitmap)
        return;
    if (!F.AskSaveBeforeReplacing())
        return;
    TCursorRestore cursor(F);
    QImage shot = FScreenGrabber ? FScreenGrabber() : GrabPrimaryScreen();
    if (shot.isNull() || shot.width() <= 0 || shot.height() <= 0) {
        Prompter().MessageDlg("Screenshot\n\r\n\rThe Screen could not be copied: the windowing system does not hand it out.",
                              mtError, mbOK);
        return;
    }
    shot = shot.convertToFormat(QImage::Format_RGB32);
    F.Click(mi::EDIT_AddToUNDO1);
    SetGeneratedImage(F.MainImage, ScreenShotFileName, true);
    F.Image321->setProperty("Tag", -1);
    bitmap->SetSizeFilledWhole(shot.width(), shot.height());
    for (int y = 0; y < shot.height(); ++y)
        std::memcpy(bitmap->Bits() + static_cast<size_t>(y) * shot.width(), shot.constScanLine(y),
                    static_cast<size_t>(shot.width()) * sizeof(TColor32));
    bitmap->Changed();
    if (F.Marked(mi::OPTIONS_SUB_RADIO_OriginalSize1))
        F.Click(mi::VIEW_OriginalSize1);
    else
        F.Click(mi::VIEW_FitonScreen1);
    F.UpdateDisplay(true);
}
