// The file commands of the main window: open, close, browse, the explorer and search windows, and
// the two saves. A JPEG is re-encoded with the source file's application and comment segments kept;
// every file goes through the atomic writer, so a save that fails leaves the old file whole.
#include <algorithm>

#include "Dialogs.h"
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

// Only a clear Yes goes on.
bool ConfirmReducedQuality(const tMainImage& Image)
{
    return Image.DecodeQuality == 0 || Prompter().MessageDlg(ReducedQualityWarning, mtWarning, mbYesNoCancel) == mrYes;
}

}  // namespace

std::string TForm1::SaveFolder() const
{
    std::string folder = ListedFolder();
    if (folder.empty())
        folder = CurrentFolder();
    if (folder.empty())
        folder = MainImage.Directory;
    return folder.empty() ? folder : IncludeTrailingPathDelimiter(folder);
}

void TForm1::WriteCurrentImage(const std::string& Path, uint8_t Kind)
{
    TBitmap32* view = Image321->Bitmap();
    // The hourglass is this command's unless a long operation already shows it.
    const bool ownCursor = !Busy();
    if (ownCursor)
        SetHourglassCursor(true);
    FlushKeyboardMessages();
    auto finish = [this, ownCursor] {
        if (ownCursor)
            SetHourglassCursor(false);
        RefreshFileList(false);
        UpdateDisplay(false);
        FlushKeyboardMessages();
    };
    try {
        bool written = false;
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf32bit);
        view->AssignTo(&bitmap);
        switch (Kind) {
        case ikJpeg: {
            const uint8_t quality = static_cast<uint8_t>(std::clamp(saveJpegQuality, 1, 100));
            const auto& writer = JpegWriter ? JpegWriter : SaveJpegKeepSegments;
            written = writer(Path, quality, &bitmap, MainImage.JPegStructure);
            if (!written)
                Prompter().MessageDlg(FileWriteError, mtWarning, mbOK);
            break;
        }
        case ikPng: {
            TPNGObject png;
            png.Assign(&bitmap);
            png.SaveToFile(Path);
            written = true;
            break;
        }
        case ikBmp:
            view->SaveToFile(Path);
            written = true;
            break;
        case ikTiff:
            // No TIFF writer exists: the image stays unsaved rather than being reported as saved.
            Prompter().MessageDlg(FileWriteError, mtWarning, mbOK);
            break;
        default:
            break;
        }
        if (written) {
            // The snapshot's own file now holds the change: undoing it is a change again.
            Undo.FileRewritten(Path, SaveFolder());
            MainImage.FileName = ExtractFileName(Path);
            MainImage.Directory = ExtractFilePath(Path);
            MainImage.Modified = false;
            MainImage.DecodeQuality = 0;
            MainImage.ImageKind = Kind;
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TForm1::FILE_SaveImageAs1Click(TObject*)
{
    TBitmap32* view = Image321 ? Image321->Bitmap() : nullptr;
    if (!view || view->Empty())
        return;
    if (!ConfirmReducedQuality(MainImage))
        return;
    const std::string folder = SaveFolder();
    OpenDialog1.InitialDir = folder;
    SaveDialog1.InitialDir = folder;
    SaveDialog1.FileName = SaveTargetName(MainImage.FileName, Marked(mi::OPTIONS_Toggle_AutoRenameExistingFiles1));
    do {
        if (!SaveDialog1.Execute())
            return;
    } while (SaveDialog1.FileName.empty());
    const std::string path = JoinPath(folder, SaveDialog1.FileName);
    if (path.empty() || path.front() != '/')
        return;
    WriteCurrentImage(path, SaveKindOfFileName(path, MainImage.ImageKind));
}

void TForm1::FILE_SaveImage1Click(TObject*)
{
    if (!Image321)
        return;
    if (MainImage.FileName.empty()) {
        Click(mi::FILE_SaveImageAs1);
        return;
    }
    // An empty view has nothing to save; writing it would only destroy the file.
    if (!Image321->Bitmap() || Image321->Bitmap()->Empty())
        return;
    const std::string target = SaveTargetName(MainImage.FileName, Marked(mi::OPTIONS_Toggle_AutoRenameExistingFiles1));
    // The image's own folder: the listed folder may hold another file of the same name (an image
    // opened from elsewhere, or saved elsewhere with Save As). Only an image without a folder of
    // its own is saved into the listed folder.
    const std::string path = JoinPath(MainImage.Directory.empty() ? SaveFolder() : MainImage.Directory, target);
    if (path.empty() || path.front() != '/')
        return;
    if (!ConfirmReducedQuality(MainImage))
        return;
    if (FileExists(path) && Marked(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1) &&
        Prompter().MessageDlg(target + "\n\r" + "File Exists! Overwrite?", mtWarning, mbYesNoCancel) != mrYes)
        return;
    WriteCurrentImage(path, MainImage.ImageKind);
}

void TForm1::FILE_OpenImage1Click(TObject*)
{
    const std::string folder = CurrentFolder();
    OpenDialog1.InitialDir = folder;
    if (!OpenDialog1.Execute() || OpenDialog1.FileName.empty())
        return;
    const std::string path = JoinPath(folder, OpenDialog1.FileName);
    if (path.front() != '/')
        return;
    LoadImage(ExtractFilePath(path), ExtractFileName(path), -1);
}

void TForm1::FILE_CloseImage1Click(TObject*)
{
    ClearJpegStructure(MainImage.JPegStructure);
    ClearExifResult(MainImage.ExifResult);
    MainImage.ListIndex = -1;
    MainImage.FileName.clear();
    MainImage.Directory.clear();
    MainImage.ImageKind = ikNone;
    MainImage.DecodeQuality = 0;
    MainImage.Modified = false;
    if (TBitmap32* view = Image321 ? Image321->Bitmap() : nullptr) {
        view->Delete();
        view->SetSize(0, 0);
        Image321->SetBitmap(nullptr);
    }
}

void TForm1::FILE_SelectFolderClick(TObject*)
{
    const std::string current = CurrentFolder();
    const std::string folder = BrowseForFolder(this, "Please Select a Folder", current);
    // The picker answers without a trailing separator, the list keeps one.
    if (folder.empty() || !DirectoryExists(folder) ||
        IncludeTrailingPathDelimiter(folder) == IncludeTrailingPathDelimiter(current))
        return;
    ChangeDirectory(folder, true, true);
}

void TForm1::OPTIONS_SUBMENU_SetMainImageDecodingQuality1Click(TObject*)
{
    Click(mi::OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1);
}

void TForm1::FILE_OpenDirectoryinExplorer1Click(TObject*)
{
    const std::string folder = CurrentFolder();
    if (!folder.empty() && DirectoryExists(folder))
        ExploreFolder(folder);
}

// The desktop has no search window of its own: the folder opens in the file manager, whose search
// the user starts there.
void TForm1::SearchDialog1Click(TObject*)
{
    const std::string folder = CurrentFolder();
    if (!folder.empty() && DirectoryExists(folder))
        ShellOpenPath(folder);
}
