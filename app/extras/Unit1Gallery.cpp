// Gallery pages: the pictures, the main page and the album pages of a web portfolio made from the
// album folders of the gallery's fixed source folder. Every page and picture goes through the
// atomic writer; names in pages are escaped by the fragments of GalleryPages.
#include <QCoreApplication>
#include <QDir>
#include <sys/stat.h>

#include "Dialogs.h"
#include "Files.h"
#include "GalleryFeature.h"
#include "GalleryPages.h"
#include "Graphics.h"
#include "ImageCommands.h"
#include "MenuItems.h"
#include "Unit1.h"
#include "WindowControls.h"
#include "pixtaJPegExif.h"
#include "pixtaTools.h"

namespace {

constexpr TColor32 GalleryFill = 0x00111111;

void CreateFolder(const std::string& Folder)
{
    // One level; an existing folder or a failure shows when the first file is written there.
    ::mkdir(Folder.c_str(), 0755);
}

std::string WithoutTrailingSeparator(std::string Path)
{
    while (Path.size() > 1 && Path.back() == '/')
        Path.pop_back();
    return Path;
}

std::string ReadTemplate(const std::string& FileName)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(FileName);
    return std::string(bytes.begin(), bytes.end());
}

void WritePage(const std::string& FileName, const std::string& Page) { WriteFileAtomically(FileName, Page.data(), Page.size()); }

// The image files of one album, as the file list would show them.
std::vector<std::string> AlbumFiles(const std::string& AlbumPath, const std::string& Mask)
{
    TFileListBox files;
    files.Mask = Mask;
    files.SetDirectory(AlbumPath);
    files.Update();
    return files.Items();
}

}  // namespace

std::string TGalleryFeature::DefaultGalleryRoot()
{
    return AddTrailingSeparator(FromQString(QDir::homePath())) + "DATEIEN/ROOT/homepage/";
}

bool TGalleryFeature::ForEachGalleryAlbum(const std::function<void(const std::string& Name, const std::string& Path, bool Last)>& Step)
{
    F.ShowMemoPanel(true);
    F.AddLogSeparator();
    const TGalleryTree tree{AddTrailingSeparator(FRoot)};
    const std::string source = tree.SourceFolder();
    if (!DirectoryExists(source)) {
        Prompter().ShowMessage("error");
        return false;
    }
    F.DirectoryListBox1->SetDirectory(source);
    F.AddLogLine("HOMEPAGE: " + source);
    // The entries after the current one are the source folder's sub-folders, in the list's order.
    std::vector<std::string> entries;
    for (int row = F.DirectoryListBox1->currentRow() + 1; row < F.DirectoryListBox1->count(); ++row)
        entries.push_back(F.DirectoryListBox1->EntryFolder(row));
    for (size_t i = 0; i < entries.size(); ++i) {
        F.DirectoryListBox1->SetDirectory(source);
        const std::string path = WithoutTrailingSeparator(entries[i]);
        const std::string name = ExtractFileName(path);
        if (name.empty() || !DirectoryExists(path))
            continue;
        Step(name, path, i + 1 == entries.size());
    }
    return true;
}

void TGalleryFeature::createpictures1Click(TObject*)
{
    const TGalleryTree tree{AddTrailingSeparator(FRoot)};
    // A click made while the pictures are written would open a photo between two of them.
    const TAbortableWork work(F, true);
    // The presentation picture's working bitmap.
    TBitmap32 picture;
    ForEachGalleryAlbum([this, &tree, &picture](const std::string& Album, const std::string& Path, bool) {
        F.AddLogLine("HOMEPAGE DIR2: " + Path);
        const std::string folder = Path + "/";
        for (const std::string& f : AlbumFiles(Path, F.FileListBox1->Mask)) {
            SetHourglassCursor(true);
            F.AddLogLine("loading: " + Path + " " + f);
            F.LoadImage(folder, f, -1);
            F.Click(mi::IMAGE_Autorotate1);
            F.Image321->repaint();
            QCoreApplication::processEvents();

            // A file that did not load leaves the previous photo in the view: its pixels must not be
            // written under this file's name.
            TBitmap32* view = F.Image321->Bitmap();
            const bool loaded = F.MainImage.FileName == f && F.MainImage.Directory == folder;
            const bool damaged = loaded && F.ImageLoad.LoadedImageDamaged();
            if (loaded && view && !view->Empty()) {
                F.AddLogLine("resize1: " + Path + " " + f);
                F.ResizeIntoFrame(true, 80, 80, GalleryFill, sfLanczos, *view, *F.Image322->Bitmap());
                F.AddLogLine("resize2: " + Path + " " + f);
                F.ResizeIntoFrame(true, 400, 400, GalleryFill, sfLanczos, *view, picture);
            }
            F.FlushKeyboardMessages();
            SetHourglassCursor(false);
            if (!loaded || !view || view->Empty())
                continue;

            // Each picture is a save of new pixels: its EXIF data states its size, and no picture
            // of the camera's (thumbnail, previews) stays beside it. The miniature is of thumbnail
            // size itself and carries none.
            struct TSave {
                const char* Prefix;
                std::string Folder;
                uint8_t Quality;
                TBitmap32* Bitmap;
                TSavedThumbnails Thumbnails;
            };
            const TSave saves[] = {{"save1", tree.MiniatureFolder(Album), 50, F.Image322->Bitmap(), stRemove},
                                   {"save2", tree.PictureFolder(Album), 60, &picture, stRenew}};
            for (const TSave& s : saves) {
                const std::string target = s.Folder + f;
                F.AddLogLine(std::string(s.Prefix) + ": " + target);
                SetHourglassCursor(true);
                try {
                    CreateFolder(s.Folder);
                    tJPegStructure segments;
                    segments.Valid = F.MainImage.JPegStructure.Valid;
                    segments.Markers = F.MainImage.JPegStructure.Markers;
                    DescribeSavedPixels(segments, *s.Bitmap, s.Thumbnails);
                    if (SaveJpegPixelsKeepSegments(target, s.Quality, s.Bitmap->Bits(), s.Bitmap->Width(),
                                                   s.Bitmap->Height(), segments))
                        F.AddLogLine(std::string(s.Prefix) + " done: " + target);
                    else
                        Prompter().MessageDlg("File Write Error!\r\n\r\nImage Could not be Saved.", mtWarning, mbOK);
                } catch (...) {
                    SetHourglassCursor(false);
                    F.FlushKeyboardMessages();
                    throw;
                }
                SetHourglassCursor(false);
                F.FlushKeyboardMessages();
            }
            // Its pictures are of what could be decoded: the page shows the damage, the log says why.
            if (damaged)
                F.AddLogLine("damaged: " + Path + " " + f + " (only part of it could be decoded; its pictures show the rest grey)");
        }
    });
}

void TGalleryFeature::createindex1Click(TObject*)
{
    const TGalleryTree tree{AddTrailingSeparator(FRoot)};
    std::string tiles;
    int counter = 0;
    if (!ForEachGalleryAlbum([this, &tiles, &counter](const std::string& Album, const std::string& Path, bool Last) {
            F.AddLogLine("HOMEPAGE DIR2: " + Album + "  " + Path);
            tiles += GalleryAlbumTile(Album);
            if (++counter == 4) {
                counter = 0;
                if (!Last)
                    tiles += GalleryRowBreak();
            }
        }))
        return;
    CreateFolder(tree.DestinationFolder());
    std::string page = ReadTemplate(tree.MainTemplate());
    ReplaceFirstMarker(page, GalleryDirectoriesMarker, tiles);
    F.AddLogLine(page);
    WritePage(tree.MainPage(), page);
}

void TGalleryFeature::createsubindex1Click(TObject*)
{
    const TGalleryTree tree{AddTrailingSeparator(FRoot)};
    ForEachGalleryAlbum([this, &tree](const std::string& Album, const std::string& Path, bool) {
        F.AddLogLine("HOMEPAGE DIR2: " + Path);
        std::string links;
        for (const std::string& f : AlbumFiles(Path, F.FileListBox1->Mask)) {
            SetHourglassCursor(true);
            F.AddLogLine(Path + "  " + f);
            links += GalleryMiniatureLink(Album, f);
        }
        try {
            std::string page = ReadTemplate(tree.AlbumTemplate());
            ReplaceFirstMarker(page, GalleryMainImageMarker, GalleryTitlePicture(Album));
            ReplaceFirstMarker(page, GalleryImagesMarker, links);
            F.AddLogLine(page);
            WritePage(tree.AlbumPage(Album), page);
        } catch (...) {
            SetHourglassCursor(false);
            throw;
        }
        SetHourglassCursor(false);
    });
}
