// The roads a folder and an image take into the window: making a folder current, listing it,
// opening an image, and the status bars. Listing here is the plain one (names matching the mask,
// alphabetical); sorting, thumbnails, image decoding and the status texts build on these methods.
#include <QListWidget>

#include "Files.h"
#include "Graphics.h"
#include "MenuItems.h"
#include "Unit1.h"
#include "WindowControls.h"
#include "pixtaTools.h"

std::string TForm1::CurrentFolder() const { return FileListBox1 ? FileListBox1->Directory() : std::string(); }

void TForm1::ChangeDirectory(const std::string& Dir, bool Force, bool LoadFirst)
{
    if (!Activated)
        return;
    if (Dir == PreviousDirectory && !Force)
        return;
    PreviousDirectory = AddTrailingSeparator(FileListBox1->Directory());
    std::string dir = AddTrailingSeparator(Dir);
    if (!DirectoryExists(dir)) {
        const std::string fallbacks[] = {FInfo.DefaultFolder.empty() ? DefaultStartFolder() : FInfo.DefaultFolder, "/",
                                         PreviousDirectory};
        dir.clear();
        for (const std::string& f : fallbacks)
            if (DirectoryExists(f)) {
                dir = AddTrailingSeparator(f);
                break;
            }
        if (dir.empty())
            return;
    }
    FileListBox1->SetDirectory(dir);
    DirectoryListBox1->SetDirectory(dir);
    ListBox1->setProperty("HelpKeyword", ToQString(dir));
    RefreshFileList(Force);
    if (!LoadFirst || ListBox1->count() == 0)
        return;
    if (Marked("OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1") &&
        (MainImage.FileName.empty() || MainImage.FileName == "ContactSheet.jpg" || Force)) {
        Click("EXTRAS_CreateContactsheet1");
        return;
    }
    if (ListBox1->isEnabledTo(this)) {
        ListBox1->setCurrentRow(0, QItemSelectionModel::NoUpdate);
        ListBox1->update();
        LoadImage(dir, FromQString(ListBox1->item(0)->text()), 0);
    }
}

void TForm1::RefreshFileList(bool Reload)
{
    if (!Activated)
        return;
    if (Reload) {
        try {
            ProcessDirectory();
        } catch (const std::exception&) {
        }
    }
    ListBox1->update();
    FlushKeyboardMessages();
}

void TForm1::ProcessDirectory()
{
    if (!ListBox1->isEnabledTo(this) || !DirectoryExists(FileListBox1->Directory()))
        return;
    AddLogSeparator();
    AddLogLine("Thumbnails: Start Processing Directory ...");
    FileListBox1->Update();
    ListBox1->clear();
    for (const std::string& name : FileListBox1->Items())
        ListBox1->addItem(ToQString(name));
}

void TForm1::LoadImage(const std::string&, const std::string&, int) {}

void TForm1::LoadPlugins() {}

void TForm1::UpdateScaleStatus() {}

void TForm1::UpdateLayerStatus() {}

void TForm1::UpdateImageStatus() {}
