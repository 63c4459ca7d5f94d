// The folders, the file list and its thumbnails as one feature of the main window: the listed
// folder, listing it, drawing and opening its entries, the folder choosers and the drops between
// them, the list's selection commands, and the thumbnail loader with the pictures it made. The form
// holds one, keeps the roads other commands build on (ChangeDirectory, RefreshFileList,
// ProcessDirectory) as virtual members that call into it, and forwards the handlers.
#pragma once

#include <qnamespace.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Files.h"
#include "FormFeature.h"
#include "ThumbPicture.h"
#include "ThumbThread.h"

class QObject;
class QPainter;
class QRect;
class TForm1;
class TObject;
class TThumbPreparer;

struct tThumbnails {
    // One picture per file-list entry, owned by the main thread; nullptr until the loader has one.
    std::vector<std::unique_ptr<TThumbPicture>> Thumbs;
    bool LoaderIdle = true;
    int32_t LoaderCount = 0;
    // The pixels kept for the list at most (the entries in sight are always kept): a folder of
    // thousands of photos would otherwise hold hundreds of megabytes of thumbnails. Entries farthest
    // from sight give theirs back and are prepared again when they come into sight.
    size_t PixelBudget = size_t(48) << 20;
};

class TBrowseFeature : public TFormFeature {
public:
    using TFormFeature::TFormFeature;

    // Binds the file list's events and the thumbnail loader; called once by the constructor.
    void InitBrowse();

    // ---- The listed folder and its entries ----
    // The file list box's folder, the program's current one.
    std::string CurrentFolder() const;
    // The folder the file list shows (its HelpKeyword), with its trailing "/"; every command that
    // opens an entry joins this folder and the entry's name.
    std::string ListedFolder() const;
    void SetListedFolder(const std::string& Folder);
    std::string ListEntryName(int Index) const;
    // What the entry was when the folder was read: none when it was no file then.
    std::optional<TListedFile> ListEntryFile(int Index) const;
    int ListItemIndex() const;
    // The item height the list uses in its present mode.
    int ListItemHeight() const;

    // ---- What the form's roads run (the form's virtual members call these) ----
    void ChangeDirectory(const std::string& Dir, bool Force, bool LoadFirst);
    void RefreshFileList(bool Reload);
    void ProcessDirectory();

    // ---- Commands ----
    void VIEW_NextImage1Click(TObject* Sender);
    void VIEW_PreviousImage1Click(TObject* Sender);
    // A picture opened by its name rather than from the list (the command line, a hand-over, a drop,
    // the open dialog) becomes the list's current entry when the list holds it, so that Next and
    // Previous go on from the picture shown and not from the list's first entry.
    void FollowShownImage();
    void VIEW_Aktualisieren1SenderClick(TObject* Sender);
    void Aktualisieren1Click(bool Reload);
    void ListBox1DblClick(TObject* Sender);
    void ListBox1KeyDown(TObject* Sender, int Key);
    void ListBox1MouseDown(TObject* Sender, Qt::MouseButton Button, int X, int Y);
    void ListBox1DrawItem(QPainter& Canvas, int Index, const QRect& Rect, bool Selected, bool Focused);
    void ShellTreeView1DblClick(TObject* Sender);
    // A double click on an entry of the directory list: its folder becomes the listed one. A folder
    // that has vanished since the list was made is reported and the list made again; the listed
    // folder stays.
    void DirectoryListBox1DblClick(TObject* Sender);
    // The splitter beside the file list moved: the list is read again at its new width.
    void Splitter1Moved(TObject* Sender);
    // "Delete" of the list's pop-up menu: takes the selected entries off the list; no file is touched.
    void Delete1Click(TObject* Sender);
    // Drops inside the window: a list entry on the view opens it; a folder on the list lists it.
    void Image321DragDrop(QObject* Source);
    void ListBox1DragDrop(QObject* Source);
    void EDIT_SelectAll1Click(TObject* Sender);
    void EDIT_DeselectAll1Click(TObject* Sender);
    void EDIT_SelectOne1Click(TObject* Sender);
    void EDIT_DeselectOne1Click(TObject* Sender);
    void VIEW_AbortLoadingThumbnailsClick(TObject* Sender);

    // ---- The thumbnail loader ----
    // Started by a listing in thumbnail mode, stopped (and joined) before the next listing, on
    // "&Abort Operation", Esc, the close request and every way out.
    // Only: the entries to prepare again (their pictures were given back); empty: every entry.
    void StartThumbLoader(std::vector<int> Only = {});
    void StopThumbLoader();
    void ThumbThreadTerminate(uint64_t Generation);
    // The pixels the list's pictures hold.
    size_t ThumbPixelBytes() const;
    // The window's life: no loader counted when its state is set up; the pictures freed when it
    // goes, unless a loader still owns them.
    void MarkLoaderIdle();
    void FreeThumbnails();

    const tThumbnails& Thumbnails() const { return mythumbnails; }
    void SetThumbPixelBudget(size_t Bytes) { mythumbnails.PixelBudget = Bytes; }
    TThumbThread* LastThumbThread() const { return FThumbLoader.get(); }
    // Turns files into list pictures on the loader's thread; tests put their own here.
    const std::shared_ptr<TThumbPreparer>& ThumbPreparer() const { return FThumbPreparer; }
    void SetThumbPreparer(std::shared_ptr<TThumbPreparer> Preparer) { FThumbPreparer = std::move(Preparer); }
    // The folder listed before the last folder change; "*empty*" until the first one.
    const std::string& PreviousDirectory() const { return FPreviousDirectory; }
    void ForgetPreviousDirectory() { FPreviousDirectory = NoPreviousDirectory; }

private:
    static constexpr const char* NoPreviousDirectory = "*empty*";
    void KeepThumbnailsWithinBudget();
    // Next's and Previous's step: opens the entry and makes it the list's current one; false, with
    // the list left as it was, when the user kept the edited picture instead.
    bool OpenStepEntry(int Index);
    void AskForWantedThumbnails();

    std::string FPreviousDirectory = NoPreviousDirectory;
    // "&Next" opened the first entry itself and it did not become the current image.
    bool FFirstEntryTried = false;
    tThumbnails mythumbnails;
    std::shared_ptr<TThumbPreparer> FThumbPreparer;
    // Declared after the pictures: destroyed (joined) before them.
    std::unique_ptr<TThumbThread> FThumbLoader;
    uint64_t FThumbGeneration = 0;
    bool FStoppingLoader = false;
    // Entries drawn without pixels that were asked for (once each until they arrive): pictures
    // given back, to be made again, and entries the running loader has not reached yet; and
    // whether the request is already on its way to the loader.
    std::set<int> FThumbsAsked;
    std::vector<int> FThumbsWanted;
    std::vector<int> FThumbsAhead;
    bool FThumbRefill = false;  // the running loader makes pictures in sight again
    bool FThumbRequestQueued = false;
};
