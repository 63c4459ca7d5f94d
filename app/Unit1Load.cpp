// Image loading: the one road by which a file becomes the current image. The file is decoded into
// a bitmap of its own and taken over only when it decoded, so a file that fails leaves the current
// image, its record and the view as they were (a later save can never write old or partial pixels
// under the new file's name).
#include <QCoreApplication>

#include "Dialogs.h"
#include "Files.h"
#include "Graphics.h"
#include "ImageScales.h"
#include "MenuItems.h"
#include "PngLoad.h"
#include "Raster32.h"
#include "Unit1.h"
#include "pixtaJPegExif.h"
#include "tiff_ReadTiff.h"

namespace {

// The new image, complete, before anything of the current one is touched.
struct TLoadedImage {
    TBitmap32 Bitmap;
    uint8_t Kind = 5;
    uint8_t DecodeQuality = 0;
    tJPegStructure JPegStructure;
    tExifResultData ExifResult;
};

}  // namespace

void TForm1::LoadImage(const std::string& Folder, const std::string& FileName, int ListIndex)
{
    const std::string Directory = Folder.empty() ? Folder : IncludeTrailingPathDelimiter(Folder);
    const std::string path = Directory + FileName;
    // Only a full path names a file: a bare name (a generated picture's) would otherwise resolve
    // against whatever folder the process happens to be in.
    if (path.empty() || path[0] != '/' || !FileExists(path))
        return;

    // Unsaved changes of the current image.
    if (!AskSaveBeforeReplacing())
        return;

    TLoadedImage loaded;
    std::string failure;
    {
        TLongOperation op(*this);
        if (CheckJpegFile(path) > 0) {
            const int target = JpegLoadTargetSize(loadJpegQuality, Image321->width());
            TJpegDecodeResult decode = jdNotAsked;
            // Scan errors and a file that cannot be opened reach the error box; nothing has changed.
            if (!ReadJpegFile(path, target, &loaded.Bitmap, loaded.JPegStructure, &decode))
                failure = "not a readable JPEG file";
            else if (decode != jdDecoded || loaded.Bitmap.Empty())
                failure = "the JPEG data could not be decoded";
            else {
                loaded.Kind = 1;
                loaded.DecodeQuality = DecodeQualityOf(loadJpegQuality);
                tExifTags tags;
                try {
                    if (ReadExifTags(loaded.JPegStructure, tags))
                        FillExifResult(tags, loaded.ExifResult);
                } catch (const EConvertError& e) {
                    // A value that is not the number it should be costs the EXIF record, not the picture.
                    ClearExifResult(loaded.ExifResult);
                    AddLogLine(std::string("EXIF data not readable: ") + e.what());
                }
                ClearExifTags(tags);
            }
        } else {
            // The TIFF reader's fixed error texts may name another cause than the page's real one.
            std::string reason;
            try {
                if (CheckPngFile(path) > 0) {
                    LoadPngIntoBitmap(path, loaded.Bitmap);
                    loaded.Kind = 2;
                } else if (CheckBmpFile(path) > 0) {
                    loaded.Bitmap.LoadFromFile(path);
                    loaded.Kind = 3;
                } else if (CheckTiffFile(path) > 0) {
                    TBitmap bitmap;
                    LoadTiffFile(path, bitmap, &reason);
                    loaded.Bitmap.Assign(&bitmap);
                    loaded.Kind = 4;
                } else {
                    failure = "the kind of the file is not recognised";
                }
            } catch (const std::exception& e) {
                failure = e.what();
            }
            if (failure.empty() && loaded.Bitmap.Empty())
                failure = "no picture in the file";
            if (!failure.empty() && !reason.empty())
                failure += "; " + reason;
        }

        if (!failure.empty()) {
            AddLogSeparator();
            AddLogLine("Image File not loaded: " + path + " (" + failure + ")");
            return;
        }

        // Take the new image over whole.
        TBitmap32* view = Image321->Bitmap();
        view->Assign(&loaded.Bitmap);
        Image321->setProperty("Tag", ListIndex);
        MainImage.ListIndex = ListIndex;
        MainImage.Modified = false;
        MainImage.FileName = FileName;
        MainImage.Directory = Directory;
        MainImage.ImageKind = loaded.Kind;
        MainImage.DecodeQuality = loaded.DecodeQuality;
        MainImage.JPegStructure = std::move(loaded.JPegStructure);
        MainImage.ExifResult = std::move(loaded.ExifResult);
        if (loaded.Kind == 1 && Marked("OPTIONS_TOGGLE_AutoRotateMainImageatLoad1"))
            Click("IMAGE_Autorotate1");
        AddLogSeparator();
        AddLogLine("Image File loaded: " + Directory + FileName);
    }

    Click("EDIT_ClearUndo1");
    if (Marked("OPTIONS_SUB_RADIO_OriginalSize1"))
        Click("VIEW_OriginalSize1");
    else
        Click("VIEW_FitonScreen1");
    UpdateImageStatus();
    UpdateDisplay(true);
    QCoreApplication::processEvents();
}
