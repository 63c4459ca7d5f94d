// Contact sheet layout and cell pictures; the command itself is in Unit1Sheets.cpp.
#include "ContactSheet.h"

#include <QFontDatabase>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>

#include "Classes.h"
#include "Graphics.h"
#include "ImageCommands.h"
#include "Processors.h"
#include "Raster32RowScale.h"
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

namespace {

// A BMP or TIFF picture is read into a platform bitmap (up to 4 bytes a pixel, two of them while
// Qt's BMP reader converts), copied into 32-bit rows and put into the cell's 32-bit bitmap: about
// 12 bytes a pixel at the peak, beside the file, which is held whole (twice through Qt's reader).
constexpr uint64_t PlatformRouteBytesPerPixel = 12;

uint64_t PlatformRouteBytes(uint64_t Pixels, int64_t FileBytes)
{
    if (Pixels == 0)
        return UnknownDecodeBytes;
    return Pixels * PlatformRouteBytesPerPixel + 2 * static_cast<uint64_t>(std::max<int64_t>(0, FileBytes));
}

// A JPEG file is held whole while it decodes, at the scale the reader picks for the target size,
// straight into the 32-bit picture; a file of several scans keeps its coefficients besides.
uint64_t JpegDecodeBytes(int64_t FileBytes, const tJPegStructure& Structure, int TargetSize)
{
    int width = 0, height = 0;
    if (!JpegFrameSize(Structure, width, height) || width <= 0 || height <= 0)
        return UnknownDecodeBytes;
    const TJPEGScale scale = JpegScaleFor(width, TargetSize);
    const uint64_t pixels = uint64_t(JpegScaledSide(width, scale)) * static_cast<uint64_t>(JpegScaledSide(height, scale));
    return static_cast<uint64_t>(std::max<int64_t>(0, FileBytes)) + pixels * sizeof(TColor32) +
           static_cast<uint64_t>(JpegCoefficientBytes(Structure));
}

// A PNG file decodes into the PNG object's rows, which are then drawn into the 32-bit picture.
uint64_t PngDecodeBytes(const std::string& Path)
{
    TPngHeader header;
    if (!ReadPngHeader(Path, header))
        return UnknownDecodeBytes;
    return PngImageBytes(header) + uint64_t(header.Width) * header.Height * sizeof(TColor32);
}

uint64_t BmpDecodeBytes(const std::string& Path, int64_t FileBytes)
{
    int width = 0, height = 0;
    if (!ReadBmpSize(Path, width, height))
        return UnknownDecodeBytes;
    return PlatformRouteBytes(uint64_t(width) * static_cast<uint64_t>(height), FileBytes);
}

// An interlaced picture's rows are whole only once its last pass is in. Scaled from the parts of
// rows its passes bring, it holds the vertical sums of every frame row (16 bytes a source column
// each); scaled from its rows handed over at the end, the picture's 32-bit pixels: the passes hold
// less where the picture is at least four times as tall as its place in the frame.
bool PngScaledFromPasses(const TPngHeader& Header, const TRect& Target)
{
    return Header.InterlaceMethod != 0 && 4 * static_cast<int64_t>(Target.Bottom - Target.Top) <= Header.Height;
}

// What the scale of a PNG into its frame holds: the tables and the vertical sums of the frame rows
// under way (a few source-wide rows), of every frame row when scaled from the passes, or beside the
// whole 32-bit picture of an interlaced one that is not.
uint64_t PngScaleBytes(const TPngHeader& Header, const TRect& Target, TStretchFilter Filter)
{
    const int width = static_cast<int>(Header.Width), height = static_cast<int>(Header.Height);
    if (PngScaledFromPasses(Header, Target))
        return TResampleFromRows::HeldBytes(width, height, Target, Filter, true);
    const uint64_t picture = Header.InterlaceMethod != 0 ? uint64_t(Header.Width) * Header.Height * sizeof(TColor32) : 0;
    return picture + TResampleFromRows::HeldBytes(width, height, Target, Filter);
}

// A PNG that its frame resamples is scaled into the frame from its rows as they are decoded: the
// decode holds the file's two filtered rows, one row of pixels on the way, the scale, zlib's input
// block and window, and the frame itself.
uint64_t PngRowRoadBytes(const TPngHeader& Header, int CellSize, const TRect& Target, TStretchFilter Filter)
{
    const uint64_t width = Header.Width;
    const uint64_t fileRow = static_cast<uint64_t>(BytesForPixels(Header.Width, Header.ColorType, Header.BitDepth)) + 1;
    const uint64_t bitmapRow = PngBitmapRowBytes(Header.Width, PngBitmapBits(Header.ColorType, Header.BitDepth));
    const uint64_t rows = 2 * fileRow + bitmapRow + 2 * width + width * sizeof(TColor32);
    constexpr uint64_t zlib = PngReadBlockSize + (uint64_t(64) << 10);
    const uint64_t frame = uint64_t(CellSize) * static_cast<uint64_t>(CellSize) * sizeof(TColor32);
    return rows + zlib + frame + PngScaleBytes(Header, Target, Filter);
}

// What a header-reading step tells; one that fails tells nothing, and the decode (which fails
// itself, most likely) is then made alone.
template <class TEstimate>
uint64_t Estimated(const TEstimate& Estimate)
{
    try {
        return Estimate();
    } catch (...) {
        return UnknownDecodeBytes;
    }
}

}  // namespace

TCellPicture LoadContactSheetPicture(const std::string& Path, int CellSize, TBitmap32& Picture,
                                     const TDecodeAdmission& Admit, const TDecodeStop& Stop)
{
    const auto admitted = [&](uint64_t Bytes) { return !Admit || Admit(Bytes); };
    try {
        if (const int32_t fileBytes = CheckJpegFile(Path); fileBytes > 0) {
            // The segments, read without the scan data, hold the picture's size and the EXIF
            // thumbnail.
            tJPegStructure structure;
            const bool scanned = ReadJpegFile(Path, 0, nullptr, structure);
            if (CellSize == ContactSheetSmallCell && scanned) {
                // An embedded picture claiming far more than a thumbnail's size (broken or crafted)
                // is refused by the loader and left for the scaled main picture. Thumbnails are
                // small enough (MaxExifThumbnailSide) to be decoded outside the budget.
                tJPegStructure thumbnail;
                if (LoadExifThumbnail(structure, &Picture, thumbnail) && !Picture.Empty())
                    return cpLoaded;
            }
            // The reader keeps the width below twice its target: half the cell size (all are even).
            const int target = std::max(1, CellSize / 2);
            const uint64_t bytes = scanned ? JpegDecodeBytes(fileBytes, structure, target) : UnknownDecodeBytes;
            ClearJpegStructure(structure);
            TJpegDecodeResult decode = jdNotAsked;
            TJpegDecodeDetails details;
            details.Stop = Stop;
            if (admitted(bytes) && ReadJpegFile(Path, target, &Picture, structure, &decode, &details) &&
                decode == jdDecoded && !Picture.Empty())
                return cpLoaded;
        } else if (CheckPngFile(Path) > 0) {
            if (admitted(Estimated([&] { return PngDecodeBytes(Path); }))) {
                TPNGObject png;
                png.Stop = Stop;
                png.LoadFromFile(Path);
                Picture.Assign(&png);
                if (!Picture.Empty())
                    return cpLoaded;
            }
        } else if (const int32_t bmpBytes = CheckBmpFile(Path); bmpBytes > 0) {
            if (admitted(Estimated([&] { return BmpDecodeBytes(Path, bmpBytes); }))) {
                Picture.LoadFromFile(Path);
                if (!Picture.Empty())
                    return cpLoaded;
            }
        } else if (const int32_t tiffBytes = CheckTiffFile(Path); tiffBytes > 0) {
            if (admitted(Estimated([&] { return PlatformRouteBytes(TiffLargestPagePixels(Path), tiffBytes); }))) {
                TBitmap bitmap;
                LoadTiffFile(Path, bitmap);
                Picture.Assign(&bitmap);
                if (!Picture.Empty())
                    return cpLoaded;
            }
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

bool PngCellFromRows(const std::string& Path, int CellSize, TStretchFilter Filter, TBitmap32& Framed,
                     TCellPicture& Result, const TDecodeAdmission& Admit, const TDecodeStop& Stop)
{
    TPngHeader header;
    try {
        if (CheckPngFile(Path) <= 0 || !ReadPngHeader(Path, header))
            return false;
    } catch (...) {
        return false;
    }
    const int width = static_cast<int>(header.Width), height = static_cast<int>(header.Height);
    const TRect target = FramePictureRect(width, height, CellSize);
    // Only a picture the frame reduces is worth it: a smaller one is small to hold whole.
    if (target.Right - target.Left > width || target.Bottom - target.Top > height ||
        !TResampleFromRows::Resamples(width, height, target, Filter))
        return false;
    const bool fromPasses = PngScaledFromPasses(header, target);
    // The frame as the letter-box makes it: a frame that cannot be had leaves the cell empty.
    TBitmap32 frame;
    frame.SetSizeFilledWhole(CellSize, CellSize);
    frame.Clear(ContactSheetCellFrame);
    Result = cpFailed;
    if (!Admit || Admit(Estimated([&] { return PngRowRoadBytes(header, CellSize, target, Filter); }))) {
        try {
            std::unique_ptr<TResampleFromRows> scale;
            TPngRowTarget rows;
            rows.Begin = [&](int W, int H) {
                // The file is read anew: it may have changed since its header was.
                if (W != width || H != height)
                    throw EPngError(EPngErrorResizeText);
                scale = std::make_unique<TResampleFromRows>(frame, target, W, H, Filter);
            };
            rows.Row = [&](int Y, const uint32_t* Line) { scale->Row(Y, Line); };
            if (fromPasses)
                rows.PassRow = [&](int Y, int First, int Step, int Count, const uint32_t* Line) {
                    scale->Part(Y, Line, First, Step, Count);
                };
            TPNGObject png;
            png.Stop = Stop;
            png.LoadFromFileToRows(Path, rows);
            if (fromPasses)
                scale->Finish();
            Result = cpLoaded;
        } catch (...) {
            // As a picture that would not load: the frame alone.
            frame.Clear(ContactSheetCellFrame);
        }
    }
    Framed.Assign(&frame);
    return true;
}

std::unique_ptr<TSheetCell> PrepareContactSheetCell(const std::string& Path, int CellSize, TStretchFilter Filter,
                                                    TDecodeBudget* Budget, const TDecodeStop& Stop)
{
    auto cell = std::make_unique<TSheetCell>();
    // Declared before the picture: the share goes back once the picture is gone.
    TDecodeBudget::TTicket share;
    TDecodeAdmission admit;
    if (Budget)
        admit = [&](uint64_t Bytes) {
            share = Budget->Acquire(Bytes);
            return share.Admitted();
        };
    try {
        if (PngCellFromRows(Path, CellSize, Filter, cell->Framed, cell->Result, admit, Stop))
            return cell;
        TBitmap32 picture;
        cell->Result = LoadContactSheetPicture(Path, CellSize, picture, admit, Stop);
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
    TSheetCellPreparer(int CellSize, TStretchFilter Filter, std::shared_ptr<TDecodeBudget> Budget,
                       TSheetCellQueue::TDecodeRowHook OnRow)
        : FCellSize(CellSize), FFilter(Filter), FBudget(std::move(Budget)), FOnRow(std::move(OnRow))
    {
    }
    std::unique_ptr<TThumbItem> Prepare(const std::string& Path, int, const TDecodeStop& Stop) override
    {
        if (!FOnRow)
            return PrepareContactSheetCell(Path, FCellSize, FFilter, FBudget.get(), Stop);
        const TDecodeStop stop = [&] {
            FOnRow(Path, Stop);
            return Stop();
        };
        return PrepareContactSheetCell(Path, FCellSize, FFilter, FBudget.get(), stop);
    }

private:
    int FCellSize;
    TStretchFilter FFilter;
    std::shared_ptr<TDecodeBudget> FBudget;
    TSheetCellQueue::TDecodeRowHook FOnRow;
};

}  // namespace

TSheetCellQueue::~TSheetCellQueue() { Stop(); }

int TSheetCellQueue::WorkersFor(int Cores) { return std::max(1, Cores); }

int TSheetCellQueue::DefaultWorkers() { return WorkersFor(UsableCores()); }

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
        FCall = nullptr;
        FCallFor = -1;
        FFinished = false;
        FTaken = 0;
    }
    FAhead = CellsAhead(CellSize, Workers);
    FBudget = std::make_shared<TDecodeBudget>(DecodeBudget);
    FBudget->OnAdmitted = OnDecodeAdmitted;
    TThumbJob job;
    job.Folder = Folder;
    job.Names = std::move(Names);
    job.Only = std::move(Only);
    job.Allowed = FAhead;
    // The workers run beneath the window (FCore's Lowering): the window waits for their cells, but
    // an event it has to answer takes a core from them at once.
    FCore.Workers = Workers;
    FCore.Start(
        std::move(job), std::make_shared<TSheetCellPreparer>(CellSize, Filter, FBudget, OnDecodeRow),
        [this](uint64_t, int Index, std::unique_ptr<TThumbItem> Item) {
            std::unique_ptr<TSheetCell> cell(dynamic_cast<TSheetCell*>(Item.get()));
            if (!cell)
                return;
            Item.release();
            std::function<void()> call;
            {
                std::lock_guard<std::mutex> lock(FLock);
                FCells[Index] = std::move(cell);
                call = CallFor(Index);
            }
            FReady.notify_all();
            if (call)
                call();
        },
        [this](uint64_t, int, bool) {
            std::function<void()> call;
            {
                std::lock_guard<std::mutex> lock(FLock);
                FFinished = true;
                call = CallFor(FCallFor);
            }
            FReady.notify_all();
            if (call)
                call();
        });
}

std::function<void()> TSheetCellQueue::CallFor(int Index)
{
    std::function<void()> call;
    if (FCall && Index == FCallFor) {
        call = std::move(FCall);
        FCall = nullptr;
        FCallFor = -1;
    }
    return call;
}

std::unique_ptr<TSheetCell> TSheetCellQueue::Take(int Index, int WaitMs)
{
    std::unique_lock<std::mutex> lock(FLock);
    FReady.wait_for(lock, std::chrono::milliseconds(std::max(0, WaitMs)),
                    [&] { return FFinished || FCells.count(Index) > 0; });
    return TakeReady(lock, Index);
}

std::unique_ptr<TSheetCell> TSheetCellQueue::TakeOrCall(int Index, std::function<void()> Ready)
{
    std::unique_lock<std::mutex> lock(FLock);
    if (!FFinished && FCells.count(Index) == 0) {
        FCall = std::move(Ready);
        FCallFor = Index;
        return nullptr;
    }
    // A call still waiting for an earlier cell is not wanted any more.
    FCall = nullptr;
    FCallFor = -1;
    return TakeReady(lock, Index);
}

std::unique_ptr<TSheetCell> TSheetCellQueue::TakeReady(std::unique_lock<std::mutex>& Lock, int Index)
{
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
    Lock.unlock();
    FCore.Allow(FTaken + FAhead);
    return cell;
}

size_t TSheetCellQueue::Held()
{
    std::lock_guard<std::mutex> lock(FLock);
    return FCells.size();
}

size_t TSheetCellQueue::DecodesWaiting() { return FBudget ? FBudget->Waiting() : 0; }

int TSheetCellQueue::DecodesUnderWay() { return FBudget ? FBudget->Holders() : 0; }

void TSheetCellQueue::Stop()
{
    // Whoever ends the sheet waits for no cell any more.
    {
        std::lock_guard<std::mutex> lock(FLock);
        FCall = nullptr;
        FCallFor = -1;
    }
    // Workers waiting for their share of the budget are woken first: they wait for no other
    // worker's decode, and end with the rest of the run. A decode under way stops at its next row.
    if (FBudget)
        FBudget->Close();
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
