// The contact sheet's layout and its cells: how many columns and rows a number of pictures takes,
// the sheet's size, and one file's picture loaded small enough for its cell.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DecodeBudget.h"
#include "Raster32.h"
#include "ThumbLoaderCore.h"

struct TContactSheetLayout {
    int Columns = 0;
    int Rows = 0;
    int Width = 0;   // Columns x (CellSize + Gap) + Gap
    int Height = 0;  // Rows x (CellSize + Gap) + Gap
};

// Rows: the integer part of the square root of Count; columns: the rows, increased until the grid
// holds Count pictures. No pictures, or a size too large for the sheet's coordinates: all zero.
TContactSheetLayout ContactSheetLayout(int Count, int CellSize, int Gap);

// A sheet of that layout can be made at all: it has cells and stays within the largest bitmap.
inline bool ContactSheetWithinPixelCap(const TContactSheetLayout& Layout)
{
    return Layout.Columns > 0 && static_cast<int64_t>(Layout.Width) * Layout.Height <= MaxBitmapPixels;
}

// The sheet's background and the frame colour of its cells.
constexpr TColor32 ContactSheetBackground = 0x00FFFFFEu;
constexpr TColor32 ContactSheetCellFrame = 0x00EEEEEEu;

// Fills the whole sheet with Colour, band by band of about BandBytes, calling Between after each band
// but the last: a sheet of a few hundred megabytes takes far longer than a frame to fill, and the
// window's events are handled in between as they are between the cells. One change is reported at
// the end, also when Between raises.
void FillSheetInBands(TBitmap32& Sheet, TColor32 Colour, size_t BandBytes, const std::function<void()>& Between);

// The cell sizes of the three contact sheet commands, and the gap around each cell.
constexpr int ContactSheetSmallCell = 160;
constexpr int ContactSheetMediumCell = 320;
constexpr int ContactSheetLargeCell = 480;
constexpr int ContactSheetGap = 20;

enum TCellPicture { cpLoaded, cpFailed, cpUnknownKind };

// Asked by a cell's load before it decodes the picture, with what the decode will hold at its peak
// as the file's header tells it (UnknownDecodeBytes when it does not); the decode starts when it
// answers true, and is not made when it answers false (the sheet is ending).
using TDecodeAdmission = std::function<bool(uint64_t Bytes)>;
// More than any budget: a decode whose size the header does not tell is made alone.
constexpr uint64_t UnknownDecodeBytes = UINT64_MAX;

// Loads the picture of Path into Picture by its kind (JPEG, PNG, BMP, TIFF in that order). A JPEG
// is decoded at the largest of the scales full, 1/2 and 1/4 whose width stays below CellSize (1/8
// when none does); for the smallest cells (ContactSheetSmallCell) its embedded EXIF thumbnail is
// taken when it has one of at most MaxExifThumbnailSide pixels a side. cpFailed (Picture emptied)
// when the kind was recognised but the picture would not load, Admit refused its decode or Stop
// ended it (a JPEG or PNG decode asks it before each row); cpUnknownKind when the file is none of
// the four kinds.
TCellPicture LoadContactSheetPicture(const std::string& Path, int CellSize, TBitmap32& Picture,
                                     const TDecodeAdmission& Admit = {}, const TDecodeStop& Stop = {});

// The cell of a PNG that its frame reduces (resampling it): the frame of PrepareContactSheetCell,
// made from the picture's rows as they are decoded, pixel for pixel what the letter-box makes of the
// whole picture, so the decode holds a few rows and the frame, not the picture. An interlaced
// picture is made from the rows of its passes, holding the sums of every frame row, or, where its
// 32-bit pixels are less (a picture under four times as tall as its place in the frame), from those
// held whole. A file that fails to load, or a refused or stopped decode, leaves the frame alone with Result
// cpFailed. False, and nothing done, for any other file.
bool PngCellFromRows(const std::string& Path, int CellSize, TStretchFilter Filter, TBitmap32& Framed,
                     TCellPicture& Result, const TDecodeAdmission& Admit = {}, const TDecodeStop& Stop = {});

// One cell as the workers hand it to the sheet: the result of loading the picture and, unless no
// kind fitted, the picture letter-boxed into a frame of the cell's size (empty when even the frame
// could not be made: the sheet then shows the frame colour alone).
class TSheetCell : public TThumbItem {
public:
    TCellPicture Result = cpFailed;
    TBitmap32 Framed;
};

// Loads the picture of Path (LoadContactSheetPicture) and letter-boxes it into a CellSize frame of
// the cell frame colour with Filter: what the sheet used to do for each cell on the window's
// thread, done on any thread. With a Budget, the decode waits for its share of it and holds the
// share until its picture is gone; Stop ends a decode under way at its next row (a failed cell).
// Never raises; always gives a cell.
std::unique_ptr<TSheetCell> PrepareContactSheetCell(const std::string& Path, int CellSize, TStretchFilter Filter,
                                                    TDecodeBudget* Budget = nullptr, const TDecodeStop& Stop = {});

// The cells of one sheet, prepared by worker threads ahead of the sheet's loop, which takes them in
// list order. The workers stay a bounded number of cells ahead of what the loop has taken, so the
// prepared cells held at any time are bounded as well (see CellsAhead); the pictures being decoded
// share one budget of bytes (see DecodeBudget), so what the decodes hold is bounded too.
//
// The two limits cannot hold each other up: a worker waits at the first with no share of the
// budget, and one that holds a share waits for nothing, so every wait for the budget ends.
class TSheetCellQueue {
public:
    TSheetCellQueue() = default;
    ~TSheetCellQueue();
    TSheetCellQueue(const TSheetCellQueue&) = delete;
    TSheetCellQueue& operator=(const TSheetCellQueue&) = delete;

    // Starts preparing the cells of Folder + Names[i] for the entries Only (all when empty), in that
    // order.
    void Start(const std::string& Folder, std::vector<std::string> Names, std::vector<int> Only, int CellSize,
               TStretchFilter Filter);
    // The cell of Index once it is ready, waiting at most WaitMs for it; nullptr when it is not ready
    // yet. The n-th cell taken lets the workers go on to the n + CellsAhead-th.
    std::unique_ptr<TSheetCell> Take(int Index, int WaitMs);
    // The cell of Index when it is ready (as Take); when it is not, nullptr, and Ready is called
    // once, on a worker, as soon as that cell is ready or the workers have ended, so that the
    // window can wait for it in its event loop, woken by the cell rather than by a clock. A later
    // call takes its place, and Stop drops it: Ready is never called once Stop has returned.
    std::unique_ptr<TSheetCell> TakeOrCall(int Index, std::function<void()> Ready);
    // Ends the workers: the cells under way stop at their next row, and the cells not taken are
    // dropped. The destructor does it too.
    void Stop();
    // Cells prepared and not taken yet.
    size_t Held();
    // Every worker waits for the loop to take cells: none is prepared until it does.
    bool AtLimit() { return FCore.AtLimit(); }

    // How many cells the workers may prepare before the loop has taken them: enough to keep every
    // worker busy, at most about AheadBytes of cells.
    static size_t CellsAhead(int CellSize, int Workers);
    static constexpr size_t AheadBytes = size_t(16) << 20;
    // Bytes the cells decoded at once may hold together; a cell that needs more is decoded alone.
    // Sized so that a folder of JPEG photos keeps the workers busy, as they are decoded at 1/8:
    // a camera's file is held whole meanwhile (up to 30 MB with its picture, for 50 megapixels).
    // A progressive file also keeps the coefficients of all its blocks at full size, two bytes a
    // sample: about 80 MB for 24 megapixels with the usual half-size chroma, but about 147 MiB with
    // full-resolution chroma (4:4:4), three planes of 24 M samples (137 MiB) and the file; two of
    // those fit, with baseline ones beside. A PNG larger than its cell is scaled into it from its
    // rows, holding a few source-wide rows (under 2 MB for 8000 pixels across), an interlaced one
    // from its passes, holding a source-wide row of sums for each row of the cell (about 15 MB for
    // 8000 x 6000 in the normal cell, 46 MB in the largest), so large ones go side by side. A TIFF
    // or a BMP is decoded at full size (12 bytes a pixel): such cells go one at a time, and what
    // the sheet holds does not grow with its workers.
    static constexpr uint64_t SheetDecodeBudget = uint64_t(320) << 20;
    // The budget a queue starts with; the sheet benchmark sets it process-wide to run the window's
    // own sheet without a budget beside it.
    static inline uint64_t DefaultDecodeBudget = SheetDecodeBudget;
    uint64_t DecodeBudget = DefaultDecodeBudget;
    // Worker threads of a sheet on a process that may run on Cores cores: one a core. They run
    // beneath the window's thread (at a lower per-thread nice value), so the window still takes a
    // core as soon as it has an event to answer. What the workers hold is bounded by the budget and
    // by CellsAhead, not by their number, so every core decodes.
    static int WorkersFor(int Cores);
    // The same for the cores this process may use (UsableCores: its CPU affinity and its CPU
    // quota, not the machine's count).
    static int DefaultWorkers();
    int Workers = DefaultWorkers();
    // Run on a worker each time a cell's decode is given its share, before it starts (tests hold
    // decodes there).
    std::function<void(uint64_t Bytes)> OnDecodeAdmitted;
    // Run on a worker each time the decoder of the cell of Path asks, before a row, whether to
    // stop, with the stop it is about to ask; must not raise (tests hold a decode under way there
    // until the sheet ends).
    using TDecodeRowHook = std::function<void(const std::string& Path, const TDecodeStop& Stop)>;
    TDecodeRowHook OnDecodeRow;
    // Of the run under way: decodes waiting for their share, and decodes holding one.
    size_t DecodesWaiting();
    int DecodesUnderWay();

private:
    // Takes the cell of Index, which is ready or will never be (FLock held by Lock, released here).
    std::unique_ptr<TSheetCell> TakeReady(std::unique_lock<std::mutex>& Lock, int Index);
    // The call waiting for the cell of Index (when the workers have ended: any), taken from its
    // place; FLock held.
    std::function<void()> CallFor(int Index);

    TThumbLoaderCore FCore;
    std::shared_ptr<TDecodeBudget> FBudget;
    std::mutex FLock;
    std::condition_variable FReady;
    std::map<int, std::unique_ptr<TSheetCell>> FCells;
    // Called once the cell of FCallFor is ready (TakeOrCall).
    std::function<void()> FCall;
    int FCallFor = -1;
    bool FFinished = false;
    size_t FTaken = 0;
    size_t FAhead = 0;
};

// The sheet's font: the first of "Terminal", "System" and "Default" the system has; "Terminal"
// (which the font code maps to the fixed system font) when it has none of them.
std::string ContactSheetFontName();
