// Contact sheets and screenshots: generated JPEG images that replace the current image in the view
// and exist only in memory until they are saved.
#include <QCoreApplication>
#include <QListWidget>
#include <QProgressBar>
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
            // The cell from the workers; while it is not ready the window goes on painting (the
            // checks below still come once per cell).
            std::unique_ptr<TSheetCell> cell;
            while (!(cell = cells.Take(i, 10)) && !F.AbortRequested)
                QCoreApplication::processEvents();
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
            if (cell->Framed.Empty())
                sheet->FillRectS(place.Left, place.Top, place.Right, place.Bottom, ContactSheetCellFrame);
            else
                StretchTransfer(sheet, place, sheet->BoundsRect(), &cell->Framed, cell->Framed.BoundsRect(), sfNearest,
                                dmOpaque);
            if (names)
                sheet->Textout(x, y + CellSize, TRect{x, y + CellSize, x + CellSize, y + CellSize + Gap}, name);
            x += CellSize + Gap;
            if (x + Gap >= sheet->Width()) {
                x = Gap;
                y += CellSize + Gap;
            }
            // Only the cell's area is reported: the view repaints what shows of it, not the whole sheet.
            sheet->AreaChanged(TRect{place.Left, place.Top, place.Right, place.Bottom + (names ? Gap : 0)});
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
