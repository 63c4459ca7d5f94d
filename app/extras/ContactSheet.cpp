// Contact sheet layout and cell pictures; the command itself is in Unit1Sheets.cpp.
#include "ContactSheet.h"

#include <QFontDatabase>
#include <algorithm>
#include <climits>
#include <cstdint>

#include "Classes.h"
#include "Graphics.h"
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

std::string ContactSheetFontName()
{
    for (const char* name : {"Terminal", "System", "Default"})
        if (QFontDatabase::hasFamily(QString::fromLatin1(name)))
            return name;
    return "Terminal";
}
