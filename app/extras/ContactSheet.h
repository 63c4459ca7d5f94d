// The contact sheet's layout and its cells: how many columns and rows a number of pictures takes,
// the sheet's size, and one file's picture loaded small enough for its cell.
#pragma once

#include <functional>
#include <string>

#include "Raster32.h"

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

// Loads the picture of Path into Picture by its kind (JPEG, PNG, BMP, TIFF in that order). A JPEG
// is decoded at the largest of the scales full, 1/2 and 1/4 whose width stays below CellSize (1/8
// when none does); for the smallest cells (ContactSheetSmallCell) its embedded EXIF thumbnail is
// taken when it has one of at most MaxExifThumbnailSide pixels a side. cpFailed (Picture emptied) when the kind was recognised but the picture would not load;
// cpUnknownKind when the file is none of the four kinds.
TCellPicture LoadContactSheetPicture(const std::string& Path, int CellSize, TBitmap32& Picture);

// The sheet's font: the first of "Terminal", "System" and "Default" the system has; "Terminal"
// (which the font code maps to the fixed system font) when it has none of them.
std::string ContactSheetFontName();
