// Image loading: the one road by which a file becomes the current image. A file that fails leaves
// the current image, its record and the view as they were (a later save can never write old or
// partial pixels under the new file's name): other kinds decode into a bitmap of their own that is
// taken over when they decoded; a JPEG is checked as far as its decoder's start before it decodes
// straight into the view. A JPEG whose data ends early or breaks after that is shown as far as it
// decoded and called damaged.
#include <QCoreApplication>

#include "Dialogs.h"
#include "Files.h"
#include "Graphics.h"
#include "ImageLoadFeature.h"
#include "ImageScales.h"
#include "MenuItems.h"
#include "PngLoad.h"
#include "Raster32.h"
#include "Unit1.h"
#include "pixtaJPegExif.h"
#include "tiff_ReadTiff.h"

namespace {

// The quarter turns clockwise that auto-rotation gives a photo by its EXIF orientation (3: half,
// 6: clockwise, 8: counter-clockwise), 0 when it turns nothing.
int ExifQuarterTurns(const tJPegStructure& Structure)
{
    if (!Structure.Valid || !Structure.HasAPP1)
        return 0;
    tExifTags tags;
    tExifResultData exif;
    try {
        if (ReadExifTags(Structure, tags))
            FillExifResult(tags, exif);
    } catch (const EConvertError&) {
        ClearExifResult(exif);
    }
    ClearExifTags(tags);
    if (!exif.ExifValid)
        return 0;
    switch (exif.Orientation) {
    case oriRotate180: return 2;
    case oriRotate90: return 1;
    case oriRotate270: return 3;
    default: return 0;
    }
}

// The new image, complete, before anything of the current one is touched.
struct TLoadedImage {
    TBitmap32 Bitmap;
    uint8_t Kind = ikNone;
    uint8_t DecodeQuality = 0;
    tJPegStructure JPegStructure;
    tExifResultData ExifResult;
};

}  // namespace

bool TImageLoadFeature::LoadedImageDamaged() const
{
    return FDamaged && F.MainImage.Directory + F.MainImage.FileName == FDamagedImage;
}

TFileStamp TImageLoadFeature::CurrentFileAsRead(const std::string& Path) const
{
    const auto read = FReadFiles.find(Path);
    if (read == FReadFiles.end() || F.MainImage.Directory + F.MainImage.FileName != Path)
        return {};
    return read->second;
}

void TImageLoadFeature::ImageFileWritten(const std::string& Path, const TFileStamp& Written)
{
    FReadFiles[Path] = Written;
    if (Path == FDamagedImage)
        FDamaged = false;
}

void TImageLoadFeature::LoadImage(const std::string& Folder, const std::string& FileName, int ListIndex)
{
    const std::string Directory = Folder.empty() ? Folder : IncludeTrailingPathDelimiter(Folder);
    const std::string path = Directory + FileName;
    // Only a full path names a file: a bare name (a generated picture's) would otherwise resolve
    // against whatever folder the process happens to be in.
    if (path.empty() || path[0] != '/' || !FileExists(path))
        return;

    // Unsaved changes of the current image.
    if (!F.AskSaveBeforeReplacing())
        return;

    TLoadedImage loaded;
    std::string failure;
    TBitmap32* view = F.Image321->Bitmap();
    // A JPEG decodes straight into the view's bitmap (reusing its memory when the size is the
    // same), so that a load never holds two pictures. Everything that can fail without a pixel
    // written fails before the view is touched.
    bool decodedInView = false;
    TJpegDecodeDetails details;
    TFileStamp stamp;
    {
        TLongOperation op(F);
        if (CheckJpegFile(path) > 0) {
            const int target = JpegLoadTargetSize(F.Settings.loadJpegQuality, F.Image321->width());
            TJpegDecodeResult decode = jdNotAsked;
            // A photo that auto-rotation will turn is decoded turned: never two blocks of it.
            details.TurnFor = [this](const tJPegStructure& Scanned) {
                return F.Marked(mi::OPTIONS_TOGGLE_AutoRotateMainImageatLoad1) &&
                               F.Item(mi::IMAGE_Autorotate1).Enabled()
                           ? ExifQuarterTurns(Scanned)
                           : 0;
            };
            details.BeforeTargetChanges = [this] {
                // The new picture is coming: what belongs to the old one goes first.
                F.EDIT_ClearUndo1Click(nullptr);
                F.RemoveOverExposureLayer();
                F.RemoveUnderExposureLayer();
            };
            // Scan errors and a file that cannot be opened reach the error box; nothing has changed.
            if (!ReadJpegFile(path, target, view, loaded.JPegStructure, &decode, &details))
                failure = "not a readable JPEG file";
            else if (!details.PixelsStarted || view->Empty())
                failure = "the JPEG data could not be decoded";
            else {
                decodedInView = true;
                loaded.Kind = ikJpeg;
                loaded.DecodeQuality = DecodeQualityOf(F.Settings.loadJpegQuality);
                tExifTags tags;
                try {
                    if (ReadExifTags(loaded.JPegStructure, tags))
                        FillExifResult(tags, loaded.ExifResult);
                } catch (const EConvertError& e) {
                    // A value that is not the number it should be costs the EXIF record, not the picture.
                    ClearExifResult(loaded.ExifResult);
                    F.AddLogLine(std::string("EXIF data not readable: ") + e.what());
                }
                ClearExifTags(tags);
            }
        } else {
            // The TIFF reader's fixed error texts may name another cause than the page's real one.
            std::string reason;
            try {
                // These readers open the file by its name: it is stamped by a descriptor held around them.
                if (CheckPngFile(path) > 0) {
                    stamp = StampAroundRead(path, [&] { LoadPngIntoBitmap(path, loaded.Bitmap); });
                    loaded.Kind = ikPng;
                } else if (CheckBmpFile(path) > 0) {
                    stamp = StampAroundRead(path, [&] { loaded.Bitmap.LoadFromFile(path); });
                    loaded.Kind = ikBmp;
                } else if (CheckTiffFile(path) > 0) {
                    TBitmap bitmap;
                    stamp = StampAroundRead(path, [&] { LoadTiffFile(path, bitmap, &reason); });
                    loaded.Bitmap.Assign(&bitmap);
                    loaded.Kind = ikTiff;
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
            F.AddLogSeparator();
            F.AddLogLine("Image File not loaded: " + path + " (" + failure + ")");
            return;
        }

        // Take the new image over whole.
        if (!decodedInView)
            view->Assign(&loaded.Bitmap);
        loaded.Bitmap.Delete();
        F.Image321->setProperty("Tag", ListIndex);
        F.MainImage.ListIndex = ListIndex;
        F.MainImage.Modified = false;
        F.MainImage.PixelsEdited = false;
        F.MainImage.FileName = FileName;
        F.MainImage.Directory = Directory;
        F.MainImage.ImageKind = loaded.Kind;
        F.MainImage.DecodeQuality = loaded.DecodeQuality;
        F.MainImage.JPegStructure = std::move(loaded.JPegStructure);
        F.MainImage.ExifResult = std::move(loaded.ExifResult);
        FDamaged = decodedInView && details.Damaged;
        FDamagedImage = Directory + FileName;
        // The undo step goes with the load: no older image can come back.
        FReadFiles.clear();
        FReadFiles[Directory + FileName] = decodedInView ? details.File : stamp;
        FPreTurned = decodedInView ? details.Turned : 0;
        if (loaded.Kind == ikJpeg && F.Marked(mi::OPTIONS_TOGGLE_AutoRotateMainImageatLoad1)) {
            FTurning = true;
            try {
                F.Click(mi::IMAGE_Autorotate1);
            } catch (...) {
                FTurning = false;
                FPreTurned = 0;
                throw;
            }
            FTurning = false;
        }
        if (FPreTurned != 0) {
            // No turn command took the decoder's turn over: the picture goes back as the file has it.
            TLockHold lock(*view);
            if (FPreTurned == 1)
                view->Rotate270();
            else if (FPreTurned == 2)
                view->Rotate180();
            else
                view->Rotate90();
            FPreTurned = 0;
        }
        F.AddLogSeparator();
        F.AddLogLine("Image File loaded: " + Directory + FileName);
        if (FDamaged)
            F.AddLogLine("Image File damaged, shown as far as it could be decoded: " + Directory + FileName + " (" +
                         details.Problem + ")");
    }

    F.Click(mi::EDIT_ClearUndo1);
    if (F.Marked(mi::OPTIONS_SUB_RADIO_OriginalSize1))
        F.Click(mi::VIEW_OriginalSize1);
    else
        F.Click(mi::VIEW_FitonScreen1);
    F.UpdateImageStatus();
    F.UpdateDisplay(true);
    QCoreApplication::processEvents();
}
