// The file commands of the main window: open, close, browse, the explorer and search windows, the
// two saves, and the question whether to save before the picture is replaced. A JPEG is re-encoded
// with the source file's application and comment segments kept; every file goes through the atomic
// writer, so a save that fails leaves the old file whole.
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

#include "Dialogs.h"
#include "FileFeature.h"
#include "Files.h"
#include "Graphics.h"
#include "ImageCommands.h"
#include "MenuItems.h"
#include "Raster32.h"
#include "ShellApi.h"
#include "Unit1.h"
#include "WindowControls.h"
#include "pixtaJPegExif.h"
#include "pixtaTools.h"
#include "pngcodec.h"

namespace {

const char* const ReducedQualityWarning =
    "Loading/Decoding Quality Warning!\r\n\r\nImage was loaded with reduced Quality Settings.\n\rThe File will be "
    "Saved with a big loss in Quality.\n\rDo you really want to Save this File?";
const char* const FileWriteError = "File Write Error!\r\n\r\nImage Could not be Saved.";
const char* const DamagedFileWarning =
    "Damaged File Warning!\r\n\r\nThe File is cut off or broken: only part of the Image could be decoded.\n\rThe "
    "missing part would be Saved as grey, and the rest of the File's bytes replaced.\n\rDo you really want to Save "
    "over this File?";
const char* const NotReplacedText = "\n\rThe File was not replaced: ";
const char* const OtherNameQuestion = ".\n\rSave the Image under another Name?";

// Only a clear Yes goes on.
bool ConfirmReducedQuality(const tMainImage& Image)
{
    return Image.DecodeQuality == 0 || Prompter().MessageDlg(ReducedQualityWarning, mtWarning, mbYesNoCancel) == mrYes;
}

// Saving over the file of a damaged photo makes its damage permanent and drops what the decoder
// could not show: only a clear Yes does it, and No is the default. Other targets are not asked about.
bool ConfirmOverDamagedFile(TForm1& F, const std::string& Path)
{
    if (!F.ImageLoad.LoadedImageDamaged() || Path != F.MainImage.Directory + F.MainImage.FileName)
        return true;
    return Prompter().MessageDlgDefault(ExtractFileName(Path) + "\n\r" + DamagedFileWarning, mtWarning, mbYes | mbNo,
                                        mbNo) == mrYes;
}

// A name beside the file at Path that names nothing there yet: "_1", "_2", ... before its
// extension, as "IMG_0042_1.JPG". An entry of any kind (a link that leads nowhere too) takes its
// name. Past the bound, or where the folder does not tell, the name itself comes back, and the
// dialog's own replace question still stands before it.
std::string FreeNameBeside(const std::string& Path)
{
    const std::string name = ExtractFileName(Path);
    const std::string extension = ExtractFileExt(name);
    const std::string stem = name.substr(0, name.size() - extension.size());
    for (int n = 1; n <= 9999; ++n) {
        const std::string candidate = stem + "_" + std::to_string(n) + extension;
        struct stat st {};
        if (::lstat((ExtractFilePath(Path) + candidate).c_str(), &st) != 0) {
            if (errno == ENOENT)
                return candidate;
            break;
        }
    }
    return name;
}

void SaveImageAs(TFileFeature& Feature, TForm1& F, const std::string& Refused);

// The display record read again after the segments changed; a value that does not convert leaves
// the record as it was, as it did when the file was read.
void RereadExifResult(tMainImage& Image)
{
    tExifTags tags;
    try {
        if (ReadExifTags(Image.JPegStructure, tags)) {
            tExifResultData fresh;
            FillExifResult(tags, fresh);
            Image.ExifResult = std::move(fresh);
        }
    } catch (const EConvertError&) {
    }
    ClearExifTags(tags);
}

}  // namespace

std::string TFileFeature::SaveFolder() const
{
    std::string folder = F.ListedFolder();
    if (folder.empty())
        folder = F.CurrentFolder();
    if (folder.empty())
        folder = F.MainImage.Directory;
    return folder.empty() ? folder : IncludeTrailingPathDelimiter(folder);
}

void TFileFeature::WriteCurrentImage(const std::string& Path, uint8_t Kind, const TFileStamp* Confirmed)
{
    TBitmap32* view = F.Image321->Bitmap();
    // The hourglass is this command's unless a long operation already shows it.
    const bool ownCursor = !F.Busy();
    if (ownCursor)
        SetHourglassCursor(true);
    F.FlushKeyboardMessages();
    auto finish = [this, ownCursor] {
        if (ownCursor)
            SetHourglassCursor(false);
        F.RefreshFileList(false);
        F.UpdateDisplay(false);
        // The file just written has its own size: the status bar shows it as the information does.
        F.UpdateImageStatus();
        F.FlushKeyboardMessages();
    };
    // Over the file the image was read from, the save replaces only that file as it was read; after
    // it, the written file is the one read.
    TFileStamp replaced = Confirmed ? *Confirmed : F.ImageLoad.CurrentFileAsRead(Path);
    try {
        bool written = false;
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf32bit);
        view->AssignTo(&bitmap);
        switch (Kind) {
        case ikJpeg: {
            const uint8_t quality = static_cast<uint8_t>(std::clamp(F.Settings.saveJpegQuality, 1, 100));
            // The kept EXIF data describes the picture written: its size, and thumbnails made from
            // it once the pixels are no longer the ones the old thumbnails show (a crop must not
            // leave the cut-away part in the file).
            tJPegStructure& record = F.MainImage.JPegStructure;
            tJPegStructure segments;
            segments.Valid = record.Valid;
            segments.Markers = record.Markers;
            // The pixels as read keep what followed their end (a motion photo's video, a phone's
            // trailer), which the writer finds behind the scan data it was read with.
            if (!F.MainImage.PixelsEdited) {
                segments.ImageData = record.ImageData;
                segments.EOI = record.EOI;
                segments.EOIValid = record.EOIValid;
            }
            DescribeSavedPixels(segments, *view, F.MainImage.PixelsEdited ? stRenew : stKeep);
            written = FJpegWriter(Path, quality, &bitmap, segments, &replaced);
            if (!written) {
                Prompter().MessageDlg(FileWriteError, mtWarning, mbOK);
            } else if (segments.Valid) {
                // The record holds what the file now holds, so the inset and a further save agree
                // with it: its segments, and what follows its end, told by the scan data the pixels
                // were read with (none after an edit, whose save wrote nothing there).
                record.Markers = std::move(segments.Markers);
                record.ImageData = std::move(segments.ImageData);
                record.EOI = segments.EOI;
                record.EOIValid = segments.EOIValid;
                RenumberJpegMarkers(record);
                F.MainImage.PixelsEdited = false;
                RereadExifResult(F.MainImage);
                F.Info.ShowEmbeddedThumbnail();
            }
            break;
        }
        case ikPng: {
            TPNGObject png;
            png.Assign(&bitmap);
            TMemoryStream encoded;
            png.SaveToStream(encoded);
            WriteFileAtomically(Path, encoded.Bytes(), &replaced);
            written = true;
            break;
        }
        case ikBmp: {
            TBitmap bmp;
            view->AssignTo(&bmp);
            TMemoryStream encoded;
            bmp.SaveToStream(encoded);
            WriteFileAtomically(Path, encoded.Bytes(), &replaced);
            written = true;
            break;
        }
        case ikTiff:
            // No TIFF writer exists: the image stays unsaved rather than being reported as saved.
            Prompter().MessageDlg(FileWriteError, mtWarning, mbOK);
            break;
        default:
            break;
        }
        if (written) {
            F.ImageLoad.ImageFileWritten(Path, replaced);
            // The snapshot's own file now holds the change: undoing it is a change again.
            F.Undo.FileRewritten(Path, SaveFolder());
            F.MainImage.FileName = ExtractFileName(Path);
            F.MainImage.Directory = ExtractFilePath(Path);
            F.MainImage.Modified = false;
            F.MainImage.DecodeQuality = 0;
            F.MainImage.ImageKind = Kind;
        }
    } catch (const EFileChanged& e) {
        // Another program wrote or replaced the file since it was read, or is writing it still: it
        // stays as that program leaves it, and the edit, still unsaved, may go under another name.
        finish();
        if (Prompter().MessageDlg(ExtractFileName(Path) + NotReplacedText + e.Reason() + OtherNameQuestion, mtWarning,
                                  mbYes | mbNo) == mrYes)
            SaveImageAs(*this, F, Path);
        return;
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TFileFeature::FILE_SaveImageAs1Click(TObject*) { SaveImageAs(*this, F, {}); }

namespace {

// Save As; Refused, when not empty, is the photo a save just left alone because it changed.
void SaveImageAs(TFileFeature& Feature, TForm1& F, const std::string& Refused)
{
    TBitmap32* view = F.Image321 ? F.Image321->Bitmap() : nullptr;
    if (!view || view->Empty())
        return;
    if (!ConfirmReducedQuality(F.MainImage))
        return;
    // After a refusal the refused name would only be refused again: the dialog opens beside that
    // photo on a name that names no file.
    const std::string folder = Refused.empty() ? Feature.SaveFolder() : ExtractFilePath(Refused);
    F.OpenDialog1.InitialDir = folder;
    F.SaveDialog1.InitialDir = folder;
    F.SaveDialog1.FileName = Refused.empty() ? SaveTargetName(F.MainImage.FileName,
                                                              F.Marked(mi::OPTIONS_Toggle_AutoRenameExistingFiles1))
                                             : FreeNameBeside(Refused);
    do {
        if (!F.SaveDialog1.Execute())
            return;
    } while (F.SaveDialog1.FileName.empty());
    const std::string path = JoinPath(folder, F.SaveDialog1.FileName);
    if (path.empty() || path.front() != '/')
        return;
    // The refused photo chosen all the same went through the dialog's replace question, asked after
    // the user was told that the file changed: that answer is to replace the file there now, so the
    // write replaces the file as it is at this moment, and still nothing that arrives after it or
    // that another program is writing yet. Anywhere else the photo is replaced only as it was read.
    const TFileStamp confirmed = path == Refused ? FileStampWithBytes(path) : TFileStamp{};
    if (!ConfirmOverDamagedFile(F, path))
        return;
    Feature.WriteCurrentImage(path, SaveKindOfFileName(path, F.MainImage.ImageKind),
                              path == Refused ? &confirmed : nullptr);
}

}  // namespace

void TFileFeature::FILE_SaveImage1Click(TObject*)
{
    if (!F.Image321)
        return;
    if (F.MainImage.FileName.empty()) {
        F.Click(mi::FILE_SaveImageAs1);
        return;
    }
    // An empty view has nothing to save; writing it would only destroy the file.
    if (!F.Image321->Bitmap() || F.Image321->Bitmap()->Empty())
        return;
    const std::string target =
        SaveTargetName(F.MainImage.FileName, F.Marked(mi::OPTIONS_Toggle_AutoRenameExistingFiles1));
    // The image's own folder: the listed folder may hold another file of the same name (an image
    // opened from elsewhere, or saved elsewhere with Save As). Only an image without a folder of
    // its own is saved into the listed folder.
    const std::string path = JoinPath(F.MainImage.Directory.empty() ? SaveFolder() : F.MainImage.Directory, target);
    if (path.empty() || path.front() != '/')
        return;
    if (!ConfirmReducedQuality(F.MainImage))
        return;
    if (!ConfirmOverDamagedFile(F, path))
        return;
    if (FileExists(path) && F.Marked(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1) &&
        Prompter().MessageDlg(target + "\n\r" + "File Exists! Overwrite?", mtWarning, mbYesNoCancel) != mrYes)
        return;
    WriteCurrentImage(path, F.MainImage.ImageKind);
}

bool TFileFeature::AskSaveBeforeReplacing()
{
    bool save = false;
    if (F.Marked(mi::OPTIONS_Toggle_AutoSaveImageBeforeLoad1)) {
        save = F.MainImage.Modified;
    } else if (F.MainImage.Modified && F.Marked(mi::OPTIONS_Toggle_ChangesnotSavedWarning1)) {
        const int answer =
            Prompter().MessageDlg(F.MainImage.FileName + "\n\r" + "Save Changes ?", mtWarning, mbYesNoCancel);
        if (answer == mrCancel) {
            ++FReplacingRefusals;
            return false;
        }
        save = answer == mrYes;
    }
    if (!save)
        return true;
    // A save the user cancelled, or one that failed, must not cost the edits: the picture stays,
    // still modified, and whatever was to replace it does not happen.
    try {
        F.Click(mi::FILE_SaveImageAs1);
    } catch (const std::exception& e) {
        F.ApplicationException(e);
    }
    if (F.MainImage.Modified)
        ++FReplacingRefusals;
    return !F.MainImage.Modified;
}

void TFileFeature::FILE_OpenImage1Click(TObject*)
{
    const std::string folder = F.CurrentFolder();
    F.OpenDialog1.InitialDir = folder;
    if (!F.OpenDialog1.Execute() || F.OpenDialog1.FileName.empty())
        return;
    const std::string path = JoinPath(folder, F.OpenDialog1.FileName);
    if (path.front() != '/')
        return;
    F.LoadImage(ExtractFilePath(path), ExtractFileName(path), -1);
    F.Browse.FollowShownImage();
}

void TFileFeature::FILE_CloseImage1Click(TObject*)
{
    ClearJpegStructure(F.MainImage.JPegStructure);
    ClearExifResult(F.MainImage.ExifResult);
    F.MainImage.ListIndex = -1;
    F.MainImage.FileName.clear();
    F.MainImage.Directory.clear();
    F.MainImage.ImageKind = ikNone;
    F.MainImage.DecodeQuality = 0;
    F.MainImage.Modified = false;
    F.MainImage.PixelsEdited = false;
    if (TBitmap32* view = F.Image321 ? F.Image321->Bitmap() : nullptr) {
        view->Delete();
        view->SetSize(0, 0);
        F.Image321->SetBitmap(nullptr);
    }
}

void TFileFeature::FILE_SelectFolderClick(TObject*)
{
    const std::string current = F.CurrentFolder();
    const std::string folder = BrowseForFolder(&F, "Please Select a Folder", current);
    // The picker answers without a trailing separator, the list keeps one.
    if (folder.empty() || !DirectoryExists(folder) ||
        IncludeTrailingPathDelimiter(folder) == IncludeTrailingPathDelimiter(current))
        return;
    F.ChangeDirectory(folder, true, true);
}

void TFileFeature::OPTIONS_SUBMENU_SetMainImageDecodingQuality1Click(TObject*)
{
    F.Click(mi::OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1);
}

void TFileFeature::FILE_OpenDirectoryinExplorer1Click(TObject*)
{
    const std::string folder = F.CurrentFolder();
    if (!folder.empty() && DirectoryExists(folder))
        ExploreFolder(folder);
}

// The desktop has no search window of its own: the folder opens in the file manager, whose search
// the user starts there.
void TFileFeature::SearchDialog1Click(TObject*)
{
    const std::string folder = F.CurrentFolder();
    if (!folder.empty() && DirectoryExists(folder))
        ShellOpenPath(folder);
}
