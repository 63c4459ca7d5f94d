// Contact sheet layout and cell pictures; the command itself is in Unit1Sheets.cpp.
#include "ContactSheet.h"

#include <QFontDatabase>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <thread>

#include "Classes.h"
#include "Graphics.h"
#include "ImageCommands.h"
#include "pixtaJPegExif.h"
#include "pngcodec.h"
#include "tiff_ReadTiff.h"

TContactSheetLayout ContactSheetLayout(int Count, int CellSize, int Gap)
{
    TContactSheetLayout l;
    if (Count <= 0 || CellSize < 0 || Gap < 0)
        return l;
    int rows = 0;
    while (static_cast<int64_t>(rows + 1) * (rows + 1) <= Count)
        ++rows;
    int columns = rows;
    while (static_cast<int64_t>(columns) * rows < Count)
        ++columns;
    const int64_t pitch = static_cast<int64_t>(CellSize) + Gap;
    const int64_t width = columns * pitch + Gap;
    const int64_t height = rows * pitch + Gap;
    if (width > INT_MAX || height > INT_MAX)
        return l;
    l.Columns = columns;
    l.Rows = rows;
    l.Width = static_cast<int>(width);
    l.Height = static_cast<int>(height);
    return l;
}

void FillSheetInBands(TBitmap32& Sheet, TColor32 Colour, size_t BandBytes, const std::function<void()>& Between)
{
    if (Sheet.Empty())
        return;
    const size_t rowBytes = static_cast<size_t>(Sheet.Width()) * sizeof(TColor32);
    const int band = static_cast<int>(std::clamp<size_t>(BandBytes / rowBytes, 1, static_cast<size_t>(Sheet.Height())));
    Sheet.ChangeInUpdate([&] {
        for (int y = 0; y < Sheet.Height(); y += band) {
            Sheet.FillRect(0, y, Sheet.Width(), std::min(Sheet.Height(), y + band), Colour);
            if (y + band < Sheet.Height() && Between)
                Between();
        }
    });
}

TCellPicture LoadContactSheetPicture(const std::string& Path, int CellSize, TBitmap32& Picture)
{
    try {
        if (CheckJpegFile(Path) > 0) {
            tJPegStructure structure;
            if (CellSize == ContactSheetSmallCell && ReadJpegFile(Path, 0, nullptr, structure)) {
                // An embedded picture claiming far more than a thumbnail's size (broken or crafted)
                // is refused by the loader and left for the scaled main picture.
                tJPegStructure thumbnail;
                if (LoadExifThumbnail(structure, &Picture, thumbnail) && !Picture.Empty())
                    return cpLoaded;
            }
            ClearJpegStructure(structure);
            // The reader keeps the width below twice its target: half the cell size (all are even).
            TJpegDecodeResult decode = jdNotAsked;
            if (ReadJpegFile(Path, std::max(1, CellSize / 2), &Picture, structure, &decode) && decode == jdDecoded &&
                !Picture.Empty())
                return cpLoaded;
        } else if (CheckPngFile(Path) > 0) {
            TPNGObject png;
            png.LoadFromFile(Path);
            Picture.Assign(&png);
            if (!Picture.Empty())
                return cpLoaded;
        } else if (CheckBmpFile(Path) > 0) {
            Picture.LoadFromFile(Path);
            if (!Picture.Empty())
                return cpLoaded;
        } else if (CheckTiffFile(Path) > 0) {
            TBitmap bitmap;
            LoadTiffFile(Path, bitmap);
            Picture.Assign(&bitmap);
            if (!Picture.Empty())
                return cpLoaded;
        } else {
            return cpUnknownKind;
        }
    } catch (...) {
        // A file that fails to load is not reported; its cell shows the frame alone.
    }
    try {
        Picture.SetSize(0, 0);
    } catch (...) {
    }
    return cpFailed;
}

std::unique_ptr<TSheetCell> PrepareContactSheetCell(const std::string& Path, int CellSize, TStretchFilter Filter)
{
    auto cell = std::make_unique<TSheetCell>();
    try {
        TBitmap32 picture;
        cell->Result = LoadContactSheetPicture(Path, CellSize, picture);
        if (cell->Result != cpUnknownKind)
            LetterboxIntoFrame(true, CellSize, CellSize, ContactSheetCellFrame, Filter, picture, cell->Framed);
    } catch (...) {
        // No memory for the frame: the sheet shows the frame colour alone.
        cell->Framed.SetSize(0, 0);
    }
    return cell;
}

namespace {

class TSheetCellPreparer : public TThumbPreparer {
public:
    TSheetCellPreparer(int CellSize, TStretchFilter Filter) : FCellSize(CellSize), FFilter(Filter) {}
    std::unique_ptr<TThumbItem> Prepare(const std::string& Path, int) override
    {
        return PrepareContactSheetCell(Path, FCellSize, FFilter);
    }

private:
    int FCellSize;
    TStretchFilter FFilter;
};

}  // namespace

TSheetCellQueue::~TSheetCellQueue() { Stop(); }

int TSheetCellQueue::DefaultWorkers()
{
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores - 2, 1, 4);
}

size_t TSheetCellQueue::CellsAhead(int CellSize, int Workers)
{
    const size_t cellBytes = static_cast<size_t>(std::max(1, CellSize)) * static_cast<size_t>(std::max(1, CellSize)) * 4;
    return std::max(static_cast<size_t>(std::max(1, Workers)) * 2, AheadBytes / cellBytes);
}

void TSheetCellQueue::Start(const std::string& Folder, std::vector<std::string> Names, std::vector<int> Only,
                            int CellSize, TStretchFilter Filter)
{
    Stop();
    {
        std::lock_guard<std::mutex> lock(FLock);
        FCells.clear();
        FFinished = false;
        FTaken = 0;
    }
    FAhead = CellsAhead(CellSize, Workers);
    TThumbJob job;
    job.Folder = Folder;
    job.Names = std::move(Names);
    job.Only = std::move(Only);
    job.Allowed = FAhead;
    // The window waits for these cells: they run at the window's own priority.
    FCore.Niceness = 0;
    FCore.Workers = Workers;
    FCore.Start(
        std::move(job), std::make_shared<TSheetCellPreparer>(CellSize, Filter),
        [this](uint64_t, int Index, std::unique_ptr<TThumbItem> Item) {
            std::unique_ptr<TSheetCell> cell(dynamic_cast<TSheetCell*>(Item.get()));
            if (!cell)
                return;
            Item.release();
            {
                std::lock_guard<std::mutex> lock(FLock);
                FCells[Index] = std::move(cell);
            }
            FReady.notify_all();
        },
        [this](uint64_t, int, bool) {
            {
                std::lock_guard<std::mutex> lock(FLock);
                FFinished = true;
            }
            FReady.notify_all();
        });
}

std::unique_ptr<TSheetCell> TSheetCellQueue::Take(int Index, int WaitMs)
{
    std::unique_lock<std::mutex> lock(FLock);
    FReady.wait_for(lock, std::chrono::milliseconds(std::max(0, WaitMs)),
                    [&] { return FFinished || FCells.count(Index) > 0; });
    auto it = FCells.find(Index);
    std::unique_ptr<TSheetCell> cell;
    if (it != FCells.end()) {
        cell = std::move(it->second);
        FCells.erase(it);
    } else if (FFinished) {
        // The workers ended without it (they were stopped, or it raised where nothing may).
        cell = std::make_unique<TSheetCell>();
    } else {
        return nullptr;
    }
    ++FTaken;
    lock.unlock();
    FCore.Allow(FTaken + FAhead);
    return cell;
}

size_t TSheetCellQueue::Held()
{
    std::lock_guard<std::mutex> lock(FLock);
    return FCells.size();
}

void TSheetCellQueue::Stop()
{
    FCore.StopAndJoin();
    std::lock_guard<std::mutex> lock(FLock);
    FCells.clear();
}

std::string ContactSheetFontName()
{
    for (const char* name : {"Terminal", "System", "Default"})
        if (QFontDatabase::hasFamily(QString::fromLatin1(name)))
            return name;
    return "Terminal";
}
