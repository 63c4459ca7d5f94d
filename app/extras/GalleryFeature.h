// The gallery pages as one feature of the main window: the three HOMEPAGE commands that write the
// pictures, the main page and the album pages of a web portfolio, and the root folder of the fixed
// gallery tree they work in. The form holds one and forwards the menu handlers to it.
#pragma once

#include <functional>
#include <string>

#include "FormFeature.h"

class TForm1;
class TObject;

class TGalleryFeature : public TFormFeature {
public:
    explicit TGalleryFeature(TForm1& Form) : TFormFeature(Form), FRoot(DefaultGalleryRoot()) {}

    void createpictures1Click(TObject* Sender);
    void createindex1Click(TObject* Sender);
    void createsubindex1Click(TObject* Sender);
    // The common opening of the gallery commands, then Step for each album folder: its name, its
    // path without a trailing "/", and whether it is the directory list's last entry. False when the
    // source folder is missing.
    bool ForEachGalleryAlbum(const std::function<void(const std::string& Name, const std::string& Path, bool Last)>& Step);

    // The gallery's root folder (with its trailing "/"); the fixed tree lies below it. Tests point it
    // at a folder of their own.
    static std::string DefaultGalleryRoot();
    const std::string& Root() const { return FRoot; }
    void SetRoot(const std::string& Root) { FRoot = Root; }

private:
    std::string FRoot;
};
